// The real spoolconv binary on jobs in a temporary folder with its own registry store, checked
// with tools written by others (libtiff's tiffdump, ImageMagick) and against Python struct
// builds of the records, the log and the parameter file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "image_tools.h"
#include "spoolconv_fixture.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Kind and bits per pixel of a file from its own header (TIFF: tiffdump), and the TIFF
// compression tag (0 for other kinds).
struct TFileFacts {
  std::string Kind;
  int Bits = 0;
  int Compression = 0;
  int Pages = 0;
};

TFileFacts Facts(const fs::path& file) {
  TFileFacts f;
  const auto [rc, kind] = RunTool("identify-im6.q16", "-format '%m\\n' " + Q(file));
  EXPECT_EQ(rc, 0) << kind;
  f.Pages = static_cast<int>(std::count(kind.begin(), kind.end(), '\n'));
  f.Kind = kind.substr(0, kind.find('\n'));
  if (f.Kind == "TIFF") {
    const auto [trc, dump] = RunTool("tiffdump", Q(file));
    auto tag = [&dump](const std::string& name) {
      const size_t at = dump.find(name);
      if (at == std::string::npos) return std::vector<int>{};
      const size_t open = dump.find('<', at), close = dump.find('>', at);
      std::vector<int> values;
      std::string num;
      for (const char c : dump.substr(open + 1, close - open - 1) + " ") {
        if (c == ' ') {
          if (!num.empty()) values.push_back(std::stoi(num));
          num.clear();
        } else {
          num += c;
        }
      }
      return values;
    };
    const std::vector<int> bits = tag("BitsPerSample (258)");
    const std::vector<int> samples = tag("SamplesPerPixel (277)");
    const std::vector<int> comp = tag("Compression (259)");
    if (!bits.empty() && !samples.empty()) f.Bits = bits[0] * samples[0];
    if (!comp.empty()) f.Compression = comp[0];
    return f;
  }
  static const char* const HEADER = R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
if d[:8] == b'\x89PNG\r\n\x1a\n':
    print(d[24] * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[d[25]])
elif d[:3] == b'GIF':
    print((d[10] & 7) + 1)
elif d[:2] == b'BM':
    print(struct.unpack_from('<H', d, 28)[0])
elif d[:2] == b'\xff\xd8':
    i = 2
    while d[i + 1] not in (0xC0, 0xC1, 0xC2):
        i += 2 + struct.unpack_from('>H', d, i + 2)[0]
    print(8 * d[i + 9])
)";
  f.Bits = std::stoi("0" + RunPython(HEADER, {file.string()}));
  return f;
}

struct TFormatCase {
  std::string Format;
  std::string Color;  // the key's "color" value
  int PageBits;
  std::string Kind;
  int Compression;
  int Bits;
};

TEST(SpoolconvFormats, EachFormatGivesItsKindCompressionAndDepth) {
  const std::vector<TFormatCase> cases = {
      {"lzw", "", 24, "TIFF", 5, 24},           {"lzw", "", 1, "TIFF", 5, 1},
      {"zip", "", 24, "TIFF", 32946, 24},       {"zip", "", 1, "TIFF", 32946, 1},
      {"t_jpeg", "", 24, "TIFF", 7, 24},        {"t_jpeg", "", 1, "TIFF", 7, 24},
      {"packbits", "", 24, "TIFF", 32773, 24},  {"packbits", "", 1, "TIFF", 32773, 1},
      {"fax3", "", 24, "TIFF", 3, 1},           {"fax3", "", 1, "TIFF", 3, 1},
      {"fax4", "", 24, "TIFF", 4, 1},           {"fax4", "", 1, "TIFF", 4, 1},
      {"jpg", "", 24, "JPEG", 0, 24},           {"jpg", "", 1, "JPEG", 0, 24},
      {"png", "", 24, "PNG", 0, 24},            {"png", "", 1, "PNG", 0, 1},
      {"gif", "", 24, "GIF", 0, 8},             {"gif", "", 1, "GIF", 0, 8},
      {"gif", "1", 24, "GIF", 0, 1},            {"gif", "1", 1, "GIF", 0, 1},
      {"bmp", "", 24, "BMP3", 0, 24},           {"bmp", "", 1, "BMP3", 0, 1},
      // Matched by the first characters.
      {"lzw-anything", "", 24, "TIFF", 5, 24},  {"png8", "", 1, "PNG", 0, 1},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Format + " color=" + c.Color + " on a " + std::to_string(c.PageBits) +
                 "-bit page");
    SpoolJob job;
    job.SetKey({{"color_format", c.Format}, {"bw_format", c.Format}, {"color_ext", "out"},
                {"bw_ext", "out"}, {"color", c.Color}});
    const fs::path base = job.Spool() / "job";
    job.WritePages(base, {c.PageBits});
    ASSERT_EQ(job.RunJob(base, 1), 0);
    const fs::path out = job.Spool() / "job_1.out";
    ASSERT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(job.Spool() / "job_1")) << "the page stays after its conversion";
    const TFileFacts f = Facts(out);
    EXPECT_EQ(f.Kind, c.Kind);
    EXPECT_EQ(f.Compression, c.Compression);
    EXPECT_EQ(f.Bits, c.Bits);
  }
}

TEST(SpoolconvFormats, ThirtyTwoBitPageTakesTheOtherPagesFormat) {
  SpoolJob job;
  job.SetKey({{"color_format", "lzw"}, {"color_ext", "tif"}, {"bw_format", "png"},
              {"bw_ext", "png"}});
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {32, 24, 8});
  ASSERT_EQ(job.RunJob(base, 3), 0);
  EXPECT_EQ(Facts(job.Spool() / "job_1.png").Kind, "PNG");
  EXPECT_EQ(Facts(job.Spool() / "job_2.tif").Kind, "TIFF");
  EXPECT_EQ(Facts(job.Spool() / "job_3.png").Kind, "PNG");
}

}  // namespace
}  // namespace lumet::test
