#pragma once
// The emulated boards and their driver: the stand-in for the hardware that
// the driver requests and the acquisition library reach. Each board has its
// description, its EEPROM and on-board RAM (776 words each), its bench (the
// voltage applied to input channel 0, the DAC outputs) and injected faults.
// Boards live in memory (tests) or in a folder shared by every process.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/AnalogModel.h"
#include "emulator/BoardDescription.h"
#include "emulator/BoardStore.h"

namespace kelm::emu {

// One driver request as the board received it; address and value are those
// of the single-word requests (value: the word written or read), else 0.
struct LoggedRequest {
  int board;
  std::uint32_t code;
  std::uint32_t length;
  std::uint32_t address;
  std::uint32_t value;
  bool operator==(const LoggedRequest&) const = default;
};

class Emulator {
 public:
  static std::unique_ptr<Emulator> InMemory();
  // Two Emulator objects on the same folder, in any processes, share boards.
  static std::unique_ptr<Emulator> InFolder(std::string directory);

  // A fresh board: EEPROM and RAM all 0xFFFFFFFF, nothing applied to the
  // bench. Replaces a board of that number. False for an invalid number or
  // description.
  bool CreateBoard(int number, const BoardDescription& description);
  bool RemoveBoard(int number);
  std::vector<int> Boards();
  bool HasBoard(int number);
  std::optional<BoardDescription> Description(int number);

  // The calibration area: tableWords 0..767, then gainOffsets 0..7. An
  // unknown board reads as all 0xFFFFFFFF.
  CalibrationWords Eeprom(int number);
  CalibrationWords Ram(int number);
  bool SetEeprom(int number, const CalibrationWords& words);
  bool SetRam(int number, const CalibrationWords& words);
  // One word of the area (index as above), the rest left as it is: what a
  // program writes meanwhile to other words is kept. False for an unknown
  // board or an index beyond the area.
  bool SetEepromWord(int number, std::size_t index, std::uint32_t value);
  bool SetRamWord(int number, std::size_t index, std::uint32_t value);

  bool SetSourceVolts(int number, double volts);
  double SourceVolts(int number);

  // The driver request `code` on the board fails, on its next use or always.
  bool FailRequest(int number, std::uint32_t code, FaultMode mode);
  // The library function (by its name, "QX_InitDevice") fails with `error`
  // on the board, on its next use or always.
  bool FailLibraryCall(int number, const std::string& function, std::int32_t error,
                       FaultMode mode);
  // The error an injected fault gives this call now, consuming a single one.
  std::optional<std::int32_t> ConsumeLibraryFault(int number, const std::string& function);
  // Acquisitions of the board never complete a buffer.
  bool SetNeverDeliver(int number, bool never);
  // Buffers of the board carry only `count` samples and `status` (0: whole).
  bool SetShortBuffer(int number, std::uint32_t count, std::int32_t status);
  struct BufferFaults {
    bool neverDeliver = false;
    std::uint32_t shortCount = 0;  // 0: buffers are whole
    std::int32_t shortStatus = 0;
  };
  BufferFaults BufferFaultsOf(int number);
  // Clears every injected fault of the board (requests and library).
  bool ClearFaults(int number);

  // The DAC takes a code in a range; the board adds its working correction.
  bool DriveDac(int number, int dac, int range, std::int32_t code);
  // What the bench meter shows at the DAC's output (0 V before any write).
  std::optional<double> MeterVolts(int number, int dac);

  std::vector<LoggedRequest> Log();
  void ClearLog();

  // One device-control request on the board: `buffer` holds `length` bytes
  // each way. False, with the buffer untouched, for anything the driver
  // does not know or an injected fault.
  bool DeviceControl(int number, std::uint32_t code, void* buffer, std::uint32_t length);

  // The shared record of a board, for the library and the bench; null when
  // there is no such board.
  std::shared_ptr<BoardSlot> Slot(int number) { return store_->Open(number); }

 private:
  explicit Emulator(std::unique_ptr<BoardStore> store) : store_(std::move(store)) {}
  bool Answer(BoardSlot& slot, std::uint32_t code, void* buffer, std::uint32_t length);
  bool ConsumeRequestFault(BoardSlot& slot, std::uint32_t code);
  void Record(const LoggedRequest& request);

  std::unique_ptr<BoardStore> store_;
  std::mutex logMutex_;
  std::vector<LoggedRequest> log_;
  std::mutex meterMutex_;
  std::map<std::pair<int, int>, BenchMeter> meters_;  // (board, dac)
};

}  // namespace kelm::emu
