// Record layouts: the items a command class stores after the TBaseCommand record, in the order
// its Store writes them. The script text form reads and writes records through them; each
// family hands its classes' layouts to the type registry when it registers the classes.
#pragma once

#include <cstdint>

namespace lumet {

enum TRecordItemKind : uint8_t {
  rkParam,    // presence byte and, when 1, the parameter object
  rkString,   // long string
  rkByte,
  rkBool,
  rkWord,     // 16-bit unsigned
  rkLongInt,  // 32-bit signed
  rkDWord,    // 32-bit unsigned
  rkSingle,   // 32-bit float
};

struct TRecordItem {
  const char* Name;  // the key in the text; unique within the class and apart from the base's
  TRecordItemKind Kind;
};

}  // namespace lumet
