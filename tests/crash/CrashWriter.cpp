// The writer that scripts/crash-safety.sh kills: one save or one restore of
// the input constants (Trimin) or of a DAC's (Trimout) on file-backed
// emulated board 0, through the programs' own code (the saves of the
// wizards, the restore of the Calibration menu and the board's
// restore-pending mark), and what the next program finds.
//
//   crash_writer reset            the board holds the old constants
//   crash_writer save [US]        one input gain-1 save (Calibrate first)
//   crash_writer restore FILE [US] an input restore of FILE
//   crash_writer dac-save [US]    one save of DAC 0's bipolar table (its
//                                 point prepared first)
//   crash_writer dac-restore FILE [US]
//                                 a restore of FILE into DAC 1
//                                 with US, the writer is killed with SIGKILL
//                                 US microseconds after the operation began;
//                                 without, it prints how long it took (us)
//   crash_writer backup FILE      writes the new constants of an input restore to FILE
//   crash_writer dac-backup FILE  writes DAC 1's new block of a DAC restore to FILE
//   crash_writer open             takes the board up as the next program does
//   crash_writer check OPERATION  (save, restore, dac-save or dac-restore)
//                                 prints "old", "new" or "mixed" for EEPROM,
//                                 then "ram" when RAM applies it; exit 1 when
//                                 a board file does not load
//
// Boards live in $ZOV73ER_EMULATOR_DIR, marks in $XDG_RUNTIME_DIR.

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/device/AdcBackupBlocks.h"
#include "common/device/BackupBlocks.h"
#include "common/device/CalFile.h"
#include "common/device/DacBackupBlocks.h"
#include "common/device/DriverRequests.h"
#include "common/device/RestoreMark.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/BoardMarks.h"
#include "platform/Paths.h"
#include "tests/fake/FakeToolkit.h"
#include "trimin/AdcConstants.h"
#include "trimout/DacConstants.h"

namespace kelm {
namespace {

constexpr int kBoard = 0;
// A measured bipolar gain-1 calibration of a 7303: offsets and codes of the
// three points as the wizard keeps them.
constexpr AdcMeasurements kPoints{10, 0x8212, 5, -7, 32230};

// The constants before the operation: a table in both halves, gain offsets
// the gain-1 save changes (slot 0 is not yet 0).
emu::CalibrationWords OldConstants() {
  emu::CalibrationWords words{};
  for (std::size_t i = 0; i < kTableWordCount; ++i)
    words[i] = 0x5A000000u + static_cast<std::uint32_t>(i * 0x00010007u);
  const std::int32_t offsets[kGainOffsetCount] = {5, 3, -2, 7, 9, 1, -1, 4};
  for (int j = 0; j < kGainOffsetCount; ++j)
    words[kTableWordCount + j] = static_cast<std::uint32_t>(offsets[j]);
  return words;
}

// What a restore brings: a backup of this board from an earlier calibration,
// with another table and other offsets (the high halves, which no input
// calibration changes, as the board has them).
emu::CalibrationWords RestoredConstants() {
  emu::CalibrationWords words = OldConstants();
  for (std::size_t i = 0; i < kTableWordCount; ++i)
    words[i] = (words[i] & 0xFFFF0000u) | static_cast<std::uint32_t>(0xFFFF - i * 3);
  const std::int32_t offsets[kGainOffsetCount] = {0, -8, 12, 30, 0, -3, 6, -9};
  for (int j = 0; j < kGainOffsetCount; ++j)
    words[kTableWordCount + j] = static_cast<std::uint32_t>(offsets[j]);
  return words;
}

// What a DAC restore brings: a backup of DAC 1 from an earlier
// calibration, other high halves over the low halves the board has.
emu::CalibrationWords DacRestoredConstants() {
  emu::CalibrationWords words = OldConstants();
  for (std::size_t i = kDacBlockWords; i < 2 * kDacBlockWords; ++i)
    words[i] = (words[i] & 0xFFFFu) | (static_cast<std::uint32_t>(0xC3A5u - i * 5) << 16);
  return words;
}

emu::CalibrationWords RamOf(const emu::CalibrationWords& eeprom) {
  emu::CalibrationWords ram = eeprom;
  for (int i = 0; i < kTableWordCount; ++i) ram[i] = WorkingForm(eeprom[i]);
  return ram;
}

emu::BoardDescription Board() {
  emu::BoardDescription d = emu::BoardDescription::Typical(7303, true);
  d.timeScale = 0;
  return d;
}

// Times an operation: SIGKILL for this process `us` microseconds after it
// began, wherever it is then; with no time given, its length is printed
// when it ends. The thread that sends the signal is made with the process
// and spins: one that sleeps, or is only made as the operation begins,
// wakes too late to land inside an operation of a millisecond or less.
class Killer {
 public:
  explicit Killer(std::optional<long> us) : us_(us) {
    if (us_) thread_ = std::thread([this] { KillOnTime(); });
  }
  // An operation that never began (its set-up failed) lets the thread go.
  ~Killer() {
    int waiting = kWaiting;
    state_.compare_exchange_strong(waiting, kAbandoned);
    if (thread_.joinable()) thread_.join();
  }
  Killer(const Killer&) = delete;
  Killer& operator=(const Killer&) = delete;

  void Begin() {
    start_ = std::chrono::steady_clock::now();
    state_.store(kBegun, std::memory_order_release);
  }
  void End() {
    if (us_) return;
    const auto took = std::chrono::steady_clock::now() - start_;
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  }

 private:
  void KillOnTime() {
    int state = kWaiting;
    while ((state = state_.load(std::memory_order_acquire)) == kWaiting) {
    }
    if (state == kAbandoned) return;
    const auto deadline = start_ + std::chrono::microseconds(*us_);
    while (std::chrono::steady_clock::now() < deadline) {
    }
    kill(getpid(), SIGKILL);
  }

  std::optional<long> us_;
  std::thread thread_;
  static constexpr int kWaiting = 0, kBegun = 1, kAbandoned = 2;
  std::atomic<int> state_{kWaiting};
  std::chrono::steady_clock::time_point start_;
};

// One program of the suite on the board.
struct Program {
  Program(std::unique_ptr<emu::Emulator> e, std::unique_ptr<IBoardMarks> m)
      : emulator(std::move(e)),
        transport(*emulator),
        marks(std::move(m)),
        mark(marks.get(), transport, toolkit) {}

  bool Open() {
    handle = OpenBoardDevice(transport, kBoard);
    if (handle == INVALID_HANDLE_VALUE || GetBoardInfo(transport, handle, info) != 1) return false;
    mark.Open(kBoard, handle, info, true, kNoWindow);
    return true;
  }

  AdcCalibrationInputs Inputs() const {
    AdcCalibrationInputs in;
    in.driverHandle = handle;
    in.boardInfo = info;
    in.boardModel = 7303;
    in.highResolution = true;
    in.points = kPoints;
    in.restorePending = 1;
    return in;
  }

  // The wizard's Calibrate, then its Save, killed during the save when
  // `killer` (if any) says so.
  int Save(Killer* killer) {
    AdcConstants constants(transport, toolkit);
    constants.SetMark(&mark);
    CalibrationImage image{};
    mark.Set();
    if (constants.ClearWorkingConstants(Inputs(), image) != 0) return 1;
    if (killer) killer->Begin();
    if (constants.SaveConstants(Inputs(), image) != kSaved) return 1;
    mark.Clear();
    if (killer) killer->End();
    return 0;
  }

  // Trimout's first point of DAC 0's bipolar range (the board prepared),
  // the offsets chosen, then its Save, killed during both when `killer` (if
  // any) says so.
  int DacSave(Killer* killer) {
    if (killer) killer->Begin();
    DacConstants constants(transport, toolkit);
    constants.SetMark(&mark);
    DacCalibrationInputs in;
    in.driverHandle = handle;
    in.modelNumber = info.modelNumber;
    in.offsets = {-7, 3, 9};
    in.pointBaseCode = 32721;
    in.restorePending = 1;
    CalibrationImage image{};
    mark.Set();
    constants.PrepareBoard(in, image);
    if (!constants.Prepared(in.dacNumber, in.unipolar) || constants.WriteDacTables(in, image) != kDacSaved)
      return 1;
    mark.Clear();
    if (killer) killer->End();
    return 0;
  }

  // The Calibration menu's Restore of a whole file: the input constants, or
  // the block of DAC `dac`.
  int Restore(const std::string& path, std::optional<int> dac, Killer& killer) {
    std::unique_ptr<BackupBlocks> blocks;
    if (dac)
      blocks = std::make_unique<DacBackupBlocks>(transport, toolkit, kNoWindow, handle, *dac, &mark);
    else
      blocks = std::make_unique<AdcBackupBlocks>(transport, toolkit, kNoWindow, handle, info, true, &mark);
    CalFileReader file(path);
    std::optional<std::vector<std::uint32_t>> words;
    if (file.IsOpen()) words = file.Read(blocks->WordCount());
    if (!words) return 1;
    killer.Begin();
    blocks->WriteBoard(*words);
    killer.End();
    return toolkit.BoxCount() == 0 ? 0 : 1;
  }

  std::unique_ptr<emu::Emulator> emulator;
  emu::EmulatorTransport transport;
  test::FakeToolkit toolkit;
  std::unique_ptr<IBoardMarks> marks;
  RestoreMark mark;
  DeviceHandle handle = INVALID_HANDLE_VALUE;
  BoardInfo info{};
};

// The constants a save of the input (or of a DAC) from the old ones stores,
// found on a board (and with marks) of its own.
emu::CalibrationWords SavedConstants(bool dac) {
  Program program(emu::Emulator::InMemory(),
                  std::make_unique<MemoryBoardMarks>(std::make_shared<MemoryMarkTable>()));
  program.emulator->CreateBoard(kBoard, Board());
  program.emulator->SetEeprom(kBoard, OldConstants());
  program.Open();
  if (dac)
    program.DacSave(nullptr);
  else
    program.Save(nullptr);
  return program.emulator->Eeprom(kBoard);
}

// The constants the operation stores when nothing stops it.
std::optional<emu::CalibrationWords> NewConstants(const std::string& operation) {
  if (operation == "save" || operation == "dac-save") return SavedConstants(operation == "dac-save");
  if (operation == "restore") return RestoredConstants();
  if (operation == "dac-restore") return DacRestoredConstants();
  return std::nullopt;
}

int Check(const std::string& kind) {
  auto emulator = emu::Emulator::InFolder(EmulatorDir());
  const auto slot = emulator->Slot(kBoard);
  emu::CalibrationWords eeprom{};
  if (!slot || !emulator->Description(kBoard)) {
    std::puts("torn");
    return 1;
  }
  {
    std::lock_guard guard(*slot);
    if (!slot->ReadEeprom(eeprom)) {
      std::puts("torn");
      return 1;
    }
  }
  const emu::CalibrationWords old = OldConstants();
  const std::optional<emu::CalibrationWords> fresh = NewConstants(kind);
  if (!fresh) {
    std::fprintf(stderr, "crash_writer: no operation '%s'\n", kind.c_str());
    return 2;
  }
  std::printf("%s %s\n", eeprom == old ? "old" : eeprom == *fresh ? "new" : "mixed",
              emulator->Ram(kBoard) == RamOf(eeprom) ? "ram" : "ram-differs");
  return 0;
}

int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  // An operation, and where its kill time would stand on the command line.
  const std::map<std::string, int> operations = {
      {"save", 2}, {"dac-save", 2}, {"restore", 3}, {"dac-restore", 3}};
  std::optional<Killer> killer;
  if (const auto op = operations.find(command); op != operations.end())
    killer.emplace(argc > op->second ? std::optional<long>(std::strtol(argv[op->second], nullptr, 10))
                                     : std::nullopt);
  if (command == "check" && argc == 3) return Check(argv[2]);
  if ((command == "backup" || command == "dac-backup") && argc == 3) {
    const bool dac = command == "dac-backup";
    const emu::CalibrationWords words = dac ? DacRestoredConstants() : RestoredConstants();
    const std::span<const std::uint32_t> all(words);
    CalFileWriter file(argv[2]);
    return file.IsOpen() && file.Write(dac ? all.subspan(kDacBlockWords, kDacBlockWords) : all) ? 0 : 1;
  }
  auto emulator = emu::Emulator::InFolder(EmulatorDir());
  if (command == "reset") {
    if (!emulator->HasBoard(kBoard) && !emulator->CreateBoard(kBoard, Board())) return 1;
    FileBoardMarks().Clear(kBoard);
    return emulator->SetEeprom(kBoard, OldConstants()) &&
                   emulator->SetRam(kBoard, RamOf(OldConstants()))
               ? 0
               : 1;
  }
  Program program(std::move(emulator), std::make_unique<FileBoardMarks>());
  if (!program.Open()) return 1;
  if (command == "save") return program.Save(&*killer);
  if (command == "dac-save") return program.DacSave(&*killer);
  if (command == "restore" && argc >= 3) return program.Restore(argv[2], std::nullopt, *killer);
  if (command == "dac-restore" && argc >= 3) return program.Restore(argv[2], 1, *killer);
  if (command == "open") {
    for (const test::RecordedBox& box : program.toolkit.Boxes()) std::printf("%s\n", box.text.c_str());
    return 0;
  }
  std::fputs("usage: crash_writer reset|save [US]|restore FILE [US]|dac-save [US]|dac-restore FILE [US]|"
             "backup FILE|dac-backup FILE|open|check OPERATION\n",
             stderr);
  return 2;
}

}  // namespace
}  // namespace kelm

int main(int argc, char** argv) { return kelm::Run(argc, argv); }
