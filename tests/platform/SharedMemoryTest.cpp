#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tests/platform/TestSupport.h"

namespace kelm {
namespace {

using test::ChildProcess;
using test::TempDir;
using test::UniqueName;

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
  std::size_t size = kRecordSize;
  bool first = false;
  bool zeroedWhenFirst = false;
  std::int32_t countSeen = 0;

  std::function<void(void*, bool)> OnAttach() {
    return [this](void* data, bool isFirst) {
      first = isFirst;
      zeroedWhenFirst = isFirst && IsZeroed(data, size);
      if (isFirst) Count(data, size).store(0);
      countSeen = Count(data, size).fetch_add(1) + 1;
    };
  }
  static void OnDetach(void* data) { Count(data).fetch_sub(1); }
};

bool ObjectExists(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// Both implementations keep the same protocol.
class SharedMemoryProtocol : public ::testing::TestWithParam<bool> {
 protected:
  SharedMemoryProtocol() {
    if (GetParam()) {
      memory_ = std::make_unique<PosixSharedMemory>(lockDir_.Path());
    } else {
      memory_ = std::make_unique<MemorySharedMemory>();
    }
  }
  ~SharedMemoryProtocol() override { shm_unlink(("/" + name_).c_str()); }

  TempDir lockDir_;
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
  EXPECT_EQ(Count(holder->Data()).load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Implementations, SharedMemoryProtocol, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

TEST(MemorySharedMemory, CountsHolders) {
  MemorySharedMemory memory;
  auto first = memory.Attach("_Kelm Shared Info_", kRecordSize, nullptr);
  auto second = memory.Attach("_Kelm Shared Info_", kRecordSize, nullptr);
  EXPECT_EQ(memory.Holders("_Kelm Shared Info_"), 2);
  second->Detach(nullptr);
  EXPECT_EQ(memory.Holders("_Kelm Shared Info_"), 1);
  first.reset();
  EXPECT_EQ(memory.Holders("_Kelm Shared Info_"), 0);
  EXPECT_EQ(memory.Holders("never attached"), 0);
}

class PosixSharedMemoryTest : public ::testing::Test {
 protected:
  ~PosixSharedMemoryTest() override { shm_unlink(objectName_.c_str()); }

  // An object left behind by someone, with no holder.
  void CreateObject(mode_t mode, off_t size) {
    const int fd = shm_open(objectName_.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, mode), 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }

  struct stat ObjectStat() {
    struct stat st {};
    const int fd = shm_open(objectName_.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(fstat(fd, &st), 0);
    close(fd);
    return st;
  }

  TempDir lockDir_;
  std::string name_ = UniqueName("kelm-test-record");
  std::string objectName_ = "/" + name_;
  PosixSharedMemory memory_{lockDir_.Path()};
};

TEST_F(PosixSharedMemoryTest, KilledHolderDoesNotKeepTheNextAttachFromBeingFirst) {
  ChildProcess program([&] {
    static std::unique_ptr<ISharedMapping> mapping;
    static Counting counting;
    mapping = memory_.Attach(name_, kRecordSize, counting.OnAttach());
    std::strcpy(static_cast<char*>(mapping->Data()), "stale.con");
    return mapping->IsShared() && counting.first;
  });
  ASSERT_TRUE(program.Succeeded());

  Counting whileAlive, afterCrash;
  memory_.Attach(name_, kRecordSize, whileAlive.OnAttach())->Detach(Counting::OnDetach);
  EXPECT_FALSE(whileAlive.first);
  EXPECT_EQ(whileAlive.countSeen, 2);

  program.Kill();
  auto mapping = memory_.Attach(name_, kRecordSize, afterCrash.OnAttach());
  EXPECT_TRUE(mapping->IsShared());
  EXPECT_TRUE(afterCrash.first);
  EXPECT_TRUE(afterCrash.zeroedWhenFirst) << "the crashed program's record is not reused";
  EXPECT_EQ(afterCrash.countSeen, 1);
}

TEST_F(PosixSharedMemoryTest, ObjectAndLockFileAreOnlyTheUsers) {
  const mode_t oldMask = umask(0);
  auto mapping = memory_.Attach(name_, kRecordSize, nullptr);
  umask(oldMask);
  ASSERT_TRUE(mapping->IsShared());

  const struct stat object = ObjectStat();
  EXPECT_EQ(object.st_mode & 0777, 0600u);
  EXPECT_EQ(object.st_uid, geteuid());
  EXPECT_EQ(object.st_size, static_cast<off_t>(kRecordSize));

  struct stat lock {};
  ASSERT_EQ(stat(lockDir_.File(name_ + ".attach.lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

TEST_F(PosixSharedMemoryTest, StaleObjectOfAnotherSizeIsResizedByTheFirst) {
  CreateObject(0600, 16);
  Counting counting;
  auto mapping = memory_.Attach(name_, kRecordSize, counting.OnAttach());
  EXPECT_TRUE(mapping->IsShared());
  EXPECT_TRUE(counting.first);
  EXPECT_EQ(ObjectStat().st_size, static_cast<off_t>(kRecordSize));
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
  mapping->Detach([&](void*) { detached = true; });
  EXPECT_TRUE(detached);
}

TEST_F(PosixSharedMemoryTest, ObjectOpenToOthersIsNotUsed) {
  CreateObject(0666, kRecordSize);
  ExpectPrivateRecord(memory_, name_, kRecordSize);
  const struct stat st = ObjectStat();
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "someone else's object is left alone";
  EXPECT_EQ(st.st_size, static_cast<off_t>(kRecordSize));
}

TEST_F(PosixSharedMemoryTest, ObjectOfAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give an object to another user";
  CreateObject(0600, kRecordSize);
  const int fd = shm_open(objectName_.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, 54321, 54321), 0);
  close(fd);
  ExpectPrivateRecord(memory_, name_, kRecordSize);
}

TEST_F(PosixSharedMemoryTest, MissingLockFolderGivesAPrivateRecord) {
  PosixSharedMemory memory(lockDir_.File("missing"));
  ExpectPrivateRecord(memory, name_, kRecordSize);
  EXPECT_FALSE(ObjectExists(name_));
}

TEST_F(PosixSharedMemoryTest, NameThatCannotBeAnObjectGivesAPrivateRecord) {
  ExpectPrivateRecord(memory_, "kelm/not-an-object-name", kRecordSize);
  ExpectPrivateRecord(memory_, std::string(300, 'k'), kRecordSize);
}

}  // namespace
}  // namespace kelm
