#pragma once
// The emulator's request log in a form a test can read at a glance: blocks by
// name and length, each run of word requests at ascending consecutive
// addresses as its first address and count ("write 1000x256"). A word out of
// order starts a new run.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "emulator/Emulator.h"

namespace kelm::test {

inline std::vector<std::string> Summary(const std::vector<emu::LoggedRequest>& log) {
  static const std::map<std::uint32_t, std::string> names = {
      {IOCTL_GET_BOARD_INFO, "GetBoardInfo"},       {IOCTL_READ_ADC_TABLE, "ReadAdcTable"},       {IOCTL_WRITE_ADC_TABLE, "WriteAdcTable"},
      {IOCTL_READ_DAC0_TABLE, "ReadDac0Table"},     {IOCTL_READ_DAC1_TABLE, "ReadDac1Table"},
      {IOCTL_WRITE_DAC0_TABLE, "WriteDac0Table"},   {IOCTL_WRITE_DAC1_TABLE, "WriteDac1Table"},
      {IOCTL_READ_GAIN_OFFSETS, "ReadGainOffsets"}, {IOCTL_WRITE_GAIN_OFFSETS, "WriteGainOffsets"},
  };
  std::vector<std::string> out;
  std::uint32_t runCode = 0, runNext = 0, runFirst = 0, runCount = 0;
  auto flush = [&] {
    if (runCount == 0) return;
    char text[40];
    std::snprintf(text, sizeof text, "%s %Xx%u",
                  runCode == IOCTL_WRITE_CAL_WORD ? "write" : "read", runFirst, runCount);
    out.push_back(text);
    runCount = 0;
  };
  for (const auto& r : log) {
    if (r.code == IOCTL_READ_CAL_WORD || r.code == IOCTL_WRITE_CAL_WORD) {
      if (runCount > 0 && r.code == runCode && r.address == runNext) {
        ++runCount;
      } else {
        flush();
        runCode = r.code, runFirst = r.address, runCount = 1;
      }
      runNext = r.address + 4;
      continue;
    }
    flush();
    const auto name = names.find(r.code);
    out.push_back((name == names.end() ? "code " + std::to_string(r.code) : name->second) + " " +
                  std::to_string(r.length));
  }
  flush();
  return out;
}

}  // namespace kelm::test
