/*
 * Converts page images to 24, 8 or 1 bits, mostly through rows of R, G, B triplets that RowToRgb
 * makes from the source depth. For 8 bits, FewColours tries to collect the page's exact colours;
 * when there are more than 256, MedianCut builds a palette instead, and TNearest then maps each
 * pixel to an entry. A source that already has a palette skips that search. The source page is
 * left unchanged.
 */
#include "platform/page_depth.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace lumet {

namespace {

// Row y of any page as R, G, B triplets.
void RowToRgb(const TPageImage& page, int y, uint8_t* rgb) {
  const uint8_t* src = page.Row(y);
  const int w = page.Width();
  switch (page.BitsPerPixel()) {
    case 24:
      std::copy_n(src, static_cast<size_t>(w) * 3, rgb);
      return;
    case 32:
      // The source steps by 4 bytes and the target by 3, so alpha is skipped and the colour is not
      // blended with anything.
      for (int x = 0; x < w; ++x, src += 4, rgb += 3) {
        rgb[0] = src[0];
        rgb[1] = src[1];
        rgb[2] = src[2];
      }
      return;
    default:
      for (int x = 0; x < w; ++x, rgb += 3) {
        const TRgb c = page.Palette()[page.Index(x, y)];
        rgb[0] = c.R;
        rgb[1] = c.G;
        rgb[2] = c.B;
      }
  }
}

TPageImage SameShape(const TPageImage& page, int bits) {
  TPageImage out(page.Width(), page.Height(), bits);
  out.SetDpi(page.DpiX(), page.DpiY());
  return out;
}

constexpr uint32_t Pack(const uint8_t* rgb) {
  return (static_cast<uint32_t>(rgb[0]) << 16) | (static_cast<uint32_t>(rgb[1]) << 8) | rgb[2];
}

// The palette entry nearest a colour, exactly, without comparing it with every entry: the colour
// cube is cut into cells of 8 × 8 × 8, and a cell keeps only the entries that can be nearest to
// some colour inside it (an entry whose least distance to the cell exceeds another entry's
// greatest distance never can). Candidates stay in index order, so the first of equally near
// entries wins.
class TNearest {
 public:
  // The palette is held by reference and the cells cache results drawn from it, so it must outlive
  // this object and stay unchanged. Indices are stored as bytes, which limits it to 256 entries.
  explicit TNearest(const std::vector<TRgb>& palette) : FPalette(palette), FCells(CELLS) {}

  uint8_t operator()(uint32_t colour) {
    // A run of equal pixels is answered without a search.
    if (colour == FLastColour) return FLastIndex;
    const int r = static_cast<int>(colour >> 16), g = static_cast<int>((colour >> 8) & 0xFF),
              b = static_cast<int>(colour & 0xFF);
    // The top 5 bits of each channel form the cell number: 0x102030 has channels 16, 32, 48, hence
    // 2, 4, 6, and cell 2 * 1024 + 4 * 32 + 6 = 2182. Fill undoes this to find the cell's lowest
    // corner.
    const size_t cell = static_cast<size_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    if (!FCells[cell].Ready) Fill(cell);
    int best = -1;
    int bestDistance = 0;
    for (const uint8_t i : FCells[cell].Candidates) {
      const TRgb& p = FPalette[i];
      const int dr = r - p.R, dg = g - p.G, db = b - p.B;
      const int d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the earlier entry on a tie.
      if (best < 0 || d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    FLastColour = colour;
    FLastIndex = static_cast<uint8_t>(best);
    return FLastIndex;
  }

 private:
  static constexpr size_t CELLS = 32 * 32 * 32;
  struct TCell {
    bool Ready = false;
    std::vector<uint8_t> Candidates;
  };

  void Fill(size_t cell) {
    const int lo[3] = {static_cast<int>(cell >> 10) * 8, static_cast<int>((cell >> 5) & 31) * 8,
                       static_cast<int>(cell & 31) * 8};
    std::vector<int> nearest(FPalette.size());
    // Starts above any squared distance in the cube, which is at most 3 * 255 * 255 = 195075.
    int bound = 1 << 30;
    for (size_t i = 0; i < FPalette.size(); ++i) {
      const int v[3] = {FPalette[i].R, FPalette[i].G, FPalette[i].B};
      int least = 0, most = 0;
      // Sums the least and greatest squared distance from the entry to the cell, channel by
      // channel. With a cell side of 8..15 and an entry value of 20, the least is 20 - 15 = 5 and
      // the greatest 20 - 8 = 12; a value inside the side has a least of 0.
      for (int c = 0; c < 3; ++c) {
        const int below = lo[c] - v[c], above = v[c] - (lo[c] + 7);
        const int dmin = std::max({below, above, 0});
        const int dmax = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - lo[c] - 7));
        least += dmin * dmin;
        most += dmax * dmax;
      }
      nearest[i] = least;
      bound = std::min(bound, most);
    }
    TCell& c = FCells[cell];
    for (size_t i = 0; i < FPalette.size(); ++i) {
      // Equality must stay in: an entry exactly at the bound can tie for nearest, and may win by
      // its lower index.
      if (nearest[i] <= bound) c.Candidates.push_back(static_cast<uint8_t>(i));
    }
    c.Ready = true;
  }

  const std::vector<TRgb>& FPalette;
  // Filled on first use, so cells that no pixel falls into cost no palette scan.
  std::vector<TCell> FCells;
  uint32_t FLastColour = 0xFFFFFFFF;  // no colour packs to this
  uint8_t FLastIndex = 0;
};

// The distinct colours of a page, sorted, when there are at most `limit` of them.
bool FewColours(const TPageImage& page, size_t limit, std::vector<uint32_t>& colours) {
  // One bit for each of the 2^24 colours, 2 MiB in all: colour 65 is bit 1 of word 1.
  std::vector<uint64_t> seen((size_t{1} << 24) / 64, 0);
  std::vector<uint8_t> rgb(static_cast<size_t>(page.Width()) * 3);
  colours.clear();
  for (int y = 0; y < page.Height(); ++y) {
    RowToRgb(page, y, rgb.data());
    for (size_t x = 0; x < rgb.size(); x += 3) {
      const uint32_t c = Pack(&rgb[x]);
      uint64_t& word = seen[c >> 6];
      const uint64_t bit = uint64_t{1} << (c & 63);
      if (word & bit) continue;
      word |= bit;
      colours.push_back(c);
      // Stops at the first colour over the limit, leaving `colours` partial and unsorted; it is
      // usable only when the result is true.
      if (colours.size() > limit) return false;
    }
  }
  std::sort(colours.begin(), colours.end());
  return true;
}

// Median cut over a histogram of 5 bits a channel: the box with the most pixels times its
// longest side is split at the median of that side until there are `most` boxes; each box's
// entry is the mean of the true colours that fell into it.
std::vector<TRgb> MedianCut(const TPageImage& page, size_t most) {
  constexpr int SIDE = 32;
  struct TBin {
    uint32_t Count = 0;
    // Sums of the full 8-bit values, not of the 5-bit bin indices, so that the palette means keep
    // their precision.
    uint64_t R = 0, G = 0, B = 0;
  };
  std::vector<TBin> bins(SIDE * SIDE * SIDE);
  std::vector<uint8_t> rgb(static_cast<size_t>(page.Width()) * 3);
  for (int y = 0; y < page.Height(); ++y) {
    RowToRgb(page, y, rgb.data());
    for (size_t x = 0; x < rgb.size(); x += 3) {
      TBin& b = bins[static_cast<size_t>(((rgb[x] >> 3) << 10) | ((rgb[x + 1] >> 3) << 5) |
                                         (rgb[x + 2] >> 3))];
      ++b.Count;
      b.R += rgb[x];
      b.G += rgb[x + 1];
      b.B += rgb[x + 2];
    }
  }
  auto bin = [&](const std::array<int, 3>& p) -> TBin& {
    return bins[static_cast<size_t>((p[0] << 10) | (p[1] << 5) | p[2])];
  };
  struct TBox {
    std::array<int, 3> Lo{}, Hi{};
    uint64_t Count = 0;
  };
  // Shrinks a box to the cells that hold pixels and counts them.
  auto fit = [&](TBox& box) {
    // Starts inverted, so the first occupied bin sets both ends. After a fit of a box with pixels,
    // the end slices on every axis are occupied, which the split relies on.
    std::array<int, 3> lo{SIDE, SIDE, SIDE}, hi{-1, -1, -1};
    box.Count = 0;
    std::array<int, 3> p{};
    for (p[0] = box.Lo[0]; p[0] <= box.Hi[0]; ++p[0])
      for (p[1] = box.Lo[1]; p[1] <= box.Hi[1]; ++p[1])
        for (p[2] = box.Lo[2]; p[2] <= box.Hi[2]; ++p[2]) {
          const uint32_t n = bin(p).Count;
          if (n == 0) continue;
          box.Count += n;
          for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c]);
            hi[c] = std::max(hi[c], p[c]);
          }
        }
    if (box.Count > 0) {
      box.Lo = lo;
      box.Hi = hi;
    }
  };
  std::vector<TBox> boxes(1);
  boxes[0].Hi = {SIDE - 1, SIDE - 1, SIDE - 1};
  fit(boxes[0]);
  while (boxes.size() < most) {
    size_t pick = boxes.size();
    uint64_t best = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const TBox& b = boxes[i];
      const int side = std::max({b.Hi[0] - b.Lo[0], b.Hi[1] - b.Lo[1], b.Hi[2] - b.Lo[2]});
      const uint64_t score = b.Count * static_cast<uint64_t>(side);
      // A box of one cell has side 0 and cannot be split; skipping it leaves `pick` at its end
      // value when nothing else remains.
      if (side > 0 && score > best) {
        best = score;
        pick = i;
      }
    }
    if (pick == boxes.size()) break;  // every box is one cell
    TBox& box = boxes[pick];
    int axis = 0;
    for (int c = 1; c < 3; ++c) {
      if (box.Hi[c] - box.Lo[c] > box.Hi[axis] - box.Lo[axis]) axis = c;
    }
    std::vector<uint64_t> slice(SIDE, 0);
    std::array<int, 3> p{};
    for (p[0] = box.Lo[0]; p[0] <= box.Hi[0]; ++p[0])
      for (p[1] = box.Lo[1]; p[1] <= box.Hi[1]; ++p[1])
        for (p[2] = box.Lo[2]; p[2] <= box.Hi[2]; ++p[2]) slice[p[axis]] += bin(p).Count;
    uint64_t sum = 0;
    int cut = box.Lo[axis];
    // Stopping at Hi - 1 leaves at least one slice for the upper half. Slices of 60, 30, 10 cut
    // after the first, since 60 * 2 >= 100; slices of 10, 30, 60 cut after the second, where the
    // loop ends.
    for (; cut < box.Hi[axis] - 1; ++cut) {
      sum += slice[cut];
      if (sum * 2 >= box.Count) break;
    }
    TBox upper = box;
    box.Hi[axis] = cut;
    upper.Lo[axis] = cut + 1;
    // Both fits come before push_back, which may reallocate the vector and leave `box` dangling.
    fit(box);
    fit(upper);
    boxes.push_back(upper);
  }
  std::vector<TRgb> palette;
  for (const TBox& b : boxes) {
    uint64_t n = 0, r = 0, g = 0, bl = 0;
    std::array<int, 3> p{};
    for (p[0] = b.Lo[0]; p[0] <= b.Hi[0]; ++p[0])
      for (p[1] = b.Lo[1]; p[1] <= b.Hi[1]; ++p[1])
        for (p[2] = b.Lo[2]; p[2] <= b.Hi[2]; ++p[2]) {
          const TBin& c = bin(p);
          n += c.Count;
          r += c.R;
          g += c.G;
          bl += c.B;
        }
    if (n == 0) continue;
    // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
    palette.push_back({static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                       static_cast<uint8_t>((bl + n / 2) / n)});
  }
  return palette;
}

}  // namespace

TPageImage RaiseTo24(const TPageImage& page) {
  TPageImage out = SameShape(page, 24);
  // A 24-bit row has the same R, G, B layout as the triplets, so each row is written in place.
  for (int y = 0; y < page.Height(); ++y) RowToRgb(page, y, out.Row(y));
  return out;
}

TPageImage ReduceTo8(const TPageImage& page) {
  TPageImage out = SameShape(page, 8);
  if (page.HasPalette()) {
    // Already a palette of at most 256 entries: the indices stay as they are.
    out.SetPalette(page.Palette());
    for (int y = 0; y < page.Height(); ++y) {
      uint8_t* row = out.Row(y);
      for (int x = 0; x < page.Width(); ++x) row[x] = page.Index(x, y);
    }
    return out;
  }
  std::vector<uint32_t> colours;
  std::vector<TRgb> palette;
  // With few colours, every pixel finds its own colour in the palette at distance 0, so nothing is
  // lost.
  if (FewColours(page, 256, colours)) {
    for (const uint32_t c : colours) {
      palette.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                         static_cast<uint8_t>(c)});
    }
  } else {
    palette = MedianCut(page, 256);
  }
  TNearest nearest(palette);
  std::vector<uint8_t> rgb(static_cast<size_t>(page.Width()) * 3);
  for (int y = 0; y < page.Height(); ++y) {
    RowToRgb(page, y, rgb.data());
    uint8_t* row = out.Row(y);
    for (int x = 0; x < page.Width(); ++x) row[x] = nearest(Pack(&rgb[static_cast<size_t>(x) * 3]));
  }
  out.SetPalette(palette);
  return out;
}

TPageImage ReduceTo1(const TPageImage& page) {
  TPageImage out = SameShape(page, 1);
  out.SetPalette({{0, 0, 0}, {255, 255, 255}});
  std::vector<uint8_t> rgb(static_cast<size_t>(page.Width()) * 3);
  for (int y = 0; y < page.Height(); ++y) {
    RowToRgb(page, y, rgb.data());
    uint8_t* row = out.Row(y);
    for (int x = 0; x < page.Width(); ++x) {
      const uint8_t* p = &rgb[static_cast<size_t>(x) * 3];
      // The leftmost pixel takes the high bit: x = 10 sets 0x20 in byte 1. Only white is written,
      // so black depends on the new page's rows starting at zero.
      if (Luma(p[0], p[1], p[2]) >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return out;
}

}  // namespace lumet
