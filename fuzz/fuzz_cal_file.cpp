// A backup (.cal) file as anyone may write it, restored through the
// Calibration menu onto an emulated board: the first byte chooses the board
// (16-bit or 12-bit, "-V" or not, with or without gain offsets), the rest is
// the file. Nothing reaches the board unless every word was read; a file
// that is taken puts exactly its words into EEPROM.

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/board/BoardModels.h"
#include "common/device/AdcBackupBlocks.h"
#include "common/device/CCalMenu.h"
#include "common/device/CalFile.h"
#include "common/device/DriverRequests.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/common/board/BoardMenuFixture.h"

namespace {

using namespace kelm;

struct FuzzBoard {
  int model;
  std::uint8_t boardLevel;
  bool variantV;
};
constexpr FuzzBoard kBoards[] = {
    {7303, 17, true}, {7304, 16, false}, {7301, 17, false}, {7302, 16, true}};

struct Wizard final : CalibrationTarget {
  DeviceHandle DriverHandle() const override { return handle; }
  const BoardInfo& BoardInformation() const override { return info; }
  void SetBackupDone(int) override {}
  DeviceHandle handle = INVALID_HANDLE_VALUE;
  BoardInfo info{};
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The words as a reader of white-space-separated words must find them, for
// files whose tokens are all short; nothing for a file it must refuse.
std::optional<std::vector<std::uint32_t>> Expected(const std::string& text, std::size_t count,
                                                   bool& comparable) {
  std::vector<std::uint32_t> words;
  std::size_t i = 0;
  comparable = true;
  while (words.size() < count) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i - start > 10) comparable = false;  // long tokens: the reader's own business
    const std::optional<std::uint32_t> word = ParseCalWord(std::string_view(text).substr(start, i - start));
    if (!word) return std::nullopt;
    words.push_back(*word);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const FuzzBoard& board = kBoards[data[0] % 4];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The file lives in memory; the reader opens it by its /proc path.
  const int fd = memfd_create("fuzz.cal", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  test::FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  auto emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport(*emulator);
  emu::BoardDescription d;
  d.model = board.model;
  d.boardLevel = board.boardLevel;
  d.variantV = board.variantV;
  d.timeScale = 0;
  emulator->CreateBoard(0, d);
  files.SetFile(std::string(test::kDiagnostics) + "/" + DefaultConFileName(board.model, board.variantV),
                "[Board0]\nBoardName=" + d.FamilyBoardName() + "\n");
  BoardMenuServices services{toolkit, profile, sharedMemory, files, transport, test::kDiagnostics};
  test::OwnerWindow owner;
  const WindowId window = toolkit.CreateDialogWindow(test::OwnerTemplate(), owner, kNoWindow);
  Wizard wizard;
  {
    CCalMenu menu(services, wizard);
    owner.menu = &menu;
    menu.BuildMenu(window);
    toolkit.PumpMessages();
    wizard.handle = OpenBoardDevice(transport, 0);
    GetBoardInfo(transport, wizard.handle, wizard.info);
    const emu::CalibrationWords before = emulator->Eeprom(0);
    emulator->RecordRequests(true);
    emulator->ClearLog();

    toolkit.ExpectFileDialog(path);
    menu.Restore();

    const AdcFileLayout layout =
        AdcFileLayoutOf(board.model == 7303 || board.model == 7304, wizard.info.boardLevel);
    bool comparable = true;
    const auto expected = Expected(text, layout.WordCount(), comparable);
    const emu::CalibrationWords after = emulator->Eeprom(0);
    if (comparable) {
      Check(expected.has_value() != emulator->Log().empty());
      if (expected) {
        for (int i = 0; i < layout.tableWords; ++i)
          Check((after[i] & 0xFFFFu) == ((*expected)[i] & 0xFFFFu));
        if (layout.gainOffsets)
          for (int j = 0; j < kGainOffsetCount; ++j)
            Check(after[kTableWordCount + j] == (*expected)[layout.tableWords + j]);
      } else {
        Check(after == before);
      }
    }
    owner.menu = nullptr;
  }
  toolkit.DestroyWindow(window);
  close(fd);
  return 0;
}
