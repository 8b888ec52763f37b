// Two whole script files, byte for byte, for the tests that read, write and compile scripts: an
// empty script, and one holding a single host "F_Delay" (driver tag 1) whose "mSec" parameter
// is 100.
#pragma once

namespace lumet::test {

inline const char* const kEmptyScriptHex = "70 39 00 00 00 00 64 00 00 00 10 00";
inline const char* const kDelayScriptHex =
    "70 39 01 00 00 00 64 00 00 00 10 00"
    "5F 3A 64 00 00 00 07 00 46 5F 44 65 6C 61 79 00 2D 2D 4D 32 00 00 00 B8 0B 00 00"
    "01 00 00 00 00 00 00 01"
    "01 6F 39 00 00 00 00 04 00 6D 53 65 63 00 00 00 00 16 00 00 00 00 00 01 00 00 00 00"
    "64 00 00 00";

}  // namespace lumet::test
