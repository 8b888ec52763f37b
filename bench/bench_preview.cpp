// The print preview's processing on a page of the driver's size (3544 x 4252, A4 at 300 dpi):
// each stage and two whole pipelines, over buffers reused from run to run, beside two anchors
// measured in the same run:
//   - Pillow on the same page, in Debian's own python3, timed inside Python after a warm-up:
//     point with a 768-entry table (our brightness/contrast/saturation), convert('L') (grey),
//     convert('1') (Floyd-Steinberg), and a second point + convert('1') (the maximum ink);
//   - tiffdither, as a whole process, on the page's grey as an 8-bit TIFF.
// Goals: our error diffusion faster than tiffdither's whole run; pipeline (b) within 1.5 x
// Pillow's chain. Pipeline (a) is shown beside convert('L') + point.
//
// `bench_preview --peak-memory` runs pipeline (b) once on an A4 page at 600 dpi
// (4960 x 7016) and prints the process's peak resident memory; the benchmark run starts itself
// that way, so the figure is not mixed with the other benchmarks' buffers.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "jobs/preview_pipeline.h"

namespace {

namespace fs = std::filesystem;
using lumet::TArgbImage;
using lumet::TGreyImage;
using lumet::TPreviewParams;
using lumet::TPreviewResult;

// Builds one synthetic page, times the preview stages and both pipelines on it, then times Pillow
// and tiffdither on the same picture and prints the ratios. The main function fills a TContext
// with the page, its grey and its diffused grey, writes the first two to a temporary folder for
// the anchors, and points gContext at it. Register binds the benchmarks to that context, so it
// must run after the context is filled. lumet::bench::Main then runs them and passes the rates to
// the summary lambda, which runs the anchors and a second copy of this program for peak memory.
constexpr int WIDTH = 3544;
constexpr int HEIGHT = 4252;
constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* TIFFDITHER = "/usr/bin/tiffdither";

// A page at any size: paper, tinted bands, lines of dark strokes like text, and a photo-like
// area of smooth colour shades with grain. Sizes scale with the width, so the 600 dpi page holds
// the same picture.
TArgbImage MakePage(int width, int height) {
  // Coordinates are given for a page 3544 wide and multiplied by k, which is 1 at that width and
  // about 1.4 at 4960.
  TArgbImage page(width, height, lumet::ARGB_WHITE);
  const double k = width / 3544.0;
  // Both edges are scaled and then truncated, and the width follows from them: a stroke 4 wide at
  // x 180 covers 180 to 183 at k = 1, and 251 to 256 on the 4960 page. Clamping to the page and
  // taking max(xa, xb) turns a rectangle beyond the right edge into an empty range instead of a
  // reversed one.
  auto fill = [&](double x0, double y0, double w, double h, uint32_t argb) {
    const int xa = std::max(0, static_cast<int>(x0 * k)), ya = std::max(0, static_cast<int>(y0 * k));
    const int xb = std::min(width, static_cast<int>((x0 + w) * k));
    const int yb = std::min(height, static_cast<int>((y0 + h) * k));
    for (int y = ya; y < yb; ++y) std::fill(page.Row(y) + xa, page.Row(y) + std::max(xa, xb), argb);
  };
  fill(0, 0, 3544, 260, lumet::Argb(255, 190, 215, 245));
  fill(0, 3950, 3544, 302, lumet::Argb(255, 245, 230, 190));
  // The fixed seed gives the same strokes in each run, so figures from different runs describe the
  // same work.
  std::mt19937 rng(26);
  for (int line = 0; line < 42; ++line) {
    // The last line starts at 380 + 41 * 52 = 2512 and its strokes end by 2548, above the photo
    // area that begins at 2650.
    const double top = 380 + line * 52;
    // The step is made in unscaled coordinates, so the number of draws from rng, and with it the
    // text, does not depend on the page size. A glyph is 16 to 29 wide and is followed by a gap of
    // 7; about one in eight gets 28 more, like a space between words.
    for (double x = 180; x < 3300;) {
      const double glyph = 16 + rng() % 14;
      if (rng() % 2) fill(x, top, 4, 36, lumet::ARGB_BLACK);
      if (rng() % 2) fill(x, top + rng() % 32, glyph, 4, lumet::Argb(255, 30, 30, 60));
      x += glyph + 7 + (rng() % 8 == 0 ? 28 : 0);
    }
  }
  std::normal_distribution<double> grain(0.0, 4.0);
  const int px0 = static_cast<int>(400 * k), px1 = static_cast<int>(3200 * k);
  const int py0 = static_cast<int>(2650 * k), py1 = static_cast<int>(3850 * k);
  for (int y = py0; y < py1; ++y) {
    uint32_t* row = page.Row(y);
    for (int x = px0; x < px1; ++x) {
      // u and v run from 0 up to just below 1 across the area, so the shades stretch with the page
      // while the grain stays one draw per channel and pixel.
      const double u = double(x - px0) / (px1 - px0), v = double(y - py0) / (py1 - py0);
      auto c = [&](double base) {
        // The clamp comes before the cast because the grain has no bounds, and converting a double
        // outside 0 to 255 to uint8_t is undefined.
        return static_cast<uint8_t>(std::clamp(base + grain(rng), 0.0, 255.0));
      };
      row[x] = lumet::Argb(255, c(128 + 110 * std::sin(5 * u + 2 * v)),
                           c(120 + 100 * std::cos(4 * v - 3 * u)), c(130 + 90 * std::sin(3 * (u + v))));
    }
  }
  return page;
}

// Fields not named here keep the defaults of TPreviewParams. The threshold of 50 is repeated in
// stage_line_art; change both together so that the stage and the pipeline stay comparable.
TPreviewParams PipelineA() {
  return {.MaxInk = 100, .Mode = lumet::rm_LineArt, .Threshold = 50};
}
// The ink limit of 70, brightness 10 and contrast 20 are repeated in stage_max_ink and stage_bcs,
// which must follow any change here.
TPreviewParams PipelineB() {
  return {.Quality = lumet::TPreviewQuality::Normal, .MaxInk = 70, .Mode = lumet::rm_Dithering,
          .Brightness = 10, .Contrast = 20};
}

// Inputs shared by the benchmarks, filled once in main. Register reaches them through a const
// reference, so one benchmark cannot alter the input of the next.
struct TContext {
  fs::path Dir;
  TArgbImage Page;
  TGreyImage Grey;      // the page's grey
  TGreyImage Dithered;  // the grey diffused
};
// Points at a local of main, which outlives the benchmark run.
TContext* gContext = nullptr;

constexpr double kPixels = double(WIDTH) * HEIGHT;

void SetPixels(benchmark::State& state) {
  // The counter is given the pixels of one iteration; the flag makes the library multiply by the
  // iteration count and divide by the time. The page has 15,069,088 pixels, so 10 ms per iteration
  // shows as about 1.5 G pixels/s.
  state.counters["pixels/s"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
}

// A stage that changes its input in place runs on a fresh copy each time; the copy is not timed.
template <class Image, class Stage>
void InPlace(benchmark::State& state, const Image& input, Stage stage) {
  Image work = input;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this the second iteration would work on the result of the first, for example
    // diffusing a page that is already black and white.
    work = input;
    state.ResumeTiming();
    stage(work);
    benchmark::DoNotOptimize(work.Row(0));
  }
  SetPixels(state);
}

void Register() {
  // The lambdas below run after Register has returned. Capturing this reference by reference binds
  // them to the context object itself, not to the local name, so they stay valid.
  const TContext& c = *gContext;
  auto ms = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(1.0);
  };
  // Computed once here and captured by value, so the conversion is not part of the timed stage.
  // Contrast is passed to FxBCS as the plain 20.
  const int32_t brightness = lumet::BcsFactor(10), saturation = lumet::BcsFactor(0);
  ms(benchmark::RegisterBenchmark("stage_bcs", [&c, brightness, saturation](benchmark::State& s) {
    InPlace(s, c.Page, [&](TArgbImage& w) { lumet::FxBCS(w, brightness, 20, saturation); });
  }));
  ms(benchmark::RegisterBenchmark("stage_grey", [&c](benchmark::State& s) {
    TGreyImage grey;
    for (auto _ : s) {
      lumet::ConvertToGrey(c.Page, grey);
      benchmark::DoNotOptimize(grey.Row(0));
    }
    SetPixels(s);
  }));
  ms(benchmark::RegisterBenchmark("stage_line_art", [&c](benchmark::State& s) {
    InPlace(s, c.Grey, [](TGreyImage& w) { lumet::ApplyLineArt(w, 50); });
  }));
  ms(benchmark::RegisterBenchmark("stage_floyd", [&c](benchmark::State& s) {
    // Declared outside the timing loop, so one vector serves all iterations.
    std::vector<int32_t> errorRow;
    InPlace(s, c.Grey, [&](TGreyImage& w) { lumet::ConvertBW_FloydSteinberg(w, errorRow); });
  }));
  // Starts from the diffused page and covers both steps of the ink limit: setting the grey value,
  // then a second diffusion.
  ms(benchmark::RegisterBenchmark("stage_max_ink", [&c](benchmark::State& s) {
    std::vector<int32_t> errorRow;
    const uint8_t grey = lumet::MaxInkGrey(70);
    InPlace(s, c.Dithered, [&](TGreyImage& w) {
      lumet::SetImageToGrayValue(w, grey);
      lumet::ConvertBW_FloydSteinberg(w, errorRow);
    });
  }));
  ms(benchmark::RegisterBenchmark("stage_mask_normal", [&c](benchmark::State& s) {
    InPlace(s, c.Dithered, [](TGreyImage& w) { lumet::Set600x300(w); });
  }));
  ms(benchmark::RegisterBenchmark("stage_count", [&c](benchmark::State& s) {
    // Counting leaves the page as it is, so no fresh copy is needed. Handing the result to
    // DoNotOptimize keeps the compiler from dropping the call.
    for (auto _ : s) benchmark::DoNotOptimize(lumet::CalcPixelsCount(c.Dithered));
    SetPixels(s);
  }));
  ms(benchmark::RegisterBenchmark("shown_as_argb", [&c](benchmark::State& s) {
    TArgbImage shown;
    for (auto _ : s) {
      lumet::ToArgb(c.Dithered, shown);
      benchmark::DoNotOptimize(shown.Data());
    }
    SetPixels(s);
  }));
  // The list of pairs is gone once the loop ends, long before the benchmarks run, so each lambda
  // takes its own copy of params.
  for (const auto& [name, params] : {std::pair{"pipeline_a", PipelineA()},
                                     std::pair{"pipeline_b", PipelineB()}}) {
    ms(benchmark::RegisterBenchmark(name, [&c, params = params](benchmark::State& s) {
      TPreviewResult result;
      for (auto _ : s) {
        lumet::RebuildDestImage(c.Page, params, result);
        benchmark::DoNotOptimize(result.PixelsCount);
      }
      SetPixels(s);
    }));
  }
}

// --- Anchors -----------------------------------------------------------------------------------

bool WriteRgb(const TArgbImage& page, const fs::path& path) {
  // Writes bare RGB bytes row by row with no header, 3544 * 3 = 10,632 bytes a row, which is why
  // the Pillow script must be given the width and height as arguments.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<uint8_t> row(static_cast<size_t>(page.Width()) * 3);
  bool ok = true;
  for (int y = 0; y < page.Height() && ok; ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      const uint32_t p = page.At(x, y);
      row[x * 3] = lumet::RedOf(p);
      row[x * 3 + 1] = lumet::GreenOf(p);
      row[x * 3 + 2] = lumet::BlueOf(p);
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // fclose is called first so that the file is closed even after a failed write; its result counts
  // because buffered data may fail only when it is flushed.
  return std::fclose(f) == 0 && ok;
}

// One strip of 8-bit grey, MinIsBlack, with SamplesPerPixel (tiffdither refuses a file
// without it).
bool WriteGreyTiff(const TGreyImage& grey, const fs::path& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return false;
  // The tags describe the layout and must be set before the first scanline is written. Width and
  // height are cast because TIFFSetField is variadic and reads them as 32-bit unsigned values.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(grey.Width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(grey.Height()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(grey.Height()));
  bool ok = true;
  for (int y = 0; y < grey.Height() && ok; ++y) {
    // The cast is needed because TIFFWriteScanline takes a non-const buffer.
    ok = TIFFWriteScanline(t, const_cast<uint8_t*>(grey.Row(y)), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

// tiffdither as a whole process: of five runs, the one with the least CPU time, with its wall
// time beside it.
struct TProcessTime {
  // The times mean something only when ok is true.
  double wall = 0, cpu = 0;
  bool ok = false;
};
// A failed fork or wait, or an exit code other than 0, ends the series and returns the best run so
// far; ok stays false if the first run already failed.
TProcessTime RunTiffdither(const fs::path& in, const fs::path& out) {
  TProcessTime best;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // execl returns only on failure. The child then leaves through _exit, which does not flush
    // stdio buffers inherited from the parent, and the code 127 makes the parent see a failed run.
    if (pid == 0) {
      ::execl(TIFFDITHER, TIFFDITHER, in.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) return best;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would add up all children
    // waited for so far.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return best;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
    // The first good run is taken through !best.ok, since no time could be below the initial cpu
    // of 0.
    if (!best.ok || cpu < best.cpu) best = {wall, cpu, true};
  }
  return best;
}

// The same work in Pillow: one line per operation, name and CPU seconds per run.
const char* const PILLOW = R"(
import sys, time
from PIL import Image
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rgb = Image.frombytes('RGB', (w, h), open(path, 'rb').read())
table = [min(255, max(0, (i % 256) * 9 // 8)) for i in range(768)]
ink = [77 if v < 255 else 255 for v in range(256)]
art = [255 if v > 128 else 0 for v in range(256)]
adjusted = rgb.point(table)
grey = adjusted.convert('L')
def chain_b():
    g = rgb.point(table).convert('L')
    g.convert('1')
    return g.point(ink).convert('1')
ops = [
    ('point768', lambda: rgb.point(table)),
    ('convert_L', lambda: adjusted.convert('L')),
    ('convert_1', lambda: grey.convert('1')),
    ('point_convert_1', lambda: grey.point(ink).convert('1')),
    ('point256', lambda: grey.point(art)),
    ('chain_b', chain_b),
    ('chain_a', lambda: rgb.convert('L').point(art)),
]
for name, run in ops:
    run()
    runs, start = 0, time.process_time()
    while runs < 3 or time.process_time() - start < 1.0:
        run(); runs += 1
    print(name, (time.process_time() - start) / runs, flush=True)
)";

// Lines that do not hold a name and a number are skipped. If Python or Pillow is missing the map
// stays empty or partial, and the summary shows a dash for each missing figure.
std::map<std::string, double> RunPillow(const fs::path& dir) {
  std::map<std::string, double> figures;
  const auto lines = lumet::bench::RunPythonScript(
      PYTHON, dir, "pillow.py", PILLOW,
      {(dir / "page.rgb").string(), std::to_string(WIDTH), std::to_string(HEIGHT)},
      "Pillow did not run: install python3-pil (scripts/setup-deps.sh)");
  for (const std::string& line : lines) {
    // The width 63 in the format leaves room for the terminating zero.
    char name[64];
    double seconds = 0;
    if (std::sscanf(line.c_str(), "%63s %lf", name, &seconds) == 2) figures[name] = seconds;
  }
  return figures;
}

// Peak resident memory of this process, MiB.
double PeakMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so later readings
  // include the earlier ones.
  return usage.ru_maxrss / 1024.0;
}

// Prints the peak at the start, with the page, and after the pipeline and its ARGB view, then the
// pixel count. The summary in main reads these four numbers in this order, so both formats must
// change together.
int PeakMemory() {
  const double start = PeakMiB();
  const TArgbImage page = MakePage(4960, 7016);
  const double withPage = PeakMiB();
  TPreviewResult result;
  lumet::RebuildDestImage(page, PipelineB(), result);
  TArgbImage shown;
  lumet::ToArgb(result.Output, shown);
  std::printf("%.1f %.1f %.1f %lld\n", start, withPage, PeakMiB(),
              static_cast<long long>(result.PixelsCount));
  return 0;
}

// The library appends settings to the name, so "stage_bcs/min_time:1.000" becomes "stage_bcs". A
// name without a slash is returned whole.
std::string ShortName(const std::string& name) { return name.substr(0, name.find('/')); }

}  // namespace

int main(int argc, char** argv) {
  // Must come before the pages are built, or their memory would count towards the measured peak.
  if (argc == 2 && std::strcmp(argv[1], "--peak-memory") == 0) return PeakMemory();
  // /dev/shm is held in memory, which keeps disk speed out of the anchors' file access.
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  TContext context;
  context.Dir = base / ("lumet-bench-preview-" + std::to_string(::getpid()));
  fs::create_directories(context.Dir);
  gContext = &context;
  context.Page = MakePage(WIDTH, HEIGHT);
  lumet::ConvertToGrey(context.Page, context.Grey);
  // The diffusion works in place, so it gets a copy and Grey stays intact for the other stages and
  // the TIFF.
  context.Dithered = context.Grey;
  lumet::ConvertBW_FloydSteinberg(context.Dithered);
  if (!WriteRgb(context.Page, context.Dir / "page.rgb") ||
      !WriteGreyTiff(context.Grey, context.Dir / "grey.tif")) {
    std::fprintf(stderr, "cannot write the benchmark's pages into %s\n", context.Dir.c_str());
    return 1;
  }
  Register();
  // The lambda is called after all benchmarks have finished, so the anchors do not compete with
  // them for the processor.
  const int rc = lumet::bench::Main(argc, argv, [&](const lumet::bench::Rates& rates) {
    std::map<std::string, double> ours;  // CPU seconds per page
    for (const auto& [fullName, rate] : rates) ours[ShortName(fullName)] = rate.cpu_seconds_per_iteration;
    const auto pillow = RunPillow(context.Dir);
    const TProcessTime dither = RunTiffdither(context.Dir / "grey.tif", context.Dir / "bw.tif");
    auto pil = [&](const char* name) {
      const auto it = pillow.find(name);
      return it == pillow.end() ? 0.0 : it->second;
    };
    std::printf("page %d x %d; CPU ms per page; ratio = anchor / ours (above 1: we are faster)\n",
                WIDTH, HEIGHT);
    std::printf("%-18s %9s   %-34s %9s %7s\n", "ours", "ms", "anchor", "ms", "ratio");
    auto line = [&](const char* name, const char* anchor, double theirs) {
      // A benchmark left out by a filter gives 0 here, and the line then shows a dash instead of a
      // ratio. Lines without an anchor pass 0 for theirs and take the same path. With ours at 10
      // ms and the anchor at 25 ms the ratio is 2.50.
      const double us = ours[name];
      if (theirs > 0 && us > 0) {
        std::printf("%-18s %9.1f   %-34s %9.1f %7.2f\n", name, us * 1e3, anchor, theirs * 1e3,
                    theirs / us);
      } else {
        std::printf("%-18s %9.1f   %-34s %9s\n", name, us * 1e3, anchor, "-");
      }
    };
    line("stage_bcs", "Pillow point (768 table)", pil("point768"));
    line("stage_grey", "Pillow convert('L')", pil("convert_L"));
    line("stage_line_art", "Pillow point (256 table)", pil("point256"));
    line("stage_floyd", "Pillow convert('1')", pil("convert_1"));
    line("stage_floyd", "tiffdither, whole process (CPU)", dither.ok ? dither.cpu : 0);
    line("stage_max_ink", "Pillow point + convert('1')", pil("point_convert_1"));
    line("stage_mask_normal", "", 0);
    line("stage_count", "", 0);
    line("shown_as_argb", "", 0);
    line("pipeline_a", "Pillow convert('L') + point", pil("chain_a"));
    line("pipeline_b", "Pillow chain", pil("chain_b"));
    if (dither.ok) {
      std::printf("tiffdither whole process: %.1f ms wall, %.1f ms CPU\n", dither.wall * 1e3,
                  dither.cpu * 1e3);
    } else {
      std::printf("tiffdither did not run: install libtiff-tools (scripts/setup-deps.sh)\n");
    }
    auto goal = [](const char* what, bool known, bool met) {
      std::printf("goal %-48s %s\n", what, !known ? "not measured" : met ? "met" : "MISSED");
    };
    // CPU time against CPU time: other work on a shared machine stretches wall time only.
    goal("error diffusion faster than tiffdither's run", dither.ok && ours["stage_floyd"] > 0,
         ours["stage_floyd"] < dither.cpu);
    goal("pipeline (b) within 1.5 x Pillow's chain", pil("chain_b") > 0,
         ours["pipeline_b"] <= 1.5 * pil("chain_b"));

    // The link is resolved here because /proc/self/exe inside the command would name the shell
    // that popen starts.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::FILE* p = ::popen(("'" + self + "' --peak-memory").c_str(), "r");
    double start = 0, withPage = 0, peak = 0;
    long long count = 0;
    // Only a complete line of four numbers counts as a measurement.
    if (p != nullptr && std::fscanf(p, "%lf %lf %lf %lld", &start, &withPage, &peak, &count) == 4) {
      std::printf("pipeline (b) on 4960 x 7016 (A4 at 600 dpi): peak resident %.0f MiB "
                  "(%.0f MiB before the page, %.0f MiB with the page as ARGB)\n",
                  peak, start, withPage);
    } else {
      std::printf("peak memory: the measuring run failed\n");
    }
    if (p != nullptr) ::pclose(p);
  });
  // The error code overload keeps a failed removal from throwing, so the result of the run is
  // still returned.
  std::error_code ec;
  fs::remove_all(context.Dir, ec);
  return rc;
}
