/*
 * Checks how programs share a record by name, with a POSIX version based on files and one in
 * memory. A callback run on attach is told whether its caller is first and, if so, starts a user
 * count at the record's end; a callback on detach takes the caller out again. One suite holds both
 * versions to this protocol, and the rest drive the POSIX one through a crash, a held lock, and
 * unsuitable files, folders and names. Where a record cannot be shared, attach still gives a
 * private one.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/UniqueFd.h"
#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

using test::ChildProcess;
using test::ScopedEnv;
using test::TempDir;
using test::UniqueName;

// This and half of it must stay multiples of four, since the count is used as an aligned atomic:
// it sits at byte 1284 here and at byte 640 in a record of half the size.
constexpr std::size_t kRecordSize = 1288;

// The record's user count sits where the programs keep theirs: in its last
// four bytes, whatever the size of the record attached.
std::atomic_ref<std::int32_t> Count(void* data, std::size_t size = kRecordSize) {
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(
      static_cast<unsigned char*>(data) + size - sizeof(std::int32_t)));
}

bool IsZeroed(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// How the programs count themselves in and out, with what each attach saw.
// `size` is the size the attach asks for: the callback touches no byte past
// the record it was given.
struct Counting {
  // Stays the first member, since Counting{n} fills it by position.
  std::size_t size = kRecordSize;
  bool first = false;
  bool zeroedWhenFirst = false;
  std::int32_t countSeen = 0;

  // The callback writes into this object, which must therefore outlive the attach that runs it.
  std::function<void(void*, bool)> OnAttach() {
    return [this](void* data, bool isFirst) {
      first = isFirst;
      // Looks for zeros before the count is touched: the store below would hide a stale count, and
      // the add leaves a 1 in the last four bytes.
      zeroedWhenFirst = isFirst && IsZeroed(data, size);
      if (isFirst) Count(data, size).store(0);
      // fetch_add gives the value before the add, so one more is the count with this program in
      // it.
      countSeen = Count(data, size).fetch_add(1) + 1;
    };
  }
  // Takes no size, so it fits only records of kRecordSize; in a smaller one it would reach past
  // the end.
  static void OnDetach(void* data) { Count(data).fetch_sub(1); }
};

// Both implementations keep the same protocol.
class SharedMemoryProtocol : public ::testing::TestWithParam<bool> {
 protected:
  SharedMemoryProtocol() {
    if (GetParam()) {
      memory_ = std::make_unique<PosixSharedMemory>(runtimeDir_.Path());
    } else {
      memory_ = std::make_unique<MemorySharedMemory>();
    }
  }

  // Declared before memory_, so the folder is there when memory_ is made and outlasts it.
  TempDir runtimeDir_;
  std::string name_ = UniqueName("kelm-test-record");
  std::unique_ptr<ISharedMemory> memory_;
};

TEST_P(SharedMemoryProtocol, CountsProgramsInAndOutAndStartsFreshAfterTheLast) {
  Counting a, b, c;
  auto first = memory_->Attach(name_, kRecordSize, a.OnAttach());
  ASSERT_TRUE(first->IsShared());
  EXPECT_TRUE(a.first);
  EXPECT_TRUE(a.zeroedWhenFirst);
  EXPECT_EQ(a.countSeen, 1);
  // Marks the front of the record, clear of the count at its end, so the next program can be seen
  // to share the same bytes.
  std::strcpy(static_cast<char*>(first->Data()), "pci7301.con");

  auto second = memory_->Attach(name_, kRecordSize, b.OnAttach());
  ASSERT_TRUE(second->IsShared());
  EXPECT_FALSE(b.first);
  EXPECT_EQ(b.countSeen, 2);
  EXPECT_STREQ(static_cast<char*>(second->Data()), "pci7301.con");
  EXPECT_EQ(second->Size(), kRecordSize);

  second->Detach(Counting::OnDetach);
  EXPECT_EQ(Count(first->Data()).load(), 1);
  EXPECT_EQ(second->Data(), nullptr);
  second->Detach(Counting::OnDetach);  // once only
  EXPECT_EQ(Count(first->Data()).load(), 1);

  first->Detach(Counting::OnDetach);
  // With the last holder gone the name starts over: the new record is zeroed and the count begins
  // at 1 again.
  auto next = memory_->Attach(name_, kRecordSize, c.OnAttach());
  EXPECT_TRUE(c.first);
  EXPECT_TRUE(c.zeroedWhenFirst);
  EXPECT_EQ(c.countSeen, 1);
}

TEST_P(SharedMemoryProtocol, DestructionDetachesWithoutTheCallback) {
  Counting a, b, c;
  auto first = memory_->Attach(name_, kRecordSize, a.OnAttach());
  auto second = memory_->Attach(name_, kRecordSize, b.OnAttach());
  second.reset();
  // Destruction skips the callback, so the count stays at 2. The later attach is still first,
  // which shows that being first depends on who holds the record and not on the count inside it.
  EXPECT_EQ(Count(first->Data()).load(), 2);
  first.reset();
  memory_->Attach(name_, kRecordSize, c.OnAttach());
  EXPECT_TRUE(c.first) << "the record went with its last holder";
}

TEST_P(SharedMemoryProtocol, AnotherSizeWhileHeldIsNotShared) {
  Counting a, b{kRecordSize / 2};
  auto holder = memory_->Attach(name_, kRecordSize, a.OnAttach());
  auto other = memory_->Attach(name_, kRecordSize / 2, b.OnAttach());
  EXPECT_FALSE(other->IsShared());
  EXPECT_TRUE(b.first);
  EXPECT_EQ(other->Size(), kRecordSize / 2);
  // The other program counted itself in its own record, so the holder's count is still 1.
  EXPECT_EQ(Count(holder->Data()).load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Implementations, SharedMemoryProtocol, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

TEST(MemorySharedMemory, CountsHolders) {
  MemorySharedMemory memory;
  // Null callbacks are accepted here. Holders are counted apart from the callbacks, and both
  // Detach and destruction take one away.
  auto first = memory.Attach("_Kelm Shared Info_", kRecordSize, nullptr);
  auto second = memory.Attach("_Kelm Shared Info_", kRecordSize, nullptr);
  EXPECT_EQ(memory.Holders("_Kelm Shared Info_"), 2);
  second->Detach(nullptr);
  EXPECT_EQ(memory.Holders("_Kelm Shared Info_"), 1);
  first.reset();
  EXPECT_EQ(memory.Holders("_Kelm Shared Info_"), 0);
  EXPECT_EQ(memory.Holders("never attached"), 0);
}

// The private record a program falls back to: its own, zeroed, first.
void ExpectPrivateRecord(ISharedMemory& memory, const std::string& name, std::size_t size) {
  Counting counting{size};
  bool detached = false;
  auto mapping = memory.Attach(name, size, counting.OnAttach());
  EXPECT_FALSE(mapping->IsShared());
  EXPECT_TRUE(counting.first);
  EXPECT_TRUE(counting.zeroedWhenFirst);
  EXPECT_EQ(mapping->Size(), size);
  std::memset(mapping->Data(), 0x5A, size);
  // The detach callback runs for a private record too, so callers need no separate path for it.
  mapping->Detach([&](void*) { detached = true; });
  EXPECT_TRUE(detached);
}

// Real record files in a runtime folder of the test's own, on a clock that
// moves only when the attach waits.
class PosixSharedMemoryTest : public ::testing::Test {
 protected:
  // A record file left behind by someone, with no holder.
  void CreateRecord(mode_t mode, off_t size) {
    const int fd = open(recordPath_.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0);
    // open applies the umask, which could turn 0666 into 0644; fchmod sets the mode exactly.
    ASSERT_EQ(fchmod(fd, mode), 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }

  struct stat RecordStat() {
    struct stat st {};
    // lstat looks at the path itself and does not follow a symlink.
    EXPECT_EQ(lstat(recordPath_.c_str(), &st), 0);
    return st;
  }

  bool RecordExists() const { return access(recordPath_.c_str(), F_OK) == 0; }

  // A peer that takes the attach lock and keeps it.
  UniqueFd HoldAttachLock() {
    // flock belongs to the open file description, so this separate open shuts out an attach in the
    // same process just as another program would. The lock lasts until the returned descriptor is
    // closed.
    UniqueFd fd(open(lockPath_.c_str(), O_RDWR | O_CREAT, 0600));
    EXPECT_TRUE(fd);
    // LOCK_NB turns a lock that is already taken into a test failure instead of a hang.
    EXPECT_EQ(flock(fd.Get(), LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  TempDir runtimeDir_;
  std::string name_ = "_Kelm Shared Info_";
  std::string recordPath_ = runtimeDir_.File(name_);
  std::string lockPath_ = runtimeDir_.File(name_ + ".attach.lock");
  ManualClock clock_;
  // Built from the folder and clock above, so it must stay declared after them.
  PosixSharedMemory memory_{runtimeDir_.Path(), clock_};
};

TEST_F(PosixSharedMemoryTest, KilledHolderDoesNotKeepTheNextAttachFromBeingFirst) {
  ChildProcess program([&] {
    // Static, so that the mapping outlives the lambda: a local one would be destroyed on return,
    // and the child would sleep without holding the record.
    static std::unique_ptr<ISharedMapping> mapping;
    static Counting counting;
    mapping = memory_.Attach(name_, kRecordSize, counting.OnAttach());
    std::strcpy(static_cast<char*>(mapping->Data()), "stale.con");
    return mapping->IsShared() && counting.first;
  });
  ASSERT_TRUE(program.Succeeded());

  Counting whileAlive, afterCrash;
  // Attaches and detaches in one statement, taking the count from the child's 1 to 2 and back.
  memory_.Attach(name_, kRecordSize, whileAlive.OnAttach())->Detach(Counting::OnDetach);
  EXPECT_FALSE(whileAlive.first);
  EXPECT_EQ(whileAlive.countSeen, 2);

  // SIGKILL runs no callback and no destructor, so the child never counts itself out.
  program.Kill();
  auto mapping = memory_.Attach(name_, kRecordSize, afterCrash.OnAttach());
  EXPECT_TRUE(mapping->IsShared());
  EXPECT_TRUE(afterCrash.first);
  EXPECT_TRUE(afterCrash.zeroedWhenFirst) << "the crashed program's record is not reused";
  EXPECT_EQ(afterCrash.countSeen, 1);
}

TEST_F(PosixSharedMemoryTest, RecordIsAFileOfItsNameBesideItsLockOnlyForTheUser) {
  // With a umask of 0 nothing trims the mode, so 0600 must come from the attach itself.
  const mode_t oldMask = umask(0);
  auto mapping = memory_.Attach(name_, kRecordSize, nullptr);
  umask(oldMask);
  ASSERT_TRUE(mapping->IsShared());

  const struct stat record = RecordStat();
  EXPECT_TRUE(S_ISREG(record.st_mode));
  EXPECT_EQ(record.st_mode & 0777, 0600u);
  EXPECT_EQ(record.st_uid, geteuid());
  EXPECT_EQ(record.st_size, static_cast<off_t>(kRecordSize));

  struct stat lock {};
  ASSERT_EQ(stat(lockPath_.c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0600u);

  mapping.reset();
  EXPECT_FALSE(RecordExists()) << "the record goes with its last holder";
}

// Programs of one login session share the record; another session's, told
// by its own XDG_RUNTIME_DIR, is another record.
TEST_F(PosixSharedMemoryTest, RuntimeFolderOfTheSessionTellsWhichRecordIsShared) {
  TempDir otherSession;
  std::vector<std::unique_ptr<PosixSharedMemory>> programs;
  auto attachIn = [&](const std::string& runtimeDir, Counting& counting) {
    // The variable is set only while the object is made and attached, then put back, as if each
    // program had started in its own session. The programs vector keeps the objects alive while
    // their mappings are in use.
    ScopedEnv session("XDG_RUNTIME_DIR", runtimeDir);
    programs.push_back(std::make_unique<PosixSharedMemory>());
    return programs.back()->Attach(name_, kRecordSize, counting.OnAttach());
  };
  Counting a, sameSession, otherSessionProgram;
  auto first = attachIn(runtimeDir_.Path(), a);
  std::strcpy(static_cast<char*>(first->Data()), "session-a.con");
  auto second = attachIn(runtimeDir_.Path(), sameSession);
  auto other = attachIn(otherSession.Path(), otherSessionProgram);

  EXPECT_TRUE(a.first);
  EXPECT_FALSE(sameSession.first);
  EXPECT_EQ(sameSession.countSeen, 2);
  EXPECT_STREQ(static_cast<char*>(second->Data()), "session-a.con");
  ASSERT_TRUE(other->IsShared());
  EXPECT_TRUE(otherSessionProgram.first);
  EXPECT_EQ(otherSessionProgram.countSeen, 1);
  EXPECT_STREQ(static_cast<char*>(other->Data()), "");
  EXPECT_EQ(Count(first->Data()).load(), 2);
}

TEST_F(PosixSharedMemoryTest, AttachLockHeldPastTheWaitGivesAPrivateRecordNamingIt) {
  const UniqueFd peer = HoldAttachLock();
  ExpectPrivateRecord(memory_, name_, kRecordSize);
  // Both clock checks must come before the next attach, which waits again and moves the clock on.
  EXPECT_GE(clock_.Now(), PosixSharedMemory::kAttachWait);
  EXPECT_LT(clock_.Now(), PosixSharedMemory::kAttachWait + std::chrono::milliseconds(100));
  EXPECT_EQ(memory_.Attach(name_, kRecordSize, nullptr)->HeldAttachLock(), lockPath_);
  EXPECT_FALSE(RecordExists()) << "nothing is made without the lock";
}

// A clock on which the peer lets go of the attach lock after one second.
class PeerLettingGo final : public IClock {
 public:
  explicit PeerLettingGo(UniqueFd& peer) : peer_(peer) {}
  Duration Now() override { return clock_.Now(); }
  void SleepFor(Duration d) override {
    clock_.SleepFor(d);
    // Closing the descriptor drops the lock. This happens only in SleepFor, so an attach that
    // waited through WaitUntil would not see the peer let go.
    if (clock_.Now() >= std::chrono::seconds(1)) peer_.Reset();
  }
  bool WaitUntil(Duration deadline, AutoResetEvent& wake) override {
    return clock_.WaitUntil(deadline, wake);
  }

 private:
  UniqueFd& peer_;
  ManualClock clock_;
};

TEST_F(PosixSharedMemoryTest, PeerLettingGoWithinTheWaitIsWaitedFor) {
  UniqueFd peer = HoldAttachLock();
  PeerLettingGo clock(peer);
  PosixSharedMemory memory(runtimeDir_.Path(), clock);
  Counting counting;
  auto mapping = memory.Attach(name_, kRecordSize, counting.OnAttach());
  EXPECT_TRUE(mapping->IsShared());
  EXPECT_TRUE(mapping->HeldAttachLock().empty());
  EXPECT_TRUE(counting.first);
  // Shows that the attach slept until the peer let go.
  EXPECT_GE(clock.Now(), std::chrono::seconds(1));
}

TEST_F(PosixSharedMemoryTest, DetachDoesNotHangOnAHeldAttachLock) {
  Counting counting;
  auto mapping = memory_.Attach(name_, kRecordSize, counting.OnAttach());
  // Succeeds only if the attach let go of the lock before it returned.
  const UniqueFd peer = HoldAttachLock();
  bool detached = false;
  mapping->Detach([&](void* data) {
    Counting::OnDetach(data);
    detached = true;
  });
  EXPECT_TRUE(detached);
  EXPECT_EQ(mapping->Data(), nullptr);
  EXPECT_TRUE(RecordExists()) << "without the lock, removing it could race an attach";
}

TEST_F(PosixSharedMemoryTest, StaleRecordOfAnotherSizeIsResizedByTheFirst) {
  CreateRecord(0600, 16);
  Counting counting;
  auto mapping = memory_.Attach(name_, kRecordSize, counting.OnAttach());
  EXPECT_TRUE(mapping->IsShared());
  EXPECT_TRUE(counting.first);
  EXPECT_EQ(RecordStat().st_size, static_cast<off_t>(kRecordSize));
}

TEST_F(PosixSharedMemoryTest, RecordOpenToOthersIsNotUsed) {
  CreateRecord(0666, kRecordSize);
  ExpectPrivateRecord(memory_, name_, kRecordSize);
  const struct stat st = RecordStat();
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "someone else's record is left alone";
  EXPECT_EQ(st.st_size, static_cast<off_t>(kRecordSize));
}

TEST_F(PosixSharedMemoryTest, RecordOfAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  CreateRecord(0600, kRecordSize);
  // Root can open this file in spite of its mode 0600, so the refusal must rest on the owner.
  ASSERT_EQ(chown(recordPath_.c_str(), 54321, 54321), 0);
  ExpectPrivateRecord(memory_, name_, kRecordSize);
}

TEST_F(PosixSharedMemoryTest, RecordPathThatIsNoRegularFileIsNotUsed) {
  const std::string target = runtimeDir_.File("target");
  // If open fails, close(-1) fails as well, so one check covers both.
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_RDWR, 0600)), 0);
  const struct {
    const char* what;
    std::function<int()> make;
  } cases[] = {
      {"symlink", [&] { return symlink(target.c_str(), recordPath_.c_str()); }},
      {"fifo", [&] { return mkfifo(recordPath_.c_str(), 0600); }},
      {"folder", [&] { return mkdir(recordPath_.c_str(), 0700); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.make(), 0);
    ExpectPrivateRecord(memory_, name_, kRecordSize);
    // unlink fails on the folder, so rmdir handles that case. The path must be free before the
    // next case makes its own entry there.
    EXPECT_TRUE(unlink(recordPath_.c_str()) == 0 || rmdir(recordPath_.c_str()) == 0);
  }
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the symlink's target is not touched";
}

TEST_F(PosixSharedMemoryTest, MissingRuntimeFolderGivesAPrivateRecord) {
  PosixSharedMemory memory(runtimeDir_.File("missing"), clock_);
  ExpectPrivateRecord(memory, name_, kRecordSize);
}

TEST_F(PosixSharedMemoryTest, NameTooLongForAFileGivesAPrivateRecord) {
  // Common Linux file systems allow 255 bytes in a file name, so no record file can be made for
  // 300.
  ExpectPrivateRecord(memory_, std::string(300, 'k'), kRecordSize);
}

}  // namespace
}  // namespace kelm
