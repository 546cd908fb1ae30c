#pragma once
// Where the emulated boards live. A board's shared record (description,
// on-board RAM, bench, injected faults) is one fixed record that every user of
// the board sees at once; its EEPROM is replaced as a whole, so a writer that
// dies midway leaves the previous contents.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/BoardState.h"

namespace kelm::emu {

using CalibrationWords = std::array<std::uint32_t, kCalibrationWordCount>;

// One board as a user sees it. The record is read and written in parts, by
// byte offset, never mapped: another process may cut a file short or fill it
// with anything, which must fail a request, not end the program.
class BoardSlot {
 public:
  virtual ~BoardSlot() = default;
  // False when the bytes cannot be read or written whole.
  virtual bool Read(std::size_t offset, void* data, std::size_t size) = 0;
  virtual bool Write(std::size_t offset, const void* data, std::size_t size) = 0;
  // Serialise read-modify-write of the record and the EEPROM between
  // threads and processes.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Both need the lock held.
  virtual bool ReadEeprom(CalibrationWords& words) = 0;
  virtual bool WriteEeprom(const CalibrationWords& words) = 0;
};

class BoardStore {
 public:
  virtual ~BoardStore() = default;
  // Replaces any board of that number; users of the old one find its record
  // retired.
  virtual bool Create(int number, const BoardShared& shared, const CalibrationWords& eeprom) = 0;
  virtual bool Remove(int number) = 0;
  // The numbers that have a record, sound or not.
  virtual std::vector<int> List() = 0;
  // Null when there is no such board or its record is no board, with
  // `problem` saying which (naming the file). A board opened to `keep` stays
  // open for later requests; one only looked at is let go with the pointer.
  virtual std::shared_ptr<BoardSlot> Open(int number, bool keep, std::string& problem) = 0;
  // Lets go of a kept slot whose record was found retired.
  virtual void Forget(int number, const BoardSlot& slot) = 0;
  // What is wrong with the board's files as they are now (naming the file);
  // empty when nothing is.
  virtual std::string Check(int number) = 0;
  // Whether a library fault may have been set on any board since the store
  // was made: until one has, a call that would look at every board for one
  // (loading the environment) need not open any.
  virtual void NoteLibraryFault() = 0;
  virtual bool MayHaveLibraryFaults() = 0;
};

std::unique_ptr<BoardStore> MakeMemoryBoardStore();
// Files board<N>.state, board<N>.eeprom and board<N>.lock in `directory`.
std::unique_ptr<BoardStore> MakeFolderBoardStore(std::string directory);

}  // namespace kelm::emu
