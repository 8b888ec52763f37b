/*
 * Turns a key tree into text and back; with valid key names, parsing the formatter's output
 * rebuilds the same keys, values and value order. Writing is a recursive walk that puts a key's
 * values before its subkeys. Reading goes line by line: a key line selects the current key, and
 * the value lines after it fill that key until the next key line. Blank lines and ';' lines are
 * skipped, and the first mismatch throws, so a caller never gets half a tree.
 */
#include "platform/registry_text.h"

#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace lumet {

namespace {

constexpr std::string_view HEADER = "Windows Registry Editor Version 5.00";
constexpr std::string_view HEADER_OLD = "REGEDIT4";
constexpr char HEX[] = "0123456789abcdef";

// Works on unsigned bytes so that those from 0x80 up index HEX correctly: 0xC3 becomes \xc3.
// Escaping line breaks also keeps a value on one line, which the line-based parser relies on.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          out += "\\x";
          out += HEX[c >> 4];
          out += HEX[c & 15];
        }
    }
  }
  out += '"';
}

// Key names go out unescaped, which works because valid ones hold no control character and no ']'.
// The recursion goes as deep as the tree.
void AppendKey(std::string& out, const RegKey& key, const std::string& path) {
  out += '[';
  out += path;
  out += "]\n";
  for (const auto& [name, value] : key.Values()) {
    if (name.empty()) {
      out += '@';
    } else {
      AppendQuoted(out, name);
    }
    out += '=';
    switch (value.Type) {
      case RegType::String: AppendQuoted(out, value.Text); break;
      case RegType::ExpandString:
        out += "str(2):";
        AppendQuoted(out, value.Text);
        break;
      case RegType::DWord: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(value.Number));
        out += buf;
        break;
      }
      case RegType::Binary:
        out += "hex:";
        for (size_t i = 0; i < value.Bytes.size(); ++i) {
          if (i) out += ',';
          out += HEX[value.Bytes[i] >> 4];
          out += HEX[value.Bytes[i] & 15];
        }
        break;
    }
    out += '\n';
  }
  out += '\n';
  for (const RegKey* sub : key.SubKeys()) AppendKey(out, *sub, path + '\\' + sub->Name());
}

// Holds only views of the text and the root name, so both must outlive the parser. The line count
// is never reset, so one object serves one Run.
class Parser {
 public:
  Parser(std::string_view text, std::string_view rootName) : FText(text), FRootName(rootName) {}

  RegKey Run() {
    RegKey root{std::string(FRootName)};
    RegKey* current = nullptr;
    bool sawHeader = false;
    size_t pos = 0;
    while (pos < FText.size()) {
      size_t end = FText.find('\n', pos);
      if (end == std::string_view::npos) end = FText.size();
      std::string_view line = FText.substr(pos, end - pos);
      pos = end + 1;
      ++FLine;
      // Accepts CRLF line ends too. No data is lost, since the formatter writes a '\r' inside a
      // value as an escape.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty() || line[0] == ';') continue;
      if (!sawHeader) {
        if (line != HEADER && line != HEADER_OLD) Fail("not a registry file");
        sawHeader = true;
        continue;
      }
      if (line[0] == '[') {
        current = &OpenKey(root, line);
      } else {
        if (!current) Fail("value outside a key");
        ParseValue(*current, line);
      }
    }
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw ERegistryException("line " + std::to_string(FLine) + ": " + what);
  }

  RegKey& OpenKey(RegKey& root, std::string_view line) {
    if (line.size() < 2 || line.back() != ']') Fail("key line without ']'");
    std::string_view path = line.substr(1, line.size() - 2);
    // Only the prefix is compared here; the test for '\' below then refuses a longer name such as
    // HKEY_CURRENT_USERS when the root is HKEY_CURRENT_USER.
    if (RegFoldCase(path.substr(0, FRootName.size())) != RegFoldCase(FRootName)) {
      Fail("key outside " + std::string(FRootName));
    }
    path.remove_prefix(FRootName.size());
    if (path.empty()) return root;
    if (path[0] != '\\') Fail("key outside " + std::string(FRootName));
    path.remove_prefix(1);
    auto parts = SplitRegPath(path);
    if (!parts || parts->empty()) Fail("invalid key name");
    RegKey* key = &root;
    // Missing parents are created on the way, so a child may be listed before its parent, and a
    // repeated key line adds to the same key.
    for (const auto& p : *parts) key = &key->CreateSubKey(p);
    return *key;
  }

  // A quoted text starting at line[i] == '"'; i ends after the closing quote.
  std::string Quoted(std::string_view line, size_t& i) const {
    if (i >= line.size() || line[i] != '"') Fail("expected '\"'");
    ++i;
    std::string out;
    while (true) {
      if (i >= line.size()) Fail("unterminated text");
      char c = line[i++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= line.size()) Fail("unterminated text");
      char e = line[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        // Takes exactly two digits, so \x0a1 is a line break followed by the character 1.
        case 'x': {
          int hi = i < line.size() ? HexDigitValue(line[i]) : -1;
          int lo = i + 1 < line.size() ? HexDigitValue(line[i + 1]) : -1;
          if (hi < 0 || lo < 0) Fail("bad \\x escape");
          out += static_cast<char>(hi * 16 + lo);
          i += 2;
          break;
        }
        default: Fail("unknown escape");
      }
    }
  }

  void ParseValue(RegKey& key, std::string_view line) {
    size_t i = 0;
    std::string name;
    if (line[0] == '@') {
      i = 1;
    } else {
      name = Quoted(line, i);
    }
    if (i >= line.size() || line[i] != '=') Fail("expected '='");
    ++i;
    std::string_view data = line.substr(i);
    RegValue value;
    // Offset in data just past what the chosen branch has read; the check after the branches uses
    // it to refuse leftovers.
    size_t used = 0;
    if (!data.empty() && data[0] == '"') {
      value = RegValue::String(Quoted(data, used));
    } else if (data.substr(0, 7) == "str(2):") {
      used = 7;
      value = RegValue::ExpandString(Quoted(data, used));
    } else if (data.substr(0, 6) == "dword:") {
      used = 6;
      uint32_t v = 0;
      size_t digits = 0;
      while (used < data.size() && HexDigitValue(data[used]) >= 0) {
        // Stopping at eight digits keeps v within 32 bits. Fewer are accepted: 2a gives 2 * 16 +
        // 10 = 42.
        if (++digits > 8) Fail("dword too long");
        v = v * 16 + static_cast<uint32_t>(HexDigitValue(data[used++]));
      }
      if (digits == 0) Fail("dword without digits");
      value = RegValue::DWord(v);
    } else if (data.substr(0, 4) == "hex:") {
      used = 4;
      std::vector<uint8_t> bytes;
      while (used < data.size()) {
        // A comma is required before each byte but the first, so a trailing one fails for lack of
        // digits, while "hex:" alone gives an empty value.
        if (!bytes.empty()) {
          if (data[used] != ',') Fail("expected ','");
          ++used;
        }
        int hi = used < data.size() ? HexDigitValue(data[used]) : -1;
        int lo = used + 1 < data.size() ? HexDigitValue(data[used + 1]) : -1;
        if (hi < 0 || lo < 0) Fail("bad hex byte");
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        used += 2;
      }
      value = RegValue::Binary(std::move(bytes));
    } else {
      Fail("unknown value type");
    }
    if (used != data.size()) Fail("characters after the value");
    // SetValue would silently replace the earlier data. The lookup ignores case, so "Name" and
    // "name" clash, as do @ and "".
    if (key.FindValue(name)) Fail("value \"" + name + "\" given twice");
    key.SetValue(name, std::move(value));
  }

  std::string_view FText;
  std::string_view FRootName;
  size_t FLine = 0;
};

}  // namespace

std::string FormatRegText(const RegKey& root, std::string_view rootName) {
  std::string out(HEADER);
  out += "\n\n";
  AppendKey(out, root, std::string(rootName));
  return out;
}

RegKey ParseRegText(std::string_view text, std::string_view rootName) {
  return Parser(text, rootName).Run();
}

}  // namespace lumet
