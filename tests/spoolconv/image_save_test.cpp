/*
 * Saves fixture pages in each format and judges the files with outside tools, comparing pixels
 * where the format is lossless and closeness where it is not. The format table from Formats drives
 * most tests, so a row added there is covered by all of them. Further tests look at the folder in
 * the middle of a save, at the messages of failed saves, and at joining TIFF pages into one file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_tools.h"
#include "page_fixtures.h"
#include "platform/atomic_file.h"
#include "platform/bmp_file.h"
#include "platform/gif_writer.h"
#include "platform/page_depth.h"
#include "platform/text.h"
#include "spoolconv/image_kit.h"
#include "spoolconv/jpeg_file.h"
#include "spoolconv/png_file.h"
#include "spoolconv/tiff_file.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The four kinds of page the driver hands over, in odd sizes so rows end inside a byte.
TPageImage Rgb24() {
  // 61 by 43 suits no row boundary: at 1 bit a row is 7 bytes and 5 bits, and at 24 bits it is 183
  // bytes, not a multiple of 4. Mistakes in row padding therefore shift pixels and show up.
  TPageImage page(61, 43, 24);
  page.SetDpi(300, 300);
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) SetColour(page, x, y, FixtureColour(x, y));
  }
  return page;
}
TPageImage Bw1() {
  TPageImage page(61, 43, 1);
  page.SetDpi(300, 300);
  // Index 0 is black and 1 is white, and the pattern below uses both. A writer that mixes up the
  // order of the two entries returns an inverted page.
  page.SetPalette({{0, 0, 0}, {255, 255, 255}});
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) page.SetIndex(x, y, ((x / 3 + y / 5) % 3) != 0);
  }
  return page;
}
TPageImage Palette8() {  // no resolution
  TPageImage page(61, 43, 8);
  std::vector<TRgb> palette;
  // Fills all 256 entries. As the page sets no resolution, it is also the one that tests what a
  // writer puts in when none is known.
  for (int i = 0; i < 256; ++i) palette.push_back(FixturePaletteEntry(i));
  page.SetPalette(palette);
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) page.SetIndex(x, y, FixtureIndex(x, y, 8));
  }
  return page;
}
TPageImage Rgba32() {
  TPageImage page(61, 43, 32);
  page.SetDpi(72, 72);
  for (int y = 0; y < page.Height(); ++y) {
    // Alpha varies by position and is independent of the colour call, so losing it or storing it
    // in the wrong channel is seen in the comparison.
    for (int x = 0; x < page.Width(); ++x) SetColour(page, x, y, FixtureColour(x, y), FixtureAlpha(x, y));
  }
  return page;
}

// One row of the format table: the label used in file names and traces, the extension that selects
// the checks, and the save function behind one common signature.
struct TFormat {
  const char* Name;
  const char* Extension;
  std::function<TImageResult(const TPageImage&, const fs::path&)> Save;
  int TiffCompression = 0;  // the code tiffdump must show; 0 for the other formats
};

// Turns the TIFF writer with its third parameter into the two-parameter form that the table needs.
TImageResult Tiff(const TPageImage& p, const fs::path& f, TTiffCompression c) {
  return SaveTiffFile(p, f, c);
}

std::vector<TFormat> Formats() {
  using C = TTiffCompression;
  return {
      {"bmp", "bmp", SaveBmpFile},
      {"png", "png", SavePngFile},
      {"jpg", "jpg", SaveJpegFile},
      {"gif", "gif", SaveGifFile},
      {"lzw", "tif", [](auto& p, auto& f) { return Tiff(p, f, C::Lzw); }, 5},
      {"zip", "tif", [](auto& p, auto& f) { return Tiff(p, f, C::Deflate); }, 32946},
      {"t_jpeg", "tif", [](auto& p, auto& f) { return Tiff(p, f, C::Jpeg); }, 7},
      {"packbits", "tif", [](auto& p, auto& f) { return Tiff(p, f, C::PackBits); }, 32773},
      {"fax3", "tif", [](auto& p, auto& f) { return Tiff(p, f, C::Fax3); }, 3},
      {"fax4", "tif", [](auto& p, auto& f) { return Tiff(p, f, C::Fax4); }, 4},
  };
}

// Runs every format against each of the four pages. The references are written once, up front, and
// each saved file gets the checks of its format before its pixels are compared.
TEST(ImageKitSave, EveryFormatAndPageReadsRightWithOtherTools) {
  struct TPage {
    const char* Name;
    TPageImage Page;
  };
  const TPage pages[] = {{"rgb24", Rgb24()}, {"bw1", Bw1()}, {"pal8", Palette8()}, {"rgba32", Rgba32()}};
  TempDir dir;
  for (const TPage& p : pages) {
    WriteReference(p.Page, dir / (std::string(p.Name) + ".pam"));
    WriteReference(p.Page, dir / (std::string(p.Name) + "_rgb.pam"), false);
    // The fax formats hold 1 bit per pixel, so they are compared with the page reduced to black
    // and white and not with the page itself.
    WriteReference(ReduceTo1(p.Page), dir / (std::string(p.Name) + "_bw.pam"));
  }
  for (const TFormat& f : Formats()) {
    for (const TPage& p : pages) {
      const std::string name = std::string(f.Name) + "_" + p.Name;
      SCOPED_TRACE(name);
      const fs::path file = dir / (name + "." + f.Extension);
      const TImageResult saved = f.Save(p.Page, file);
      ASSERT_TRUE(saved.Ok()) << saved.Message();
      const int bits = p.Page.BitsPerPixel();
      const fs::path same = dir / (std::string(p.Name) + ".pam");
      const bool fax = f.TiffCompression == 3 || f.TiffCompression == 4;
      // These files cannot give back the exact pixels: JPEG on its own or inside TIFF, and GIF
      // made from a 24-bit or 32-bit page. They still get the checks of their tools.
      const bool lossy = std::string(f.Extension) == "jpg" || f.TiffCompression == 7 ||
                         (std::string(f.Extension) == "gif" && bits > 8);
      if (f.TiffCompression != 0) {
        const auto [dumpRc, dump] = RunTool("tiffdump", Q(file));
        EXPECT_THAT(dump, HasSubstr("Compression (259) SHORT (3) 1<" +
                                    std::to_string(f.TiffCompression) + ">"));
        EXPECT_THAT(dump, HasSubstr("SamplesPerPixel (277)"));
        if (bits == 32 && !lossy && !fax) {
          // The value 2 is TIFF's code for alpha that is not multiplied into the colours. Without
          // it a reader could take the fourth sample for something else or show the colours
          // wrongly.
          EXPECT_THAT(dump, HasSubstr("ExtraSamples (338) SHORT (3) 1<2>"));
        }
        const auto [infoRc, info] = RunTool("tiffinfo", Q(file));
        // A page without a resolution is written to TIFF as 96 dpi.
        const int dpi = p.Page.DpiX() > 0 ? p.Page.DpiX() : 96;
        EXPECT_THAT(info, HasSubstr("Resolution: " + std::to_string(dpi) + ", " +
                                    std::to_string(dpi) + " pixels/inch"));
        const auto [decodeRc, decoded] = RunTool("tiffinfo", "-D " + Q(file));
        EXPECT_EQ(decodeRc, 0) << decoded;
        // Matches both "Error" and "error". The tool's text is searched as well as its exit code
        // checked, since -D decodes the image data and reports trouble there.
        EXPECT_THAT(decoded, Not(HasSubstr("rror"))) << decoded;
      } else if (std::string(f.Extension) == "png") {
        const auto [rc, out] = RunTool("pngcheck", "-v " + Q(file));
        EXPECT_EQ(rc, 0) << out;
        if (p.Page.DpiX() == 300) {
          // PNG counts in pixels per metre: 300 / 0.0254 is 11811.02 and becomes 11811, while 72 /
          // 0.0254 is 2834.6 and is rounded up to 2835. With no resolution the chunk is left out
          // altogether.
          EXPECT_THAT(out, HasSubstr("11811x11811 pixels/meter (300 dpi)"));
        } else if (p.Page.DpiX() == 72) {
          EXPECT_THAT(out, HasSubstr("2835x2835 pixels/meter (72 dpi)"));
        } else {
          EXPECT_THAT(out, Not(HasSubstr("pHYs")));
        }
        // Palette pages stay palette pages, the 1-bit one included, and only the 32-bit page
        // carries alpha.
        const char* type = bits <= 8 ? "palette" : bits == 24 ? "RGB" : "RGB+alpha";
        EXPECT_THAT(out, HasSubstr(type));
      } else if (std::string(f.Extension) == "jpg") {
        const auto [rc, out] = RunTool("djpeg", "-outfile /dev/null " + Q(file));
        EXPECT_EQ(rc, 0) << out;
        // The quality is worked out by the tool from the file, so it shows what was really used
        // for saving.
        EXPECT_EQ(RunTool("identify-im6.q16", "-format %Q " + Q(file)).second, "100");
      } else if (std::string(f.Extension) == "gif") {
        const auto [rc, out] = RunTool("giftext", Q(file));
        EXPECT_EQ(rc, 0) << out;
      } else {
        const auto [rc, out] = RunTool("identify-im6.q16", "-format '%m %z %x' " + Q(file));
        EXPECT_THAT(out, HasSubstr("BMP")) << out;
      }
      if (fax) {
        EXPECT_EQ(DifferentPixels(dir / (std::string(p.Name) + "_bw.pam"), file), 0);
      } else if (!lossy) {
        // JPEG inside TIFF drops the alpha of a 32-bit page by design; everything else keeps it.
        EXPECT_EQ(DifferentPixels(same, file), 0);
      }
    }
  }
}

TEST(ImageKitSave, JpegKeepsAGreyPageClose) {
  TPageImage grey(64, 48, 24);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The shade wraps at 256: at x = 63, y = 47 the sum is 283 and becomes 27. The page thus has
      // hard edges as well as smooth ramps, and edges are where JPEG errs most.
      const auto v = static_cast<uint8_t>((x * 3 + y * 2) & 255);
      SetColour(grey, x, y, {v, v, v});
    }
  }
  TempDir dir;
  WriteReference(grey, dir / "grey.pam");
  ASSERT_TRUE(SaveJpegFile(grey, dir / "grey.jpg").Ok());
  // Both ways to JPEG, the plain file and the one inside TIFF, must stay at 45 dB or better
  // against the same source.
  EXPECT_GE(Psnr(dir / "grey.pam", dir / "grey.jpg"), 45.0);
  ASSERT_TRUE(SaveTiffFile(grey, dir / "grey.tif", TTiffCompression::Jpeg).Ok());
  EXPECT_GE(Psnr(dir / "grey.pam", dir / "grey.tif"), 45.0);
}

// Sees the folder at the moment an atomic save is about to rename its temporary file.
class TFolderAtRename final : public TAtomicFileFaults {
 public:
  // Only looks and never fails a step: 0 lets the save go on. At the rename the data sits under
  // its temporary name, the one moment when that name can be seen.
  int FailAt(TAtomicFileStep step, const fs::path& target) override {
    if (step == TAtomicFileStep::Rename) {
      for (const auto& name : FileNames(target.parent_path())) Seen.push_back(name);
    }
    return 0;
  }
  std::vector<std::string> Seen;
};

TEST(ImageKitSave, HalfWrittenPagesAreNeitherPngNorBmpFiles) {
  for (const TFormat& f : Formats()) {
    SCOPED_TRACE(f.Name);
    TempDir dir;
    TFolderAtRename folder;
    {
      // The hook is active only inside these braces, so it is gone before the results are
      // examined.
      TAtomicFileFaultScope scope(folder);
      // Named as the queue would look for it, whatever the format.
      ASSERT_TRUE(f.Save(Rgb24(), dir / "job7_1.png").Ok());
      // During this save the finished file of the first one is already in the folder, which is why
      // the checks below let the two final names pass.
      ASSERT_TRUE(f.Save(Rgb24(), dir / "job7_1.bmp").Ok());
    }
    // If the hook had never been called, the loop below would have nothing to check and would pass
    // unnoticed.
    ASSERT_FALSE(folder.Seen.empty());
    for (const std::string& name : folder.Seen) {
      EXPECT_FALSE(EndsWithText(name, ".png") && name != "job7_1.png") << name;
      EXPECT_FALSE(EndsWithText(name, ".bmp") && name != "job7_1.bmp") << name;
    }
    // No temporary file may remain once both saves are done.
    EXPECT_THAT(FileNames(dir.path()), ::testing::ElementsAre("job7_1.bmp", "job7_1.png"));
  }
}

TEST(ImageKitSave, ImpossiblePagesAndFailedWritesSayWhy) {
  TempDir dir;
  std::string bytes;
  // GIF stores its width in 16 bits, so 65535 is the widest page possible. One pixel more must be
  // refused with the limit in the message, and the limit itself must still work.
  const TImageResult wide = EncodeGif(TPageImage(65536, 1, 1), bytes);
  EXPECT_FALSE(wide.Ok());
  EXPECT_THAT(wide.Message(), HasSubstr("65535"));
  EXPECT_TRUE(EncodeGif(TPageImage(65535, 1, 1), bytes).Ok());

  const fs::path missing = dir / "no such folder" / "page.tif";
  std::vector<std::string> messages;
  SetImageKitMessages([&](const std::string& m) { messages.push_back(m); });
  for (const TFormat& f : Formats()) {
    SCOPED_TRACE(f.Name);
    // The parent folder does not exist, so each writer fails on the file system and not on the
    // page. The message has to name the folder and say what the user can do.
    const TImageResult r = f.Save(Rgb24(), missing);
    ASSERT_FALSE(r.Ok());
    EXPECT_THAT(r.Message(), HasSubstr("no such folder"));
    EXPECT_THAT(r.Message(), HasSubstr("create it or choose another one"));
  }
  // libtiff's complaint about a page that is no TIFF reaches the sink and the failure.
  WriteFile(dir / "page.tmp", "this is not a TIFF file");
  const TImageResult r = AppendTiffPage(dir / "page.tmp", dir / "job.tif");
  // The sink writes into the local list of messages, so it is taken out before the assertions
  // below can leave the test and end that list's life.
  SetImageKitMessages(nullptr);
  ASSERT_FALSE(r.Ok());
  EXPECT_THAT(r.Message(), HasSubstr("libtiff"));
  // A page that cannot be read must not leave a job file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(dir / "job.tif"));
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(messages.back(), HasSubstr("libtiff"));
}

// Builds a three-page file by appending, then splits it again. Each page has its own compression,
// so one that took over its neighbour's would be noticed.
TEST(ImageKitTiffAppend, ThreePagesKeepTheirOwnCompressionAndSplitBackEqual) {
  TempDir dir;
  struct TPart {
    TPageImage Page;
    TTiffCompression Compression;
  };
  const TPart parts[] = {{Rgb24(), TTiffCompression::Lzw},
                         {Rgb24(), TTiffCompression::Jpeg},
                         {Bw1(), TTiffCompression::Fax4}};
  for (size_t i = 0; i < std::size(parts); ++i) {
    const fs::path page = dir / ("job_" + std::to_string(i + 1) + ".tmp");
    ASSERT_TRUE(SaveTiffFile(parts[i].Page, page, parts[i].Compression).Ok());
    // The first append finds no job file and has to create it; the later ones add behind the pages
    // already there.
    const TImageResult r = AppendTiffPage(page, dir / "job.tif");
    ASSERT_TRUE(r.Ok()) << r.Message();
  }
  const auto [rc, dump] = RunTool("tiffdump", Q(dir / "job.tif"));
  std::vector<std::string> compressions;
  // Collects the rest of the line from each compression tag on. The dump lists the pages in file
  // order, so the list proves the order of the pages as well as their compression.
  for (size_t at = dump.find("Compression (259)"); at != std::string::npos;
       at = dump.find("Compression (259)", at + 1)) {
    compressions.push_back(dump.substr(at, dump.find('\n', at) - at));
  }
  EXPECT_THAT(compressions, ::testing::ElementsAre("Compression (259) SHORT (3) 1<5>",
                                                   "Compression (259) SHORT (3) 1<7>",
                                                   "Compression (259) SHORT (3) 1<4>"));
  // The tool numbers its pieces with letters after the given prefix, aaa for the first page, aab
  // for the second and so on.
  const auto [splitRc, split] = RunTool("tiffsplit", Q(dir / "job.tif") + " " + Q(dir / "split_"));
  ASSERT_EQ(splitRc, 0) << split;
  const char* pieces[] = {"split_aaa.tif", "split_aab.tif", "split_aac.tif"};
  for (size_t i = 0; i < std::size(parts); ++i) {
    SCOPED_TRACE(pieces[i]);
    // Compared decoded, so the JPEG page must come back as its own source did.
    EXPECT_EQ(DifferentPixels(dir / ("job_" + std::to_string(i + 1) + ".tmp"), dir / pieces[i]), 0);
    EXPECT_EQ(RunTool("tiffinfo", "-D " + Q(dir / pieces[i])).first, 0);
  }
  // A fourth piece would mean that an append added a page too many.
  EXPECT_FALSE(fs::exists(dir / "split_aad.tif"));
}

}  // namespace
}  // namespace lumet::test
