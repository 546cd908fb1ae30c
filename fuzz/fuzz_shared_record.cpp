// The shared board record as a hostile peer writes it: the peer attaches
// first and fills the whole record (path without a terminator, any flags,
// any user count), then keeps overwriting parts of it while the board menu
// of a program starts, opens its popups, chooses boards, reloads, shows the
// summary and ends. The menu must keep its own state sane whatever it reads.
//
// Input: 1288 bytes of record, then steps of [command][offset lo][offset hi]
// [length][bytes...]: the peer writes the bytes at the offset, then the menu
// runs the command.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/board/CBrdMenu.h"
#include "common/board/SharedInfo.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/common/board/BoardMenuFixture.h"

namespace {

constexpr const char* kConFile = "/fuzz/diagnostics/boards.con";

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelm;
  if (size < sizeof(SharedInfo)) return 0;
  test::FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  auto emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport(*emulator);
  files.SetFile(kConFile,
                "[Board0]\nBoardName=Pci7303HR-V\n[Board1]\nBoardName=Pci7301MF\n"
                "[Board2]\nBoardName=Other\n[Board3]\nBoardName=Pci7304HR\n");
  profile.Set("Vemko", "ConFile", kConFile);
  profile.Set("Vemko", "BoardID", "0");

  auto peer = sharedMemory.Attach(kSharedInfoName, sizeof(SharedInfo), nullptr);
  auto* record = static_cast<std::uint8_t*>(peer->Data());
  std::memcpy(record, data, sizeof(SharedInfo));
  data += sizeof(SharedInfo);
  size -= sizeof(SharedInfo);

  BoardMenuServices services{toolkit, profile, sharedMemory, files, transport, "/fuzz/diagnostics"};
  test::OwnerWindow owner;
  const WindowId window = toolkit.CreateDialogWindow(test::OwnerTemplate(), owner, kNoWindow);
  {
    CBrdMenu menu(services);
    owner.menu = &menu;
    menu.BuildMenu(window, false);
    toolkit.PumpMessages();
    while (size >= 4) {
      const std::uint8_t command = data[0];
      const std::size_t offset = (data[1] | (data[2] << 8)) % sizeof(SharedInfo);
      const std::size_t length =
          std::min<std::size_t>({data[3], size - 4, sizeof(SharedInfo) - offset});
      std::memcpy(record + offset, data + 4, length);
      data += 4 + length;
      size -= 4 + length;
      switch (command % 5) {
        case 0: {
          const MenuId bar = toolkit.GetWindowMenu(window);
          for (int position = 0; position < toolkit.GetMenuItemCount(bar); ++position)
            menu.OnBoardMenuPopup(toolkit.GetSubMenu(bar, position), position, false);
          break;
        }
        case 1: menu.OnCmdMsg(ID_BRD_BOARD_FIRST + (command / 5) % 4); break;
        case 2: menu.OnCmdMsg(ID_BRD_RELOAD); break;
        case 3: menu.OnCmdMsg(ID_BRD_SUMMARY); break;
        default: menu.SaveSettings(); break;
      }
      toolkit.PumpMessages();
      Check(menu.m_boardIndex >= -1 && menu.m_boardIndex <= 255);
      Check(menu.m_conFile.size() < kConFileSize);
    }
    owner.menu = nullptr;
  }
  toolkit.DestroyWindow(window);
  return 0;
}
