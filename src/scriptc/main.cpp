// lumet-scriptc: the script compiler.
//
//   lumet-scriptc [-o <folder>] <name.revision.txt>...
//       compiles each text script to <folder>/<name.revision>.scc (default: beside the text)
//   lumet-scriptc -d <file.scc> [-o <file.txt>]
//       writes the text of a binary script file (to standard output without -o)
//
// Every output is written through a temporary file renamed into place, so a failed run never
// leaves a half-written script behind. Errors name the file and line; the exit code is 1 when
// any input failed, 2 for a wrong command line.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program_classes.h"
#include "engine/script_text.h"
#include "platform/atomic_file.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: lumet-scriptc [-o <folder>] <name.revision.txt>...\n"
    "       lumet-scriptc -d <file.scc> [-o <file.txt>]\n";

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(path.string() + ": cannot be read");
  return bytes;
}

void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  if (const lumet::TFileResult r = lumet::WriteFileAtomic(path, bytes); !r) {
    throw std::runtime_error(r.Message());
  }
}

int Compile(const std::vector<std::string>& inputs, const std::string& outFolder) {
  int status = 0;
  for (const std::string& input : inputs) {
    try {
      const fs::path in(input);
      const std::string outName = lumet::CompiledScriptFileName(in.filename().string());
      if (outName.empty()) {
        throw std::runtime_error(input + ": the name must be name.revision.txt");
      }
      const fs::path out = (outFolder.empty() ? in.parent_path() : fs::path(outFolder)) / outName;
      WriteWholeFile(
          out, lumet::CompileScriptText(ReadWholeFile(in), lumet::ProgramTypeRegistry(), input));
    } catch (const std::exception& e) {
      std::cerr << "lumet-scriptc: " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}

int Decompile(const std::string& input, const std::string& output) {
  try {
    const std::string text =
        lumet::DecompileScriptFile(ReadWholeFile(input), lumet::ProgramTypeRegistry(), input);
    if (output.empty()) {
      std::cout << text;
      std::cout.flush();
      return std::cout ? 0 : 1;
    }
    WriteWholeFile(output, text);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "lumet-scriptc: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  std::string out;
  bool decompile = false;
  bool haveOut = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc && !haveOut) {
      out = argv[++i];
      haveOut = true;
    } else if (a == "-d" && !decompile) {
      decompile = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << kUsage;
      return 2;
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty() || (decompile && inputs.size() != 1) || (haveOut && out.empty())) {
    std::cerr << kUsage;
    return 2;
  }
  return decompile ? Decompile(inputs[0], out) : Compile(inputs, out);
}
