// Pages through the real loader (QImage) into the preview: transparency on white paper, the
// less common PNG kinds, failures, a full A4 page at 600 dpi and a hostile header.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <string>

#include "jobs/preview_processor.h"
#include "platform/picture_loader_qt.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// QImage picks the file format from the name's extension. A failed save is recorded, but the path
// is still returned and the calling test goes on.
std::string Save(const QImage& image, const TempDir& dir, const std::string& name) {
  const std::string path = (dir / name).string();
  EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
  return path;
}

// Non-premultiplied ARGB, so each pixel's colour is stored exactly beside its alpha.
QImage AlphaRamp() {
  // The column is the alpha and the row picks the colour, so the 256 x 3 pixels pair each colour
  // with each alpha value.
  QImage image(256, 3, QImage::Format_ARGB32);
  const QRgb colours[] = {qRgb(0, 0, 0), qRgb(200, 100, 50), qRgb(255, 255, 255)};
  for (int y = 0; y < 3; ++y)
    for (int a = 0; a < 256; ++a)
      image.setPixel(a, y, qRgba(qRed(colours[y]), qGreen(colours[y]), qBlue(colours[y]), a));
  return image;
}

TEST(PreviewLoad, AnAlphaRampCompositesOnWhiteExactlyInBothLoads) {
  TempDir dir;
  const QImage ramp = AlphaRamp();
  const std::string path = Save(ramp, dir, "ramp.png");
  QtPictureLoader loader;
  TArgbImage page;
  std::string error;
  ASSERT_TRUE(loader.LoadArgb(path, page, error)) << error;
  RgbPicture plate;
  // The two size arguments are far larger than the picture, which must nevertheless come back 256
  // wide instead of being stretched.
  ASSERT_TRUE(loader.Load(path, 3544, 4252, plate, error)) << error;
  ASSERT_EQ(page.Width(), 256);
  ASSERT_EQ(page.Height(), 3);
  ASSERT_EQ(plate.Width, 256);
  for (int y = 0; y < 3; ++y) {
    for (int a = 0; a < 256; ++a) {
      // The expected colour comes from the image in memory, not from the saved file, so a fault in
      // either loading path can't hide itself.
      const QRgb src = ramp.pixel(a, y);
      // Adding 127 before dividing by 255 rounds to the nearest level. For colour 200 at alpha 128
      // this is (25600 + 32385 + 127) / 255 = 227.
      const auto on = [a](int c) { return (a * c + (255 - a) * 255 + 127) / 255; };
      const uint32_t want = Argb(255, on(qRed(src)), on(qGreen(src)), on(qBlue(src)));
      ASSERT_EQ(page.At(a, y), want) << a << "," << y;
      const uint8_t* px = plate.Pixel(a, y);
      ASSERT_EQ(Argb(255, px[0], px[1], px[2]), want) << a << "," << y;
    }
  }
  // Worked by hand: fully transparent is paper, opaque is the colour, half-covered black 127.
  EXPECT_EQ(page.At(0, 0), ARGB_WHITE);
  EXPECT_EQ(page.At(255, 0), ARGB_BLACK);
  EXPECT_EQ(page.At(128, 0), OpaqueGrey(127));
  EXPECT_EQ(page.At(255, 1), Argb(255, 200, 100, 50));
}

TEST(PreviewLoad, SixteenBitGreyAndPalettePngsLoad) {
  TempDir dir;
  QImage grey(4, 1, QImage::Format_Grayscale16);
  // Multiplying by 257 repeats the 8-bit level in both bytes: 77 x 257 is 0x4D4D. Reducing the
  // sample to 8 bits must therefore give exactly 77.
  const uint16_t levels[] = {0, 77 * 257, 200 * 257, 65535};
  // Samples are written straight into the row as 16-bit values, so no 8-bit colour stands between
  // them and the file.
  for (int x = 0; x < 4; ++x) reinterpret_cast<uint16_t*>(grey.scanLine(0))[x] = levels[x];
  QImage palette(3, 1, QImage::Format_Indexed8);
  // Entry 1 is fully transparent black. It has to come out as white paper, which shows that the
  // palette's alpha is honoured.
  palette.setColorTable({qRgba(10, 20, 30, 255), qRgba(0, 0, 0, 0), qRgba(250, 0, 0, 255)});
  // For an indexed image setPixel takes a position in the colour table, not a colour.
  for (int x = 0; x < 3; ++x) palette.setPixel(x, 0, static_cast<uint>(x));
  const struct {
    const char* name;
    QImage image;
    int depth, colourType;  // as the file's header states them
    std::vector<uint32_t> want;
  } cases[] = {
      {"grey16.png", grey, 16, 0,
       {OpaqueGrey(0), OpaqueGrey(77), OpaqueGrey(200), OpaqueGrey(255)}},
      {"palette.png", palette, 8, 3, {Argb(255, 10, 20, 30), ARGB_WHITE, Argb(255, 250, 0, 0)}},
  };
  QtPictureLoader loader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TArgbImage page;
    std::string error;
    const std::string path = Save(c.image, dir, c.name);
    const std::string bytes = ReadFile(path);
    // A PNG has 8 signature bytes, 8 bytes of chunk length and type, then width and height, which
    // puts bit depth at byte 24 and colour type at byte 25. Checking them proves that the saved
    // file really is 16-bit grey or palette and was not converted on saving. The length check
    // keeps both reads inside the string.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[24], c.depth);
    EXPECT_EQ(bytes[25], c.colourType);
    ASSERT_TRUE(loader.LoadArgb(path, page, error)) << error;
    ASSERT_EQ(page.Width(), static_cast<int>(c.want.size()));
    for (size_t x = 0; x < c.want.size(); ++x) EXPECT_EQ(page.At(static_cast<int>(x), 0), c.want[x]) << x;
  }
}

TEST(PreviewLoad, AnUnreadablePageIsReportedAndLeavesNothingStale) {
  TempDir dir;
  QImage black(6, 4, QImage::Format_RGB32);
  black.fill(Qt::black);
  const std::string good = Save(black, dir, "good.png");
  const std::string garbage = (dir / "garbage.png").string();
  // The signature is right and what follows is not, so this file exists and looks like a PNG but
  // can't be decoded. The missing file covers the other way to fail.
  WriteFile(garbage, "\x89PNG\r\n\x1a\n not really");
  QtPictureLoader loader;
  TPreviewProcessor preview(&loader);
  for (const std::string& bad : {garbage, (dir / "missing.png").string()}) {
    SCOPED_TRACE(bad);
    // A good page is loaded at the start of each round, so there are results that could go stale.
    // All 6 x 4 = 24 pixels are black and count as ink.
    ASSERT_TRUE(preview.ProcessImage(good, 2, true).Ok());
    EXPECT_EQ(preview.ResultsFile(), good);
    EXPECT_EQ(preview.PixelsCount(), 24);
    const TResult r = preview.ProcessImage(bad, 3, false);
    ASSERT_FALSE(r.Ok());
    EXPECT_NE(r.Message().find(bad), std::string::npos) << r.Message();
    // The requested name is kept although loading failed, while the name belonging to the results
    // is emptied.
    EXPECT_EQ(preview.FileToPrint(), bad);
    EXPECT_EQ(preview.ResultsFile(), "");
    EXPECT_EQ(preview.Output().Width(), 0);
    EXPECT_EQ(preview.Output().Height(), 0);
    EXPECT_EQ(preview.AdjustedOriginal().Width(), 0);
    EXPECT_EQ(preview.PixelsCount(), 0);
    EXPECT_EQ(preview.Prints(), 0);
  }
}

TEST(PreviewLoad, AnA4PageAt600DpiLoadsWhole) {
  TempDir dir;
  QImage page(4960, 7016, QImage::Format_RGB32);
  page.fill(Qt::white);
  // The single black pixel is the last one of the last row, so a page cut short on the right or at
  // the bottom would lose it and the count would not be 1.
  page.setPixel(4959, 7015, qRgb(0, 0, 0));
  const std::string path = Save(page, dir, "a4.png");
  // Releases the source's 4960 x 7016 x 4 bytes, about 139 MB, before the loader builds its own
  // copy.
  page = QImage();
  QtPictureLoader loader;
  TPreviewProcessor preview(&loader);
  const TResult r = preview.ProcessImage(path, 1, false);
  ASSERT_TRUE(r.Ok()) << r.Message();
  EXPECT_EQ(preview.Original().Width(), 4960);
  EXPECT_EQ(preview.Original().Height(), 7016);
  EXPECT_EQ(preview.Original().At(4959, 7015), ARGB_BLACK);
  EXPECT_EQ(preview.PixelsCount(), 1);
}

// Bitwise CRC-32 as PNG chunks need it: the register starts as all ones and is inverted at the
// end. Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial is
// applied without a branch. Empty input gives 0.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores its numbers with the high byte first: 100000 becomes 00 01 86 A0.
std::string BigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, whereas the CRC covers type and data but not the length.
  // With empty data, as in IEND, the length is 0 and the CRC covers just the four letters.
  return BigEndian32(static_cast<uint32_t>(data.size())) + type + data +
         BigEndian32(Crc32(type + data));
}

// A header claiming 100000 x 100000 RGBA (40 GB) before a few bytes of data: refused from the
// header, before anything is allocated (under the sanitizers such an allocation would abort).
TEST(PreviewLoad, AHugeHeaderIsRefusedBeforeAllocating) {
  TempDir dir;
  // The explicit lengths are needed because these literals contain zero bytes, at which a string
  // built from a plain pointer would end. The five bytes after the sides start with bit depth 8
  // and colour type 6, which is RGBA.
  const std::string ihdr = BigEndian32(100000) + BigEndian32(100000) + std::string("\x08\x06\0\0\0", 5);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) +
                          Chunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) +
                          Chunk("IEND", "");
  const std::string path = (dir / "huge.png").string();
  WriteFile(path, png);
  QtPictureLoader loader;
  // The image starts at 3 x 3 so that the later width of 0 shows that a refused load empties it.
  TArgbImage page(3, 3, ARGB_WHITE);
  std::string error;
  EXPECT_FALSE(loader.LoadArgb(path, page, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(page.Width(), 0);
  RgbPicture plate;
  EXPECT_FALSE(loader.Load(path, 3544, 4252, plate, error));
}

}  // namespace
}  // namespace lumet::test
