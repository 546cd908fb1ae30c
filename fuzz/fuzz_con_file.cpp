// A configuration (.con) file as anyone may write it, read as the board
// menu reads it: the family boards listed, each of the first ones chosen,
// the panels chosen, the summary shown and the file reloaded.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/board/CBrdMenu.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/common/board/BoardMenuFixture.h"

namespace {

// Names an entry in the in-memory reader, not a file on disk, so runs leave nothing behind.
constexpr const char* kConFile = "/fuzz/diagnostics/fuzz.con";

void Check(bool condition) {
  // Unlike assert, the trap stays active in builds with NDEBUG, and the fuzzer records it as a
  // crash.
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelm;
  test::FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  auto emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport(*emulator);
  // Passing the size keeps zero bytes in the middle of the input, which a plain C string would cut
  // off.
  files.SetFile(kConFile, std::string(reinterpret_cast<const char*>(data), size));
  profile.Set("Vemko", "ConFile", kConFile);
  profile.Set("Vemko", "BoardID", "1");

  BoardMenuServices services{toolkit, profile, sharedMemory, files, transport, "/fuzz/diagnostics"};
  test::OwnerWindow owner;
  const WindowId window = toolkit.CreateDialogWindow(test::OwnerTemplate(), owner, kNoWindow);
  {
    // The inner scope ends the menu's life before its window is destroyed and while the services
    // it refers to still exist.
    CBrdMenu menu(services);
    owner.menu = &menu;
    menu.BuildMenu(window, true);
    toolkit.PumpMessages();
    // The numbers run up to 255, the highest index accepted below, so boards the file does not
    // list are chosen too.
    for (int n : {0, 1, 2, 7, 255}) menu.OnCmdMsg(ID_BRD_BOARD_FIRST + n);
    for (int panel = 0; panel < 5; ++panel) {
      menu.OnCmdMsg(ID_BRD_PANEL1_FIRST + panel);
      menu.OnCmdMsg(ID_BRD_PANEL2_FIRST + panel);
    }
    menu.OnCmdMsg(ID_BRD_SUMMARY);
    menu.OnCmdMsg(ID_BRD_RELOAD);
    toolkit.PumpMessages();
    // -1 is allowed as well as 0 to 255, and 256 boards is the count that goes with a highest
    // index of 255.
    Check(menu.m_boardIndex >= -1 && menu.m_boardIndex <= 255);
    Check(menu.m_boardCount >= 0 && menu.m_boardCount <= 256);
    Check(menu.m_panel1 >= 0 && menu.m_panel1 <= 4 && menu.m_panel2 >= 0 && menu.m_panel2 <= 4);
    // Cleared before the menu is destroyed, so the owner window holds no dangling pointer when
    // DestroyWindow runs.
    owner.menu = nullptr;
  }
  toolkit.DestroyWindow(window);
  return 0;
}
