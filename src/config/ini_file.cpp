/*
 * Parses INI text into sections and keys held in file order and answers typed reads from them.
 * LoadFromFile passes the whole file to LoadFromString, which refills FSections; reads by name
 * then go through FindSection and FindValue, which search linearly. Numbers are converted by
 * ParseIniInteger and ParseIniFloat, which need the entire text to be a number. The pointers the
 * two Find methods return lead into FSections and do not outlive the next load.
 */
#include "config/ini_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text.h"

namespace lumet {

namespace {

// A number may carry one leading "+"; from_chars does not take it.
std::string_view DropPlus(std::string_view s) {
  // "+5" becomes "5", but "+-5" keeps its plus and is refused; without the check on the second
  // character it would read as -5.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  return s;
}

}  // namespace

bool ParseIniInteger(std::string_view s, int32_t& out) {
  s = DropPlus(s);
  if (s.empty()) return false;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Parsing must reach the end of the text: "12px" yields 12 but stops at "p", so it is refused.
  // `out` keeps its old value on failure.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = v;
  return true;
}

bool ParseIniFloat(std::string_view s, double& out) {
  s = DropPlus(s);
  if (s.empty()) return false;
  double v = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // from_chars accepts "inf" and "nan", hence the separate test for a finite value.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

void TIniFile::LoadFromString(std::string_view text) {
  FSections.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TIniSection* current = nullptr;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);

    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    // A header without its closing bracket is treated as an ordinary line: "[a=b" adds the key
    // "[a" to the current section.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      const std::string_view name = TrimBlanks(line.substr(1, line.size() - 2));
      current = nullptr;
      for (auto& sec : FSections) {
        if (SameText(sec.Name, name)) {
          current = &sec;
          break;
        }
      }
      if (current == nullptr) {
        FSections.push_back(TIniSection{std::string(name), {}});
        // Adding a section may move the others in memory, so `current` is taken afresh from the
        // vector here.
        current = &FSections.back();
      }
      continue;
    }
    if (current == nullptr) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives key "a" with value "b=c". Repeated keys are all
    // stored, so ReadSection lists each of them although FindValue stops at the first.
    current->Keys.push_back(TIniKey{std::string(key), std::string(TrimBlanks(line.substr(eq + 1)))});
  }
}

bool TIniFile::LoadFromFile(const std::filesystem::path& fileName) {
  // Emptied before the file is opened, so after a failed load the typed reads give the caller's
  // defaults.
  FSections.clear();
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  LoadFromString(text);
  return true;
}

const TIniFile::TIniSection* TIniFile::FindSection(std::string_view section) const {
  for (const auto& sec : FSections) {
    if (SameText(sec.Name, section)) return &sec;
  }
  return nullptr;
}

const std::string* TIniFile::FindValue(std::string_view section, std::string_view key) const {
  const TIniSection* sec = FindSection(section);
  if (sec == nullptr) return nullptr;
  for (const auto& k : sec->Keys) {
    if (SameText(k.Name, key)) return &k.Value;
  }
  return nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  names.reserve(FSections.size());
  for (const auto& sec : FSections) names.push_back(sec.Name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  if (const TIniSection* sec = FindSection(section)) {
    for (const auto& k : sec->Keys) names.push_back(k.Name);
  }
  return names;
}

bool TIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

// A key with an empty value exists here, although ReadString gives the default for it.
bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindValue(section, key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  const std::string* v = FindValue(section, key);
  return (v == nullptr || v->empty()) ? std::string(def) : *v;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t def) const {
  const std::string* v = FindValue(section, key);
  int32_t out = def;
  if (v == nullptr || !ParseIniInteger(*v, out)) return def;
  return out;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  const std::string* v = FindValue(section, key);
  double out = def;
  if (v == nullptr || !ParseIniFloat(*v, out)) return def;
  return out;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const std::string* v = FindValue(section, key);
  if (v == nullptr || v->empty()) return def;
  // Any other first character means false, not the default: "true" and "yes" both read as false.
  return v->front() == '1';
}

}  // namespace lumet
