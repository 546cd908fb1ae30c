// What the board files cost Trimin: a save of a 16-bit unipolar table as
// AdcConstants makes it (clear, save with read-back) through the file-backed
// emulator that the programs use, beside the same save on the in-memory
// emulator in the same run; and that memory stays flat over a long session.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "common/device/DriverRequests.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "tests/emulator/TempFolder.h"
#include "tests/fake/FakeToolkit.h"
#include "trimin/AdcConstants.h"

namespace {

using namespace kelm;
using Seconds = std::chrono::duration<double>;

// Trimin's constants operations on an emulated 7303-V, unipolar, gain 1.
class UnipolarSave {
 public:
  explicit UnipolarSave(std::unique_ptr<emu::Emulator> emulator)
      : emulator_(std::move(emulator)), transport_(*emulator_), constants_(transport_, toolkit_) {
    emulator_->CreateBoard(0, emu::BoardDescription::Typical(7303, true));
    inputs_.driverHandle = OpenBoardDevice(transport_, 0);
    GetBoardInfo(transport_, inputs_.driverHandle, inputs_.boardInfo);
    inputs_.boardModel = 7303;
    inputs_.highResolution = true;
    inputs_.gain = 1;
    inputs_.unipolar = 1;
    inputs_.points = {0, 0, -3, 247, 64000};
    inputs_.restorePending = 1;
  }
  ~UnipolarSave() { CloseBoardDevice(transport_, inputs_.driverHandle); }

  // False when a step failed: a figure of a save that did not happen means nothing.
  bool Cycle() {
    return constants_.ClearWorkingConstants(inputs_, image_) == 0 &&
           constants_.SaveConstants(inputs_, image_) == kSaved;
  }
  emu::Emulator& Emulator() { return *emulator_; }

 private:
  std::unique_ptr<emu::Emulator> emulator_;
  emu::EmulatorTransport transport_;
  test::FakeToolkit toolkit_;
  AdcConstants constants_;
  AdcCalibrationInputs inputs_;
  CalibrationImage image_{};
};

template <typename Step>
double Timed(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// Each iteration saves once on each emulator, so both see the same machine.
void SaveFileBackedAgainstInMemory(benchmark::State& state) {
  emu::test::TempFolder folder;
  UnipolarSave onFiles(emu::Emulator::InFolder(folder.Path()));
  UnipolarSave inMemory(emu::Emulator::InMemory());
  double filesSeconds = 0, memorySeconds = 0;
  bool saved = true;
  for (auto _ : state) {
    filesSeconds += Timed([&] { saved = onFiles.Cycle() && saved; });
    memorySeconds += Timed([&] { saved = inMemory.Cycle() && saved; });
  }
  if (!saved) state.SkipWithError("a save failed");
  const double n = double(state.iterations());
  state.counters["file_backed_us"] = 1e6 * filesSeconds / n;
  state.counters["in_memory_us"] = 1e6 * memorySeconds / n;
  state.counters["ratio"] = filesSeconds / memorySeconds;
}
BENCHMARK(SaveFileBackedAgainstInMemory)->Unit(benchmark::kMillisecond);

double ResidentKilobytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

// Resident memory after 10 and after 2000 clear+save cycles on the board
// files; with the request log on (as only a test turns it on) for contrast.
void ResidentMemoryOverSaveCycles(benchmark::State& state) {
  const bool logging = state.range(0) != 0;
  bool saved = true;
  double after10 = 0, after2000 = 0;
  for (auto _ : state) {
    emu::test::TempFolder folder;
    UnipolarSave save(emu::Emulator::InFolder(folder.Path()));
    save.Emulator().RecordRequests(logging);
    for (int cycle = 1; cycle <= 2000; ++cycle) {
      saved = save.Cycle() && saved;
      if (cycle == 10) after10 = ResidentKilobytes();
    }
    after2000 = ResidentKilobytes();
  }
  if (!saved) state.SkipWithError("a save failed");
  state.counters["rss_after_10_kB"] = after10;
  state.counters["rss_after_2000_kB"] = after2000;
  state.counters["growth_kB"] = after2000 - after10;
}
BENCHMARK(ResidentMemoryOverSaveCycles)
    ->ArgName("request_log")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
