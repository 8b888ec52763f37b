// The readable text form of a script: what the installation scripts are kept in, what
// lumet-scriptc compiles to ".scc" files and what the script editor exports and imports.
//
//   # a comment line
//   LumetScript 1 Capacity=100
//   TCom_Prn_Do
//     TCom_Prn_Delay PackDrvTag=1 Delay=250
//     TCom_Prn_Remark Remark="wait for the \"lamp\"\nthen go on"
//   TCom_Do_Until_Printer_Ready
//
// The header line carries what the file record needs beyond the commands (the list capacity;
// without it, the capacity a script grown command by command would have). Then one command per
// line: its class (its type code is accepted too, since several classes share a display name),
// then `name=value` for every stored field that differs from what the class's default object
// stores, and every parameter's value. A parameter's other stored items follow as
// `name.Units=`, `name.Tag=`, `name.Type=`, `name.UseExternalValue=`,
// `name.SendValueToExternal=`, `name.DispatchValues=`, `name.Class=`, `name.Present=` when
// they differ from the default object's. Leading blanks show the nesting and are ignored.
//
// Values: bare (printable ASCII without blanks, `"`, `\`, `=` or `#`) or in double quotes with
// the escapes \\ \" \n \r \t and \xHH; valid UTF-8 stays as it is, every other byte is written
// as \xHH, so any stored string comes back byte for byte. Numbers are decimal; booleans True or
// False; parameter types and enumerations by member name (a number outside the members is kept
// as a number); a float that its shortest decimal form does not give back exactly is written as
// bits:HHHHHHHH.
//
// Export checks that every command's record is rebuilt byte for byte from its text, so an
// export that succeeds always imports back to the same binary script. A class's stored items
// beyond the TBaseCommand record are known from what the class describes of its record
// (TBaseCommand::DescribeRecord: its declared parameters, and whatever else it adds); a command
// class that stores more than it describes cannot be exported and says so.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/comm_script.h"
#include "engine/type_registry.h"

namespace lumet {

inline constexpr const char* SCRIPTTEXTHEADER = "LumetScript";
constexpr int SCRIPTTEXTVERSION = 1;
inline constexpr const char* SCRIPTTEXTEXT = ".txt";

// A text that is not a script, or a script that has no text form. what() is
// "file:line: message" (without a line: "file: message"; without a file: the message alone).
class EScriptText : public std::runtime_error {
 public:
  EScriptText(std::string fileName, int line, std::string message);
  std::string FFileName;
  int FLine;  // 1-based; 0 when the fault has no line
  std::string FMessage;
};

// ---------------------------------------------------------------------------------------------
// Export and import

// The text of a script. Throws EScriptText for a command whose record has no text form (or
// whose class is not registered).
std::string ExportScriptText(const TCommScript& script, const TTypeRegistry& registry);

// The script a text describes; nothing is bound to a module. `fileName` names the text in error
// messages. Throws EScriptText with the line for an unknown class, an unknown field, a bad value
// or a malformed line.
std::unique_ptr<TCommScript> ImportScriptText(std::string_view text,
                                              const TTypeRegistry& registry,
                                              const std::string& fileName = {});

// The binary script file of a text, and the text of a binary script file (EScriptText for bytes
// that are not a script).
std::string CompileScriptText(std::string_view text, const TTypeRegistry& registry,
                              const std::string& fileName = {});
std::string DecompileScriptFile(std::string_view bytes, const TTypeRegistry& registry,
                                const std::string& fileName = {});

// "Park.3.txt" -> "Park.3.scc"; empty when the name is not name.revision.txt.
std::string CompiledScriptFileName(const std::string& textFileName);

}  // namespace lumet
