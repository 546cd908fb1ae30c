/*
 * Reads the bench settings over their defaults and refuses values a run could not use.
 * LoadInstrumentSettings copies the keys into the settings structure and ends by formatting a
 * trial voltage with VoltageCommand, the same function that later builds the command for the
 * source.
 */
#include "instruments/InstrumentSettings.h"

#include <cctype>
#include <cstdio>

namespace kelm::instruments {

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
    // A second conversion would have no value to print, so it is refused.
    if (converted) return std::nullopt;
    int precision = 6;
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '.') {
      precision = 0;
      std::size_t digits = 0;
      for (++j; j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])); ++j)
        precision = precision * 10 + (pattern[j] - '0'), ++digits;
      // A point needs one or two digits and a value of at most 15: "%.6f" passes, "%.f", "%.006f"
      // and "%.16f" do not.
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
    // Stops on the conversion letter, which the loop's own step then passes: for "%.6f" at index
    // 0, `j` is 3 and reading goes on at 4.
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
  auto text = [&](const char* section, const char* key, std::string& value) {
    value = file->GetString(section, key, value, 256);
  };
  bool valid = true;
  auto number = [&](const char* section, const char* key, int& value, int lowest) {
    const int read = file->GetInt(section, key, value);
    // A bad number does not stop the loading: the later keys are still read, and `error` names the
    // last one out of range.
    if (read < lowest) {
      error = path + ": [" + section + "] " + key + " must be at least " + std::to_string(lowest);
      valid = false;
    }
    value = read;
  };
  text("Source", "Resource", s.sourceResource);
  text("Source", "SetVoltage", s.source.setVoltage);
  text("Source", "OutputOn", s.source.outputOn);
  text("Source", "OutputOff", s.source.outputOff);
  number("Source", "TimeoutMs", s.sourceTimeoutMs, 1);
  text("Meter", "Resource", s.meterResource);
  text("Meter", "Configure", s.meter.configure);
  text("Meter", "Read", s.meter.read);
  number("Meter", "SettleMs", s.meter.settleMs, 0);
  number("Meter", "Readings", s.meter.readings, 1);
  number("Meter", "TimeoutMs", s.meterTimeoutMs, 1);
  text("Meter", "RouteDac0", s.meter.routeDac[0]);
  text("Meter", "RouteDac1", s.meter.routeDac[1]);
  if (!valid) return std::nullopt;
  // DcSource::SetVoltage takes the formatted command without checking for nullopt, so a pattern
  // without exactly one conversion has to be stopped here; whether it is accepted does not depend
  // on the volts tried.
  if (!VoltageCommand(s.source.setVoltage, 0.0)) {
    error = path + ": [Source] SetVoltage '" + s.source.setVoltage +
            "' must hold one %f, %e or %g for the voltage";
    return std::nullopt;
  }
  return s;
}

}  // namespace kelm::instruments
