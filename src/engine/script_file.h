// Script files: "name.revision.scc", or "name.revision.sccw" for a work script. The file is one
// TCommScript written through the object stream (type code 14704, the collection record, then
// every command with its type code and record); no header, signature or checksum.
//
// Reading is bounded by the file's bytes and checks what it reads: a file that is not one
// complete script (cut short, another class, items that are not commands) gives no script and
// a reason, never an exception through the runner. Saving goes through a temporary file renamed
// into place; the twin file (the other extension) is deleted only after that succeeded.
// The module operations live in engine/module.h (SaveScriptToFile, LoadScriptFromFile,
// InitScriptAfterLoad).
#pragma once

#include <memory>
#include <string>

#include "engine/comm_script.h"
#include "engine/object_stream.h"

namespace lumet {

inline constexpr const char* SCRIPTEXT = ".scc";
inline constexpr const char* WORKSCRIPTEXT = ".sccw";

// The same file name with the other of the two extensions (compared ignoring case); empty for a
// name with neither.
std::string ScriptTwinFileName(const std::string& fileName);

// One script read from the stream; nil, with the reason in `error`, when the bytes are not a
// script. Nothing is bound to a module.
std::unique_ptr<TCommScript> ReadScript(TObjectStream& stream, std::string* error = nullptr);

}  // namespace lumet
