// The drawn controls as pictures, for a person to look at: switches off and on, a radio group,
// the side menu with one entry pressed and a header with three printer buttons, one of them
// down, each in the normal and the black style.
#pragma once

#include <filesystem>

namespace lumet {

// The PNG files the gallery writes, by style ("normal", "black") and kind ("switches", "menu",
// "header"): controls_<kind>_<style>.png.
std::filesystem::path ControlsGalleryFile(const std::filesystem::path& outDir, const char* kind,
                                          const char* style);

// Writes the gallery into `outDir` (which must exist) with the style files of the program's
// "intf" folder. Needs a QApplication; throws std::runtime_error saying what failed.
void WriteControlsGallery(const std::filesystem::path& outDir);

}  // namespace lumet
