// The reader of the INI-style text files installed beside the program ("interface.cfg", the
// style files, "cinfo.cfg").
//
// Grammar, applied to each line after trimming blanks (a UTF-8 byte order mark at the start of
// the file is dropped; lines may end in CR LF):
//   - an empty line, or one starting with ";" or "#", is a comment;
//   - "[name]" opens a section (the name is trimmed); a second header with the same name (in any
//     case) continues the first section, so every section is listed once, where it first stood;
//   - "key=value" inside a section adds a key: the name is the text before the first "=", the
//     value everything after it, both trimmed. Lines before the first section, lines without "="
//     and lines with an empty key name are ignored;
//   - section and key names are compared without regard to (ASCII) case; when a key appears
//     twice in a section the first one is read.
// Typed reads: an absent key or an empty value gives the caller's default; numbers use "." as
// decimal point and a value that is not a whole number (or not finite) gives the default; a
// boolean is true exactly when its value begins with "1".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumet {

class TIniFile {
 public:
  struct TIniKey {
    std::string Name;
    std::string Value;
  };
  struct TIniSection {
    std::string Name;
    std::vector<TIniKey> Keys;  // file order
  };

  TIniFile() = default;

  // Replaces the content by the parsed text.
  void LoadFromString(std::string_view text);
  // Replaces the content by the file's; false (content emptied) when it cannot be read.
  bool LoadFromFile(const std::filesystem::path& fileName);

  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // Key names of a section in file order; empty when the section does not exist.
  std::vector<std::string> ReadSection(std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  const std::vector<TIniSection>& Sections() const { return FSections; }

 private:
  const TIniSection* FindSection(std::string_view section) const;
  // The key's value, or nullptr when the section or key is absent.
  const std::string* FindValue(std::string_view section, std::string_view key) const;

  std::vector<TIniSection> FSections;
};

// Locale-free conversions of the INI reader, also used for other text the system parses.
// Decimal integer with an optional sign; false on anything else or outside the 32-bit range.
bool ParseIniInteger(std::string_view s, int32_t& out);
// Decimal number with "." as decimal point and an optional exponent; false on anything else,
// and for values that are not finite.
bool ParseIniFloat(std::string_view s, double& out);

}  // namespace lumet
