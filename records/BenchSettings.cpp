/*
 * Reads the bench tolerances, due interval and instrument names from one INI file, starting from
 * the struct's defaults so that a file that cannot be read leaves them in force.
 */
#include "records/BenchSettings.h"

#include "platform/Paths.h"

namespace kelm::records {

std::string BenchSettingsPath() { return ConfigHome() + "/KELM/zov73er-bench.ini"; }

BenchSettings LoadBenchSettings(IPrivateProfileReader& reader, const std::string& path) {
  BenchSettings settings;
  const auto file = reader.Read(path);
  if (!file) return settings;
  // A value below the floor gives the default, not the floor: DueMonths=0 yields 12, not 1.
  auto atLeast = [&](const char* section, const char* key, int fallback, int lowest) {
    const int value = file->GetInt(section, key, fallback);
    return value < lowest ? fallback : value;
  };
  settings.input12BitCodes = atLeast("Tolerances", "Input12Bit", settings.input12BitCodes, 0);
  settings.input16BitCodes = atLeast("Tolerances", "Input16Bit", settings.input16BitCodes, 0);
  settings.outputCodes = atLeast("Tolerances", "Output", settings.outputCodes, 0);
  settings.dueMonths = atLeast("Records", "DueMonths", settings.dueMonths, 1);
  for (const char* key : {"Source", "Meter"}) {
    const std::string name = file->GetString("Instruments", key, "", 256);
    // The key is kept as a prefix, as in "Meter: name".
    if (!name.empty()) settings.instruments.push_back(std::string(key) + ": " + name);
  }
  return settings;
}

}  // namespace kelm::records
