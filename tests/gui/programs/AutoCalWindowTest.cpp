// The automatic run's window over the Qt toolkit, offscreen: Calibration >
// Automatic... of the real Trimin window opens it, Start runs it against the
// bench served on loopback, its bar advances, and Stop puts the board back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoRun.h"
#include "autocal/CAutoCalDlg.h"
#include "common/board/BoardModels.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "instruments/ScpiSession.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "records/RecordServices.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/platform/PassingClock.h"
#include "tests/trimin/CalibrationArithmetic.h"
#include "tools/boardsim/Serve.h"
#include "trimin/CTriminDlg.h"

namespace kelm::test {
namespace {

using namespace autocal;

class AutoCalWindowTest : public GuiTest {
 protected:
  static constexpr int kAnswerTimeoutMs = 10000;

  AutoCalWindowTest() {
    emu::BoardDescription board = emu::BoardDescription::Typical(7303, true);
    board.timeScale = 0;
    board.seed = 5;
    EXPECT_TRUE(emulator->CreateBoard(0, board));
    EXPECT_TRUE(QDir(files.path()).mkpath("diagnostics"));
    QFile con(files.filePath("diagnostics/" + QString::fromStdString(DefaultConFileName(7303, true))));
    EXPECT_TRUE(con.open(QIODevice::WriteOnly));
    con.write("[Environment]\nBoardIniFile=None\n[Board0]\nBoardName=Pci7303HR-V\n");
    con.close();
    std::string error;
    EXPECT_TRUE(server.Start(error)) << error;
    setup.settings.sourceResource =
        "TCPIP::127.0.0.1::" + std::to_string(server.SourcePort()) + "::SOCKET";
    // A guard against a source that is gone, not a pace: a busy machine may
    // keep a healthy one's reply waiting.
    setup.settings.sourceTimeoutMs = kAnswerTimeoutMs;
    setup.backupFolder = files.filePath("backups").toStdString();
    services.automatic = [this](CTriminDlg& wizard) { OpenTriminAutomatic(wizard, pilot, setup); };
  }

  // The window goes first, while its dialog object still exists, then the toolkit shuts down, and
  // the dialog is freed before the base class cleans up. `dlg` is null if the test ended before
  // making it.
  void TearDown() override {
    if (dlg) toolkit->DestroyWindow(dlg->Window());
    toolkit->Shutdown();
    dlg.reset();
    GuiTest::TearDown();
  }

  // The automatic window while it runs modally: the operator's part.
  static TemplateWindow* AutoWindow() {
    return qobject_cast<TemplateWindow*>(QApplication::activeModalWidget());
  }
  template <class Widget>
  static Widget* Control(TemplateWindow* w, int id) {
    auto* widget = qobject_cast<Widget*>(w->Control(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }

  std::string SourceOutput() {
    std::string error, reply;
    auto session = instruments::ScpiSession::Connect("probe", setup.settings.sourceResource,
                                                     std::chrono::milliseconds(kAnswerTimeoutMs), error);
    if (session) session->Query("OUTP?", reply);
    return reply;
  }

  QTemporaryDir files;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader conReader;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  ManualClock clock;
  emu::EmulatedLibrary library{*emulator, conReader, clock};
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION"};
  AutoPilotToolkit pilot{*toolkit};
  TriminServices services{
      pilot, profile, instanceLock, library, clock,
      BoardMenuServices{pilot, profile, sharedMemory, conReader, transport,
                        files.filePath("diagnostics").toStdString()},
      {}};
  emu::BenchServer server{*emulator, [] {
                            emu::ServeOptions o;
                            o.sourcePort = o.dac0Port = o.dac1Port = 0;
                            return o;
                          }()};
  // Settle waits pass at once on the manual clock.
  test::PassingClock settleClock{clock};
  AutoBenchSetup setup{{}, settleClock, {}};
  std::unique_ptr<CTriminDlg> dlg;
};

TEST_F(AutoCalWindowTest, ProgressAdvancesAndStopPutsTheBoardBack) {
  dlg = std::make_unique<CTriminDlg>(services);
  ASSERT_NE(dlg->Create(), kNoWindow);
  TemplateWindow* wizard = toolkit->Window(dlg->Window());
  wizard->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
  const emu::CalibrationWords stored = emulator->Eeprom(0);

  QAction* automatic = nullptr;
  for (QAction* entry : wizard->Bar()->actions())
    if (entry->text() == "&Calibration")
      for (QAction* item : entry->menu()->actions())
        if (item->text() == "&Automatic...") automatic = item;
  ASSERT_NE(automatic, nullptr);

  // Every value the bar is set to, as it is set; Stop is clicked when the
  // bar first stands past the bipolar gain-1 save (three points and the
  // save), in gain 2: nothing here depends on how often the loop is looked at.
  constexpr int kStopAt = 6;
  std::vector<int> positions;
  bool operated = false;
  QTimer::singleShot(0, [&] {
    TemplateWindow* w = AutoWindow();
    ASSERT_NE(w, nullptr);
    operated = true;
    auto* bar = Control<QProgressBar>(w, IDC_AUTO_PROGRESS);
    auto* start = Control<QAbstractButton>(w, IDC_AUTO_START);
    auto* stop = Control<QAbstractButton>(w, IDC_AUTO_STOP);
    EXPECT_FALSE(stop->isEnabled());
    QObject::connect(bar, &QProgressBar::valueChanged, w, [&, stop](int value) {
      positions.push_back(value);
      if (value != kStopAt) return;
      EXPECT_TRUE(stop->isEnabled());
      QTest::mouseClick(stop, Qt::LeftButton);
    });
    QTest::mouseClick(start, Qt::LeftButton);
    RunUntil([&] { return start->isEnabled(); });
    EXPECT_EQ(bar->maximum(), 4 * (3 + 1) + 4 * (2 + 1));
    EXPECT_LT(bar->value(), bar->maximum()) << "stopped before the end";
    EXPECT_TRUE(Control<QLabel>(w, IDC_AUTO_STATUS)->text().contains("Stopped by the operator"));
    QTest::mouseClick(Control<QAbstractButton>(w, IDCANCEL), Qt::LeftButton);
  });
  automatic->trigger();
  ASSERT_TRUE(operated);

  // One step at a time, never back, up to the stop and past the gain-1 save.
  ASSERT_FALSE(positions.empty());
  for (std::size_t i = 0; i < positions.size(); ++i)
    EXPECT_EQ(positions[i], static_cast<int>(i) + 1) << "value " << i << " the bar was set to";
  EXPECT_GE(positions.back(), kStopAt);
  const emu::CalibrationWords eeprom = emulator->Eeprom(0);
  EXPECT_NE(eeprom, stored) << "the gain-1 save stays";
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_EQ(dlg->page, 0);
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(eeprom));
  EXPECT_EQ(SourceOutput(), "0");
}

}  // namespace
}  // namespace kelm::test
