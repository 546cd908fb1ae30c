/*
 * Fills the instrument settings from a profile and puts voltages into the source's command
 * pattern. The loader starts from the defaults, passes every key through one CheckedSettings and
 * looks at its verdict once, at the end. It also tries the voltage pattern out, so that DcSource
 * can later use the result without a test.
 */
#include "instruments/InstrumentSettings.h"

#include <cctype>
#include <cstdio>

#include "instruments/Resource.h"
#include "platform/CheckedSettings.h"

namespace kelm::instruments {

// Copies the pattern character by character, replacing its one conversion: "SOUR:VOLT %.3f" with
// 1.5 gives "SOUR:VOLT 1.500". Whether it succeeds depends on the pattern alone, not on `volts`.
std::optional<std::string> VoltageCommand(const std::string& pattern, double volts) {
  std::string command;
  bool converted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      command += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      command += '%';
      ++i;
      continue;
    }
    if (converted) return std::nullopt;
    // What printf itself takes when no precision is given.
    int precision = 6;
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '.') {
      precision = 0;
      std::size_t digits = 0;
      for (++j; j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])); ++j)
        precision = precision * 10 + (pattern[j] - '0'), ++digits;
      // One or two digits, at most 15: "%.6f" passes, "%.f", "%.16f" and "%.006f" do not.
      if (digits == 0 || digits > 2 || precision > 15) return std::nullopt;
    }
    if (j >= pattern.size()) return std::nullopt;
    const char kind = pattern[j];
    const char* format = kind == 'f' ? "%.*f" : kind == 'e' ? "%.*e" : kind == 'E' ? "%.*E"
                         : kind == 'g' ? "%.*g" : kind == 'G' ? "%.*G" : nullptr;
    if (!format) return std::nullopt;
    char number[64];
    std::snprintf(number, sizeof number, format, precision, volts);
    command += number;
    converted = true;
    // On the conversion letter; the loop's own step then moves past it.
    i = j;
  }
  if (!converted) return std::nullopt;
  return command;
}

std::optional<InstrumentSettings> LoadInstrumentSettings(IPrivateProfileReader& reader,
                                                         const std::string& path,
                                                         std::string& error) {
  InstrumentSettings s;
  const auto file = reader.Read(path);
  if (!file) return s;
  using Kind = CheckedSettings::TextKind;
  CheckedSettings checked(*file, path);
  constexpr int kShortestTimeoutMs = 10;
  constexpr int kLongestWaitMs = 60000;
  constexpr int kMostReadings = 100;
  auto resource = [&](const char* section, std::string& value) {
    checked.Text(section, "Resource", value, Kind::OptionalCommand);
    std::string why;
    // An empty address is accepted unparsed, and nothing is parsed once a check has failed.
    if (checked.Ok() && !value.empty() && !ParseResource(value, why)) checked.Refuse(section, "Resource", value, why);
  };
  resource("Source", s.sourceResource);
  checked.Text("Source", "SetVoltage", s.source.setVoltage, Kind::Command);
  // A trial with 0 V stands for every voltage, which is what lets DcSource::SetVoltage call
  // value() unchecked.
  if (checked.Ok() && !VoltageCommand(s.source.setVoltage, 0.0))
    checked.Refuse("Source", "SetVoltage", s.source.setVoltage,
                   "it must hold one %f, %e or %g (with an optional precision, %.6f) for the voltage");
  checked.Text("Source", "OutputOn", s.source.outputOn, Kind::Command);
  checked.Text("Source", "OutputOff", s.source.outputOff, Kind::Command);
  checked.Int("Source", "TimeoutMs", s.sourceTimeoutMs, kShortestTimeoutMs, kLongestWaitMs);
  resource("Meter", s.meterResource);
  checked.Text("Meter", "Configure", s.meter.configure, Kind::Command);
  checked.Text("Meter", "Read", s.meter.read, Kind::Command);
  checked.Int("Meter", "SettleMs", s.meter.settleMs, 0, kLongestWaitMs);
  // At least one, since DcVoltmeter::Measure divides by this number.
  checked.Int("Meter", "Readings", s.meter.readings, 1, kMostReadings);
  checked.Int("Meter", "TimeoutMs", s.meterTimeoutMs, kShortestTimeoutMs, kLongestWaitMs);
  checked.Text("Meter", "RouteDac0", s.meter.routeDac[0], Kind::OptionalCommand);
  checked.Text("Meter", "RouteDac1", s.meter.routeDac[1], Kind::OptionalCommand);
  // One failed key refuses the whole file; no partly read settings reach the caller.
  if (!checked.Ok()) {
    error = checked.Error();
    return std::nullopt;
  }
  return s;
}

}  // namespace kelm::instruments
