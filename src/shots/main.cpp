// ui_shots [--list] OUTDIR [GALLERY...]: writes the PNG files of the named galleries (all of
// them when none is named) into OUTDIR, on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise. Exit status 0 when every gallery was written, 1 when one failed, 2 for a wrong
// command line.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "galleries.h"

namespace {

void Usage(std::ostream& out) {
  out << "usage: ui_shots [--list] OUTDIR [GALLERY...]\ngalleries:";
  for (const lumet::TGallery& g : lumet::Galleries()) out << ' ' << g.Name;
  out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    Usage(std::cout);
    return 0;
  }
  if (!args.empty() && args[0] == "--list") {
    for (const lumet::TGallery& g : lumet::Galleries()) std::cout << g.Name << '\n';
    return 0;
  }
  if (args.empty()) {
    Usage(std::cerr);
    return 2;
  }
  std::vector<const lumet::TGallery*> chosen;
  for (size_t i = 1; i < args.size(); ++i) {
    const lumet::TGallery* found = nullptr;
    for (const lumet::TGallery& g : lumet::Galleries()) {
      if (args[i] == g.Name) found = &g;
    }
    if (found == nullptr) {
      std::cerr << "ui_shots: no gallery named \"" << args[i] << "\"\n";
      Usage(std::cerr);
      return 2;
    }
    chosen.push_back(found);
  }
  if (chosen.empty()) {
    for (const lumet::TGallery& g : lumet::Galleries()) chosen.push_back(&g);
  }

  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::filesystem::path outDir = args[0];
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (ec) {
    std::cerr << "ui_shots: cannot create " << outDir << ": " << ec.message() << "\n";
    return 1;
  }
  int status = 0;
  for (const lumet::TGallery* g : chosen) {
    try {
      g->Write(outDir);
      std::cout << "ui_shots: " << g->Name << " written to " << outDir.string() << "\n";
    } catch (const std::exception& e) {
      std::cerr << "ui_shots: gallery " << g->Name << ": " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}
