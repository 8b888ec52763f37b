// lumet-pkg: makes, lists and checks update packages.
//
//   lumet-pkg build MANIFEST OUT
//   lumet-pkg list FILE
//   lumet-pkg check FILE --machine ID --code N --version N --last N --display MODEL
//                   [--lang FILE]
//
// check prints the compatibility summary with the English strings installed beside the program
// (locale/english.utf8) unless --lang names another file. Exit status: 0 on success (for check:
// the package can be installed), 1 on a failure (for check: nothing can be installed), 2 for a
// wrong command line.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/program_classes.h"
#include "pkgtool/pkg_tool.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* USAGE =
    "usage: lumet-pkg build MANIFEST OUT\n"
    "       lumet-pkg list FILE\n"
    "       lumet-pkg check FILE --machine ID --code N --version N --last N --display MODEL\n"
    "                       [--lang FILE]\n";

int Usage(const std::string& why) {
  std::cerr << "lumet-pkg: " << why << "\n" << USAGE;
  return 2;
}

void Print(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) std::cout << l << "\n";
}

// The English strings beside the executable.
fs::path DefaultLangFile(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  return exe.parent_path() / "locale" / "english.utf8";
}

int Check(const std::vector<std::string>& args, const char* argv0) {
  if (args.size() < 2) return Usage("check needs a package file");
  std::map<std::string, std::string> options;
  for (size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Usage(args[i] + " needs a value");
    static const char* const KNOWN[] = {"--machine", "--code",    "--version",
                                        "--last",    "--display", "--lang"};
    bool known = false;
    for (const char* k : KNOWN) known = known || args[i] == k;
    if (!known) return Usage("unknown option " + args[i]);
    options[args[i]] = args[i + 1];
  }
  lumet::TPkgPrinterIdentity printer;
  for (const char* required : {"--machine", "--code", "--version", "--last", "--display"}) {
    if (options.count(required) == 0) return Usage("check needs " + std::string(required));
  }
  printer.MachineID = options["--machine"];
  printer.DisplayModel = options["--display"];
  const std::pair<const char*, int64_t*> numbers[] = {{"--code", &printer.MachineCode},
                                                      {"--version", &printer.MachineVersion},
                                                      {"--last", &printer.LastUpdate}};
  for (const auto& [name, field] : numbers) {
    const auto value = lumet::ParseDecimal<int64_t>(options[name]);
    if (!value) return Usage(std::string(name) + " " + options[name] + " is not a whole number");
    *field = *value;
  }
  const fs::path lang = options.count("--lang") ? fs::path(options["--lang"]) : DefaultLangFile(argv0);
  std::vector<std::string> lines;
  std::string warning;
  bool canInstall = false;
  const lumet::TResult r = lumet::CheckPackage(args[1], printer, lang,
                                               lumet::ProgramTypeRegistry(), lines, warning,
                                               canInstall);
  if (!r) {
    std::cerr << "lumet-pkg: " << r.Message() << "\n";
    return 1;
  }
  if (!warning.empty()) std::cerr << "lumet-pkg: " << warning << "\n";
  Print(lines);
  return canInstall ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  const std::string& command = args[0];
  std::vector<std::string> lines;
  lumet::TResult r;
  if (command == "build") {
    if (args.size() != 3) return Usage("build needs MANIFEST and OUT");
    r = lumet::BuildPackageFromManifest(args[1], args[2], lumet::ProgramTypeRegistry(), lines);
  } else if (command == "list") {
    if (args.size() != 2) return Usage("list needs FILE");
    r = lumet::ListPackage(args[1], lumet::ProgramTypeRegistry(), lines);
  } else if (command == "check") {
    return Check(args, argv[0]);
  } else {
    return Usage("unknown command " + command);
  }
  Print(lines);
  if (!r) {
    std::cerr << "lumet-pkg: " << r.Message() << "\n";
    return 1;
  }
  return 0;
}
