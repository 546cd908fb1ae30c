#pragma once
// Programs of the suite in one test process: each has its own profile and
// menu object on an owner window; all of them share the toolkit, the shared
// record, the configuration files and the emulated boards.

#include <memory>
#include <string>
#include <vector>

#include "common/board/CBrdMenu.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"

namespace kelm::test {

inline constexpr const char* kDiagnostics = "/diag";

// The owner window of a menu: routes commands and popups to the menu object
// first, as the wizards do, and records what it receives.
class OwnerWindow final : public IWindowHandler {
 public:
  bool OnInitDialog(WindowId) override { return true; }
  bool OnCommand(int id) override {
    commands.push_back(id);
    if (menu) menu->OnCmdMsg(id);
    return true;
  }
  void OnInitMenuPopup(MenuId popup, int position, bool systemMenu) override {
    if (menu) menu->OnBoardMenuPopup(popup, position, systemMenu);
  }
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) override {
    if (msg == WM_BRD_CHANGED) changes.push_back(static_cast<int>(wParam));
    return 0;
  }
  CBrdMenu* menu = nullptr;
  std::vector<int> commands;
  std::vector<int> changes;
};

inline const DialogTemplate& OwnerTemplate() {
  static const DialogTemplate t{4242, "Owner", 100, 100, "MS Sans Serif", 8, kSystemMenu, {}};
  return t;
}

struct Bench {
  FakeToolkit toolkit;
  std::unique_ptr<ISharedMemory> sharedMemory = std::make_unique<MemorySharedMemory>();
  std::string recordName = kSharedInfoName;
  MemoryIniReader files;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};

  // A board answering as driver device `number`.
  void AddDevice(int number, int model, bool variantV) {
    emu::BoardDescription d = emu::BoardDescription::Typical(model, variantV);
    ASSERT_TRUE(emulator->CreateBoard(number, d));
  }
};

struct Program {
  explicit Program(Bench& bench)
      : bench(bench),
        services{bench.toolkit, profile,    *bench.sharedMemory, bench.files,
                 bench.transport, kDiagnostics, bench.recordName} {
    window = bench.toolkit.CreateDialogWindow(OwnerTemplate(), owner, kNoWindow);
  }
  // Constructs the menu object and builds its menus, as a wizard starts.
  CBrdMenu& Start(bool withPanels = false) {
    menu = std::make_unique<CBrdMenu>(services);
    owner.menu = menu.get();
    menu->BuildMenu(window, withPanels);
    bench.toolkit.PumpMessages();
    return *menu;
  }
  void Stop() {
    owner.menu = nullptr;
    menu.reset();
  }

  Bench& bench;
  MemoryProfile profile;
  OwnerWindow owner;
  BoardMenuServices services;
  WindowId window = kNoWindow;
  std::unique_ptr<CBrdMenu> menu;
};

}  // namespace kelm::test
