// An emulated board's state file (board0.state) as another process or a
// damaged disk may leave it, loaded as every program loads it: the board
// listed and described, its driver requests answered, its input converted
// from the voltage the file holds at every range and gain, its DACs read by
// the bench meter. Whatever the file holds, no conversion leaves the
// converter's codes and nothing crashes.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/device/DriverRequests.h"
#include "emulator/AnalogModel.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// One folder for the whole run, removed when the run ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelm-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Folder() {
  static const ScratchFolder folder;
  return folder.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelm;
  const std::string folder = Folder();
  // A sound EEPROM file, as a board is made with, beside every state.
  static const std::string eeprom = [&] {
    emu::Emulator::InFolder(folder)->CreateBoard(0, emu::BoardDescription::Typical(7301, false));
    std::ifstream in(folder + "/board0.eeprom", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  {
    std::ofstream(folder + "/board0.state", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::ofstream(folder + "/board0.eeprom", std::ios::binary | std::ios::trunc) << eeprom;
  }
  auto emulator = emu::Emulator::InFolder(folder);
  emulator->Boards();
  const auto description = emulator->Description(0);
  if (!description) return 0;

  emu::EmulatorTransport transport(*emulator);
  const DeviceHandle handle = OpenBoardDevice(transport, 0);
  BoardInfo info{};
  GetBoardInfo(transport, handle, info);
  std::uint32_t word = 0;
  (void)ReadCalibrationWord(transport, handle, 0x1000, word);
  std::uint32_t table[768] = {};
  ReadAdcTable(transport, handle, table, 3072);

  const emu::CalibrationWords ram = emulator->Ram(0);
  const double volts = emulator->SourceVolts(0);
  for (int range : {0, 1}) {
    for (int gain : {1, 2, 4, 8, 10, 100, 1000}) {
      if (!emu::ModelHasGain(description->model, gain)) continue;
      const emu::AdcModel adc(*description, range, gain, ram);
      for (double v : {volts, 0.0, -10.0, 10.0}) {
        const int sample = adc.Sample(v, 0);
        Check(sample >= -32768 && sample <= 65535);
      }
    }
  }
  for (int dac : {0, 1}) emulator->MeterVolts(0, dac);
  CloseBoardDevice(transport, handle);
  return 0;
}
