#pragma once
// What a program keeps in its backup files: which of the board's blocks, in
// which order, and how words from a file go back to EEPROM and on-board RAM.
// The Calibration menu does the files and dialogs around it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelm {

class BackupBlocks {
 public:
  virtual ~BackupBlocks() = default;
  // Words in a file of this board.
  virtual std::size_t WordCount() const = 0;
  // Fills `words` (WordCount() of them) from the board's EEPROM; false once
  // the operator has been told why not.
  virtual bool ReadBoard(std::span<std::uint32_t> words) = 0;
  // Puts words read from a file into EEPROM and on-board RAM; a failed block
  // request is shown and ends it, keeping what was written before. RAM's
  // words go in as a restore's (RestoreWrites): a word that will not go in
  // does not stop the others and is shown once at the end.
  virtual void WriteBoard(std::span<std::uint32_t> words) = 0;
};

}  // namespace kelm
