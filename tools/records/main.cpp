/*
 * Loads the bench settings and hands the command line to RunRecordsCommand, with the store and the
 * report writer passed as callbacks, so a command that calls neither opens no database and starts
 * no Qt application.
 */
#include <QApplication>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "gui/report/ReportWriter.h"
#include "platform/PrivateProfile.h"
#include "records/BenchSettings.h"
#include "records/ProgramRecords.h"
#include "records/SqliteRecordStore.h"
#include "tools/records/RecordsCommand.h"

int main(int argc, char** argv) {
  using namespace kelm::records;
  // Answered before the settings are loaded, so a broken settings file cannot block it.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kRecordsUsageText;
    return kRecordsOk;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "kelm-records " KELM_VERSION "\n";
    return kRecordsOk;
  }
  kelm::IniFileReader settingsReader;
  std::string settingsError;
  const std::optional<BenchSettings> loaded = LoadBenchSettings(settingsReader, BenchSettingsPath(), settingsError);
  if (!loaded) {
    std::cerr << "kelm-records: " << settingsError << '\n';
    // Unusable settings exit with 2, as a usage error does, not with 3.
    return kRecordsUsage;
  }
  const BenchSettings& settings = *loaded;
  SystemWallClock clock;
  std::unique_ptr<IRecordStore> store;
  // The report draws with Qt: an application on the offscreen platform,
  // made only for it, so that no display is needed.
  std::unique_ptr<QApplication> app;
  kelm::report::QtReportWriter writer;
  // QApplication keeps a reference to this count, so it cannot be a local of the callback; at 1,
  // Qt sees only the program's name.
  int qtArgc = 1;
  RecordsCommandServices services{
      [&](std::string& error) -> IRecordStore* {
        // Later calls share the first store; after a failed open the pointer is still null and the
        // next call tries again.
        if (store) return store.get();
        std::vector<std::string> warnings;
        store = OpenRecordStore(RecordDatabasePath(), settings.database, error, warnings);
        for (const std::string& warning : warnings) std::cerr << "kelm-records: " << warning << '\n';
        return store.get();
      },
      clock, settings.dueMonths,
      [&]() -> IReportWriter* {
        // Must precede the constructor, which picks the platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(qtArgc, argv);
        return &writer;
      },
      settings.certificatePrefix};
  return RunRecordsCommand(std::vector<std::string>(argv + 1, argv + argc), services, std::cout, std::cerr);
}
