// What a move of Trimout's slider costs: one scroll notification of the
// adjustment page to the output written, on a file-backed emulated board
// through libtolvex, as the program runs it. The median must stay under
// 2 ms so that the meter follows the slider at once.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "common/board/BoardModels.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"
#include "trimout/CTrimoutDlg.h"
#include "trimout/TrimoutTemplates.h"

namespace {

using namespace kelm;
using Milliseconds = std::chrono::duration<double, std::milli>;

// A private folder for the emulated boards and the XDG files; libtolvex
// finds the boards through ZOV73ER_EMULATOR_DIR, so it is set before the
// library is opened.
std::filesystem::path PrivateFolder() {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kelm-trimout-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "diagnostics");
  ::setenv("ZOV73ER_EMULATOR_DIR", folder.c_str(), 1);
  for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
    ::setenv(xdg, folder.c_str(), 1);
  return folder;
}

// Trimout at the -10 V point of DAC 0 on an emulated 7303-V, board 0.
struct Bench {
  Bench() {
    emulator->CreateBoard(0, emu::BoardDescription::Typical(7303, true));
    std::ofstream(folder / "diagnostics" / DefaultConFileName(7303, true))
        << "[Board0]\nBoardName=Pci7303HR-V\n";
    dlg = std::make_unique<CTrimoutDlg>(services);
    dlg->Create();
    toolkit.PumpMessages();
    toolkit.Click(dlg->Window(), trimout::IDC_NEXT);
  }
  ~Bench() {
    dlg->ReleaseBoard();
    toolkit.DestroyWindow(dlg->Window());
    dlg.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder = PrivateFolder();
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InFolder(folder.string());
  std::unique_ptr<emu::Emulator> meter = emu::Emulator::InFolder(folder.string());
  emu::EmulatorTransport transport{*emulator};
  emu::TolvexLibrary library;
  test::FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader conReader;
  RealClock clock;
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_DAC_CALIBRATION"};
  TrimoutServices services{toolkit, profile, instanceLock, library,
                           BoardMenuServices{toolkit, profile, sharedMemory, conReader, transport,
                                             (folder / "diagnostics").string()},
                           clock};
  std::unique_ptr<CTrimoutDlg> dlg;
};

// A line down and a line up in turn, each notification timed from its
// delivery to the page until the handler has written the output.
void ScrollNotificationToOutput(benchmark::State& state) {
  Bench bench;
  const WindowId page = bench.dlg->adjustPage.Window();
  std::vector<double> times;
  bool down = true;
  for (auto _ : state) {
    const int code = down ? SB_LINEDOWN : SB_LINEUP;
    const auto start = std::chrono::steady_clock::now();
    bench.toolkit.Scroll(page, trimout::IDC_SLIDER, code, bench.toolkit.Position(page, trimout::IDC_SLIDER));
    times.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
    down = !down;
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.counters["median_under_2ms"] = times[times.size() / 2] < 2.0;
  // The writes reach the board's file: a line up raises what the bench
  // meter, reading the file through its own emulator, shows by one code.
  const auto meterAfter = [&](int code) {
    bench.toolkit.Scroll(page, trimout::IDC_SLIDER, code, bench.toolkit.Position(page, trimout::IDC_SLIDER));
    return bench.meter->MeterVolts(0, 0).value_or(0);
  };
  const double low = meterAfter(SB_LINEDOWN);
  state.counters["meter_codes_per_line"] = (meterAfter(SB_LINEUP) - low) / double(kBipolarVoltsPerBit);
}
BENCHMARK(ScrollNotificationToOutput)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
