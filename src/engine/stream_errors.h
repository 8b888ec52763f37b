// The exceptions of the persistence layer. Registry and stream faults are EObjectStream, whose
// FErrorCode tells them apart; collection faults are EListError / ECollectionError. Callers
// that only need "the load failed" catch EStreamError (or EListError for list misuse).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumet {

// FErrorCode of EObjectStream. The texts of the first nine are fixed by the file formats'
// history and are kept word for word; the rest guard against damaged or hostile input.
enum TObjectStreamError : int32_t {
  OSE_REGISTER_NIL = 1,           // "Attempt to register a NIL class with registration code %d"
  OSE_REGISTER_ZERO = 2,          // "Attempt to register %s with registration code 0"
  OSE_REGISTER_NOT_STREAMABLE = 3,
  OSE_REGISTER_DUPLICATE = 4,     // two classes under one code
  OSE_REGISTER_FULL = 5,          // "Attempt to register over 200 types" (the limit is 300)
  OSE_READ_NO_TYPES = 6,
  OSE_READ_UNREGISTERED = 7,
  OSE_WRITE_NO_TYPES = 8,
  OSE_WRITE_UNREGISTERED = 9,
  OSE_READ_WRONG_TYPE = 10,       // a registered class that is not the one the caller expects
  OSE_READ_NOT_CREATABLE = 11,    // a registered class without a factory (abstract)
  OSE_READ_TOO_DEEP = 12,         // objects nested beyond MAXOBJECTNESTING
  OSE_BAD_COLLECTION = 13,        // count/capacity that no writer produces
  OSE_STRING_TOO_LONG = 14,       // a long string holds at most 65535 bytes
  OSE_READ_SHORT = 15,            // the stream ended before the bytes asked for
  OSE_WRITE_FAILED = 16,
  OSE_OPEN_FAILED = 17,
  OSE_NOT_MEMORY = 18,            // a memory-only operation on a file stream
  OSE_BAD_POSITION = 19,
  OSE_BAD_LENGTH = 20,            // a stored length beyond what its record can hold
};

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EObjectStream : public EStreamError {
 public:
  EObjectStream(const std::string& message, int32_t errorCode)
      : EStreamError(message), FErrorCode(errorCode) {}
  int32_t FErrorCode;
};

class EListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ECollectionError : public EListError {
 public:
  ECollectionError(const std::string& message, int32_t errorCode)
      : EListError(message), FErrorCode(errorCode) {}
  int32_t FErrorCode;
};

// FErrorCode of ECollectionError.
constexpr int32_t CE_NIL_ITEM = 1;

}  // namespace lumet
