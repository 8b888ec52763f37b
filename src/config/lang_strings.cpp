/*
 * Turns the text of a language file into header values and numbered strings, and answers lookups
 * by number. LoadFromFile reads the bytes and hands them to LoadFromString, which takes each
 * trimmed line as comment, header, string or continuation and, after the last one, expands the
 * escapes and builds the index. FStrings holds the string lines in file order and FIndex holds
 * positions in it, so the two have to be rebuilt together.
 */
#include "config/lang_strings.h"

#include <array>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace lumet {

namespace {

// The order here carries no meaning; which keyword is tried first is decided by HEADER_KEYWORDS.
enum class THeader { LangId2, LangId, Name, GuideQuick, GuideDrv, Guide };

struct THeaderKeyword {
  std::string_view Keyword;
  THeader Header;
};

// Longer keywords first: "LANGID2" starts with "LANGID", "GUIDEQUICK" with "GUIDE".
constexpr std::array<THeaderKeyword, 6> HEADER_KEYWORDS{{
    {"LANGID2", THeader::LangId2},
    {"LANGID", THeader::LangId},
    {"NAME", THeader::Name},
    {"GUIDEQUICK", THeader::GuideQuick},
    {"GUIDEDRV", THeader::GuideDrv},
    {"GUIDE", THeader::Guide},
}};

// A pure prefix test: nothing checks what follows the keyword, so "NAMES: x" counts as a NAME
// header too.
bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The identifier of a string line and where its text starts; false for any other line. An
// identifier too large for 32 bits makes the line an ordinary one.
bool ParseStringLine(std::string_view line, int32_t& id, size_t& textStart) {
  if (line.empty() || !IsDigit(line.front())) return false;
  std::string digits;
  size_t i = 0;
  // Blanks are dropped, so "13 00: Ready" gives 1300. Any other character before the colon makes
  // the line a continuation, as in "3D view: on".
  for (; i < line.size() && line[i] != ':'; ++i) {
    if (IsDigit(line[i])) {
      digits += line[i];
    } else if (line[i] != ' ') {
      return false;
    }
  }
  if (i == line.size()) return false;
  const auto number = ParseDecimal<int32_t>(digits, 0);
  if (!number) return false;
  id = *number;
  textStart = i + 1;
  return true;
}

}  // namespace

std::vector<uint16_t> ParseLangIdList(std::string_view value) {
  std::vector<uint16_t> ids;
  while (!value.empty() && value.front() != ',') {
    const size_t comma = value.find(',');
    const std::string_view item = TrimControls(value.substr(0, comma));
    // The end of the list needs its own case: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would not end. After "1040," is taken from "1040,,7" the rest starts with a comma,
    // so the list is just 1040.
    value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
    if (const auto id = ParseDecimal<uint16_t>(item)) ids.push_back(*id);
  }
  return ids;
}

std::filesystem::path LangGuidePath(const std::filesystem::path& langFolder,
                                    std::string_view guideName) {
  const size_t sep = guideName.find_last_of("/\\");
  const std::string_view leaf =
      TrimControls(sep == std::string_view::npos ? guideName : guideName.substr(sep + 1));
  // An empty leaf would give the folder itself, and the two dot names the folder or its parent,
  // none of which is a guide file.
  if (leaf.empty() || leaf == "." || leaf == "..") return {};
  return langFolder / std::filesystem::path(std::string(leaf));
}

void TLangStrings::Clear() {
  FStrings.clear();
  FIndex.clear();
  FLangIds.clear();
  FName.clear();
  FLangGuide.clear();
  FLangGuideQuick.clear();
  FLangGuideDrv.clear();
  FLangID2.clear();
}

void TLangStrings::LoadFromString(std::string_view text) {
  Clear();
  // Left in place, the mark would hide the keyword or "#" at the start of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  for (const std::string_view raw : SplitLines(text)) {
    const std::string_view line = TrimControls(raw);
    if (line.empty() || line.front() == '#') continue;

    // Headers are tested before strings and continuations, so a continuation line that begins with
    // a keyword is read as a header. A repeated header replaces the earlier value.
    const THeaderKeyword* header = nullptr;
    for (const auto& h : HEADER_KEYWORDS) {
      if (StartsWithText(line, h.Keyword)) {
        header = &h;
        break;
      }
    }
    if (header != nullptr) {
      const size_t colon = line.find(':');
      const std::string value(
          colon == std::string_view::npos ? std::string_view() : TrimControls(line.substr(colon + 1)));
      switch (header->Header) {
        case THeader::LangId2: FLangID2 = value; break;
        case THeader::LangId: FLangIds = ParseLangIdList(value); break;
        case THeader::Name: FName = value; break;
        case THeader::GuideQuick: FLangGuideQuick = value; break;
        case THeader::GuideDrv: FLangGuideDrv = value; break;
        case THeader::Guide: FLangGuide = value; break;
      }
      continue;
    }

    int32_t id = 0;
    size_t textStart = 0;
    if (ParseStringLine(line, id, textStart)) {
      const std::string_view body = TrimControls(line.substr(textStart));
      // The inner trim keeps leading blanks from counting towards the limit; the outer one removes
      // a blank the cut may have left at the end. Continuation lines are added later and are not
      // cut.
      FStrings.push_back({id, std::string(TrimControls(FirstCodePoints(body, LANG_STRING_MAX_CHARS)))});
    } else if (!FStrings.empty()) {
      FStrings.back().Text += ' ';
      FStrings.back().Text += line;
    }
  }
  // Done after all lines are joined, so continuations get their escapes expanded as well and the
  // added CR LF do not count towards the limit. Positions rather than pointers go into the index,
  // so it stays right when the whole object is moved.
  for (size_t i = 0; i < FStrings.size(); ++i) {
    FStrings[i].Text = ExpandLineBreakEscapes(FStrings[i].Text);
    FIndex.emplace(FStrings[i].Id, i);  // keeps the first
  }
}

TLangLoadResult TLangStrings::LoadFromFile(const std::filesystem::path& fileName) {
  Clear();
  // Binary mode keeps the line ends as they are in the file; SplitLines deals with them.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    return TLangLoadResult::Failure("The language file " + fileName.string() +
                                    " cannot be opened: check that it exists and is readable, "
                                    "or choose another language.");
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return TLangLoadResult::Failure("The language file " + fileName.string() +
                                    " could not be read to its end: copy it again from the "
                                    "installation, or choose another language.");
  }
  LoadFromString(text);
  return {};
}

std::string TLangStrings::GetString(int32_t id) const {
  const auto it = FIndex.find(id);
  return it == FIndex.end() ? std::to_string(id) : FStrings[it->second].Text;
}

std::vector<std::pair<int32_t, std::string>> TLangStrings::StringsInRange(int32_t first,
                                                                         int32_t last) const {
  std::vector<std::pair<int32_t, std::string>> out;
  // Results come in order of identifier, not of the file, and a duplicate gives only its first
  // text. When first is greater than last the walk stops at once and the result is empty.
  for (auto it = FIndex.lower_bound(first); it != FIndex.end() && it->first <= last; ++it) {
    out.emplace_back(it->first, FStrings[it->second].Text);
  }
  return out;
}

}  // namespace lumet
