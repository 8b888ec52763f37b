// Lock files as named locks: held shared while the owner lives, so an exclusive flock by anyone
// else fails; released when the owner goes; refused with a reason where no file can be made.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/named_lock_file.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Whether an exclusive flock on `file`, through a description of its own, is granted now.
bool ExclusiveGranted(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no file: nothing holds it
  const bool granted = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return granted;
}

TEST(NamedLockFileTest, EachLockIsHeldSharedUserOnlyUntilItsOwnerGoes) {
  TempDir dir;
  auto locks = std::make_unique<TFileNamedLocks>(dir.path());
  const std::string names[] = {"Ondrix_Lumet_01", "Global\\Ondrix_Lumet_01"};
  std::vector<std::filesystem::path> files;
  for (const std::string& name : names) {
    ASSERT_TRUE(locks->CreateNamedLock(name)) << name;
    files.push_back(locks->LockFileOf(name));
  }

  EXPECT_EQ(locks->LockFileOf("Global\\Ondrix_Lumet_01"), dir / "Global_Ondrix_Lumet_01");
  for (const std::string& name : names) {
    const std::filesystem::path file = locks->LockFileOf(name);
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    EXPECT_FALSE(ExclusiveGranted(file)) << file;
    // Another reader of the lock may hold it shared beside us.
    TFileNamedLocks other(dir.path());
    EXPECT_TRUE(other.CreateNamedLock(name)) << name;
  }
  locks.reset();
  for (const auto& file : files) EXPECT_TRUE(ExclusiveGranted(file)) << file;
}

TEST(NamedLockFileTest, RefusesWithAReasonWhereNoLockCanBeHeld) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  const int held = ::open((dir / "Ondrix_Lumet_01").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  struct Case {
    std::filesystem::path folder;
    const char* expected;
  } const cases[] = {
      {dir / "plain" / "runtime", "cannot open the lock file"},  // fails even for root
      {std::filesystem::path(), "no runtime folder"},
      {dir.path(), "holds the lock file"},
  };
  for (const Case& c : cases) {
    TFileNamedLocks locks(c.folder);
    const TResult r = locks.CreateNamedLock("Ondrix_Lumet_01");
    ASSERT_FALSE(r) << c.folder;
    EXPECT_NE(r.Message().find(c.expected), std::string::npos) << r.Message();
    EXPECT_NE(r.Message().find("Ondrix_Lumet_01"), std::string::npos) << r.Message();
  }
  ::close(held);
}

}  // namespace
}  // namespace lumet::test
