#pragma once
// An emulated board set with its configuration file and the library over it,
// all in-process, with a manual clock; plus the calls the programs make.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/device/AcquisitionLibrary.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"

namespace kelm::emu::test {

inline constexpr const char* kConFile = "/diagnostics/boards.con";

inline QX_List NumericList(std::initializer_list<std::int32_t> entries) {
  QX_List list{};
  list.kind = QX_LIST_NUMERIC;
  for (std::int32_t e : entries) list.entries[list.count++] = e;
  return list;
}

inline QX_List TextList(const std::string& text, std::int32_t count) {
  QX_List list{};
  list.kind = QX_LIST_TEXT;
  text.copy(list.text, sizeof list.text - 1);
  list.count = count;
  return list;
}

struct AdcSettings {
  int range = 0;
  int gainCode = 1;
  const char* inputConfig = "DIFFERENTIAL";
};

class LibraryFixture : public testing::Test {
 protected:
  // Creates board `number` and lists boards 0..number in the file.
  void AddBoard(int number, const BoardDescription& description) {
    ASSERT_TRUE(emulator->CreateBoard(number, description));
    names.resize(std::max<std::size_t>(names.size(), number + 1), "Other");
    names[number] = description.FamilyBoardName();
    std::string text = "[Environment]\nBoardIniFile=None\n";
    for (std::size_t n = 0; n < names.size(); ++n)
      text += "[Board" + std::to_string(n) + "]\nBoardName=" + names[n] + "\n";
    reader.SetFile(kConFile, text);
  }

  // A board whose conversions are exact until a test gives it errors.
  static BoardDescription Ideal(int model, bool variantV = false) {
    BoardDescription d;
    d.model = model;
    d.variantV = variantV;
    d.timeScale = 0;
    return d;
  }

  // The set-up of one block as Trimin makes it; every call must succeed.
  void Configure(std::int32_t device, int model, const AdcSettings& s) {
    const QX_List channels = model == 7300 ? NumericList({0}) : NumericList({0, s.gainCode});
    ASSERT_EQ(library.QX_SetChannelList(device, &channels), 0);
    ASSERT_EQ(library.QX_SetClockSource(device, "INTERNAL"), 0);
    ASSERT_EQ(library.QX_SetClockRate(device, 1000.0, 1), 0);
    if (model != 7300) {
      const QX_List cj = TextList("0(BNBS)", 1);
      ASSERT_EQ(library.QX_SetCjList(device, &cj), 0);
    }
    const QX_List panels = model == 7300 ? TextList("NONE", 1) : TextList("NONE,NONE", 2);
    ASSERT_EQ(library.QX_SetExpPanels(device, &panels), 0);
    ASSERT_EQ(library.QX_SetDataTransferMethod(device, "dma"), 0);
    ASSERT_EQ(library.QX_SetInputConfigGlobal(device, model == 7300 ? "SINGLE_ENDED" : s.inputConfig), 0);
    ASSERT_EQ(library.QX_SetDataOffsetGlobal(device, s.range ? "UNIPOLAR" : "BIPOLAR"), 0);
    ASSERT_EQ(library.QX_SetPackedData(device, 0), 0);
  }

  // One block of channel 0 after configure, init and start; empty when no
  // buffer came within ten seconds of the clock.
  std::vector<std::int16_t> Block(std::int32_t device, int model, const AdcSettings& s) {
    Configure(device, model, s);
    if (library.QX_InitDevice(device) < 0 || library.QX_StartDevice(device) < 0) return {};
    const auto deadline = clock.Now() + std::chrono::seconds(10);
    while (clock.Now() < deadline) {
      if (const QX_Buffer* buffer = library.QX_GetDoneBuffPtr(device))
        return {buffer->samples, buffer->samples + buffer->sampleCount};
    }
    return {};
  }

  // The rounded mean the way Trimin takes it: unipolar 12-bit samples are
  // read in their low twelve bits, then the result is a 16-bit code.
  static int Mean(const std::vector<std::int16_t>& samples, int model, int range) {
    long sum = 0;
    for (std::int16_t s : samples)
      sum += (model <= 7302 && range == 1) ? (s & 0x0FFF) : s;
    const long rounded = std::lround(double(sum) / double(samples.size()));
    const bool unsignedCodes = range == 1;
    return unsignedCodes ? static_cast<std::uint16_t>(rounded) : static_cast<std::int16_t>(rounded);
  }

  std::int32_t Allocate(const char* device, int board) {
    EXPECT_EQ(library.QX_LoadEnvironment(kConFile), 0);
    return library.QX_AllocateDevice(device, board);
  }

  std::unique_ptr<Emulator> emulator = Emulator::InMemory();
  MemoryIniReader reader;
  ManualClock clock;
  EmulatedLibrary library{*emulator, reader, clock};
  std::vector<std::string> names;
};

}  // namespace kelm::emu::test
