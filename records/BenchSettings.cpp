#include "records/BenchSettings.h"

#include "platform/Paths.h"

namespace kelm::records {

std::string BenchSettingsPath() { return ConfigHome() + "/KELM/zov73er-bench.ini"; }

namespace {

ManualCheck ManualCheckOf(const std::string& text, ManualCheck fallback) {
  if (text == "ask") return ManualCheck::Ask;
  if (text == "always") return ManualCheck::Always;
  if (text == "never") return ManualCheck::Never;
  return fallback;
}

}  // namespace

BenchSettings LoadBenchSettings(IPrivateProfileReader& reader, const std::string& path) {
  BenchSettings settings;
  const auto file = reader.Read(path);
  if (!file) return settings;
  auto atLeast = [&](const char* section, const char* key, int fallback, int lowest) {
    const int value = file->GetInt(section, key, fallback);
    return value < lowest ? fallback : value;
  };
  settings.input12BitCodes = atLeast("Tolerances", "Input12Bit", settings.input12BitCodes, 0);
  settings.input16BitCodes = atLeast("Tolerances", "Input16Bit", settings.input16BitCodes, 0);
  settings.outputCodes = atLeast("Tolerances", "Output", settings.outputCodes, 0);
  settings.dueMonths = atLeast("Records", "DueMonths", settings.dueMonths, 1);
  settings.asFoundManual =
      ManualCheckOf(file->GetString("Records", "AsFoundManual", "ask", 16), settings.asFoundManual);
  settings.asLeftManual =
      ManualCheckOf(file->GetString("Records", "AsLeftManual", "ask", 16), settings.asLeftManual);
  settings.database = file->GetString("Records", "Database", "", 1024);
  for (const char* key : {"Source", "Meter"}) {
    const std::string name = file->GetString("Instruments", key, "", 256);
    if (!name.empty()) settings.instruments.push_back(std::string(key) + ": " + name);
  }
  return settings;
}

}  // namespace kelm::records
