// What the emulated board costs in real time: a block of 1000 samples at
// 1000 per second through the library, polled the way the acquisition polls
// it, must take one second of wall time and little of a core; a save of the
// whole calibration area through the driver must be quick.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"

namespace {

using namespace kelm;
using namespace kelm::emu;

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QX_List NumericList(std::int32_t channel, std::int32_t gain) {
  QX_List list{};
  list.kind = QX_LIST_NUMERIC;
  list.count = 2;
  list.entries[0] = channel;
  list.entries[1] = gain;
  return list;
}

void RealTimeBlock(benchmark::State& state) {
  auto emulator = Emulator::InMemory();
  emulator->CreateBoard(0, BoardDescription::Typical(7301, false));
  emulator->SetSourceVolts(0, 5.0);
  MemoryIniReader reader;
  reader.SetFile("/bench.con", "[Board0]\nBoardName=Pci7301MF\n");
  RealClock clock;
  EmulatedLibrary library(*emulator, reader, clock);
  library.QX_LoadEnvironment("/bench.con");
  const std::int32_t adc = library.QX_AllocateDevice("ADC0", 0);
  const QX_List channels = NumericList(0, 1);

  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    library.QX_SetChannelList(adc, &channels);
    library.QX_SetClockRate(adc, 1000.0, 1);
    library.QX_InitDevice(adc);
    library.QX_StartDevice(adc);
    const QX_Buffer* buffer = nullptr;
    while (!(buffer = library.QX_GetDoneBuffPtr(adc))) {
    }
    benchmark::DoNotOptimize(buffer->samples[999]);
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double blocks = double(state.iterations());
  state.counters["wall_s"] = wall / blocks;
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(RealTimeBlock)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Trimin's save of a 16-bit board: the ADC block, 768 working words with
// read-back, and the gain offsets with their eight words.
void SaveThroughDriver(benchmark::State& state, bool inFolder) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("kelm-bench-" + std::to_string(::getpid())))
          .string();
  auto emulator = inFolder ? Emulator::InFolder(folder) : Emulator::InMemory();
  emulator->CreateBoard(0, BoardDescription::Typical(7303, true));
  EmulatorTransport transport(*emulator);
  const DeviceHandle handle = OpenBoardDevice(transport, 0);
  std::vector<std::uint32_t> table(768, 0x00001234), gains(8, 0);

  // A figure for a save that did not happen would mean nothing.
  int failed = 0;
  auto count = [&failed](int result) { failed += result != 1; };
  for (auto _ : state) {
    emulator->ClearLog();
    count(WriteAdcTable(transport, handle, table.data(), 3072));
    for (std::uint32_t i = 0; i < 768; ++i)
      count(WriteCalibrationWord(transport, handle, kCalibrationBase + 4 * i, table[i]));
    count(ReadAdcTable(transport, handle, table.data(), 3072));
    for (std::uint32_t i = 0; i < 768; ++i)
      count(ReadCalibrationWord(transport, handle, kCalibrationBase + 4 * i, table[i]));
    count(WriteGainOffsets(transport, handle, gains.data(), 32));
    count(ReadGainOffsets(transport, handle, gains.data(), 32));
    for (std::uint32_t j = 0; j < 8; ++j) {
      count(WriteCalibrationWord(transport, handle, kGainOffsetBase + 4 * j, gains[j]));
      count(ReadCalibrationWord(transport, handle, kGainOffsetBase + 4 * j, gains[j]));
    }
  }
  if (failed != 0) state.SkipWithError("a request of the save failed");
  CloseBoardDevice(transport, handle);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK_CAPTURE(SaveThroughDriver, InMemory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SaveThroughDriver, SharedFolder, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
