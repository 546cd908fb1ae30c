// The board files as other processes may leave them: cut short, spoilt,
// replaced, littered with a killed writer's temporaries. None of it may end
// a program; requests fail and the board's problem names the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "common/device/DriverRequests.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "tests/emulator/TempFolder.h"

namespace kelm::emu {
namespace {

using testing::HasSubstr;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

template <typename T>
void Overwrite(const std::string& path, std::size_t offset, const T& value) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << path;
  std::fseek(file, static_cast<long>(offset), SEEK_SET);
  std::fwrite(&value, sizeof value, 1, file);
  std::fclose(file);
}

QX_List Channel0Gain1() {
  QX_List list{};
  list.kind = QX_LIST_NUMERIC;
  list.count = 2;
  list.entries[1] = 1;
  return list;
}

// A board 0 in a folder, seen by a program: its driver handle and an ADC
// device of the library, both on the file-backed emulator.
class BoardFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    BoardDescription d = BoardDescription::Typical(7303, true);
    d.timeScale = 0;
    ASSERT_TRUE(emulator->CreateBoard(0, d));
    handle = OpenBoardDevice(transport, 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    reader.SetFile("/boards.con", "[Board0]\nBoardName=Pci7303HR-V\n");
    ASSERT_EQ(library.QX_LoadEnvironment("/boards.con"), 0);
    adc = library.QX_AllocateDevice("ADC0", 0);
    ASSERT_GE(adc, 0);
    const QX_List channels = Channel0Gain1();
    ASSERT_EQ(library.QX_SetChannelList(adc, &channels), 0);
    ASSERT_EQ(library.QX_InitDevice(adc), 0);
  }

  const QX_Buffer* Block() {
    return library.QX_StartDevice(adc) == 0 ? library.QX_GetDoneBuffPtr(adc) : nullptr;
  }

  std::string File(const char* name) const { return folder.Path() + "/" + name; }

  test::TempFolder folder;
  std::unique_ptr<Emulator> emulator = Emulator::InFolder(folder.Path());
  EmulatorTransport transport{*emulator};
  DeviceHandle handle = INVALID_HANDLE_VALUE;
  MemoryIniReader reader;
  ManualClock clock;
  EmulatedLibrary library{*emulator, reader, clock};
  std::int32_t adc = -1;
};

TEST_F(BoardFiles, FilesCutShortFailRequestsAndNameTheFile) {
  std::vector<std::uint32_t> table(768, 0);
  ASSERT_NE(Block(), nullptr);
  ASSERT_EQ(::truncate(File("board0.eeprom").c_str(), 100), 0);
  EXPECT_EQ(ReadAdcTable(transport, handle, table.data(), 3072), -1);
  EXPECT_EQ(WriteAdcTable(transport, handle, table.data(), 3072), -1);
  EXPECT_THAT(emulator->Problem(0), HasSubstr(File("board0.eeprom")));

  // Cut by one byte, only the last word is gone; cut further, every request
  // fails. Nothing is ever written beyond the cut.
  for (const off_t size : {off_t(4183), off_t(1000), off_t(140), off_t(0)}) {
    ASSERT_EQ(::truncate(File("board0.state").c_str(), size), 0);
    std::uint32_t word = 0;
    EXPECT_EQ(ReadCalibrationWord(transport, handle, 0x1C1C, word), -1) << size;
    EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1C1C, 1), -1) << size;
    if (size <= 1000) {
      BoardInfo info{};
      EXPECT_EQ(GetBoardInfo(transport, handle, info), -1) << size;
      EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1000, 1), -1) << size;
    }
    EXPECT_EQ(library.QX_StartDevice(adc), 0);
    EXPECT_EQ(library.QX_GetDoneBuffPtr(adc), nullptr) << size;
    EXPECT_EQ(std::filesystem::file_size(File("board0.state")), std::uintmax_t(size));
    EXPECT_THAT(emulator->Problem(0),
                HasSubstr(File("board0.state") + ": is " + std::to_string(size) + " bytes"));
  }

  // Made again, the board serves the same handle and device at once.
  ASSERT_TRUE(emulator->CreateBoard(0, BoardDescription::Typical(7303, true)));
  EXPECT_EQ(ReadAdcTable(transport, handle, table.data(), 3072), 1);
  EXPECT_EQ(emulator->Problem(0), "");
}

// What a peer writes after the board was checked is checked again: a NaN
// source or an insane time scale stops the blocks, and a sound value brings
// them back.
TEST_F(BoardFiles, ValuesSpoiltAfterTheBoardWasOpenedStopTheBlocks) {
  const std::size_t timeScale =
      offsetof(BoardShared, description) + offsetof(StoredDescription, timeScale);
  const std::size_t source = offsetof(BoardShared, sourceVoltsBits);
  ASSERT_NE(Block(), nullptr);
  Overwrite(File("board0.state"), source, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(Block(), nullptr);
  EXPECT_THAT(emulator->Problem(0), HasSubstr("source voltage"));
  Overwrite(File("board0.state"), source, 5.0);
  Overwrite(File("board0.state"), timeScale, 1e300);
  EXPECT_EQ(Block(), nullptr);
  EXPECT_THAT(emulator->Problem(0), HasSubstr("time scale"));
  Overwrite(File("board0.state"), timeScale, 0.0);
  const QX_Buffer* buffer = Block();
  ASSERT_NE(buffer, nullptr);
  EXPECT_NEAR(buffer->samples[0] * 10.0 / 32242, 5.0, 0.1);
}

// Another process cuts both files short again and again, and now and then
// puts them back whole, while a program saves and restores: the program
// sees failed requests and good ones, and never dies of it.
TEST_F(BoardFiles, ACutOfTheFilesByAnotherProcessDuringSavesEndsNoProgram) {
  std::vector<char> state(sizeof(BoardShared)), eeprom(std::filesystem::file_size(File("board0.eeprom")));
  std::ifstream(File("board0.state"), std::ios::binary).read(state.data(), state.size());
  std::ifstream(File("board0.eeprom"), std::ios::binary).read(eeprom.data(), eeprom.size());

  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // Saves and restores as Trimin makes them, until told to stop.
    std::vector<std::uint32_t> table(768, 0x1234);
    for (int round = 0; round < 400; ++round) {
      for (int result : {WriteAdcTable(transport, handle, table.data(), 3072),
                         ReadAdcTable(transport, handle, table.data(), 3072)})
        if (result != 1 && result != -1) ::_exit(3);
      for (std::uint32_t i = 0; i < 768; i += 7) {
        std::uint32_t word = 0;
        for (int result : {WriteCalibrationWord(transport, handle, kCalibrationBase + 4 * i, table[i]),
                           ReadCalibrationWord(transport, handle, kCalibrationBase + 4 * i, word)})
          if (result != 1 && result != -1) ::_exit(3);
      }
      library.QX_StartDevice(adc);
      library.QX_GetDoneBuffPtr(adc);
      emulator->Ram(0);
      emulator->Eeprom(0);
    }
    ::_exit(0);
  }
  const pid_t peer = ::fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    for (int i = 0; i < 3000; ++i) {
      if (i % 50 == 49) {
        std::ofstream(File("board0.state"), std::ios::binary | std::ios::in).write(state.data(), state.size());
        std::ofstream(File("board0.eeprom"), std::ios::binary | std::ios::in).write(eeprom.data(), eeprom.size());
      } else {
        if (::truncate(File("board0.state").c_str(), (i * 97) % state.size()) != 0) ::_exit(2);
        if (::truncate(File("board0.eeprom").c_str(), (i * 53) % eeprom.size()) != 0) ::_exit(2);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(peer, &status, 0), peer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_FALSE(WIFSIGNALED(status)) << "the program died of signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// New files of writers killed before their rename go when the board is next
// opened; another board's, and files of other names, stay.
TEST_F(BoardFiles, AKilledWritersNewFilesGoWhenTheBoardIsNextOpened) {
  ASSERT_TRUE(emulator->CreateBoard(1, BoardDescription::Typical(7301, false)));
  for (const char* name : {"board0.eeprom.new", "board0.state.new", "board1.eeprom.new",
                           "board0.eeprom.kept"})
    std::ofstream(File(name)) << "x";
  EXPECT_TRUE(Emulator::InFolder(folder.Path())->HasBoard(0));
  EXPECT_THAT(Names(folder.Path()),
              testing::UnorderedElementsAre("board0.state", "board0.eeprom", "board0.lock",
                                            "board1.state", "board1.eeprom", "board1.lock",
                                            "board1.eeprom.new", "board0.eeprom.kept"));
}

std::size_t OpenDescriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator());
}

// Loading the environment reads the file's board list and keeps no board
// open; a board is opened, and kept, when a device is allocated on it. An
// environment fault on a board that is only looked at still answers.
TEST(FolderLibrary, LoadingTheEnvironmentOpensNoBoardUntilOneIsUsed) {
  test::TempFolder folder;
  MemoryIniReader reader;
  std::string text;
  for (int n = 0; n < 8; ++n) {
    ASSERT_TRUE(Emulator::InFolder(folder.Path())->CreateBoard(n, BoardDescription::Typical(7302, false)));
    text += "[Board" + std::to_string(n) + "]\nBoardName=Pci7302MF\n";
  }
  reader.SetFile("/boards.con", text);
  auto emulator = Emulator::InFolder(folder.Path());
  ManualClock clock;
  EmulatedLibrary library(*emulator, reader, clock);

  const std::size_t before = OpenDescriptors();
  ASSERT_EQ(library.QX_LoadEnvironment("/boards.con"), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  ASSERT_GE(library.QX_AllocateDevice("ADC0", 3), 0);
  EXPECT_EQ(OpenDescriptors(), before + 3) << "board 3's state, EEPROM and lock";

  ASSERT_TRUE(Emulator::InFolder(folder.Path())->FailLibraryCall(5, "QX_LoadEnvironment", -7, FaultMode::Once));
  EXPECT_EQ(library.QX_LoadEnvironment("/boards.con"), -7);
  EXPECT_EQ(library.QX_LoadEnvironment("/boards.con"), 0);
  EXPECT_EQ(OpenDescriptors(), before + 3);
}

}  // namespace
}  // namespace kelm::emu
