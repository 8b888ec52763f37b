// Changes of a page's depth, for the formats that take only some depths. Each returns a new page
// with the source's size and resolution; alpha is dropped by all three.
#pragma once

#include <cstdint>

#include "platform/page_image.h"

namespace lumet {

// Any depth to 24 bits: palette pages take their entries' colours.
TPageImage RaiseTo24(const TPageImage& page);

// Any depth to 8 bits with a palette. A palette page keeps its palette and indices; a 24- or
// 32-bit page of at most 256 colours keeps them exactly (its palette sorted by colour value); a
// richer one gets a palette by median cut over its colours.
// Every pixel then takes the palette entry nearest its colour by squared RGB distance, the lower
// index on a tie, without dithering.
TPageImage ReduceTo8(const TPageImage& page);

// Any depth to 1 bit by the ITU-R BT.601 luma the print data's grey uses: black (index 0) below
// 128, white (index 1) from 128.
TPageImage ReduceTo1(const TPageImage& page);

constexpr uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
}

}  // namespace lumet
