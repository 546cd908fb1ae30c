#include "records/BenchSettings.h"

#include "platform/CheckedSettings.h"
#include "platform/Paths.h"

namespace kelm::records {

std::string BenchSettingsPath() { return ConfigHome() + "/KELM/zov73er-bench.ini"; }

std::optional<BenchSettings> LoadBenchSettings(IPrivateProfileReader& reader, const std::string& path,
                                               std::string& error) {
  BenchSettings settings;
  const auto file = reader.Read(path);
  if (!file) return settings;
  CheckedSettings checked(*file, path);
  constexpr int kWidestTolerance = 127;
  constexpr int kLongestDueMonths = 120;
  checked.Int("Tolerances", "Input12Bit", settings.input12BitCodes, 0, kWidestTolerance);
  checked.Int("Tolerances", "Input16Bit", settings.input16BitCodes, 0, kWidestTolerance);
  checked.Int("Tolerances", "Output", settings.outputCodes, 0, kWidestTolerance);
  checked.Int("Records", "DueMonths", settings.dueMonths, 1, kLongestDueMonths);
  for (auto [key, check] : {std::pair{"AsFoundManual", &settings.asFoundManual},
                            std::pair{"AsLeftManual", &settings.asLeftManual}})
    checked.Choice("Records", key, *check,
                   {{"ask", ManualCheck::Ask}, {"always", ManualCheck::Always}, {"never", ManualCheck::Never}});
  // A lab's records server; longer than the other texts, as addresses are.
  checked.Text("Records", "Database", settings.database, CheckedSettings::TextKind::FreeText, 1023);
  for (const char* key : {"Source", "Meter"}) {
    std::string name;
    checked.Text("Instruments", key, name, CheckedSettings::TextKind::FreeText);
    if (!name.empty()) settings.instruments.push_back(std::string(key) + ": " + name);
  }
  if (!checked.Ok()) {
    error = checked.Error();
    return std::nullopt;
  }
  return settings;
}

}  // namespace kelm::records
