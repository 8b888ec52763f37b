// Encode and decode of full-plate pages against the two anchors measured in the same run:
// memcpy over the plate, and libtiff's PackBits encoding of the same page as 1-bit rows.
// Buffers are made once and reused, as the programs do, so the figures are the steady state.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "printdata/image_converter.h"

namespace {

using lumet::PLATE_HEIGHT;
using lumet::PLATE_WIDTH;

// Paints four synthetic pages, compresses each, and times encoding, decoding, a libtiff PackBits
// write and a memcpy of a plate. Pages() owns the pages; the benchmarks hold pointers into its
// vector, and BM_Decode reads the stream left in a page's host converter. SummaryReporter stores
// CPU times and byte counts under the benchmark names and looks them up again in Finalize, so the
// names registered in main and those built there must stay the same.
constexpr double kPlatePixels = double(PLATE_WIDTH) * PLATE_HEIGHT;
constexpr double kLinkBytesPerSecond = 3000000.0 / 11.0;  // 8 data bits, 2 stop bits, 1 start

void Blank(lumet::TFastBitmap&) {}

// Clips the rectangle to the plate: x0 = -5 with w = 10 writes 5 pixels from column 0. The outer
// max with 0 matters when nothing is left after clipping, since a negative width cast to size_t
// would become a huge memset length.
void FillRect(lumet::TFastBitmap& b, int x0, int y0, int w, int h) {
  for (int y = std::max(y0, 0); y < std::min(y0 + h, PLATE_HEIGHT); ++y) {
    std::memset(b.Row(y) + std::max(x0, 0), 1,
                static_cast<size_t>(std::max(0, std::min(x0 + w, PLATE_WIDTH) - std::max(x0, 0))));
  }
}

// A tag: frame, a few lines of glyph-like strokes, a barcode. About 4 % ink.
void Tag(lumet::TFastBitmap& b) {
  // The fixed seed repeats the same tag on each run. Adding or removing an rng() call shifts the
  // later draws, and with them the page and its byte count.
  std::mt19937 rng(11);
  FillRect(b, 60, 60, PLATE_WIDTH - 120, 10);
  FillRect(b, 60, PLATE_HEIGHT - 70, PLATE_WIDTH - 120, 10);
  FillRect(b, 60, 60, 10, PLATE_HEIGHT - 120);
  FillRect(b, PLATE_WIDTH - 70, 60, 10, PLATE_HEIGHT - 120);
  for (int line = 0; line < 9; ++line) {
    const int y = 300 + line * 160;
    const int glyphH = line < 2 ? 90 : 44;
    // The two tall lines have glyphs 45 wide with strokes 9 thick, one every 60 pixels; the others
    // are 22 wide and 4 thick, one every 29.
    for (int x = 200; x < PLATE_WIDTH - 260; x += (glyphH * 2) / 3) {
      if (rng() % 9 == 0) continue;  // a space
      const int gw = glyphH / 2;
      const int s = std::max(3, glyphH / 10);
      if (rng() % 2) FillRect(b, x, y, s, glyphH);
      if (rng() % 2) FillRect(b, x + gw - s, y, s, glyphH);
      if (rng() % 2) FillRect(b, x, y, gw, s);
      if (rng() % 3) FillRect(b, x, y + glyphH / 2, gw, s);
      if (rng() % 2) FillRect(b, x, y + glyphH - s, gw, s);
    }
  }
  for (int x = 400; x < PLATE_WIDTH - 400;) {
    const int bar = 3 + static_cast<int>(rng() % 4) * 3;
    FillRect(b, x, 3000, bar, 260);
    x += bar + 3 + static_cast<int>(rng() % 4) * 3;
  }
}

// A smooth grey scene with some grain, error-diffused (Floyd-Steinberg) to ink or none.
void Photo(lumet::TFastBitmap& b) {
  std::mt19937 rng(5);
  std::normal_distribution<float> grain(0.0f, 0.04f);
  // Pixel x keeps its carried error in cell x + 1. The spare cell at each end takes the error
  // pushed past the left and right edges, so the loop needs no edge tests.
  std::vector<float> cur(PLATE_WIDTH + 2), next(PLATE_WIDTH + 2);
  for (int y = 0; y < PLATE_HEIGHT; ++y) {
    // After the swap this buffer still holds error that has already been used, so it must be
    // zeroed before this row adds to it.
    std::fill(next.begin(), next.end(), 0.0f);
    uint8_t* row = b.Row(y);
    for (int x = 0; x < PLATE_WIDTH; ++x) {
      const float g = 0.5f + 0.3f * std::sin(x / 310.0f) * std::cos(y / 420.0f) +
                      0.15f * std::sin((x + 2 * y) / 97.0f) + grain(rng);
      const float v = g + cur[x + 1];
      const float out = v < 0.5f ? 0.0f : 1.0f;  // 1.0 is paper white
      row[x] = out == 0.0f ? 1 : 0;
      // The four shares add up to the whole error. For v = 0.4 the pixel is inked and e = 0.4:
      // 0.175 goes right, and 0.075, 0.125 and 0.025 go to the row below.
      const float e = v - out;
      cur[x + 2] += e * 7 / 16;
      next[x] += e * 3 / 16;
      next[x + 1] += e * 5 / 16;
      next[x + 2] += e * 1 / 16;
    }
    std::swap(cur, next);
  }
}

// The encoder's worst case: every run two pixels long.
void TwoPixelRuns(lumet::TFastBitmap& b) {
  for (int y = 0; y < PLATE_HEIGHT; ++y) {
    // Row 0 reads 0 0 1 1 0 0 1 1 and row 1 reads 0 1 1 0 0 1 1 0: the pattern moves left by one
    // pixel per row, so odd rows begin with a single pixel.
    for (int x = 0; x < PLATE_WIDTH; ++x) b.Row(y)[x] = static_cast<uint8_t>(((x + y) >> 1) & 1);
  }
}

struct Page {
  const char* name;
  void (*make)(lumet::TFastBitmap&);
  std::unique_ptr<lumet::TImageConverter> host;
  std::vector<uint8_t> packed;  // the page as 1-bit rows, ink = 1 (min-is-white)
  int packedStride = 0;
  double ink = 0;
};

// Built on the first call, which main makes before registering anything, so painting and packing
// stay out of the timings. The vector must not grow or be reordered afterwards: main hands out
// addresses of its elements, and BM_MemcpyAnchor takes entry 1 by position.
std::vector<Page>& Pages() {
  static std::vector<Page> pages = [] {
    std::vector<Page> p;
    p.push_back({"blank", Blank, nullptr, {}, 0, 0});
    p.push_back({"tag", Tag, nullptr, {}, 0, 0});
    p.push_back({"photo", Photo, nullptr, {}, 0, 0});
    p.push_back({"runs2", TwoPixelRuns, nullptr, {}, 0, 0});
    for (auto& page : p) {
      page.host = std::make_unique<lumet::TImageConverter>();
      auto& bmp = page.host->FBitmapBytes;
      // Blank paints nothing and Tag writes just the ink, so both depend on starting from an empty
      // plate.
      bmp.Clear();
      page.make(bmp);
      page.host->FImgWidth = PLATE_WIDTH;
      page.host->FImgHeight = PLATE_HEIGHT;
      page.host->Compress();
      page.packedStride = (PLATE_WIDTH + 7) / 8;
      page.packed.assign(static_cast<size_t>(page.packedStride) * PLATE_HEIGHT, 0);
      size_t inked = 0;
      for (int y = 0; y < PLATE_HEIGHT; ++y) {
        for (int x = 0; x < PLATE_WIDTH; ++x) {
          if (bmp.Row(y)[x]) {
            ++inked;
            // The leftmost pixel goes in the top bit: x = 10 lands in byte 1 with mask 0x20.
            page.packed[static_cast<size_t>(y) * page.packedStride + x / 8] |=
                static_cast<uint8_t>(0x80 >> (x % 8));
          }
        }
      }
      page.ink = static_cast<double>(inked) / kPlatePixels;
    }
    return p;
  }();
  return pages;
}

// The counter holds total megapixels, and kIsRate has the library divide it by the time taken.
// Call this after the timing loop, when iterations() is final.
void PlateCounters(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(kPlatePixels / 1e6 * state.iterations(),
                                               benchmark::Counter::kIsRate);
}

void BM_Encode(benchmark::State& state, Page* page) {
  auto& c = *page->host;
  for (auto _ : state) {
    // Lowered before each call, so that no pass starts with the page already marked as compressed.
    c.FIsCompressed = false;
    c.Compress();
    benchmark::DoNotOptimize(c.CompressedData());
  }
  PlateCounters(state);
  state.counters["ink%"] = page->ink * 100;
  state.counters["bytes"] = c.FCompressedLen;
  state.counters["link_s"] = c.FCompressedLen / kLinkBytesPerSecond;
}

// As the printer receives it: announce (which clears the plate), then 4080-byte chunks.
void BM_Decode(benchmark::State& state, Page* page) {
  static lumet::TImageConverter printer;
  int w = 0, h = 0, chunks = 0, len = 0;
  page->host->GetTransferData(w, h, chunks, len);
  const uint8_t* stream = page->host->CompressedData();
  for (auto _ : state) {
    printer.DecompStreamInit(w, h, chunks, len);
    // The last chunk is cut to what is left: with 4080-byte slices, a 10,000-byte stream goes out
    // as 4080, 4080 and 1840.
    for (int i = 0; i * lumet::CHUNK_SLICE_BYTES < len; ++i) {
      const int from = i * lumet::CHUNK_SLICE_BYTES;
      printer.DecompStreamChunk(i, stream + from, std::min(lumet::CHUNK_SLICE_BYTES, len - from));
    }
    benchmark::DoNotOptimize(printer.FBitmapBytes.Pixels());
  }
  // Checked once, outside the timed loop, on the plate of the last pass. A mismatch turns the run
  // into an error, and the summary then leaves its time out.
  if (std::memcmp(printer.FBitmapBytes.Pixels(), page->host->FBitmapBytes.Pixels(),
                  printer.FBitmapBytes.FMemSize) != 0) {
    state.SkipWithError("decoded plate differs");
  }
  PlateCounters(state);
}

// libtiff writing into memory that is kept between runs.
struct MemTiff {
  // The vector's length is the room available; size is how much of it the file uses.
  std::vector<uint8_t> data;
  toff_t size = 0;
  toff_t pos = 0;
};

tmsize_t MemRead(thandle_t, void*, tmsize_t) { return 0; }
// Grows the buffer to twice the end of the write, so later writes seldom reallocate. size rises
// only when a write passes the old end; going back to patch earlier bytes leaves the file length
// alone.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  if (m->pos + n > m->data.size()) m->data.resize((m->pos + n) * 2);
  std::memcpy(m->data.data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += n;
  m->size = std::max(m->size, m->pos);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemTiff*>(h);
  m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->size + off;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemTiff*>(h)->size; }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

void BM_PackBitsAnchor(benchmark::State& state, Page* page) {
  static MemTiff mem;
  mem.data.resize(page->packed.size() * 2);
  TIFFSetWarningHandler(nullptr);
  toff_t written = 0;
  for (auto _ : state) {
    mem.size = mem.pos = 0;
    TIFF* tif = TIFFClientOpen("mem", "w", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                               MemMap, MemUnmap);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, PLATE_WIDTH);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, PLATE_HEIGHT);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    // One strip covers the whole plate, so strip 0 takes all the packed rows in one call.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, PLATE_HEIGHT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (TIFFWriteEncodedStrip(tif, 0, page->packed.data(),
                              static_cast<tmsize_t>(page->packed.size())) < 0) {
      state.SkipWithError("libtiff refused the strip");
    }
    // Closing writes the TIFF directory, so the size is read after it.
    TIFFClose(tif);
    written = mem.size;
  }
  PlateCounters(state);
  state.counters["bytes"] = static_cast<double>(written);
}

void BM_MemcpyAnchor(benchmark::State& state) {
  static std::vector<uint8_t> dst(static_cast<size_t>(kPlatePixels));
  const auto& src = Pages()[1].host->FBitmapBytes;
  for (auto _ : state) {
    std::memcpy(dst.data(), src.Pixels(), src.FMemSize);
    benchmark::DoNotOptimize(dst.data());
  }
  PlateCounters(state);
}

// Prints the usual table, then one summary line per page with the ratios to both anchors.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      // Leaves out failed runs and aggregates such as means. If a benchmark is repeated, the last
      // repetition overwrites the earlier ones.
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      seconds_[r.benchmark_name()] = r.GetAdjustedCPUTime() / 1e9;  // default unit is ns
      const auto it = r.counters.find("bytes");
      if (it != r.counters.end()) bytes_[r.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double memcpyS = Seconds("MemcpyAnchor");
    std::printf("\nper full plate (%d x %d); CPU time of the benchmark thread;\nratio = anchor time / codec time (above 1: faster than the anchor)\n",
                PLATE_WIDTH, PLATE_HEIGHT);
    std::printf("%-6s %6s %10s %8s %9s %9s %9s %10s %9s %9s %9s\n", "page", "ink%", "enc Mpx/s",
                "enc ms", "x_memcpy", "x_packbit", "dec ms", "dec Mpx/s", "x_memcpy", "bytes",
                "link s");
    for (auto& p : Pages()) {
      const std::string n = p.name;
      const double enc = Seconds("Encode/" + n);
      const double dec = Seconds("Decode/" + n);
      const double pb = Seconds("PackBitsAnchor/" + n);
      const double bytes = bytes_["Encode/" + n];
      std::printf("%-6s %6.2f %10.0f %8.2f %9.2f %9.2f %9.2f %10.0f %9.2f %9.0f %9.2f\n",
                  p.name, p.ink * 100, kPlatePixels / enc / 1e6, enc * 1e3, memcpyS / enc,
                  pb / enc, dec * 1e3, kPlatePixels / dec / 1e6, memcpyS / dec, bytes,
                  bytes / kLinkBytesPerSecond);
    }
    std::printf("memcpy of the plate: %.2f ms\n", memcpyS * 1e3);
  }

 private:
  // NAN for a benchmark that did not run carries through the ratios and prints as nan, where 0
  // would look like a measured time.
  double Seconds(const std::string& name) {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? NAN : it->second;
  }
  std::map<std::string, double> seconds_;
  std::map<std::string, double> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (auto& p : Pages()) {
    const std::string n = p.name;
    benchmark::RegisterBenchmark(("Encode/" + n).c_str(), BM_Encode, &p);
    benchmark::RegisterBenchmark(("Decode/" + n).c_str(), BM_Decode, &p);
    benchmark::RegisterBenchmark(("PackBitsAnchor/" + n).c_str(), BM_PackBitsAnchor, &p);
  }
  benchmark::RegisterBenchmark("MemcpyAnchor", BM_MemcpyAnchor);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
