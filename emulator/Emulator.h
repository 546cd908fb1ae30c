#pragma once
// The emulated boards and their driver: the stand-in for the hardware that
// the driver requests and the acquisition library reach. Each board has its
// description, its EEPROM and on-board RAM (776 words each), its bench (the
// voltage applied to input channel 0, the DAC outputs) and injected faults.
// Boards live in memory (tests) or in a folder shared by every process.

#include <atomic>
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
  // Why the board cannot be used: "there is no board 3", or its file and what
  // is wrong with it. Empty when it can.
  std::string Problem(int number);
  // The board's whole record, checked; nothing when there is no sound board.
  std::optional<BoardShared> Snapshot(int number);
  // The board's slot, for a tool that reads the files under the board's
  // lock; null when there is no sound board.
  std::shared_ptr<BoardSlot> Slot(int number);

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

  // False also for a voltage outside +-kMaxSourceVolts.
  bool SetSourceVolts(int number, double volts);
  double SourceVolts(int number);

  // The driver request `code` on the board fails, on its next use or always.
  bool FailRequest(int number, std::uint32_t code, FaultMode mode);
  // The library function (by its name, "QX_InitDevice") fails with `error`
  // on the board, on its next use or always.
  bool FailLibraryCall(int number, const std::string& function, std::int32_t error,
                       FaultMode mode);
  // Whether a library fault may be set on any board: false means none is.
  bool MayHaveLibraryFaults() { return store_->MayHaveLibraryFaults(); }
  // The error an injected fault gives this call now, consuming a single one.
  // A board the caller only looks at (`use` false) is not kept open.
  std::optional<std::int32_t> ConsumeLibraryFault(int number, const std::string& function,
                                                  bool use = true);
  // Acquisitions of the board never complete a buffer.
  bool SetNeverDeliver(int number, bool never);
  // Buffers of the board carry only `count` samples (at most kBufferSamples;
  // 0: whole buffers) and `status`.
  bool SetShortBuffer(int number, std::uint32_t count, std::int32_t status);
  // Clears every injected fault of the board (requests and library).
  bool ClearFaults(int number);

  // The DAC takes a code in a range; the board adds its working correction.
  bool DriveDac(int number, int dac, int range, std::int32_t code);
  // What the bench meter shows at the DAC's output (0 V before any write).
  std::optional<double> MeterVolts(int number, int dac);

  // The log of driver requests, for tests: off until a test turns it on, so
  // that a program's memory does not grow with every request. Log() while it
  // is off throws std::logic_error rather than pass for an empty log.
  void RecordRequests(bool on);
  std::vector<LoggedRequest> Log();
  void ClearLog();

  // One device-control request on the board: `buffer` holds `length` bytes
  // each way. False, with the buffer untouched, for anything the driver
  // does not know or an injected fault.
  bool DeviceControl(int number, std::uint32_t code, void* buffer, std::uint32_t length);

 private:
  explicit Emulator(std::unique_ptr<BoardStore> store) : store_(std::move(store)) {}
  // What of a board's record an operation reads, and whether it needs the
  // description and the rest checked (else only the identity and the
  // request faults).
  struct Part {
    std::size_t bytes;
    bool described;
  };
  static constexpr Part kRequest{kRequestPart, false};
  static constexpr Part kDescribed{kLibraryPart, true};
  static constexpr Part kWhole{kWholeRecord, true};
  // The board's slot with that part of its record, checked; null when there
  // is no sound board. A retired or unreadable record is let go and the
  // board looked for once more.
  std::shared_ptr<BoardSlot> Use(int number, BoardShared& record, Part part, bool keep = true);
  static Part PartFor(std::uint32_t code, const void* buffer, std::uint32_t length);
  bool Answer(BoardSlot& slot, const BoardShared& record, std::uint32_t code, void* buffer,
              std::uint32_t length);
  bool TakeRequestFault(BoardSlot& slot, const BoardShared& record, std::uint32_t code);
  void Record(const LoggedRequest& request);

  std::unique_ptr<BoardStore> store_;
  std::atomic<bool> recording_ = false;
  std::mutex logMutex_;
  std::vector<LoggedRequest> log_;
  std::mutex meterMutex_;
  std::map<std::pair<int, int>, BenchMeter> meters_;  // (board, dac)
};

}  // namespace kelm::emu
