/*
 * Checks small toolkit parts against a fake toolkit or on their own: finding a control in a dialog
 * template, copying text between bound strings and controls, and scoped objects that do their last
 * work in the destructor. The exchange test creates a window from a constant template and moves
 * text both ways through it.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>

#include "common/toolkit/DataExchange.h"
#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Toolkit.h"
#include "tests/fake/FakeToolkit.h"

namespace kelm {
namespace {

using test::FakeToolkit;

constexpr std::array kControls = {
    ControlTemplate{kNoControlId, ControlKind::Static, "logo", 0, 0, 10, 10, kVisible},
    ControlTemplate{1008, ControlKind::ColorLabel, "Static", 0, 0, 10, 10, kVisible},
    ControlTemplate{1013, ControlKind::ColorLabel, "Static", 0, 0, 10, 10, kVisible},
};
const DialogTemplate kDialog{800, "Exchange", 100, 100, "MS Sans Serif", 8, 0, kControls};

// Stands in where creating a window demands a handler; it takes no command.
class NoHandler : public IWindowHandler {
 public:
  bool OnInitDialog(WindowId) override { return true; }
  bool OnCommand(int) override { return false; }
};

TEST(DialogTemplateTest, FindsControlsByIdButNeverTheAnonymousOnes) {
  ASSERT_NE(kDialog.Find(1013), nullptr);
  EXPECT_EQ(kDialog.Find(1013)->id, 1013);
  // The template does contain an entry with this id, so nullptr shows that the lookup refuses it.
  EXPECT_EQ(kDialog.Find(kNoControlId), nullptr);
  EXPECT_EQ(kDialog.Find(4711), nullptr);
}

TEST(DataExchangeTest, MovesMembersToControlsAndBack) {
  FakeToolkit fake;
  NoHandler handler;
  const WindowId window = fake.CreateDialogWindow(kDialog, handler, kNoWindow);
  std::string top = "Select Input Settings", bottom = "\n\nClick Next";
  DataExchange exchange;
  exchange.Bind(1008, top);
  exchange.Bind(1013, bottom);

  // False copies the strings into the controls, true copies the controls back into the strings.
  exchange.Update(fake, window, false);
  EXPECT_EQ(fake.Text(window, 1008), "Select Input Settings");
  EXPECT_EQ(fake.Text(window, 1013), "\n\nClick Next");

  fake.SetControlText(window, 1013, "typed");
  exchange.Update(fake, window, true);
  EXPECT_EQ(bottom, "typed");
  EXPECT_EQ(top, "Select Input Settings");
}

TEST(WaitCursorTest, IsGivenBackWhenTheScopeIsLeftByAnException) {
  FakeToolkit fake;
  EXPECT_THROW(
      {
        WaitCursor outer(fake);
        WaitCursor inner(fake);
        EXPECT_EQ(fake.WaitCursorDepth(), 2);
        throw std::runtime_error("abandoned");
      },
      std::runtime_error);
  // The depth falls back to zero during unwinding, while the count keeps both cursors that were
  // taken.
  EXPECT_EQ(fake.WaitCursorDepth(), 0);
  EXPECT_EQ(fake.WaitCursorCount(), 2);
}

TEST(WorkerThreadTest, IsJoinedBeforeItsOwnerGoes) {
  // Declared outside the block so that it outlives the worker. Nothing waits explicitly, so the
  // check relies on the destructor joining the thread.
  std::atomic<bool> finished = false;
  {
    WorkerThread worker([&] { finished = true; });
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kelm
