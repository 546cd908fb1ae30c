/*
 * Checks the lock that lets one holder at a time use a name, kept either as a file in a folder or
 * in a table in memory. Acquire tells a lock held elsewhere from one that cannot be used, and in
 * the latter case Problem gives the path and the reason. Release, destruction and the death of the
 * holding process each free the lock for the next Acquire.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

using test::ChildProcess;
using test::TempDir;

// Both holders live in one process, so the lock has to belong to the object. Classic fcntl record
// locks belong to the process and would let the second holder in.
TEST(FileInstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
  TempDir dir;
  FileInstanceLock first("KELM_CALIBRATION", dir.Path());
  FileInstanceLock second("KELM_CALIBRATION", dir.Path());
  FileInstanceLock other("KELM_DAC_CALIBRATION", dir.Path());
  EXPECT_EQ(first.Path(), dir.File("KELM_CALIBRATION.lock"));

  ASSERT_EQ(first.Acquire(), LockResult::Acquired);
  EXPECT_EQ(first.Acquire(), LockResult::Acquired) << "taking a held lock again keeps it";
  EXPECT_EQ(second.Acquire(), LockResult::AlreadyHeld);
  EXPECT_EQ(other.Acquire(), LockResult::Acquired) << "another name is another lock";

  struct stat st {};
  ASSERT_EQ(stat(first.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  first.Release();
  EXPECT_EQ(second.Acquire(), LockResult::Acquired);
}

TEST(FileInstanceLock, DestructionReleases) {
  TempDir dir;
  {
    FileInstanceLock holder("KELM_CALIBRATION", dir.Path());
    ASSERT_EQ(holder.Acquire(), LockResult::Acquired);
  }
  FileInstanceLock next("KELM_CALIBRATION", dir.Path());
  EXPECT_EQ(next.Acquire(), LockResult::Acquired);
}

TEST(FileInstanceLock, KilledHolderReleasesTheLock) {
  TempDir dir;
  ChildProcess holder([&] {
    // Static, so the lock is still held after the lambda returns; a local one would be released by
    // its destructor before the parent looks.
    static FileInstanceLock lock("KELM_CALIBRATION", dir.Path());
    return lock.Acquire() == LockResult::Acquired;
  });
  ASSERT_TRUE(holder.Succeeded());
  FileInstanceLock lock("KELM_CALIBRATION", dir.Path());
  EXPECT_EQ(lock.Acquire(), LockResult::AlreadyHeld);

  holder.Kill();
  EXPECT_EQ(lock.Acquire(), LockResult::Acquired);
}

// One obstacle: its name for the trace, the function that creates it, and the reason that must end
// the message in Problem.
struct UnusableLock {
  const char* what;
  std::function<void(const std::string& path)> make;  // puts something at the lock's path
  const char* why;
};

// Whatever stands where the lock file belongs, the program is told what is
// wrong and where, and the thing is left as it was.
TEST(FileInstanceLock, FailsSayingWhyWhenTheLockFileCannotBeUsed) {
  const UnusableLock cases[] = {
      {"symlink", [](const std::string& path) { symlink("/tmp/elsewhere", path.c_str()); },
       "it is a symbolic link"},
      {"folder", [](const std::string& path) { mkdir(path.c_str(), 0700); }, "it is a folder"},
      {"FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
       "it is not a regular file"},
      {"another user's file",
       [](const std::string& path) {
         close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
         // Without the right to give the file away, it is removed again, so that the lstat in the
         // loop finds nothing and the case is skipped.
         if (chown(path.c_str(), 54321, 54321) != 0) unlink(path.c_str());
       },
       "it belongs to another user"},
  };
  for (const UnusableLock& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FileInstanceLock lock("KELM_CALIBRATION", dir.Path());
    c.make(lock.Path());
    struct stat before {};
    // Uses lstat to look at the symlink itself; stat would follow it to a target that need not
    // exist.
    if (lstat(lock.Path().c_str(), &before) != 0) {
      // A skip is accepted only without root rights. As root each obstacle must have been made, so
      // a failed setup is reported and not passed over.
      EXPECT_NE(geteuid(), 0u) << "only root can give a file to another user";
      continue;
    }
    EXPECT_EQ(lock.Acquire(), LockResult::Failed);
    EXPECT_EQ(lock.Problem(), "The lock file " + lock.Path() + " cannot be used: " + c.why + ".");
    struct stat after {};
    ASSERT_EQ(lstat(lock.Path().c_str(), &after), 0);
    // The same inode and mode show that Acquire neither replaced the obstacle nor changed its
    // permissions.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

TEST(FileInstanceLock, FailsNamingThePathWhenTheLockFileCannotBeMade) {
  TempDir dir;
  // The folder "missing" is never created, so making the lock file in it fails, and the system's
  // own error text becomes the reason.
  FileInstanceLock lock("KELM_CALIBRATION", dir.File("missing"));
  EXPECT_EQ(lock.Acquire(), LockResult::Failed);
  EXPECT_EQ(lock.Problem(),
            "The lock file " + lock.Path() + " cannot be used: No such file or directory.");
}

TEST(FileInstanceLock, NameStaysOneFileInTheFolder) {
  TempDir dir;
  FileInstanceLock lock("../escape", dir.Path());
  // The leading dot becomes %2E and the slash %2F, while the second dot stays. Without this,
  // "../escape" would put the lock file into the parent folder.
  EXPECT_EQ(lock.Path(), dir.File("%2E.%2Fescape.lock"));
  EXPECT_EQ(lock.Acquire(), LockResult::Acquired);
}

TEST(MemoryInstanceLock, SharedTableRefusesASecondHolder) {
  auto table = std::make_shared<MemoryLockTable>();
  MemoryInstanceLock first(table, "KELM_CALIBRATION");
  auto second = std::make_unique<MemoryInstanceLock>(table, "KELM_CALIBRATION");
  MemoryInstanceLock other(table, "KELM_DAC_CALIBRATION");

  ASSERT_EQ(first.Acquire(), LockResult::Acquired);
  EXPECT_EQ(first.Acquire(), LockResult::Acquired);
  EXPECT_EQ(second->Acquire(), LockResult::AlreadyHeld);
  EXPECT_EQ(other.Acquire(), LockResult::Acquired);

  first.Release();
  ASSERT_EQ(second->Acquire(), LockResult::Acquired);
  // A release must check who holds the entry. If it merely cleared the name in the table, the
  // first object would now free the second one's lock and the next Acquire would succeed.
  first.Release();  // released already: must not give away the new holder's lock
  EXPECT_EQ(first.Acquire(), LockResult::AlreadyHeld);

  second.reset();
  EXPECT_EQ(first.Acquire(), LockResult::Acquired) << "destruction released the lock";
}

}  // namespace
}  // namespace kelm
