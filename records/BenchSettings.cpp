#include "records/BenchSettings.h"

#include "platform/CheckedSettings.h"
#include "platform/Paths.h"
#include "records/DueDate.h"

namespace kelm::records {

const std::string& BenchSettings::DueOf(const std::string& role) const {
  static const std::string kNone;
  return role == "Source" ? sourceDue : role == "Meter" ? meterDue : kNone;
}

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
  checked.Text("Certificate", "Laboratory", settings.laboratory, CheckedSettings::TextKind::FreeText);
  checked.Text("Certificate", "Address", settings.laboratoryAddress, CheckedSettings::TextKind::FreeText);
  for (auto [role, due] : {std::pair{"Source", &settings.sourceDue}, std::pair{"Meter", &settings.meterDue}}) {
    checked.Text(role, "CalibrationDue", *due, CheckedSettings::TextKind::FreeText);
    if (checked.Ok() && !due->empty() && !IsCalendarDate(*due))
      checked.Refuse(role, "CalibrationDue", *due, "a day of the calendar as YYYY-MM-DD, from 1970");
    Instrument instrument;
    instrument.role = role;
    checked.Text("Instruments", role, instrument.identity, CheckedSettings::TextKind::FreeText);
    std::string joined;
    for (auto [field, value] : {std::pair{"Maker", &instrument.maker}, std::pair{"Model", &instrument.model},
                                std::pair{"Serial", &instrument.serial}, std::pair{"Firmware", &instrument.firmware}}) {
      const std::string key = role + std::string(field);
      checked.Text("Instruments", key.c_str(), *value, CheckedSettings::TextKind::FreeText);
      if (!value->empty()) joined += (joined.empty() ? "" : ",") + *value;
    }
    // Typed fields alone read as an instrument's answer would.
    if (instrument.identity.empty()) instrument.identity = joined;
    if (instrument.identity.empty()) continue;
    instrument.calibrationDue = *due;
    settings.instruments.push_back(instrument);
  }
  if (!checked.Ok()) {
    error = checked.Error();
    return std::nullopt;
  }
  return settings;
}

}  // namespace kelm::records
