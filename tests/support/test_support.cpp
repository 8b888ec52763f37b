/*
 * Runs Python and shell commands, turns hex text into bytes and back, and handles files and
 * temporary folders for the test programs. RunPython goes through RunPythonWithInput, which puts
 * the code and its input into files of a TempDir and has the shell redirect the input. Faults
 * surface in different ways: the Python runners record a test failure and return an empty string,
 * RunShell hands back a status, and FromHex and TempDir's constructor throw.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace lumet::test {

namespace {

// Makes one word for the shell. Inside single quotes sh takes everything literally but the quote
// itself, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string RunPythonWithInput(const std::string& code, const std::string& input,
                               const std::vector<std::string>& args) {
  TempDir dir;
  const auto script = dir / "oracle.py";
  const auto in = dir / "in.bin";
  {
    FILE* f = std::fopen(script.c_str(), "wb");
    std::fwrite(code.data(), 1, code.size(), f);
    std::fclose(f);
    f = std::fopen(in.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  std::string cmd = "python3 " + Quote(script.string());
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " < " + Quote(in.string());
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot start python3";
    return {};
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the process and gives its wait status, not the exit code: an exit with 1 is
  // reported as 256.
  const int rc = pclose(p);
  if (rc != 0) {
    ADD_FAILURE() << "python3 oracle failed with status " << rc;
    return {};
  }
  return out;
}

std::string RunPython(const std::string& code, const std::vector<std::string>& args) {
  return RunPythonWithInput(code, std::string(), args);
}

// A line without a blank comes back whole: find gives npos, and npos + 1 wraps round to 0.
std::string StripTime(const std::string& line) { return line.substr(line.find(' ') + 1); }

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // The first digit of a pair waits here; -1 means none is waiting. Other characters are skipped
  // even inside a pair, so "4 8" gives the single byte 0x48.
  int hi = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      continue;
    }
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string HexBytes(const std::string& hex) {
  const std::vector<uint8_t> bytes = FromHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  return ToHex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> FileNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator promises no order, so sorting is what lets tests compare the list.
  std::sort(names.begin(), names.end());
  return names;
}

std::pair<int, std::string> RunShell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return {-1, "popen failed"};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  // A command ended by a signal has no exit status and gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("lumet-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // For a folder that already exists this returns false, so only one created here is taken; a
    // clash moves on to the next random number.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw for a folder it can't remove, which matters in a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace lumet::test
