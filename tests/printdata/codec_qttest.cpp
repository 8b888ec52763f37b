// Pictures through the real loader: files made here with QImage, read back through the
// converter as a job would be.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdio>
#include <string>

#include "platform/picture_loader_qt.h"
#include "printdata/image_converter.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Saves small pictures to disk with QImage, loads them back through a converter that uses the Qt
// picture loader, and checks the size and ink that arrive on the plate. The loader and converter
// here are function-local statics shared by the tests, and the loader is built first because the
// converter keeps a pointer to it. Since one plate serves every test, each load has to replace all
// that the previous one left behind.
TImageConverter& Converter() {
  static QtPictureLoader loader;
  static TImageConverter c(&loader);
  return c;
}

// A failed save is only a non-fatal failure, so the path is returned either way and the load that
// follows fails as well.
std::string Save(const QImage& image, const test::TempDir& dir, const std::string& name) {
  const std::string path = (dir / name).string();
  EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
  return path;
}

// Grey 127 and 128 either side of the ink limit, black and white, in both formats.
TEST(CodecQtLoad, BmpAndPngAroundTheInkBoundary) {
  test::TempDir dir;
  QImage image(5, 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixelColor(0, 0, QColor(127, 127, 127));
  image.setPixelColor(1, 0, QColor(128, 128, 128));
  image.setPixelColor(2, 0, QColor(0, 0, 0));
  // Pure green carries a weight of 0.587: 217 gives about 32736 on the 16-bit grey scale, below
  // the 0x7FFF limit and so ink, while 218 gives about 32887 and stays empty.
  image.setPixelColor(3, 1, QColor(0, 217, 0));
  image.setPixelColor(4, 1, QColor(0, 218, 0));
  const uint8_t want[2][5] = {{1, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};
  for (const char* name : {"page.bmp", "page.png"}) {
    SCOPED_TRACE(name);
    const std::string path = Save(image, dir, name);
    std::string error;
    ASSERT_TRUE(Converter().LoadFromFile(path, "", &error)) << error;
    EXPECT_EQ(Converter().FImgWidth, 5);
    EXPECT_EQ(Converter().FImgHeight, 2);
    for (int y = 0; y < 2; ++y) {
      // Runs to x = 5, one past the picture, where the plate has to stay empty.
      for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(Converter().FBitmapBytes.At(x, y), x < 5 ? want[y][x] : 0) << x << "," << y;
      }
    }
  }
}

TEST(CodecQtLoad, APictureWiderOrTallerThanThePlateIsCut) {
  test::TempDir dir;
  QImage wide(3600, 2, QImage::Format_RGB32);
  wide.fill(Qt::white);
  wide.setPixelColor(PLATE_WIDTH - 1, 0, Qt::black);  // last column kept
  wide.setPixelColor(PLATE_WIDTH, 0, Qt::black);      // first column cut
  wide.setPixelColor(3599, 1, Qt::black);
  ASSERT_TRUE(Converter().LoadFromFile(Save(wide, dir, "wide.png")));
  EXPECT_EQ(Converter().FImgWidth, PLATE_WIDTH);
  EXPECT_EQ(Converter().FImgHeight, 2);
  EXPECT_EQ(Converter().FBitmapBytes.At(PLATE_WIDTH - 1, 0), 1);
  EXPECT_EQ(Converter().FBitmapBytes.At(0, 1), 0);  // the cut column does not wrap into row 1
  EXPECT_EQ(Converter().FBitmapBytes.At(PLATE_WIDTH - 2, 1), 0);

  QImage tall(3, 4300, QImage::Format_RGB32);
  tall.fill(Qt::black);
  ASSERT_TRUE(Converter().LoadFromFile(Save(tall, dir, "tall.bmp")));
  EXPECT_EQ(Converter().FImgWidth, 3);
  EXPECT_EQ(Converter().FImgHeight, PLATE_HEIGHT);
  EXPECT_EQ(Converter().FBitmapBytes.At(2, PLATE_HEIGHT - 1), 1);
}

TEST(CodecQtLoad, AnUnreadableFileFailsAndLeavesAnEmptyImage) {
  test::TempDir dir;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::black);
  const std::string good = Save(image, dir, "good.png");
  const std::string garbage = (dir / "garbage.png").string();
  {
    FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The PNG signature is intact but no valid chunk follows, so the failure has to come from
    // decoding the content.
    std::fputs("\x89PNG\r\n\x1a\n not really", f);
    std::fclose(f);
  }
  for (const std::string& bad : {garbage, (dir / "missing.bmp").string()}) {
    SCOPED_TRACE(bad);
    // A good load and a request for its stream come first, so that pixels, sizes or compressed
    // bytes surviving the failed load would show in the checks below.
    ASSERT_TRUE(Converter().LoadFromFile(good));
    int w = 0, h = 0, chunks = 0, len = 0;
    Converter().GetTransferData(w, h, chunks, len);
    ASSERT_GT(len, 0);
    std::string error;
    EXPECT_FALSE(Converter().LoadFromFile(bad, "", &error));
    EXPECT_FALSE(error.empty());
    Converter().GetTransferData(w, h, chunks, len);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(Converter().FBitmapBytes.At(0, 0), 0);
  }
}

}  // namespace
}  // namespace lumet::test
