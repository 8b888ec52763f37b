// One line per gallery; its function lives in the library of the controls it shows.
#include "galleries.h"

#include <array>

#include "ui/controls_gallery_ui.h"

namespace lumet {

namespace {

constexpr std::array kGalleries{
    TGallery{"controls", &WriteControlsGallery},
};

}  // namespace

std::span<const TGallery> Galleries() { return kGalleries; }

}  // namespace lumet
