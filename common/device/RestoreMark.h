#pragma once
// The restore-pending mark of the board a program has open: set while the
// board's working constants (on-board RAM) differ from its stored ones, so
// that a program ended by something no handler catches (SIGKILL, a crash)
// does not leave the board uncorrected. The next program of the suite that
// takes up the board, with no other holder alive, puts the stored constants
// back and says so once.
//
// While a block write is under way the mark also carries the blocks being
// stored: a program killed between two of them leaves the next one to
// finish the write, so the board ends with the old constants or the new
// ones, never the new table beside the old gain offsets.

#include <cstdint>
#include <memory>
#include <span>

#include "common/device/BoardInfo.h"
#include "common/device/CalibrationImage.h"
#include "common/device/DriverRequests.h"
#include "common/toolkit/Toolkit.h"
#include "platform/BoardMarks.h"
#include "platform/DriverTransport.h"

namespace kelm {

enum PendingBlock : std::uint32_t {
  kPendingAdcTable = 1u << 0,     // words 0.. (adcTableBytes / 4), low halves
  kPendingDac0Table = 1u << 1,    // words 0..255, high halves
  kPendingDac1Table = 1u << 2,    // words 256..511, high halves
  kPendingGainOffsets = 1u << 3,  // words 768..775
};

// The mark as it is kept: what a program was storing when it ended.
struct PendingWrite {
  std::uint32_t magic;
  std::uint32_t blocks;         // PendingBlock bits
  std::uint32_t adcTableBytes;  // 1024 or 3072 with kPendingAdcTable
  std::uint32_t reserved;
  std::uint32_t words[kCalibrationWords];  // the calibration area in image form
};
static_assert(sizeof(PendingWrite) == 16 + 4 * kCalibrationWords);
static_assert(offsetof(PendingWrite, words) == 16);
inline constexpr std::uint32_t kPendingWriteMagic = 0x4D50524B;  // "KRPM"

// Reads what the board stores and loads it into on-board RAM: the table
// words in working form (every word a block covers; on a 12-bit "-V" board
// DAC 1's words keep their low halves from RAM) and the gain offsets of a
// board that carries them. False, with nothing written, when a block read
// failed.
bool PutStoredConstantsBack(IDriverTransport& transport, DeviceHandle handle,
                            const BoardInfo& info, bool highResolution);

class RestoreMark {
 public:
  // Without `marks` (a wizard given no marks folder, as in most tests) the
  // marks are kept in memory, seen by no other program.
  RestoreMark(IBoardMarks* marks, IDriverTransport& transport, IToolkit& toolkit);
  ~RestoreMark() { Close(); }
  RestoreMark(const RestoreMark&) = delete;
  RestoreMark& operator=(const RestoreMark&) = delete;

  // Takes up `board`, just opened on `handle`. A mark a gone program left is
  // acted on now: the blocks it was storing are written, the stored
  // constants put back into RAM, the operator told in a box (on `owner`)
  // and the mark removed. The mark this object itself left when it closed
  // the board after a restore that failed is no gone program's: the stored
  // constants are put back without a box, and a mark that still cannot go
  // stays pending.
  void Open(int board, DeviceHandle handle, const BoardInfo& info, bool highResolution,
            WindowId owner);
  // Leaves the board. A mark still set stays for the next program.
  void Close();

  // Whether the working constants may differ from the stored ones.
  bool Pending() const { return pending_; }
  // The working constants now differ from the stored ones, or are equal again.
  void Set();
  void Clear();
  // The blocks about to be stored, from `words` (the calibration area in
  // image form), for the next program to finish should this one end first.
  void Stage(std::uint32_t blocks, std::uint32_t adcTableBytes,
             std::span<const std::uint32_t> words);
  // The write is over. After a failed one the working constants may differ
  // from what is stored now, so the mark stays.
  void Written(bool ok);

 private:
  std::unique_ptr<IBoardMarks> ownMarks_;
  IBoardMarks& marks_;
  IDriverTransport& transport_;
  IToolkit& toolkit_;
  int board_ = -1;
  bool pending_ = false;
  // The board Close() last left with the mark set, -1 when none.
  int leftPending_ = -1;
};

// The blocks of one write staged in the board's mark (when there is one) from
// before the first is written until the write ends, so that a program ended
// in between leaves the next one to finish storing them. A write that ends
// without Succeeded() counts as failed.
class StagedWrite {
 public:
  StagedWrite(RestoreMark* mark, std::uint32_t blocks, std::uint32_t adcTableBytes,
              const CalibrationImage& image);
  ~StagedWrite() {
    if (mark_) mark_->Written(ok_);
  }
  StagedWrite(const StagedWrite&) = delete;
  StagedWrite& operator=(const StagedWrite&) = delete;
  void Succeeded() { ok_ = true; }

 private:
  RestoreMark* mark_;
  bool ok_ = false;
};

}  // namespace kelm
