/*
 * Turns a script into a file and back through the object stream, and pairs each script file name
 * with its twin. Loading runs the file through ReadScript, which turns stream and list exceptions
 * into a reason text, and then InitScriptAfterLoad binds the commands to the module before the
 * caller gets the script.
 */
#include "engine/script_file.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/module.h"
#include "engine/stream_errors.h"
#include "platform/text.h"

namespace lumet {

std::string ScriptTwinFileName(const std::string& fileName) {
  // Dropping the last character keeps the case of the rest: "X.1.SCCW" gives "X.1.SCC".
  if (EndsWithText(fileName, WORKSCRIPTEXT)) return fileName.substr(0, fileName.size() - 1);
  if (EndsWithText(fileName, SCRIPTEXT)) {
    // Keep the case the name uses: "X.1.SCC" pairs with "X.1.SCCW".
    const bool upper = std::isupper(static_cast<unsigned char>(fileName.back())) != 0;
    return fileName + (upper ? "W" : "w");
  }
  return {};
}

std::unique_ptr<TCommScript> ReadScript(TObjectStream& stream, std::string* error) {
  try {
    return stream.Get<TCommScript>();
  } catch (const EStreamError& e) {
    if (error != nullptr) *error = e.what();
  } catch (const EListError& e) {
    if (error != nullptr) *error = e.what();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Module operations

void TModule::SaveScriptToFile(const std::string& fileName, const TCommScript& script) {
  // The whole file is built in memory first: a script that cannot be written fails here,
  // before any file is touched.
  TObjectStream stream(*FRegistry);
  stream.Put(script);
  WriteFileAtomically(fileName, stream.Bytes().data(), stream.Bytes().size());
  const std::string twin = ScriptTwinFileName(fileName);
  if (!twin.empty()) {
    // A failed removal is ignored, because the new file is already in place.
    std::error_code ec;
    std::filesystem::remove(twin, ec);
  }
}

std::unique_ptr<TCommScript> TModule::LoadScriptFromFile(const std::string& fileName,
                                                         std::string* error) {
  // Cleared first, so a missing file gives nil with an empty error and no log entry, while a
  // failed load gives a reason.
  if (error != nullptr) error->clear();
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return nullptr;
  std::string reason;
  std::unique_ptr<TCommScript> script;
  if (!std::filesystem::is_regular_file(fileName, ec)) {
    reason = "not a file";
  } else {
    try {
      TObjectStream stream(std::filesystem::path(fileName), fmOpenRead, *FRegistry);
      script = ReadScript(stream, &reason);
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  if (script == nullptr) {
    if (error != nullptr) *error = reason;
    OnLogErr(nullptr, ET_NONE, "Script file " + fileName + " not loaded: " + reason);
    return nullptr;
  }
  InitScriptAfterLoad(script.get());
  script->SetFileName(fileName);
  return script;
}

void TModule::InitScriptAfterLoad(TCommScript* script) {
  if (script == nullptr) return;
  for (int i = 0; i < script->Count(); ++i) {
    TBaseCommand* c = script->Command(i);
    // FModule is set before CommInit runs, and the driver is looked up last, from the tag the
    // command holds by then.
    c->FModule = this;
    CommInit(c);
    c->FPackDriver = FindPackDriver(c->FPackDrvTag);
  }
}

}  // namespace lumet
