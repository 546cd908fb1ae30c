/*
 * Reads the bench settings from one INI file into a BenchSettings that starts out with its
 * defaults. LoadBenchSettings parses the file once and passes one CheckedSettings through all the
 * section reads. The helpers report a bad value to it with Refuse and reading goes on; the Ok()
 * test at the end decides between the settings and nullopt with an error. A missing file is no
 * error and gives the defaults. Each due date is read before the instrument that carries it, and
 * the distribution and coverage before the accuracies they are stored with.
 */
#include "records/BenchSettings.h"

#include "platform/CheckedSettings.h"
#include "platform/Paths.h"
#include "records/DetailsText.h"
#include "records/DueDate.h"

#include <algorithm>
#include <charconv>

namespace kelm::records {
namespace {

// A maker's figures beyond these are no reference for a 12-bit board, and
// far beyond them most likely a slip of the unit.
constexpr double kWorstPpm = 10000.0;
// Caps both the fixed volts part of an accuracy and the meter's resolution; exactly 1 V is still
// accepted.
constexpr double kLargestVolts = 1.0;
constexpr double kLowestCoverage = 1.0;
constexpr double kHighestCoverage = 3.0;

// A reference's accuracy per range, how its figures were stated, and (for a
// meter) its resolution.
void ReadAccuracy(CheckedSettings& checked, const char* section, ReferenceAccuracy& reference, bool withResolution) {
  Accuracy::Distribution distribution = Accuracy::Distribution::Normal;
  checked.Choice(section, "Distribution", distribution,
                 {{"normal", Accuracy::Distribution::Normal}, {"rectangular", Accuracy::Distribution::Rectangular}});
  std::string text;
  // Stands when CoverageK is absent, so figures without a stated factor are stored with k = 2.
  double coverage = 2.0;
  checked.Text(section, "CoverageK", text, CheckedSettings::TextKind::FreeText);
  if (!text.empty()) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), coverage);
    // The negated >= also catches NaN, which from_chars can parse and which a plain < would let
    // through. Comparing end refuses trailing text: "2x" yields 2 but stops before the x.
    if (failure != std::errc() || end != text.data() + text.size() || !(coverage >= kLowestCoverage) ||
        coverage > kHighestCoverage)
      checked.Refuse(section, "CoverageK", text, "a number from 1 to 3 is needed");
    else if (distribution == Accuracy::Distribution::Rectangular)
      checked.Refuse(section, "CoverageK", text, "limits of a rectangular distribution have no coverage factor");
  }
  for (auto [key, accuracy] : {std::pair{"AccuracyBipolar", &reference.bipolar},
                               std::pair{"AccuracyUnipolar", &reference.unipolar}}) {
    // One string serves all the keys, so it is emptied first; otherwise the previous key's text
    // could be taken for an absent one.
    text.clear();
    checked.Text(section, key, text, CheckedSettings::TextKind::FreeText);
    if (text.empty()) continue;
    auto parsed = ParseAccuracy(text);
    if (!parsed || parsed->ppmOfReading > kWorstPpm || parsed->ppmOfRange > kWorstPpm ||
        parsed->volts > kLargestVolts) {
      checked.Refuse(section, key, text,
                     "ppm of reading, then optionally + ppm of range and + volts (uV, mV or V), "
                     "as 20ppm+5ppm+10uV, each ppm at most 10000 and the volts at most 1 V, is needed");
      continue;
    }
    // ParseAccuracy sees only this key's text, so the section's distribution and coverage factor
    // are added here, the same for both ranges.
    parsed->distribution = distribution;
    parsed->coverageK = coverage;
    *accuracy = parsed;
  }
  // For the source the work ends here: a Resolution key in its section is not read.
  if (!withResolution) return;
  text.clear();
  checked.Text(section, "Resolution", text, CheckedSettings::TextKind::FreeText);
  if (text.empty()) return;
  const auto volts = ParseVolts(text);
  if (!volts || *volts > kLargestVolts)
    checked.Refuse(section, "Resolution", text, "volts (uV, mV or V) up to 1 V, as 10uV, are needed");
  else
    reference.resolutionVolts = *volts;
}

// A number made of it is printed on every page and may name a file: no
// spaces, quotes or separators of other formats.
bool IsCertificatePrefix(const std::string& prefix) {
  // An empty prefix passes, since all_of is true for no characters. The ranges are spelled out so
  // that the answer does not depend on the locale.
  return std::all_of(prefix.begin(), prefix.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '/' || c == '.';
  });
}

// A name or an asset id, as a record and a certificate carry them.
void DetailText(CheckedSettings& checked, const char* section, const char* key, std::string& value) {
  checked.Text(section, key, value, CheckedSettings::TextKind::FreeText, kLongestDetail);
  // An empty value is not checked, which keeps these entries optional.
  if (!value.empty() && !IsDetailText(value))
    checked.Refuse(section, key, value, "one line of text without control characters is needed");
}

}  // namespace

// The number is not padded: board 7 is looked up as Board7, and a key written Board07 would not
// match.
std::string AssetKey(int board) { return "Board" + std::to_string(board); }

const std::string& BenchSettings::DueOf(const std::string& role) const {
  // Static, because a reference is returned: for an unknown role it must outlive the call. Roles
  // are compared with case, so "source" gets this empty text.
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
  constexpr std::size_t kLongestPrefix = 32;
  checked.Text("Certificate", "Prefix", settings.certificatePrefix, CheckedSettings::TextKind::FreeText,
               kLongestPrefix);
  if (!IsCertificatePrefix(settings.certificatePrefix))
    checked.Refuse("Certificate", "Prefix", settings.certificatePrefix,
                   "at most 32 letters, digits and - _ / . are allowed");
  // The role serves twice: as the section that holds CalibrationDue, and as the start of the key
  // names under Instruments.
  for (auto [role, due] : {std::pair{"Source", &settings.sourceDue}, std::pair{"Meter", &settings.meterDue}}) {
    checked.Text(role, "CalibrationDue", *due, CheckedSettings::TextKind::FreeText);
    // Ok() comes first, so once something has been refused the date is not checked as well.
    if (checked.Ok() && !due->empty() && !IsCalendarDate(*due))
      checked.Refuse(role, "CalibrationDue", *due, "a day of the calendar as YYYY-MM-DD, from 1970");
    Instrument instrument;
    instrument.role = role;
    checked.Text("Instruments", role, instrument.identity, CheckedSettings::TextKind::FreeText);
    std::string joined;
    for (auto [field, value] : {std::pair{"Maker", &instrument.maker}, std::pair{"Model", &instrument.model},
                                std::pair{"Serial", &instrument.serial}, std::pair{"Firmware", &instrument.firmware}}) {
      // For the role Meter and the field Serial this gives MeterSerial. The named string keeps the
      // characters alive while c_str() is in use.
      const std::string key = role + std::string(field);
      checked.Text("Instruments", key.c_str(), *value, CheckedSettings::TextKind::FreeText);
      // Empty fields leave no gap: maker A and serial 12 without a model join to "A,12", so a
      // position in the text does not tell which field it came from.
      if (!value->empty()) joined += (joined.empty() ? "" : ",") + *value;
    }
    // Typed fields alone read as an instrument's answer would.
    if (instrument.identity.empty()) instrument.identity = joined;
    // A role with neither an identity nor a typed field adds no instrument, though its due date
    // stays in the settings and DueOf still returns it.
    if (instrument.identity.empty()) continue;
    instrument.calibrationDue = *due;
    settings.instruments.push_back(instrument);
  }
  ReadAccuracy(checked, "Source", settings.source, false);
  ReadAccuracy(checked, "Meter", settings.meter, true);
  checked.Choice("Decision", "Rule", settings.rule,
                 {{"simple", DecisionRule::Simple}, {"guarded", DecisionRule::Guarded}});
  DetailText(checked, kDetailsSection, kOperatorKey, settings.rememberedOperator);
  // The boards a driver index can name.
  for (int board = 0; board <= 255; ++board) {
    std::string asset;
    DetailText(checked, kAssetsSection, AssetKey(board).c_str(), asset);
    // Boards without an asset id store nothing.
    if (!asset.empty()) settings.assets[board] = asset;
  }
  // Settings may hold refused values by now, so they are dropped as a whole rather than returned
  // in part. `error` is written on this path alone and is otherwise left as the caller passed it.
  if (!checked.Ok()) {
    error = checked.Error();
    return std::nullopt;
  }
  return settings;
}

}  // namespace kelm::records
