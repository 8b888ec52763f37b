/*
 * Checks that replacing a file leaves either the whole old content or the whole new one, both for
 * the one-call WriteFileAtomic and for TAtomicFile, which is opened, filled through its temporary
 * file and then committed. Failures are made by a TFailStep that names one step and an error
 * number and takes effect while a TAtomicFileFaultScope holds it. Afterwards the tests look at the
 * result, the target's content and the folder's listing, where a forgotten temporary file would
 * show. The read-only folder test may start this same program again in a user namespace, because
 * root is not stopped by permission bits.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_faults.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The old text is the longer one on purpose: if the target were overwritten in place without being
// cut, its tail would remain and the comparison would fail.
constexpr const char* OLD = "old content, longer than the new one";
constexpr const char* NEW = "new content";

// Each row fails one step of the write, or none. Up to and including the rename, a failure must
// leave the target as it was, or absent if there was none; a failure of the folder sync after it
// leaves the new content but is still reported.
TEST(AtomicFile, WholeWriteLeavesEitherTheOldOrTheNewFile) {
  using S = TAtomicFileStep;
  struct Case {
    const char* name;
    bool hadOld;
    S failAt;    // None: nothing is made to fail
    int error;   // the error number of the failure
    const char* advice;  // what the message tells the user to do
    const char* after;   // the target's content afterwards; nullptr: no target
  };
  const Case cases[] = {
      {"new file", false, S::None, 0, "", NEW},
      {"replaced file", true, S::None, 0, "", NEW},
      {"no temporary file", true, S::Create, EMFILE, "Try again", OLD},
      {"disk full while writing", true, S::Write, ENOSPC, "Free some space", OLD},
      {"disk full while writing a new file", false, S::Write, ENOSPC, "Free some space", nullptr},
      {"sync refused", true, S::Sync, EIO, "check it", OLD},
      {"rename refused", true, S::Rename, EACCES, "may write to the folder", OLD},
      {"rename refused for a new file", false, S::Rename, EROFS, "read-only", nullptr},
      // Past the rename there is no going back: the new file is in place and the caller told.
      {"folder sync refused", true, S::SyncFolder, EIO, "power cut", NEW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path target = dir / "profiles.cfg";
    if (c.hadOld) WriteFile(target, OLD);
    // Built in every row, but it has no effect until a scope takes it; the rows with S::None never
    // make one. The scope is declared later, so it ends before the fault it refers to.
    TFailStep fault(c.failAt, c.error);
    std::optional<TAtomicFileFaultScope> scope;
    if (c.failAt != S::None) scope.emplace(fault);

    const TFileResult r = WriteFileAtomic(target, NEW);

    // A success carries the step None and the error 0, so these three checks hold for good and bad
    // rows alike.
    EXPECT_EQ(r.Ok(), c.failAt == S::None);
    EXPECT_EQ(r.Step(), c.failAt);
    EXPECT_EQ(r.Error(), c.error);
    if (!r.Ok()) {
      EXPECT_THAT(r.Message(), HasSubstr(target.string()));
      EXPECT_THAT(r.Message(), HasSubstr(c.advice));
    }
    if (c.after != nullptr) {
      EXPECT_EQ(ReadFile(target), c.after);
      EXPECT_THAT(FileNames(dir.path()), ElementsAre("profiles.cfg"));  // no temporary file left
    } else {
      // No target before and a failed write: the folder must be empty again, with neither a
      // part-written target nor a temporary file.
      EXPECT_THAT(FileNames(dir.path()), IsEmpty());
    }
  }
}

TEST(AtomicFile, TargetInAMissingFolderIsRefusedWithoutMakingIt) {
  test::TempDir dir;
  const fs::path target = dir / "no-such-folder" / "x.cfg";
  const TFileResult r = WriteFileAtomic(target, NEW);
  EXPECT_FALSE(r.Ok());
  // The temporary file belongs in the target's folder, so a missing folder already shows at the
  // Create step, before any content is written.
  EXPECT_EQ(r.Step(), TAtomicFileStep::Create);
  EXPECT_EQ(r.Error(), ENOENT);
  EXPECT_THAT(r.Message(), HasSubstr(target.string()));
  EXPECT_THAT(r.Message(), HasSubstr("The folder does not exist"));
  EXPECT_THAT(FileNames(dir.path()), IsEmpty());
}

// Six ways to end an opened file; a successful Commit is the one that changes the target. The
// others must leave the old content and no temporary file.
TEST(AtomicFile, StreamedFileTakesTheNameOnlyWhenCommitted) {
  enum End { kCommit, kAbandon, kDestroyed, kOpenedAgain, kSyncRefused, kRenameRefused };
  struct Case {
    const char* name;
    End end;
    const char* after;
  };
  const Case cases[] = {
      {"committed", kCommit, NEW},
      {"abandoned", kAbandon, OLD},
      {"destroyed without a commit", kDestroyed, OLD},
      {"opened again", kOpenedAgain, OLD},
      {"sync refused at commit", kSyncRefused, OLD},
      {"rename refused at commit", kRenameRefused, OLD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path target = dir / "17.png";
    WriteFile(target, OLD);
    // Held in an optional so that `reset()` can run the destructor in the middle of the test,
    // while the folder can still be looked at.
    std::optional<TAtomicFile> file(std::in_place);
    ASSERT_TRUE(file->Open(target).Ok());
    ASSERT_TRUE(file->IsOpen());
    // A rename cannot cross file systems, so the temporary file has to be in the same folder as
    // the target.
    EXPECT_EQ(file->TempPath().parent_path(), dir.path());
    // The writer uses a handle of its own, as an image encoder does.
    WriteFile(file->TempPath(), NEW);
    // The new content is fully written by now, but under the temporary name; readers of the target
    // still see the old one.
    EXPECT_EQ(ReadFile(target), OLD);

    // Both faults are set up ahead, and the switch puts at most one into effect, just before the
    // Commit it is meant for.
    TFailStep syncFault(TAtomicFileStep::Sync, EIO);
    TFailStep renameFault(TAtomicFileStep::Rename, EXDEV);
    std::optional<TAtomicFileFaultScope> scope;
    switch (c.end) {
      case kCommit:
        EXPECT_TRUE(file->Commit().Ok());
        break;
      case kAbandon:
        file->Abandon();
        break;
      case kDestroyed:
        file.reset();
        break;
      case kOpenedAgain:
        // The second Open must drop the first temporary file: two names are expected in the
        // folder, and three would mean that it was left behind.
        ASSERT_TRUE(file->Open(target).Ok());
        EXPECT_EQ(FileNames(dir.path()).size(), 2u);  // the target and the new temporary file
        file.reset();
        break;
      case kSyncRefused:
        scope.emplace(syncFault);
        EXPECT_EQ(file->Commit().Step(), TAtomicFileStep::Sync);
        break;
      case kRenameRefused:
        scope.emplace(renameFault);
        EXPECT_EQ(file->Commit().Step(), TAtomicFileStep::Rename);
        break;
    }
    // Two of the endings destroyed the object. In the other four it must be closed, also after a
    // refused Commit, which therefore cannot simply be tried again without a new Open.
    if (file) {
      EXPECT_FALSE(file->IsOpen());
    }
    EXPECT_EQ(ReadFile(target), c.after);
    EXPECT_THAT(FileNames(dir.path()), ElementsAre("17.png"));
  }
}

// The old file has mode 0744 and the caller asks for 0600. The new file must have the mode asked
// for, not the one of the file it replaces.
TEST(AtomicFile, WrittenFileHasTheCallersPermissions) {
  test::TempDir dir;
  const fs::path target = dir / "HKEY_CURRENT_USER.reg";
  WriteFile(target, OLD);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const auto priv = fs::perms::owner_read | fs::perms::owner_write;
  ASSERT_TRUE(WriteFileAtomic(target, NEW, priv).Ok());
  EXPECT_EQ(fs::status(target).permissions(), priv);
  EXPECT_EQ(ReadFile(target), NEW);
}

// ---------------------------------------------------------------------------------------------
// A read-only folder. Root writes into one regardless, so when the tests run as root the check
// runs again in a user namespace of its own (`unshare -U`), where the process holds no right
// over the files outside it and the folder's permission bits apply.

constexpr const char* RO_DIR_ENV = "LUMET_ATOMIC_FILE_RO_DIR";

// Tries to make a file instead of reading the permission bits, since the bits say nothing about
// what root may do. Any failure to open counts as a refusal; a probe that succeeds is removed
// again, because the later listing expects one name.
bool FolderRefusesNewFiles(const fs::path& dir) {
  const fs::path probe = dir / "probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  ::close(fd);
  ::unlink(probe.c_str());
  return false;
}

// Shared by the direct run and the one in the namespace. It needs a folder that holds
// `settings.cfg` with the old content and that can be read and entered but not written to.
void ExpectReadOnlyFolderRefuses(const fs::path& dir) {
  const fs::path target = dir / "settings.cfg";
  const TFileResult r = WriteFileAtomic(target, NEW);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Step(), TAtomicFileStep::Create);
  EXPECT_EQ(r.Error(), EACCES);
  EXPECT_THAT(r.Message(), HasSubstr("Check that you may write to the folder"));
  // The streamed way must be refused at Open already, and the object stays closed.
  TAtomicFile file;
  EXPECT_FALSE(file.Open(target).Ok());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadFile(target), OLD);
  EXPECT_THAT(FileNames(dir), ElementsAre("settings.cfg"));
}

TEST(AtomicFile, ReadOnlyFolderRefusesAndKeepsTheOldFile) {
  test::TempDir tmp;
  const fs::path dir = tmp / "read-only";
  fs::create_directory(dir);
  WriteFile(dir / "settings.cfg", OLD);
  // Mode 0555: read and enter for all, write for nobody, so the content can still be checked.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  // Gives the owner write permission back on every way out, early returns, skips and failed
  // ASSERTs included. It is declared after `tmp` and so runs first; otherwise an ordinary user
  // could not delete the file inside when `tmp` clears up.
  struct Writable {
    fs::path dir;
    ~Writable() { fs::permissions(dir, fs::perms::owner_all); }
  } restore{dir};

  if (FolderRefusesNewFiles(dir)) {
    ExpectReadOnlyFolderRefuses(dir);
    return;
  }
  // User namespaces can be switched off on a system, so a harmless command is tried first and the
  // test is skipped if it fails.
  const auto probe = RunShell("unshare -U true");
  if (probe.first != 0) {
    GTEST_SKIP() << "this process writes into read-only folders (root) and cannot make a user "
                    "namespace to run as an unprivileged user: "
                 << probe.second;
  }
  // `readlink` does not end the path with a zero; the zeroed array and the one byte held back do.
  char self[4096] = {};
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  const std::string filter = "AtomicFileReadOnlyInner.RefusesAndKeepsTheOldFile";
  // The program runs itself again with a filter for the inner test alone, and hands over the
  // folder through the environment.
  const auto run = RunShell(std::string(RO_DIR_ENV) + "='" + dir.string() + "' unshare -U '" + self +
                         "' --gtest_filter=" + filter);
  EXPECT_EQ(run.first, 0) << run.second;
  // The exit status is not enough: it would also be 0 if the inner test were skipped or the filter
  // matched nothing. The OK line proves that it ran and passed.
  EXPECT_THAT(run.second, HasSubstr("[       OK ] " + filter));
}

// The unprivileged half of the test above.
TEST(AtomicFileReadOnlyInner, RefusesAndKeepsTheOldFile) {
  // In an ordinary run of all tests the variable is not set, and the test skips itself.
  const char* dir = std::getenv(RO_DIR_ENV);
  if (dir == nullptr) {
    GTEST_SKIP() << "runs only inside the user namespace "
                    "AtomicFile.ReadOnlyFolderRefusesAndKeepsTheOldFile makes";
  }
  // Makes sure first that the namespace did take the rights away; without that, a write that
  // succeeds would look like a fault of the file code.
  ASSERT_TRUE(FolderRefusesNewFiles(dir)) << "the folder takes new files here too";
  ExpectReadOnlyFolderRefuses(dir);
}

}  // namespace
}  // namespace lumet::test
