// One line per gallery; its function lives in the library of the controls it shows.
#include "galleries.h"

#include <array>

#include "ui/controls_gallery_ui.h"
#include "ui/script_editor_shots_ui.h"

namespace lumet {

namespace {

constexpr std::array kGalleries{
    TGallery{"controls", &WriteControlsGallery},
    TGallery{"script_editor", &ShotScriptEditor},
};

}  // namespace

std::span<const TGallery> Galleries() { return kGalleries; }

}  // namespace lumet
