// What the update file receiver leaves on the disk when a transfer does not end well: never a
// partial package under a package's name, and never an installed package cut short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "hostcmd/transfer_commands.h"
#include "platform/atomic_file.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// The i / 4096 term shifts the pattern by one in each 4096-byte block. Without it the bytes would
// repeat every 256, and misplaced blocks could still compare equal. With seed 7, byte 0 is 0 but
// byte 4096 is 1.
std::string Content(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * seed + i / 4096) & 0xFF);
  return s;
}

class UpdateReceiverDurability : public PrinterSideFixture {
 protected:
  // The environment is copied while the fixture's dispatcher still exists, because one case
  // destroys that dispatcher and Restart needs the settings afterwards.
  UpdateReceiverDurability() : FEnv(mng->FEnv) {}

  // A fresh printer side over the same folders, for each case of a table.
  void Restart() {
    // The assignment destroys the former dispatcher, so a and b must be fetched again. The folder
    // is emptied only after that, which also removes whatever the old receiver left.
    mng = std::make_unique<TClientsMng>(FEnv);
    a = mng->AddClient();
    b = mng->AddClient();
    a->SetTCPConnection(&linkA.FPrinter);
    b->SetTCPConnection(&linkB.FPrinter);
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    log.clear();
    hooks.FCalls.clear();
  }
  fs::path Folder() const { return DefaultInstPkgFolder(dir.path()); }
  // A missing or unreadable folder gives an empty list instead of an exception. The order of the
  // names is whatever the directory yields.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(Folder(), ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }
  static uint16_t ChunkCount(const std::string& content) {
    // Rounds up, so a short tail counts as a chunk: three full chunks plus 100 bytes give 4, and
    // empty content gives 0.
    return static_cast<uint16_t>((content.size() + FILE_CHUNK_BYTES - 1) / FILE_CHUNK_BYTES);
  }
  ::testing::AssertionResult Announce(const std::string& name, const std::string& content) {
    return Acked(Send(a, HC_FILE, 'I',
                      TPayload()
                          .Byte(TT_UPDFILE)
                          .Str(name)
                          .DWord(static_cast<uint32_t>(content.size()))
                          .Word(ChunkCount(content))
                          .Data()),
                 HC_FILE);
  }
  ::testing::AssertionResult SendChunk(uint32_t k, const std::string& content) {
    // substr shortens the last chunk by itself, but throws if k starts beyond the end of the
    // content.
    return Acked(Send(a, HC_FILE, 'C',
                      TPayload().DWord(k).Raw(content.substr(k * FILE_CHUNK_BYTES,
                                                             FILE_CHUNK_BYTES)).Data()),
                 HC_FILE);
  }
  ::testing::AssertionResult SendChunks(const std::string& content) {
    // Stops at the first chunk that is not acknowledged and adds its index to the failure text.
    for (uint32_t k = 0; k < ChunkCount(content); ++k) {
      if (auto r = SendChunk(k, content); !r) return r << " (chunk " << k << ")";
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult End() { return Acked(Send(a, HC_FILE, 'E'), HC_FILE); }
  ::testing::AssertionResult Install() { return Acked(Send(a, HC_FILE, 'R'), HC_FILE); }

  TModClientEnv FEnv;
};

// Each case starts from an empty folder, sends two of four chunks and then breaks the transfer in
// its own way. The checks after the switch are the same for all cases.
TEST_F(UpdateReceiverDurability, TransferCutHalfWayLeavesNoFileUnderThePackagesName) {
  enum Cut { kLinkDropped, kPrinterSideGone, kOtherAnnouncement, kEndTooEarly, kMiddleMissing };
  struct Case {
    const char* name;
    Cut cut;
    size_t filesLeft;  // the other announcement's own file in the making
  };
  const Case cases[] = {
      {"the host's link drops", kLinkDropped, 0},
      {"the printer side shuts down", kPrinterSideGone, 0},
      {"another package is announced", kOtherAnnouncement, 1},
      {"the host ends before the last chunk", kEndTooEarly, 0},
      {"the host ends with the last chunk but without the third", kMiddleMissing, 0},
  };
  // Four chunks, numbered 0 to 3, the last one 100 bytes long. After 0 and 1 there is still a
  // chunk to skip (2) and a last one to send (3).
  const std::string content = Content(FILE_CHUNK_BYTES * 3 + 100, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_TRUE(Announce("7.bin", content));
    ASSERT_TRUE(SendChunk(0, content));
    ASSERT_TRUE(SendChunk(1, content));
    // The name must be free even while the transfer is running, not only after it was cut.
    EXPECT_FALSE(fs::exists(Folder() / "7.bin"));
    switch (c.cut) {
      case kLinkDropped:
        mng->RemoveClient(a);
        break;
      case kPrinterSideGone:
        // From here a and b belong to no dispatcher. The checks below read only the disk, and the
        // next Restart sets both again.
        mng.reset();
        break;
      case kOtherAnnouncement:
        // The new announcement must also clear away the unfinished 7.bin. The one file left is
        // that of 8.bin, whose only chunk is never sent.
        EXPECT_TRUE(Announce("8.bin", Content(10, 3)));
        break;
      case kEndTooEarly:
        // The end is acknowledged although chunks 2 and 3 are missing. The failure shows only at
        // the install command, which gets no reply.
        EXPECT_TRUE(End());
        EXPECT_TRUE(Send(a, HC_FILE, 'R').empty());
        break;
      case kMiddleMissing:
        // The file reaches its announced size, with a hole where chunk 2 belongs.
        EXPECT_TRUE(SendChunk(3, content));
        EXPECT_TRUE(End());
        EXPECT_TRUE(Send(a, HC_FILE, 'R').empty());
        break;
    }
    EXPECT_FALSE(fs::exists(Folder() / "7.bin"));
    const std::vector<std::string> names = Names();
    EXPECT_THAT(names, SizeIs(c.filesLeft));
    // Matching a part of the name also catches a working file whose name is built from the
    // package's name.
    for (const std::string& n : names) EXPECT_THAT(n, ::testing::Not(HasSubstr("7.bin")));
  }
}

// The same package name is sent twice in each case, and the file on the disk is compared at every
// stage between the two installs.
TEST_F(UpdateReceiverDurability, InstalledPackageStaysWholeUntilItsReplacementIsComplete) {
  enum Ending { kCompleted, kLinkDropped, kDiskRefusesTheFile };
  struct Case {
    const char* name;
    Ending ending;
    bool replaced;
  };
  const Case cases[] = {
      {"the new transfer completes", kCompleted, true},
      {"the host's link drops before the end", kLinkDropped, false},
      {"the disk refuses the new file at the end", kDiskRefusesTheFile, false},
  };
  const std::string installed = Content(FILE_CHUNK_BYTES * 3 + 100, 7);
  // Shorter than the installed package (three chunks against four) and made with another seed, so
  // writing over the old file in place would show in its length or its bytes.
  const std::string next = Content(FILE_CHUNK_BYTES * 2 + 9, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_TRUE(Announce("20250107.bin", installed));
    ASSERT_TRUE(SendChunks(installed));
    ASSERT_TRUE(End());
    ASSERT_TRUE(Install());
    ASSERT_EQ(ReadFile(Folder() / "20250107.bin"), installed);

    // The same name again: the installed file is left alone while the new one arrives.
    ASSERT_TRUE(Announce("20250107.bin", next));
    EXPECT_EQ(ReadFile(Folder() / "20250107.bin"), installed);
    ASSERT_TRUE(SendChunks(next));
    // All chunks have arrived, yet the old content stays until the end command.
    EXPECT_EQ(ReadFile(Folder() / "20250107.bin"), installed);

    switch (c.ending) {
      case kCompleted:
        EXPECT_TRUE(End());
        EXPECT_TRUE(Install());
        // One call comes from the first install above and one from this one. Restart empties the
        // list, so earlier cases do not count.
        EXPECT_EQ(std::count(hooks.FCalls.begin(), hooks.FCalls.end(), "InstallPackage"), 2);
        break;
      case kLinkDropped:
        mng->RemoveClient(a);
        break;
      case kDiskRefusesTheFile: {
        // Only the rename step fails, with a full disk. The steps before it go through, so the
        // refusal comes when the new file would take the package's name.
        class TRefuseRename final : public TAtomicFileFaults {
          int FailAt(TAtomicFileStep step, const fs::path&) override {
            return step == TAtomicFileStep::Rename ? ENOSPC : 0;
          }
        } refuse;
        // The fault stays in force until the closing brace, so it covers the install command too.
        // refuse is declared first and therefore outlives the scope that refers to it.
        TAtomicFileFaultScope scope(refuse);
        EXPECT_TRUE(End());  // answered as before: the host learns of it at install
        EXPECT_TRUE(Send(a, HC_FILE, 'R').empty());
        EXPECT_THAT(log, ::testing::Contains(HasSubstr("Update file could not be written")));
        break;
      }
    }
    EXPECT_EQ(ReadFile(Folder() / "20250107.bin"), c.replaced ? next : installed);
    // Exactly one entry: no ending, not even the refused rename, may leave a working file beside
    // the package.
    EXPECT_THAT(Names(), ElementsAre("20250107.bin"));
  }
}

}  // namespace
}  // namespace lumet::test
