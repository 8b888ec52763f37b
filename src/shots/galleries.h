// The galleries ui_shots can write: each a name and the function that writes its PNG files.
#pragma once

#include <filesystem>
#include <span>

namespace lumet {

struct TGallery {
  const char* Name;
  void (*Write)(const std::filesystem::path& outDir);
};

std::span<const TGallery> Galleries();

}  // namespace lumet
