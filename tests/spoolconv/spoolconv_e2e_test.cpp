// The real spoolconv binary on each format it writes, each output checked with tools written by
// others: ImageMagick names the kind, libtiff's tiffdump gives a TIFF's compression and depth,
// and a few lines of Python read the depth from the other kinds' own headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image_tools.h"
#include "spoolconv_fixture.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Facts fills this from several tools: Kind comes from ImageMagick, Bits from the Python reader
// or, for a TIFF, from tiffdump, and Compression from tiffdump. A number no tool supplied stays 0.
struct TFileFacts {
  std::string Kind;
  int Bits = 0;         // bits per pixel as the file stores them
  int Compression = 0;  // the TIFF compression tag, 0 for other kinds
};

// The numbers between "<" and ">" after a tag's name in tiffdump's output.
std::vector<int> TiffTag(const std::string& dump, const std::string& name) {
  // The first match is used, so in a file of several pages the first page counts. "Compression
  // (259) SHORT (3) 1<5>" gives {5}, and "3<8 8 8>" would give {8, 8, 8}. A tag that is not there
  // gives an empty list, which callers test before taking an element.
  const size_t at = dump.find(name);
  if (at == std::string::npos) return {};
  const size_t open = dump.find('<', at), close = dump.find('>', at);
  std::vector<int> values;
  std::istringstream in(dump.substr(open + 1, close - open - 1));
  for (int v; in >> v;) values.push_back(v);
  return values;
}

// Facts of many files with one ImageMagick and one Python run.
std::map<fs::path, TFileFacts> Facts(const std::vector<fs::path>& files) {
  std::map<fs::path, TFileFacts> facts;
  std::string list;
  for (const fs::path& f : files) list += " " + Q(f);
  // "%m" per frame; the first frame's line names the file's kind.
  const auto [rc, kinds] = RunTool("identify-im6.q16", "-format '%i %m\\n'" + list);
  EXPECT_EQ(rc, 0) << kinds;
  std::istringstream lines(kinds);
  for (std::string line; std::getline(lines, line);) {
    // The line is split at its last blank, because the path may contain blanks and the kind does
    // not.
    const size_t blank = line.rfind(' ');
    TFileFacts& f = facts[line.substr(0, blank)];
    if (f.Kind.empty()) f.Kind = line.substr(blank + 1);
  }
  // PNG depth is bits per channel times channels, so 8 bits with colour type 2 gives 8 * 3 = 24; a
  // palette counts as one channel. GIF depth comes from the size of the colour table, at most 7 +
  // 1 = 8. For JPEG the loop hops from segment to segment by their lengths until a frame header,
  // whose component count of 3 gives 24. A TIFF matches no branch and is left to tiffdump.
  static const char* const HEADERS = R"(
import sys, struct
for name in sys.argv[1:]:
    d = open(name, 'rb').read()
    if d[:8] == b'\x89PNG\r\n\x1a\n':
        bits = d[24] * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[d[25]]
    elif d[:3] == b'GIF':
        bits = (d[10] & 7) + 1
    elif d[:2] == b'BM':
        bits = struct.unpack_from('<H', d, 28)[0]
    elif d[:2] == b'\xff\xd8':
        i = 2
        while d[i + 1] not in (0xC0, 0xC1, 0xC2):
            i += 2 + struct.unpack_from('>H', d, i + 2)[0]
        bits = 8 * d[i + 9]
    else:
        continue
    print(bits, name)
)";
  std::vector<std::string> names;
  for (const fs::path& f : files) names.push_back(f.string());
  std::istringstream depths(RunPython(HEADERS, names));
  for (std::string line; std::getline(depths, line);) {
    // Here the number comes first, so the split is at the first blank and the rest of the line is
    // the path.
    const size_t blank = line.find(' ');
    facts[line.substr(blank + 1)].Bits = std::stoi(line.substr(0, blank));
  }
  for (const fs::path& f : files) {
    if (facts[f].Kind != "TIFF") continue;
    const auto [trc, dump] = RunTool("tiffdump", Q(f));
    const std::vector<int> bits = TiffTag(dump, "BitsPerSample (258)");
    const std::vector<int> samples = TiffTag(dump, "SamplesPerPixel (277)");
    const std::vector<int> comp = TiffTag(dump, "Compression (259)");
    // The first sample's depth stands for all of them: 8 bits times 3 samples is 24, and a fax
    // page is 1 * 1 = 1.
    if (!bits.empty() && !samples.empty()) facts[f].Bits = bits[0] * samples[0];
    if (!comp.empty()) facts[f].Compression = comp[0];
  }
  return facts;
}

// PageBits is the depth of the page going in, Bits the depth expected in the output. They differ
// where a format forces its own depth.
struct TFormatCase {
  std::string Format;
  std::string Color;  // the key's "color" value
  int PageBits;
  std::string Kind;
  int Compression;
  int Bits;
};

TEST(SpoolconvFormats, EachFormatGivesItsKindCompressionAndDepth) {
  // The JPEG formats turn a 1-bit page into 24 bits, the fax formats bring a 24-bit page down to
  // 1, and GIF stores 8 bits unless "color" is "1". The other formats keep the page's depth.
  // Compression is the TIFF tag's number, 0 where the output is no TIFF.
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
  SpoolJob job;
  std::vector<std::pair<fs::path, std::vector<int>>> pages;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each case has its own base name, "job0", "job1" and so on, so the outputs stay side by side
    // until they are all examined together.
    pages.push_back({job.Spool() / ("job" + std::to_string(i)), {cases[i].PageBits}});
  }
  job.WritePages(pages);
  std::vector<fs::path> outputs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TFormatCase& c = cases[i];
    // Both formats are set alike, so the page's depth cannot pick a different one. The extension
    // "out" says nothing about the kind, which leaves the contents to decide what the tools
    // report.
    job.SetKey({{"color_format", c.Format}, {"bw_format", c.Format}, {"color_ext", "out"},
                {"bw_ext", "out"}, {"color", c.Color}});
    ASSERT_EQ(job.RunJob(pages[i].first, 1), 0);
    outputs.push_back(pages[i].first.string() + "_1.out");
  }
  const std::map<fs::path, TFileFacts> facts = Facts(outputs);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TFormatCase& c = cases[i];
    SCOPED_TRACE(c.Format + " color=" + c.Color + " on a " + std::to_string(c.PageBits) +
                 "-bit page");
    EXPECT_FALSE(fs::exists(pages[i].first.string() + "_1")) << "the page outlived its output";
    ASSERT_TRUE(facts.count(outputs[i]));
    const TFileFacts& f = facts.at(outputs[i]);
    EXPECT_EQ(f.Kind, c.Kind);
    EXPECT_EQ(f.Compression, c.Compression);
    EXPECT_EQ(f.Bits, c.Bits);
  }
}

// In this job color_format applies to the 24-bit page alone: the 32-bit and the 8-bit page both
// take bw_format and bw_ext.
TEST(SpoolconvFormats, ThirtyTwoBitPageTakesTheOtherPagesFormat) {
  SpoolJob job;
  job.SetKey({{"color_format", "lzw"}, {"color_ext", "tif"}, {"bw_format", "png"},
              {"bw_ext", "png"}});
  const fs::path base = job.Spool() / "job";
  job.WritePages(base, {32, 24, 8});
  ASSERT_EQ(job.RunJob(base, 3), 0);
  // The expected names check the choice of extension and the kinds below check the contents, so a
  // mix-up of either one shows.
  const fs::path a = job.Spool() / "job_1.png", b = job.Spool() / "job_2.tif",
                 c = job.Spool() / "job_3.png";
  const std::map<fs::path, TFileFacts> facts = Facts({a, b, c});
  EXPECT_EQ(facts.at(a).Kind, "PNG");
  EXPECT_EQ(facts.at(b).Kind, "TIFF");
  EXPECT_EQ(facts.at(c).Kind, "PNG");
}

}  // namespace
}  // namespace lumet::test
