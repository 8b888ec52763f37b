// The text form of one registry root, in .reg syntax:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\Ondrix]
//   "Name"="text with \"quotes\", \\ and \x0a escaped"
//   "Path"=str(2):"%HOME%\\x"
//   "Count"=dword:0000002a
//   "Data"=hex:00,ff,10
//   @="the key's unnamed value"
//
// Every key is written, the root and empty keys included, so a key without values survives a
// reload. Quoted texts escape '"' and '\', write line breaks and tabs as \n, \r, \t and every
// other byte outside printable ASCII as \xHH, so any byte string comes back unchanged and the
// file stays plain ASCII.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry_store.h"

namespace lumet {

std::string FormatRegText(const RegKey& root, std::string_view rootName);

// Parses a whole file. Throws ERegistryException naming the line on anything it does not
// expect: a missing header, a key of another root, a bad name, an unknown value type, a
// duplicate value, trailing characters.
RegKey ParseRegText(std::string_view text, std::string_view rootName);

}  // namespace lumet
