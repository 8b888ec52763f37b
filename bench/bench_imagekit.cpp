// The page image kit on a page of the driver's size, beside Pillow doing the same on the same
// page in the same run: Debian's own python3 with python3-pil, timed inside Python after a
// warm-up. Sizes stand beside times. Goals: PNG faster than Pillow's level-6 encode at an output
// at most 2 % larger; every TIFF codec no slower than Pillow's (both sit on libtiff, so a gap is
// our pixel handling).
//
// Files are written under /dev/shm when it exists, by us and by Pillow alike, so the figures are
// encoding and not the disk. Both sides are timed in CPU time (Python's process_time), which
// other work on a shared machine does not inflate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "bench_support.h"
#include "platform/bmp_file.h"
#include "platform/gif_writer.h"
#include "platform/page_depth.h"
#include "spoolconv/jpeg_file.h"
#include "spoolconv/png_file.h"
#include "spoolconv/tiff_file.h"

namespace {

namespace fs = std::filesystem;
using lumet::TPageImage;

// Times our BMP, PNG, JPEG, GIF and TIFF code on one page, then runs the same operations in Pillow
// and prints both side by side. main makes the page and its 1-bit reduction, writes them as BMP
// files for Python, and publishes them through gContext, which the benchmarks read and into which
// they record their output sizes. When the runs are over, the callback given to the bench Main
// starts Pillow and joins the two sets of figures by operation name, so a name must be spelt alike
// in Register, in the Sizes keys and in the Python list.
constexpr int WIDTH = lumet::bench::PAGE_WIDTH;
constexpr int HEIGHT = lumet::bench::PAGE_HEIGHT;
// A fixed path, so that another interpreter earlier on PATH is not picked up.
constexpr const char* PYTHON = "/usr/bin/python3";
using lumet::bench::MakePage;

struct TContext {
  fs::path Dir;
  TPageImage Page;
  TPageImage Bw;
  std::string PageBmp;
  std::map<std::string, size_t> Sizes;  // our output's bytes per operation
};
// Points at a local of main. It is set before Register, which reads it, and that local outlives
// the benchmark runs.
TContext* gContext = nullptr;

// Marks the run as failed but does not leave the caller: the rest of the loop body and the code
// after the loop still execute.
void Check(const lumet::TImageResult& r, benchmark::State& state) {
  if (!r.Ok()) state.SkipWithError(r.Message().c_str());
}

void BM_BmpDecode(benchmark::State& state) {
  for (auto _ : state) {
    // A new page each pass puts its allocation inside the timing, as Pillow's decode also opens a
    // new image each time.
    TPageImage page;
    Check(lumet::DecodeBmp(gContext->PageBmp, page), state);
    benchmark::DoNotOptimize(page.Pixels());
  }
  // Decoding has no output file, so the input length is recorded, as the Python side does with
  // len(data).
  gContext->Sizes["bmp_decode"] = gContext->PageBmp.size();
}

// Takes any encoder called as encode(page, bytes) that returns a TImageResult. The string lives
// across passes, and the size recorded is that of the last one.
template <class Encode>
void Bytes(benchmark::State& state, const char* name, Encode encode, const TPageImage& page) {
  std::string bytes;
  for (auto _ : state) {
    Check(encode(page, bytes), state);
    benchmark::DoNotOptimize(bytes.data());
  }
  gContext->Sizes[name] = bytes.size();
}

void Tiff(benchmark::State& state, const char* name, const TPageImage& page,
          lumet::TTiffCompression c) {
  // Pillow writes into the same directory, but its names start with pil_, so the two sides do not
  // overwrite each other's files.
  const fs::path file = gContext->Dir / (std::string(name) + ".tif");
  for (auto _ : state) Check(lumet::SaveTiffFile(page, file, c), state);
  gContext->Sizes[name] = fs::file_size(file);
}

void Register() {
  using C = lumet::TTiffCompression;
  // The lambdas below run after Register has returned. Capturing these by reference works because
  // they refer to images inside main's context; an ordinary local captured that way would be gone
  // by then.
  const TPageImage& rgb = gContext->Page;
  const TPageImage& bw = gContext->Bw;
  // One second at least, like the timing loop in the Python script. MinTime also adds a suffix to
  // the benchmark's name, which ShortName cuts off again before the lookup.
  auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(1.0); };
  ms(benchmark::RegisterBenchmark("bmp_decode", BM_BmpDecode));
  ms(benchmark::RegisterBenchmark("png", [&](auto& s) { Bytes(s, "png", lumet::EncodePng, rgb); }));
  ms(benchmark::RegisterBenchmark("jpeg", [&](auto& s) { Bytes(s, "jpeg", lumet::EncodeJpeg, rgb); }));
  ms(benchmark::RegisterBenchmark("gif", [&](auto& s) { Bytes(s, "gif", lumet::EncodeGif, rgb); }));
  ms(benchmark::RegisterBenchmark("tiff_lzw", [&](auto& s) { Tiff(s, "tiff_lzw", rgb, C::Lzw); }));
  ms(benchmark::RegisterBenchmark("tiff_deflate", [&](auto& s) { Tiff(s, "tiff_deflate", rgb, C::Deflate); }));
  ms(benchmark::RegisterBenchmark("tiff_packbits", [&](auto& s) { Tiff(s, "tiff_packbits", rgb, C::PackBits); }));
  ms(benchmark::RegisterBenchmark("tiff_jpeg", [&](auto& s) { Tiff(s, "tiff_jpeg", rgb, C::Jpeg); }));
  // Group 3 and Group 4 code bilevel images, so these take the 1-bit page.
  ms(benchmark::RegisterBenchmark("bw_g4", [&](auto& s) { Tiff(s, "bw_g4", bw, C::Fax4); }));
  ms(benchmark::RegisterBenchmark("bw_g3", [&](auto& s) { Tiff(s, "bw_g3", bw, C::Fax3); }));
  ms(benchmark::RegisterBenchmark("bw_packbits", [&](auto& s) { Tiff(s, "bw_packbits", bw, C::PackBits); }));
}

// The same operations in Pillow, each run once to warm up and then timed over a few runs inside
// Python; one line per operation: name, seconds per run, bytes.
const char* const PILLOW = R"(
import io, os, sys, time
from PIL import Image
page_bmp, bw_bmp, out = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(page_bmp, 'rb').read()
rgb = Image.open(page_bmp); rgb.load()
bw = Image.open(bw_bmp); bw.load()
def to_bytes(im, fmt, **kw):
    def run():
        b = io.BytesIO(); im.save(b, fmt, **kw); return b.tell()
    return run
def to_file(name, im, **kw):
    path = os.path.join(out, 'pil_' + name + '.tif')
    def run():
        im.save(path, 'TIFF', **kw); return os.path.getsize(path)
    return run
def decode():
    im = Image.open(io.BytesIO(data)); im.load(); return len(data)
ops = [
    ('bmp_decode', decode),
    ('png', to_bytes(rgb, 'PNG', compress_level=6)),
    ('jpeg', to_bytes(rgb, 'JPEG', quality=100)),
    ('gif', to_bytes(rgb, 'GIF')),
    ('tiff_lzw', to_file('lzw', rgb, compression='tiff_lzw', tiffinfo={317: 2}, dpi=(300, 300))),
    ('tiff_deflate', to_file('deflate', rgb, compression='tiff_deflate', tiffinfo={317: 2}, dpi=(300, 300))),
    ('tiff_packbits', to_file('packbits', rgb, compression='packbits', dpi=(300, 300))),
    ('tiff_jpeg', to_file('jpeg', rgb, compression='jpeg', quality=100, dpi=(300, 300))),
    ('bw_g4', to_file('g4', bw, compression='group4', dpi=(300, 300))),
    ('bw_g3', to_file('g3', bw, compression='group3', dpi=(300, 300))),
    ('bw_packbits', to_file('bwpack', bw, compression='packbits', dpi=(300, 300))),
]
for name, run in ops:
    run()
    runs, start, size = 0, time.process_time(), 0
    while runs < 3 or time.process_time() - start < 1.0:
        size = run(); runs += 1
    print(name, (time.process_time() - start) / runs, size, flush=True)
)";

// A benchmark's name without the arguments Google Benchmark appends ("png/min_time:1.000").
std::string ShortName(const std::string& name) { return name.substr(0, name.find('/')); }

// Returns seconds per run and output bytes for each operation. page.bmp and bw.bmp must already be
// in dir, and the arguments must keep the order in which the script reads sys.argv: page, 1-bit
// page, output directory.
std::map<std::string, std::pair<double, size_t>> RunPillow(const fs::path& dir) {
  std::map<std::string, std::pair<double, size_t>> figures;
  const auto lines = lumet::bench::RunPythonScript(
      PYTHON, dir, "pillow.py", PILLOW,
      {(dir / "page.bmp").string(), (dir / "bw.bmp").string(), dir.string()},
      "Pillow did not run: install python3-pil (scripts/setup-deps.sh)");
  for (const std::string& line : lines) {
    char name[64];
    double seconds = 0;
    unsigned long long size = 0;
    // A line such as "png 0.5 1200000" becomes {0.5, 1200000}; one without all three fields is
    // dropped. The width 63 leaves room in name for the closing null.
    if (std::sscanf(line.c_str(), "%63s %lf %llu", name, &seconds, &size) == 3)
      figures[name] = {seconds, static_cast<size_t>(size)};
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  TContext context;
  // The process id keeps runs at the same time out of each other's files.
  context.Dir = base / ("lumet-bench-imagekit-" + std::to_string(::getpid()));
  fs::create_directories(context.Dir);
  gContext = &context;
  context.Page = MakePage();
  context.Bw = lumet::ReduceTo1(context.Page);
  if (!lumet::EncodeBmp(context.Page, context.PageBmp).Ok() ||
      !lumet::SaveBmpFile(context.Page, context.Dir / "page.bmp").Ok() ||
      !lumet::SaveBmpFile(context.Bw, context.Dir / "bw.bmp").Ok()) {
    std::fprintf(stderr, "cannot write the benchmark's pages into %s\n", context.Dir.c_str());
    return 1;
  }
  Register();
  const int rc = lumet::bench::Main(argc, argv, [&](const lumet::bench::Rates& rates) {
    const auto pillow = RunPillow(context.Dir);
    std::printf("page %d x %d, 24 bits (and its 1-bit reduction for bw_*); CPU time per page;\n"
                "ratio = Pillow's time / ours (above 1: we are faster); size ratio = ours / Pillow's\n",
                WIDTH, HEIGHT);
    std::printf("%-14s %10s %12s %10s %12s %7s %7s\n", "operation", "ours ms", "ours bytes",
                "Pillow ms", "Pillow bytes", "ratio", "size");
    for (const auto& [fullName, rate] : rates) {
      const std::string name = ShortName(fullName);
      const double ours = rate.cpu_seconds_per_iteration;
      const auto it = pillow.find(name);
      const size_t size = context.Sizes[name];
      // With no Pillow figure to compare, the row shows our time and size and a dash.
      if (it == pillow.end()) {
        std::printf("%-14s %10.1f %12zu %10s\n", name.c_str(), ours * 1e3, size, "-");
        continue;
      }
      const auto [theirs, theirSize] = it->second;
      // If Pillow takes 600 ms and we take 400, ratio is 1.50; 1,010 bytes against Pillow's 1,000
      // gives size 1.010.
      std::printf("%-14s %10.1f %12zu %10.1f %12zu %7.2f %7.3f\n", name.c_str(), ours * 1e3, size,
                  theirs * 1e3, theirSize, theirs / ours,
                  theirSize ? static_cast<double>(size) / theirSize : 0.0);
    }
    // Rates are keyed by the full name, hence the scan with ShortName. A goal prints nothing when
    // either side has no figure, for instance after a filtered run. Equal times count as met.
    auto goal = [&](const char* name, bool sizeToo) {
      const lumet::bench::Rate* r = nullptr;
      for (const auto& [fullName, rate] : rates) {
        if (ShortName(fullName) == name) r = &rate;
      }
      const auto p = pillow.find(name);
      if (r == nullptr || p == pillow.end()) return;
      const bool faster = r->cpu_seconds_per_iteration <= p->second.first;
      // For a Pillow file of 1,000,000 bytes, ours may have up to 1,020,000.
      const bool small = !sizeToo || context.Sizes[name] <= p->second.second * 1.02;
      std::printf("goal %-14s %s\n", name,
                  faster && small ? "met" : sizeToo ? "MISSED (faster and at most 2 % larger)"
                                                    : "MISSED (no slower than Pillow)");
    };
    goal("png", true);
    for (const char* t : {"tiff_lzw", "tiff_deflate", "tiff_packbits", "tiff_jpeg", "bw_g4", "bw_g3",
                          "bw_packbits"}) {
      goal(t, false);
    }
  });
  // The error_code form does not throw on a file system error, so a failed cleanup leaves the exit
  // code as it was.
  std::error_code ec;
  fs::remove_all(context.Dir, ec);
  return rc;
}
