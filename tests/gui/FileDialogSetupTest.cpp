/*
 * Checks how a Windows-style file dialog request turns into QFileDialog settings and what comes
 * back to the caller. The filter strings are tested alone, without a dialog. ConfigureFileDialog
 * is then applied to dialogs that are never shown, so their properties can be read directly. The
 * last test runs a whole modal dialog through the toolkit, with the simulated operator answering
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include "gui/FileDialogSetup.h"
#include "tests/gui/GuiTestSupport.h"

namespace kelm::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct FilterCase {
  const char* filter;
  QStringList expected;
};

// A filter string alternates descriptions and patterns, split by bars. A pair without patterns
// yields no filter, and a pair without a description yields the bare patterns.
TEST(FileFilterTest, WindowsFilterStringsBecomeQtNameFilters) {
  const FilterCase cases[] = {
      {"Con Files (*.con)|*.con|All Files (*.*)|*.*||", {"Con Files (*.con)", "All Files (*)"}},
      {"Cal Files (*.cal)|*.cal||", {"Cal Files (*.cal)"}},
      // Several patterns, a description that does not repeat them.
      {"Logs|*.txt;*.log|", {"Logs (*.txt *.log)"}},
      // The patterns shown in the description are replaced by the real ones.
      {"Old (*.bak)|*.cal|", {"Old (*.cal)"}},
      {"|*.con|", {"*.con"}},
      {"Dangling|", {}},
      {"Empty||", {}},
      {"", {}},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(ToNameFilters(c.filter), c.expected) << c.filter;
}

using FileDialogTest = GuiTest;

TEST_F(FileDialogTest, OpenRequestAsksForAnExistingFileWithTheGivenNameAndSuffix) {
  QTemporaryDir dir;
  FileDialogRequest request;
  request.title = "Select CON File";
  request.filter = "Con Files (*.con)|*.con|All Files (*.*)|*.*||";
  request.defaultExtension = ".con";
  request.initialName = dir.filePath("pci7303.con").toStdString();
  request.fileMustExist = true;
  request.showReadOnly = true;
  QFileDialog dialog;
  ConfigureFileDialog(dialog, request);
  EXPECT_EQ(dialog.windowTitle(), "Select CON File");
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog.defaultSuffix(), "con");
  EXPECT_THAT(dialog.nameFilters(), ElementsAre("Con Files (*.con)", "All Files (*)"));
  // The directory comes from the full path in initialName. Both sides are made canonical because
  // the temporary directory may be reached through a symbolic link.
  EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
}

TEST_F(FileDialogTest, SaveRequestPromptsBeforeOverwritingOnlyWhenAsked) {
  for (const bool prompt : {true, false}) {
    QFileDialog dialog;
    FileDialogRequest request;
    request.open = false;
    request.filter = "Cal Files (*.cal)|*.cal||";
    request.overwritePrompt = prompt;
    ConfigureFileDialog(dialog, request);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
    // Qt's option is the negative of the request's flag, hence the inversion.
    EXPECT_EQ(dialog.testOption(QFileDialog::DontConfirmOverwrite), !prompt);
  }
}

TEST_F(FileDialogTest, TheChosenPathIsReturnedUnlessItIsLongerThanTheCallerTakes) {
  QTemporaryDir dir;
  const QString path = dir.filePath("backup.cal");
  // Both answerers must be in place first, since FileDialog returns only after its modal dialog is
  // closed.
  ChooseInFileDialogs(path);
  AnswerBoxesWith(QMessageBox::Ok);
  FileDialogRequest request;
  request.open = false;
  request.filter = "Cal Files (*.cal)|*.cal||";
  request.defaultExtension = ".cal";
  EXPECT_EQ(toolkit->FileDialog(request), path.toStdString());
  EXPECT_THAT(boxes, IsEmpty());

  // One less than the path's length, so the same choice is now refused with a warning that names
  // the path.
  request.maxPathLength = static_cast<int>(path.size()) - 1;
  EXPECT_EQ(toolkit->FileDialog(request), std::nullopt);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(path));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
}

}  // namespace
}  // namespace kelm::test
