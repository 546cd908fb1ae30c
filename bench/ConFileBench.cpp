// What the configuration file costs as it grows: the board list of a file of
// 256 board sections against one of a single section, per section, beside
// the naive reading that parses the whole file again for every section; and
// Trimin's start (menus, file and board choice, opening the board through
// libtolvex) on a file of 256 boards against one of a single board. Files on
// disk, boards in a file-backed emulator folder: the programs' own path.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "common/board/CBrdMenu.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"
#include "trimin/CTriminDlg.h"

namespace {

using namespace kelm;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

constexpr int kManyBoards = 256;

bench::PrivateFolders& Folders() {
  static bench::PrivateFolders folders("kelm-confile-bench");
  return folders;
}

// A .con file of `boards` sections of 7303-V boards, in the shape boardsim
// writes, under the name the model's default file has, in its own folder.
std::string WriteConFile(int boards) {
  const std::string folder = Folders().Path("diagnostics") + "/" + std::to_string(boards);
  MakeDirectories(folder);
  std::ofstream out(folder + "/pci7303-V.con");
  out << "[Environment]\nBoardIniFile=None\n";
  for (int n = 0; n < boards; ++n) {
    out << "[Board" << n << "]\nBoardName=Pci7303HR-V\nBoardString=Emulated board " << n
        << "\nBoardCapsFile=None\n";
  }
  return folder;
}

// A board menu on an owner window of the fake toolkit, its file remembered.
struct BoardMenu {
  explicit BoardMenu(const std::string& conFile) {
    profile.Set("Vemko", "ConFile", conFile);
    window = toolkit.CreateDialogWindow(Owner(), owner, kNoWindow);
    menu = std::make_unique<CBrdMenu>(services);
    menu->BuildMenu(window, false);
  }
  static const DialogTemplate& Owner() {
    static const DialogTemplate t{4242, "Owner", 100, 100, "MS Sans Serif", 8, kSystemMenu, {}};
    return t;
  }
  struct NoOwner final : IWindowHandler {
    bool OnInitDialog(WindowId) override { return true; }
    bool OnCommand(int) override { return false; }
  } owner;

  test::FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader reader;
  std::unique_ptr<emu::Emulator> noBoards = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*noBoards};
  BoardMenuServices services{toolkit, profile, sharedMemory, reader, transport, ""};
  WindowId window = kNoWindow;
  std::unique_ptr<CBrdMenu> menu;
};

// Seconds per call of `work`, over enough calls to last about `span`.
template <typename Work>
double SecondsPerCall(Work work, Seconds span = Seconds(0.3)) {
  int calls = 0;
  const auto start = SteadyClock::now();
  do {
    work();
    ++calls;
  } while (SteadyClock::now() - start < span);
  return Seconds(SteadyClock::now() - start).count() / calls;
}

// The naive peer: every section's name asked for on its own, each time
// parsing the file from its start, as a per-key reader does.
void ListByKey(IPrivateProfileReader& reader, const std::string& conFile) {
  for (int n = 0; n < kMaxBoards; ++n)
    if (reader.GetString(conFile, "Board" + std::to_string(n), "BoardName", "", 256).empty())
      break;
}

void ListBoards(benchmark::State& state) {
  BoardMenu one(WriteConFile(1) + "/pci7303-V.con");
  BoardMenu many(WriteConFile(kManyBoards) + "/pci7303-V.con");
  double perSectionOne = 0, perSectionMany = 0, peerOne = 0, peerMany = 0;
  for (auto _ : state) {
    perSectionOne = SecondsPerCall([&] { one.menu->ListBoards(); });
    perSectionMany = SecondsPerCall([&] { many.menu->ListBoards(); }) / kManyBoards;
    peerOne = SecondsPerCall([&] { ListByKey(one.reader, one.menu->m_conFile); });
    peerMany =
        SecondsPerCall([&] { ListByKey(many.reader, many.menu->m_conFile); }) / kManyBoards;
  }
  state.counters["us_per_section_1"] = 1e6 * perSectionOne;
  state.counters["us_per_section_256"] = 1e6 * perSectionMany;
  state.counters["per_section_256_over_1"] = perSectionMany / perSectionOne;
  state.counters["peer_us_per_section_256"] = 1e6 * peerMany;
  state.counters["peer_per_section_256_over_1"] = peerMany / peerOne;
  state.counters["peer_over_ours_256"] = peerMany / perSectionMany;
}
BENCHMARK(ListBoards)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Trimin's start up to its first page on board 0 of a file-backed emulator
// folder with 256 boards, its default file naming one board or all of them.
struct TriminStart {
  explicit TriminStart(const std::string& diagnostics)
      : services{toolkit, profile, instanceLock, library, clock,
                 BoardMenuServices{toolkit, profile, sharedMemory, reader, transport,
                                   diagnostics},
                 {}} {
    CTriminDlg dlg(services);
    dlg.Create();
  }
  test::FakeToolkit toolkit;
  MemoryProfile profile;
  PosixSharedMemory sharedMemory;
  IniFileReader reader;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InFolder(Folders().Path("emulator"));
  emu::EmulatorTransport transport{*emulator};
  emu::TolvexLibrary library;
  RealClock clock;
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION"};
  TriminServices services;
};

void Start(benchmark::State& state) {
  {
    auto emulator = emu::Emulator::InFolder(Folders().Path("emulator"));
    for (int n = 0; n < kManyBoards; ++n)
      emulator->CreateBoard(n, emu::BoardDescription::Typical(7303, true));
  }
  const std::string one = WriteConFile(1), many = WriteConFile(kManyBoards);
  double startOne = 0, startMany = 0;
  for (auto _ : state) {
    // Interleaved, so that a busy machine weighs on both alike.
    startOne = SecondsPerCall([&] { TriminStart start(one); }, Seconds(1));
    startMany = SecondsPerCall([&] { TriminStart start(many); }, Seconds(1));
  }
  state.counters["ms_start_1"] = 1e3 * startOne;
  state.counters["ms_start_256"] = 1e3 * startMany;
  state.counters["start_256_over_1"] = startMany / startOne;
}
BENCHMARK(Start)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
