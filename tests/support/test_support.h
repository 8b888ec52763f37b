// Small helpers shared by the test programs: an independent Python oracle and temporary folders.
#pragma once

#include <clocale>
#include <cstdint>
#include <locale>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumet::test {

// Runs `python3 -c code args...` and returns its standard output. The test fails (and an empty
// string comes back) when python3 exits non-zero. Only the standard library is used by callers.
std::string RunPython(const std::string& code, const std::vector<std::string>& args = {});

// Same, with bytes fed on standard input.
std::string RunPythonWithInput(const std::string& code, const std::string& input,
                               const std::vector<std::string>& args = {});

// A log line without its time stamp (everything up to the first blank).
std::string StripTime(const std::string& line);

// Hex text ("48 4D 01") to bytes and back; blanks are ignored on input.
std::vector<uint8_t> FromHex(const std::string& hex);
std::string HexBytes(const std::string& hex);  // FromHex as a string of bytes
std::string ToHex(const std::vector<uint8_t>& bytes);
std::string ToHex(const std::string& bytes);

// A whole file's bytes (empty when it cannot be read), and a file written with exactly these.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The names of a folder's entries, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& dir);

// Runs `sh -c cmd`: its exit status (-1 when it did not exit) and its output, both streams.
std::pair<int, std::string> RunShell(const std::string& cmd);

// Switches the C and C++ locales for one scope; Active() is false (and nothing changed) when
// the system lacks the locale.
class TLocaleScope {
 public:
  explicit TLocaleScope(const char* name) : FOld(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, name) == nullptr) return;
    FOldGlobal = std::locale::global(std::locale(name));
    FActive = true;
  }
  ~TLocaleScope() {
    if (!FActive) return;
    std::locale::global(FOldGlobal);
    std::setlocale(LC_ALL, FOld.c_str());
  }
  TLocaleScope(const TLocaleScope&) = delete;
  TLocaleScope& operator=(const TLocaleScope&) = delete;
  bool Active() const { return FActive; }

 private:
  std::string FOld;
  std::locale FOldGlobal;
  bool FActive = false;
};

// A fresh folder under the system's temporary folder, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace lumet::test
