// lumet-pkg as a program: a package built from a manifest, listed and checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "app/program_classes.h"
#include "test_support.h"
#include "update/bios.h"
#include "update/update_pkg.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// Runs lumet-pkg: its exit status and what it wrote, both streams.
std::pair<int, std::string> Pkg(const std::string& args) {
  // The arguments are joined on unquoted, so the paths passed here must hold no spaces or shell
  // characters.
  return RunShell(std::string(LUMET_PKG) + " " + args);
}

const fs::path HEX_FILE = fs::path(LUMET_DEPS_DIR) /
                          "usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/"
                          "optiboot_atmega328.hex";

// Every test gets a new folder with a manifest of one firmware, one program and one scripts item.
// The `source=` names are relative while the tool is started from elsewhere, so they have to be
// found next to the manifest.
class LumetPkg : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests below may count on the
    // files being there.
    if (!fs::exists(HEX_FILE)) {
      GTEST_SKIP() << HEX_FILE << " is missing: run scripts/setup-deps.sh to fetch it";
    }
    fs::copy_file(HEX_FILE, dir / "board.hex");
    fs::create_directory(dir / "scripts");
    // Written before "Clean.2.scc" although it sorts after it, so that the order inside the
    // package can be told from the order of writing.
    WriteFile(dir / "scripts" / "Update.1.scc", std::string("\x01\x02\x03", 3));
    WriteFile(dir / "scripts" / "Clean.2.scc", "abcd");
    WriteFile(dir / "scripts" / "notes.txt", "not a script");
    // The size comes back as "5000 bytes" in the listing, and the content is plainly no HEX file,
    // which ManifestFaultsAreNamed makes use of.
    WriteFile(dir / "control.bin", std::string(5000, 'P'));
    WriteFile(dir / "manifest.ini",
              "[package]\ndescription=Test package\nmainversion=1207\n"
              "[board]\nkind=firmware\nname=XBoard\nversion=7\nmachine=LUMET\n"
              "mincode=10\nmaxcode=20\nminversion=1\nmaxversion=5\nsource=board.hex\n"
              "[program]\nkind=program\nname=Control\nversion=300\nmachine=LUMET\n"
              "mincode=0\nmaxcode=99\nminversion=0\nmaxversion=99\nsource=control.bin\n"
              "[scripts]\nkind=scripts\nname=Scripts\nversion=3\nlangid=en\nmachine=LUMET\n"
              "mincode=0\nmaxcode=99\nminversion=0\nmaxversion=99\nsource=scripts\n");
  }

  TempDir dir;
};

TEST_F(LumetPkg, BuildsListsAndReadsBackTheFirmwareImage) {
  std::vector<uint8_t> image;
  int32_t length = 0;
  // The test parses the HEX file itself, so the expected size and bytes come from the file in
  // place and are not fixed numbers here.
  ASSERT_TRUE(TBios::ParseHexFile(HEX_FILE, image, length));

  const fs::path pkg = dir / "out.bin";
  const auto build = Pkg("build " + (dir / "manifest.ini").string() + " " + pkg.string());
  ASSERT_EQ(build.first, 0) << build.second;
  EXPECT_NE(build.second.find("bytes dropped"), std::string::npos) << build.second;

  const auto list = Pkg("list " + pkg.string());
  ASSERT_EQ(list.first, 0) << list.second;
  EXPECT_NE(list.second.find("firmware \"XBoard\" version 7, machine LUMET, codes 10..20, "
                          "versions 1..5: " + std::to_string(length) + " bytes"),
            std::string::npos)
      << list.second;
  EXPECT_NE(list.second.find("program \"Control\" version 300, machine LUMET, codes 0..99, "
                          "versions 0..99: 5000 bytes"),
            std::string::npos)
      << list.second;
  EXPECT_NE(list.second.find("main version: 1207"), std::string::npos) << list.second;

  // The package reads with the library, its image equal to the parser's.
  std::unique_ptr<TPkgMng> read;
  ASSERT_TRUE(LoadPackageFile(pkg, ProgramTypeRegistry(), TPkgLoad::WithData, read));
  // A reference into the catalog that `read` owns; `read` must live as long as it is used.
  const TCatalogItem& bios = *read->FCatalog->FCatBioses->Item(0);
  ASSERT_TRUE(bios.FItemUpgrade);
  // The parser's buffer can be longer than the image it reports in `length`, so it is cut to that
  // before the two vectors are compared whole.
  image.resize(static_cast<size_t>(length));
  EXPECT_EQ(bios.FItemUpgrade->FBytes, image);
  const auto& scripts = static_cast<const TCatalogItemScripts&>(*read->FCatalog->FCatScripts->Item(0));
  ASSERT_EQ(scripts.FScripts.Count(), 2) << "only the .scc files";
  // The scripts are held in name order, hence "Clean.2.scc" at index 0.
  EXPECT_EQ(scripts.FScripts.At<TItemScript>(0)->FFileName, "Clean.2.scc");
}

// The exit status has three values: 0 when something can be installed, 1 when the package is read
// but nothing fits, 2 when needed options are missing.
TEST_F(LumetPkg, CheckExitsZeroOnlyWhenSomethingCanBeInstalled) {
  const fs::path pkg = dir / "out.bin";
  ASSERT_EQ(Pkg("build " + (dir / "manifest.ini").string() + " " + pkg.string()).first, 0);
  // Code 15 lies within the firmware's 10..20 and version 3 within its 1..5; the other two items
  // take 0..99 for both. With the machine matching as well, all three items fit.
  const std::string fits = " --machine LUMET --code 15 --version 3 --display NX";
  const auto ok = Pkg("check " + pkg.string() + fits + " --last 0");
  EXPECT_EQ(ok.first, 0) << ok.second;
  EXPECT_NE(ok.second.find("Printer Control Program"), std::string::npos) << ok.second;
  // The English texts are used, not the numbers.
  EXPECT_NE(ok.second.find("Items to install: 3"), std::string::npos) << ok.second;

  // The last installed version now equals the package's main version, 1207, so nothing is left to
  // install though the machine still fits.
  const auto installed = Pkg("check " + pkg.string() + fits + " --last 1207");
  EXPECT_EQ(installed.first, 1) << installed.second;
  const auto other = Pkg("check " + pkg.string() +
                                  " --machine OTHER --code 15 --version 3 --display NX --last 0");
  EXPECT_EQ(other.first, 1) << other.second;
  EXPECT_EQ(Pkg("check " + pkg.string() + " --machine LUMET").first, 2);
}

// A faulty manifest must end with status 1, say what is wrong in words the user can act on, and
// leave no package behind.
TEST_F(LumetPkg, ManifestFaultsAreNamed) {
  struct Case {
    const char* manifest;
    const char* why;
  };
  // The third row has every key but `maxversion`, and the message must name both section and key.
  // The last row is complete, but its firmware source is the 5000 letters of control.bin, so the
  // fault shows up when the source is read.
  const Case cases[] = {
      {"[package]\nmainversion=1\n", "no item section"},
      {"[package]\nmainversion=x\n[a]\nkind=program\n", "mainversion=x is not a whole number"},
      {"[package]\nmainversion=1\n[a]\nkind=program\nname=A\nversion=1\nmachine=M\nmincode=0\n"
       "maxcode=1\nminversion=0\nsource=control.bin\n",
       "[a] needs maxversion="},
      {"[package]\nmainversion=1\n[a]\nkind=bootsector\n", "kind=bootsector is none of"},
      {"[package]\nmainversion=1\n[a]\nkind=firmware\nname=A\nversion=1\nmachine=M\nmincode=0\n"
       "maxcode=1\nminversion=0\nmaxversion=1\nsource=control.bin\n",
       "is not a sound HEX file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    // The file is written anew for each row and sits in the fixture's folder, so `control.bin` can
    // be found from it.
    WriteFile(dir / "bad.ini", c.manifest);
    const auto r = Pkg("build " + (dir / "bad.ini").string() + " " + (dir / "x.bin").string());
    EXPECT_EQ(r.first, 1);
    EXPECT_NE(r.second.find(c.why), std::string::npos) << r.second;
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
  }
}

}  // namespace
}  // namespace lumet::test
