// The language files ("*.utf8" in the language folder): every visible text of the program,
// numbered, plus a few header values that name the language.
//
// Grammar, applied to each line after trimming blanks and control characters (a UTF-8 byte
// order mark at the start is skipped; CR, LF and CR LF end lines):
//   - an empty line, or one starting with "#", is a comment;
//   - a header starts with its keyword, compared in upper case and tested in the order LANGID2,
//     LANGID, NAME, GUIDEQUICK, GUIDEDRV, GUIDE (so the longer names win); its value is the
//     text after the line's first ":", trimmed, case kept (empty when there is no ":");
//   - a string line starts with its identifier: a digit, then digits and blanks, then ":"; its
//     text is what follows the colon, trimmed and cut to LANG_STRING_MAX_CHARS code points;
//   - any other line continues the string line before it: a blank and the line are appended
//     (before the first string line such a line is dropped).
// Once the file is read, every backslash followed by "n" inside a string becomes CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/cart_override.h"
#include "platform/result.h"

namespace lumet {

// A string line's text keeps at most this many code points; a cut never splits a UTF-8
// sequence.
constexpr size_t LANG_STRING_MAX_CHARS = 500;

// What loading a language file came to; a failure says which file and what to do.
using TLangLoadResult = TResult;

// The strings of one language file.
class TLangStrings : public TLangStringSource {
 public:
  struct TLangString {
    int32_t Id = 0;
    std::string Text;
  };

  // Empties everything, then reads the file. A file that cannot be read leaves the object
  // empty (every text shows its number) and says so.
  TLangLoadResult LoadFromFile(const std::filesystem::path& fileName);
  // Same, from the file's bytes.
  void LoadFromString(std::string_view text);

  // The first string carrying the identifier; its number in decimal when there is none.
  std::string GetString(int32_t id) const;
  bool HasString(int32_t id) const { return FIndex.count(id) != 0; }

  std::vector<std::pair<int32_t, std::string>> StringsInRange(int32_t first,
                                                              int32_t last) const override;

  // Every string line in file order, duplicates included.
  const std::vector<TLangString>& Strings() const { return FStrings; }

  std::vector<uint16_t> FLangIds;  // Windows language identifiers that pick this language
  std::string FName;
  std::string FLangGuide;
  std::string FLangGuideQuick;
  std::string FLangGuideDrv;
  std::string FLangID2;

 private:
  void Clear();

  std::vector<TLangString> FStrings;
  // Identifier to its first string in FStrings. Ordered, so a range of identifiers is one walk:
  // the cartridge name scans 90,031 of them for every reply.
  std::map<int32_t, size_t> FIndex;
};

// The Windows language identifiers of a LANGID header: split at commas, each item trimmed; a
// comma in first place ends the list, and an item that is not a decimal number within 0..65535
// is skipped. "1040,x,7" gives 1040 and 7; ",1040" gives none.
std::vector<uint16_t> ParseLangIdList(std::string_view value);

// A guide's file in the language folder. Only the last component of the name counts ("/" and
// "\" both separate), so a file cannot point outside the folder; empty when nothing is left.
std::filesystem::path LangGuidePath(const std::filesystem::path& langFolder,
                                    std::string_view guideName);

}  // namespace lumet
