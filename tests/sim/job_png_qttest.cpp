// The simulator's job pictures: written whole through a temporary file, or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "sim/sim_server_qt.h"
#include "file_faults.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(SimJobPng, PictureIsWrittenWholeOrTheOldOneStays) {
  TSimJobImage image;
  image.FJobId = 42;
  image.FWidth = 12;
  image.FHeight = 3;
  // A row of 12 pixels takes two bytes, highest bit leftmost, and the last four bits are padding.
  // In row 0, 0x10 is the fourth bit of the second byte, so x = 8 + 3 = 11.
  image.FBits = {0x80, 0x10, 0x00, 0x00, 0xFF, 0xF0};  // (0,0), (11,0) and row 2 inked
  struct Case {
    const char* name;
    TAtomicFileStep failAt;
  };
  const Case cases[] = {
      {"written", TAtomicFileStep::None},
      {"sync refused", TAtomicFileStep::Sync},
      {"rename refused", TAtomicFileStep::Rename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Plain text on purpose: if it is still there, loading it as PNG fails, which tells the old
    // file from a new picture.
    std::ofstream(dir / "42.png") << "the picture of an earlier run";
    TFailStep refuse(c.failAt);
    // Ends with each pass of the loop, so a fault set for one case does not reach the next.
    TAtomicFileFaultScope scope(refuse);
    std::string error;
    const bool written = WriteJobPng(dir.path(), image, &error);
    EXPECT_EQ(written, c.failAt == TAtomicFileStep::None) << error;
    // No other name may be left, so the temporary file has to be gone after a refused step as well
    // as after success.
    EXPECT_THAT(FileNames(dir.path()), ElementsAre("42.png"));
    QImage back(QString::fromStdString((dir / "42.png").string()), "PNG");
    if (written) {
      ASSERT_FALSE(back.isNull());
      ASSERT_EQ(back.width(), 12);
      ASSERT_EQ(back.height(), 3);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 12; ++x) {
          // Checks blank pixels as well as inked ones: black must appear exactly where Ink says
          // so.
          EXPECT_EQ(back.pixelColor(x, y) == Qt::black, image.Ink(x, y)) << x << "," << y;
        }
      }
    } else {
      EXPECT_TRUE(back.isNull());  // still the earlier file, which is no PNG
      EXPECT_THAT(error, HasSubstr((dir / "42.png").string()));
    }
  }
}

}  // namespace
}  // namespace lumet::test
