// spoolconv as the printer driver runs it, one whole process per page, beside whole processes
// of peers doing the same work on the same page in the same run: libtiff's tiffcp from an
// uncompressed TIFF of the page (-c lzw:2, -c jpeg:100, -c g4), and Pillow in Debian's python3
// converting the BMP to PNG. Times are the child's CPU time (user + system, from wait4), which
// other work on a shared machine does not inflate. Goals: each TIFF within 1.2x of tiffcp; PNG
// faster than Pillow at an output at most 2 % larger.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "bench_support.h"
#include "config/driver_key.h"
#include "platform/bmp_file.h"
#include "platform/page_depth.h"
#include "platform/registry_store.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PYTHON = "/usr/bin/python3";

struct TContext {
  fs::path Dir;
  std::string Spoolconv;
  std::map<std::string, size_t> Sizes;  // output bytes per benchmark
};
TContext* gContext = nullptr;

// Runs argv to its end; the child's CPU seconds, or -1 when it could not run or failed.
double RunChild(const std::vector<std::string>& argv, const std::string& registryDir = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!registryDir.empty()) ::setenv("LUMET_REGISTRY_DIR", registryDir.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Time(benchmark::State& state, const std::string& name, const fs::path& output,
          const std::function<double()>& once) {
  for (auto _ : state) {
    const double s = once();
    if (s < 0) {
      state.SkipWithError((name + " did not run").c_str());
      break;
    }
    state.SetIterationTime(s);
  }
  std::error_code ec;
  gContext->Sizes[name] = fs::file_size(output, ec);
}

// spoolconv on a fresh link to the page each time (it deletes the page it converted).
void Spoolconv(benchmark::State& state, const std::string& name, const std::string& page,
               const std::string& ext) {
  const fs::path dir = gContext->Dir / name;
  const fs::path base = dir / "job";
  const fs::path out = dir / ("job_1." + ext);
  Time(state, name, out, [&] {
    std::error_code ec;
    fs::remove(base.string() + "_1", ec);
    fs::create_hard_link(gContext->Dir / page, base.string() + "_1", ec);
    if (ec) return -1.0;
    return RunChild({gContext->Spoolconv, base.string(), "1"}, (dir / "registry").string());
  });
}

void Peer(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv,
          const fs::path& out) {
  Time(state, name, out, [&] { return RunChild(argv); });
}

// A job folder whose driver key converts every page with `format`.
bool PrepareJob(const std::string& name, const std::string& format, const std::string& ext) {
  const fs::path dir = gContext->Dir / name;
  fs::create_directories(dir / "registry");
  lumet::FileRegistryStore store("HKEY_LOCAL_MACHINE", dir / "registry" / "HKEY_LOCAL_MACHINE.reg");
  store.CreateKey(lumet::DRIVER_KEY_PATH);
  store.SetValues(lumet::DRIVER_KEY_PATH, {{"color_format", lumet::RegValue::String(format)},
                                           {"color_ext", lumet::RegValue::String(ext)},
                                           {"bw_format", lumet::RegValue::String(format)},
                                           {"bw_ext", lumet::RegValue::String(ext)}});
  return true;
}

void Register() {
  const fs::path& d = gContext->Dir;
  auto unit = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
  };
  struct TOurs {
    const char* Name;
    const char* Format;
    const char* Page;
    const char* Ext;
  };
  for (const TOurs& o : {TOurs{"spoolconv_png", "png", "page.bmp", "png"},
                         TOurs{"spoolconv_tiff_lzw", "lzw", "page.bmp", "tif"},
                         TOurs{"spoolconv_tiff_jpeg", "t_jpeg", "page.bmp", "tif"},
                         TOurs{"spoolconv_fax4", "fax4", "bw.bmp", "tif"}}) {
    PrepareJob(o.Name, o.Format, o.Ext);
    const std::string name = o.Name, page = o.Page, ext = o.Ext;
    unit(benchmark::RegisterBenchmark(o.Name, [=](auto& s) { Spoolconv(s, name, page, ext); }));
  }
  // JPEG strips must hold whole 16-row MCU rows; the converter writes 16 rows a strip as well.
  auto tiffcp = [&](const char* name, const char* c, const char* in) {
    const fs::path out = d / (std::string(name) + ".tif");
    std::vector<std::string> argv{"tiffcp", "-c", c, (d / in).string(), out.string()};
    if (std::string(c).rfind("jpeg", 0) == 0) argv.insert(argv.begin() + 1, {"-r", "16"});
    unit(benchmark::RegisterBenchmark(name, [=](auto& s) { Peer(s, name, argv, out); }));
  };
  tiffcp("tiffcp_lzw", "lzw:2", "page.tif");
  tiffcp("tiffcp_jpeg", "jpeg:100", "page.tif");
  tiffcp("tiffcp_g4", "g4", "bw.tif");
  const fs::path pil = d / "pillow.png";
  const std::vector<std::string> argv{
      PYTHON, "-c", "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])",
      (d / "page.bmp").string(), pil.string()};
  unit(benchmark::RegisterBenchmark("pillow_png", [=](auto& s) { Peer(s, "pillow_png", argv, pil); }));
}

std::string ShortName(const std::string& name) { return name.substr(0, name.find('/')); }

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  TContext context;
  context.Dir = base / ("lumet-bench-spoolconv-" + std::to_string(::getpid()));
  context.Spoolconv = (fs::canonical("/proc/self/exe").parent_path() / "spoolconv").string();
  fs::create_directories(context.Dir);
  gContext = &context;
  const lumet::TPageImage page = lumet::bench::MakePage();
  const lumet::TPageImage bw = lumet::ReduceTo1(page);
  const fs::path& d = context.Dir;
  // The uncompressed TIFFs the tiffcp anchors start from are made by tiffcp itself.
  if (!lumet::SaveBmpFile(page, d / "page.bmp").Ok() || !lumet::SaveBmpFile(bw, d / "bw.bmp").Ok() ||
      !fs::exists(context.Spoolconv) || !PrepareJob("make_tiff", "packbits", "tif")) {
    std::fprintf(stderr, "cannot prepare the benchmark in %s (is spoolconv built?)\n", d.c_str());
    return 1;
  }
  for (const auto& [page_name, tif] : {std::pair{"page.bmp", "page.tif"}, {"bw.bmp", "bw.tif"}}) {
    const fs::path job = d / "make_tiff" / "job";
    fs::copy_file(d / page_name, job.string() + "_1", fs::copy_options::overwrite_existing);
    if (RunChild({context.Spoolconv, job.string(), "1"}, (d / "make_tiff" / "registry").string()) < 0 ||
        RunChild({"tiffcp", "-c", "none", (d / "make_tiff" / "job_1.tif").string(),
                  (d / tif).string()}) < 0) {
      std::fprintf(stderr, "cannot make the uncompressed TIFF %s (libtiff-tools installed?)\n", tif);
      return 1;
    }
  }
  Register();
  const int rc = lumet::bench::Main(argc, argv, [&](const lumet::bench::Rates& rates) {
    std::map<std::string, double> ms;
    for (const auto& [full, rate] : rates) ms[ShortName(full)] = rate.seconds_per_iteration * 1e3;
    std::printf("page %d x %d at 24 bits (fax4: its 1-bit reduction); CPU ms per whole process\n",
                lumet::bench::PAGE_WIDTH, lumet::bench::PAGE_HEIGHT);
    std::printf("%-22s %9s %11s   %-12s %9s %11s %7s\n", "ours", "ms", "bytes", "anchor", "ms",
                "bytes", "ratio");
    struct TPair {
      const char* Ours;
      const char* Anchor;
      double Goal;  // ours / anchor at most this
      bool SizeToo;
    };
    for (const TPair& p : {TPair{"spoolconv_tiff_lzw", "tiffcp_lzw", 1.2, false},
                           TPair{"spoolconv_tiff_jpeg", "tiffcp_jpeg", 1.2, false},
                           TPair{"spoolconv_fax4", "tiffcp_g4", 1.2, false},
                           TPair{"spoolconv_png", "pillow_png", 1.0, true}}) {
      if (!ms.count(p.Ours) || !ms.count(p.Anchor)) continue;
      const double ratio = ms[p.Ours] / ms[p.Anchor];
      const size_t ours = context.Sizes[p.Ours], theirs = context.Sizes[p.Anchor];
      const bool sizeOk = !p.SizeToo || (theirs != 0 && ours <= theirs * 1.02);
      std::printf("%-22s %9.1f %11zu   %-12s %9.1f %11zu %7.2f  goal <= %.1f%s: %s\n", p.Ours,
                  ms[p.Ours], ours, p.Anchor, ms[p.Anchor], theirs, ratio, p.Goal,
                  p.SizeToo ? ", size <= 1.02x" : "", ratio <= p.Goal && sizeOk ? "met" : "MISSED");
    }
  });
  std::error_code ec;
  fs::remove_all(context.Dir, ec);
  return rc;
}
