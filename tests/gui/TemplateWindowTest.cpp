/*
 * Builds windows from dialog templates and checks that their controls get the place, state and
 * behaviour the template asks for, and that operator input comes back as commands and scroll
 * codes. The fixture makes one window with many kinds of control; tests change it through the
 * toolkit and then look at the Qt widgets behind it. Template coordinates are dialog units, so
 * expected pixels are computed from the template's font. Input goes in as Qt events or widget
 * calls, and a recording handler keeps what comes out. Tests that depend on the keyboard focus
 * show and activate the window first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <array>

#include "common/controls/CColorLabel.h"
#include "gui/ColorLabel.h"
#include "gui/DialogUnits.h"
#include "tests/gui/GuiTestSupport.h"

namespace kelm::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::Eq;
using testing::IsEmpty;
using Scroll = RecordingHandler::Scroll;

// Entries without it start hidden: kPlaceholder has no style at all and kHiddenButton only
// kDisabled.
constexpr std::uint32_t V = kVisible;
// Counts on from 101, so kRadioB is 102 and kProgress 116. Inserting a name shifts those after it,
// which is harmless as long as the templates use the names.
enum : int {
  kRadioA = 101, kRadioB, kRadioC, kRadioD, kCheck, kGroup, kRightText, kLabel, kImageButton,
  kPlaceholder, kSlider, kScrollBar, kEdit, kHiddenButton, kHistogram, kProgress, kDebugCommand = 1018
};

// One control of every kind, two radio groups inside a group box.
constexpr std::array kControls = {
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "OK", 10, 100, 50, 14, V | kTabStop},
    ControlTemplate{IDCANCEL, ControlKind::PushButton, "Cancel", 70, 100, 50, 14, V | kTabStop},
    ControlTemplate{kRadioA, ControlKind::RadioButton, "A", 10, 10, 40, 10, V | kGroupStart | kTabStop},
    ControlTemplate{kRadioB, ControlKind::RadioButton, "B", 10, 20, 40, 10, V},
    ControlTemplate{kRadioC, ControlKind::RadioButton, "C", 60, 10, 40, 10, V | kGroupStart | kTabStop},
    ControlTemplate{kRadioD, ControlKind::RadioButton, "D", 60, 20, 40, 10, V},
    ControlTemplate{kCheck, ControlKind::CheckBox, "Check", 120, 10, 50, 10, V | kTabStop},
    ControlTemplate{kGroup, ControlKind::GroupBox, "Group", 5, 2, 105, 32, V},
    ControlTemplate{kRightText, ControlKind::Static, "Right", 10, 40, 60, 8, V | kRightAlign},
    ControlTemplate{kLabel, ControlKind::ColorLabel, "Label", 80, 40, 80, 20, V},
    ControlTemplate{kImageButton, ControlKind::ImageButton, "135", 120, 60, 20, 20, V | kTabStop},
    ControlTemplate{kNoControlId, ControlKind::Bitmap, "129", 150, 60, 20, 20, V | kSunken},
    ControlTemplate{kNoControlId, ControlKind::EtchedLine, "", 0, 95, 200, 1, V},
    ControlTemplate{kPlaceholder, ControlKind::Frame, "", 10, 60, 60, 30, 0},
    ControlTemplate{kSlider, ControlKind::Slider, "", 10, 80, 100, 12, V | kTabStop},
    ControlTemplate{kScrollBar, ControlKind::ScrollBar, "", 185, 5, 10, 80, V | kTabStop},
    ControlTemplate{kEdit, ControlKind::Edit, "07FF", 120, 40, 40, 12, V | kReadOnly | kCentre | kBorder},
    ControlTemplate{kHiddenButton, ControlKind::PushButton, "Hidden", 130, 100, 50, 14, kDisabled},
    ControlTemplate{kProgress, ControlKind::ProgressBar, "", 120, 80, 60, 10, V},
};
const DialogTemplate kTemplate{900, "Every Control", 200, 120, "MS Sans Serif", 8, kSystemMenu, kControls};

constexpr std::array kPageControls = {
    ControlTemplate{kRadioA, ControlKind::RadioButton, "Page", 5, 5, 40, 10, V | kGroupStart},
};
// A child template without a title: it is placed inside another window. It reuses the id kRadioA,
// which is looked up per window and so does not clash with the main template.
const DialogTemplate kPage{901, nullptr, 60, 30, "MS Sans Serif", 8, kChild, kPageControls};

// A page with a slider: its scroll bar is the first tab stop.
constexpr std::array kSliderPageControls = {
    ControlTemplate{kLabel, ControlKind::ColorLabel, "", 5, 5, 60, 40, V},
    ControlTemplate{kScrollBar, ControlKind::ScrollBar, "", 80, 5, 10, 80, V | kTabStop},
    ControlTemplate{IDOK, ControlKind::PushButton, "OK", 5, 60, 40, 14, V | kTabStop},
};
const DialogTemplate kSliderPage{903, nullptr, 100, 90, "MS Sans Serif", 8, kChild, kSliderPageControls};

// A histogram's static, in the size the calibration page gives it.
constexpr std::array kHistogramControls = {
    ControlTemplate{kHistogram, ControlKind::Static, "", 10, 10, 92, 72, V},
};
// Leaves ten units on each side of the static: 10 + 92 + 10 = 112 across and 10 + 72 + 10 = 92
// down.
const DialogTemplate kHistogramWindow{902, "Histogram", 112, 92, "MS Sans Serif", 8, 0, kHistogramControls};

// Stands in for the image resources: 135 is grey, any other number yellow. A QPixmap needs the
// application object, so it is made on request and not as a static constant.
QPixmap Square(int resource) {
  QPixmap image(48, 48);
  image.fill(resource == 135 ? Qt::lightGray : Qt::yellow);
  return image;
}

class TemplateWindowTest : public GuiTest {
 protected:
  TemplateWindowTest() {
    // Must be set before the window is created, because the template's image controls ask for
    // their pictures then. imageLoads counts the requests.
    toolkit->SetImageProvider([this](int resource) {
      ++imageLoads;
      return Square(resource);
    });
    window = toolkit->CreateDialogWindow(kTemplate, handler, kNoWindow);
    widget = toolkit->Window(window);
  }
  template <typename T>
  T* Control(int id) {
    // Gives null both for an id the window lacks and for a control of another class, so a non-null
    // result also proves the kind.
    return qobject_cast<T*>(widget->Control(id));
  }

  int imageLoads = 0;
  RecordingHandler handler;
  WindowId window = kNoWindow;
  TemplateWindow* widget = nullptr;
};

TEST_F(TemplateWindowTest, ControlsFollowTheTemplateInKindPlaceAndInitialState) {
  ASSERT_NE(widget, nullptr);
  // The id handed to OnInitDialog is the one the creating call returned.
  EXPECT_EQ(handler.window, window);
  EXPECT_EQ(widget->windowTitle(), "Every Control");
  const DialogUnits units(DialogUnits::TemplateFont(kTemplate));
  // The template's 200 by 120 units are the size of the window's inside, converted with its own
  // font.
  EXPECT_EQ(widget->size(), units.ToPixels(0, 0, 200, 120).size());
  // Equal limits mean that the operator cannot resize the window.
  EXPECT_EQ(widget->minimumSize(), widget->maximumSize());
  const QRect ok = units.ToPixels(10, 100, 50, 14);
  // QRect::right() is the last pixel inside, while Rect ends one past it: with left 10 and width
  // 50, right() is 59 and the Rect's right is 60.
  EXPECT_EQ(toolkit->GetControlRect(window, IDOK), (Rect{ok.left(), ok.top(), ok.right() + 1, ok.bottom() + 1}));

  EXPECT_TRUE(Control<QPushButton>(IDOK)->isDefault());
  EXPECT_FALSE(Control<QPushButton>(IDCANCEL)->isDefault());
  EXPECT_NE(Control<QRadioButton>(kRadioA), nullptr);
  EXPECT_NE(Control<QCheckBox>(kCheck), nullptr);
  EXPECT_EQ(Control<QGroupBox>(kGroup)->title(), "Group");
  EXPECT_TRUE(Control<QLabel>(kRightText)->alignment() & Qt::AlignRight);
  EXPECT_NE(Control<ColorLabel>(kLabel), nullptr);
  EXPECT_TRUE(Control<QPushButton>(kImageButton)->isFlat());
  EXPECT_FALSE(Control<QPushButton>(kImageButton)->icon().isNull());
  EXPECT_EQ(Control<QSlider>(kSlider)->orientation(), Qt::Horizontal);
  EXPECT_EQ(Control<QScrollBar>(kScrollBar)->orientation(), Qt::Vertical);
  auto* edit = Control<QLineEdit>(kEdit);
  EXPECT_TRUE(edit->isReadOnly());
  // The mask drops the vertical flags, which are not in question here.
  EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(toolkit->GetControlText(window, kEdit), "07FF");

  // Children of a window that is not shown report isVisible() as false, so the checks for hidden
  // controls only mean something, and the check for OK only holds, after this.
  widget->show();
  EXPECT_FALSE(widget->Control(kPlaceholder)->isVisible());
  EXPECT_FALSE(widget->Control(kHiddenButton)->isVisible());
  EXPECT_FALSE(widget->Control(kHiddenButton)->isEnabled());
  EXPECT_TRUE(widget->Control(IDOK)->isVisible());
  // The group box is drawn behind the radio buttons it surrounds, not over them.
  QWidget* radio = widget->Control(kRadioB);
  EXPECT_EQ(widget->Client()->childAt(radio->geometry().center()), radio);
  // Each image is loaded once, however many controls show it.
  toolkit->SetImage(window, kImageButton, 129);
  // Image 135 came with the button and 129 with the bitmap; giving 129 to the button as well asks
  // the provider for nothing new.
  EXPECT_EQ(imageLoads, 2);
}

TEST_F(TemplateWindowTest, ClicksReachTheHandlerAndRadioButtonsCheckWithinTheirGroup) {
  toolkit->ShowWindow(window, true);
  // The list is spelled out as int because the enumerators and IDOK do not share a type to deduce.
  for (const int id : std::initializer_list<int>{IDOK, kRadioB, kRadioC, kRadioB, kCheck, kImageButton, kHiddenButton})
    QTest::mouseClick(widget->Control(id), Qt::LeftButton);
  // Six commands for seven clicks: the hidden, disabled button sends none, while the second click
  // on kRadioB is reported again.
  EXPECT_THAT(handler.commands, ElementsAre(IDOK, kRadioB, kRadioC, kRadioB, kCheck, kImageButton));
  // Clicking the checked radio button again leaves it checked.
  EXPECT_FALSE(toolkit->GetCheck(window, kRadioA));
  EXPECT_TRUE(toolkit->GetCheck(window, kRadioB));
  // A and C carry kGroupStart, so A and B form one group and C and D another; choosing B leaves C
  // checked.
  EXPECT_TRUE(toolkit->GetCheck(window, kRadioC));
  EXPECT_TRUE(toolkit->GetCheck(window, kCheck));

  QTest::mouseClick(widget->Control(kRadioA), Qt::LeftButton);
  EXPECT_TRUE(toolkit->GetCheck(window, kRadioA));
  EXPECT_FALSE(toolkit->GetCheck(window, kRadioB));
  EXPECT_TRUE(toolkit->GetCheck(window, kRadioC));

  // The program sets one button alone, as it asks.
  toolkit->SetCheck(window, kRadioD, true);
  // Now C and D are both checked and neither A nor B is, which clicking would not bring about:
  // SetCheck must not apply the rule of one per group.
  toolkit->SetCheck(window, kRadioA, false);
  EXPECT_TRUE(toolkit->GetCheck(window, kRadioC));
  EXPECT_TRUE(toolkit->GetCheck(window, kRadioD));
  EXPECT_FALSE(toolkit->GetCheck(window, kRadioA));
}

TEST_F(TemplateWindowTest, ArrowsMoveRoundARadioGroupPastGrayedButtonsAndChooseWhatTheyReach) {
  toolkit->ShowWindow(window, true);
  // Without an active window setFocus gives no widget the keyboard, and PressKey would fail.
  QApplication::setActiveWindow(widget);
  toolkit->SetCheck(window, kRadioA, true);
  widget->Control(kRadioA)->setFocus();
  // A key and the button it has to reach from where the previous case ended.
  struct Case {
    Qt::Key key;
    int reached;
  };
  // Round the end in both directions; the other group is never reached.
  for (const Case& c : {Case{Qt::Key_Down, kRadioB}, Case{Qt::Key_Right, kRadioA}, Case{Qt::Key_Up, kRadioB},
                        Case{Qt::Key_Left, kRadioA}}) {
    // Cleared for each key, so that exactly one command per arrow is checked.
    handler.commands.clear();
    PressKey(c.key);
    // Starting from A, Down goes to B, Right wraps from B to A, Up wraps from A to B, and Left
    // returns to A.
    EXPECT_EQ(QApplication::focusWidget(), widget->Control(c.reached));
    EXPECT_THAT(handler.commands, ElementsAre(c.reached));
    EXPECT_TRUE(toolkit->GetCheck(window, c.reached));
    EXPECT_FALSE(toolkit->GetCheck(window, c.reached == kRadioA ? kRadioB : kRadioA));
  }
  // A grayed button is passed by: alone, the group stays where it is.
  toolkit->EnableControl(window, kRadioB, false);
  handler.commands.clear();
  PressKey(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), widget->Control(kRadioA));
  EXPECT_THAT(handler.commands, IsEmpty());
  // The search stays in its own group even when no other button there can take the focus.
  EXPECT_FALSE(toolkit->GetCheck(window, kRadioC));
}

TEST_F(TemplateWindowTest, AGroupBoxDescribesTheControlsInsideItUnderItsTitleOfTheMoment) {
  // Asks through the accessible interface on every call, as a screen reader would, so it sees the
  // description of that moment.
  const auto description = [&](int id) { return Accessible(widget->Control(id))->text(QAccessible::Description); };
  // The group box spans 5 to 110 across and 2 to 34 down. D, at 60 to 100 and 20 to 30, lies
  // inside; kCheck begins at 120 and lies outside.
  for (const int id : std::initializer_list<int>{kRadioA, kRadioB, kRadioC, kRadioD}) EXPECT_EQ(description(id), "Group") << id;
  for (const int id : std::initializer_list<int>{kCheck, IDOK, kEdit}) EXPECT_EQ(description(id), "") << id;
  toolkit->SetControlText(window, kGroup, "Renamed");
  EXPECT_EQ(toolkit->GetControlText(window, kGroup), "Renamed");
  // The description follows the new title, so one fixed when the window was made would fail here.
  EXPECT_EQ(description(kRadioA), "Renamed");
  // The group's description is added without changing what the control says it is.
  EXPECT_EQ(Accessible(widget->Control(kRadioA))->role(), QAccessible::RadioButton);
}

TEST_F(TemplateWindowTest, EscapeAndTheCloseBoxAreCancelCommandsAndLeaveTheWindowToTheHandler) {
  toolkit->ShowWindow(window, true);
  QTest::keyClick(widget, Qt::Key_Escape);
  widget->close();
  EXPECT_THAT(handler.commands, ElementsAre(IDCANCEL, IDCANCEL));
  // The recording handler only notes the two cancels and ends nothing, so closing must not hide
  // the window by itself.
  EXPECT_TRUE(widget->isVisible());
  // Enter presses the default button.
  QTest::keyClick(widget->Control(kEdit), Qt::Key_Return);
  EXPECT_THAT(handler.commands, ElementsAre(IDCANCEL, IDCANCEL, IDOK));
}

TEST_F(TemplateWindowTest, ControlOperationsChangeTheWidgets) {
  toolkit->ShowWindow(window, true);
  // The markup and the '&' have to come back unchanged and be drawn as they are; in rich text the
  // tags would vanish.
  toolkit->SetControlText(window, kRightText, "Positive: <b>&</b>");
  EXPECT_EQ(toolkit->GetControlText(window, kRightText), "Positive: <b>&</b>");
  EXPECT_EQ(Control<QLabel>(kRightText)->textFormat(), Qt::PlainText);
  toolkit->SetRightAlign(window, kRightText, false);
  EXPECT_TRUE(Control<QLabel>(kRightText)->alignment() & Qt::AlignLeft);
  // Changing the horizontal side must keep the text at the top.
  EXPECT_TRUE(Control<QLabel>(kRightText)->alignment() & Qt::AlignTop);
  toolkit->SetControlText(window, IDOK, "Save");
  EXPECT_EQ(Control<QPushButton>(IDOK)->text(), "Save");
  toolkit->ShowControl(window, kHiddenButton, true);
  toolkit->EnableControl(window, kHiddenButton, true);
  EXPECT_TRUE(widget->Control(kHiddenButton)->isVisible());
  EXPECT_TRUE(widget->Control(kHiddenButton)->isEnabled());
  toolkit->SetRange(window, kSlider, 0, 0xFFF, true);
  toolkit->SetPosition(window, kSlider, 0x7FF, true);
  EXPECT_EQ(toolkit->GetPosition(window, kSlider), 0x7FF);
  // Beyond the range: 0x10000 is 65536, and the slider stops at its maximum 0xFFF, 4095.
  toolkit->SetPosition(window, kSlider, 0x10000, true);
  EXPECT_EQ(toolkit->GetPosition(window, kSlider), 0xFFF);
  toolkit->SetRange(window, kProgress, 0, 12, true);
  toolkit->SetPosition(window, kProgress, 5, true);
  EXPECT_EQ(Control<QProgressBar>(kProgress)->value(), 5);
  EXPECT_EQ(Control<QProgressBar>(kProgress)->maximum(), 12);
  // QProgressBar ignores a value outside its range and would stay at 5, so the toolkit itself has
  // to bring 40 down to 12.
  toolkit->SetPosition(window, kProgress, 40, true);
  EXPECT_EQ(toolkit->GetPosition(window, kProgress), 12);
  // Here QProgressBar on its own would reset, since 12 lies outside 0 to 4; the position has to
  // become 4 instead.
  toolkit->SetRange(window, kProgress, 0, 4, true);
  EXPECT_EQ(toolkit->GetPosition(window, kProgress), 4) << "a smaller range pulls the position in";
  // Setting a position is no operator action.
  EXPECT_THAT(handler.scrolls, IsEmpty());
  // Operations on ids the template lacks or on gone windows do nothing.
  toolkit->SetControlText(window, 4242, "x");
  toolkit->SetControlText(9999, IDOK, "x");
  // A window that is gone reads as an empty text and not as an error.
  EXPECT_EQ(toolkit->GetControlText(9999, IDOK), "");
}

TEST_F(TemplateWindowTest, LabelAppearanceSetsColourWeightSizeAndBackground) {
  // A negative height is the character height in pixels, so -14 becomes pixel size 14; weight 700
  // is bold.
  const LabelAppearance look{.textColour = kGreen, .background = Rgb(1, 2, 3), .fontHeight = -14, .fontWeight = 700};
  toolkit->SetLabelAppearance(window, kLabel, look);
  auto* label = Control<ColorLabel>(kLabel);
  EXPECT_EQ(label->font().pixelSize(), 14);
  EXPECT_EQ(label->font().weight(), QFont::Bold);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 150, 0));
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor(1, 2, 3));
  // Without this flag the label would keep its background colour in the palette but not paint it.
  EXPECT_TRUE(label->autoFillBackground());
}

TEST_F(TemplateWindowTest, AColourLabelDrawsAtTheStockSizeUntilEnlarged) {
  CColorLabel label(*toolkit);
  // Called before the label has a control, so the enlargement must be kept and applied by Attach.
  label.EnlargeFont(3);
  label.Attach(window, kLabel);
  // The stock font is the templates' face and size, as beside the label.
  const int stock = QFontInfo(DialogUnits::StockFont()).pixelSize();
  // QFontInfo tells the pixel size really used; QFont::pixelSize() is -1 for a font set in points.
  EXPECT_EQ(stock, QFontInfo(widget->font()).pixelSize());
  // Negative by the same convention as LabelAppearance: a height in pixels of the characters.
  EXPECT_EQ(toolkit->GetDefaultFontHeight(), -stock);
  EXPECT_EQ(Control<ColorLabel>(kLabel)->font().pixelSize(), stock + 3);
  EXPECT_EQ(Control<ColorLabel>(kLabel)->font().family(), widget->font().family());
  // Changes made after Attach reach the control at once, and each setter returns the label so that
  // calls can be chained.
  label.SetColor(kDarkRed).SetBold(true);
  EXPECT_EQ(Control<ColorLabel>(kLabel)->palette().color(QPalette::WindowText), QColor(150, 0, 0));
  // No background was set, so the label takes the button face colour of the palette.
  EXPECT_EQ(Control<ColorLabel>(kLabel)->palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Button));
}

TEST_F(TemplateWindowTest, AnEnlargedLabelDrawsSmallerOnlyWhileItsTextWouldNotFitNeverBelowTheStockSize) {
  const int stock = QFontInfo(DialogUnits::StockFont()).pixelSize();
  // Asks for three pixels above the stock size, which leaves the label some sizes to step down
  // through.
  toolkit->SetLabelAppearance(window, kLabel, {.fontHeight = -(stock + 3), .fontWeight = 700});
  auto* label = Control<ColorLabel>(kLabel);
  QFont stockBold = DialogUnits::StockFont();
  stockBold.setPixelSize(stock);
  stockBold.setBold(true);
  // Room for two lines at the stock size, not at the enlarged one.
  label->resize(label->width(), 2 * QFontMetrics(stockBold).height());
  // Measures with Qt's font metrics, apart from the label's own layout, so the label's choice is
  // checked by a second reckoning.
  const auto fits = [&](const QFont& font) {
    const QRect needed = QFontMetrics(font).boundingRect(label->contentsRect(), Qt::AlignLeft | Qt::TextWordWrap, label->text());
    return needed.height() <= label->height() && needed.width() <= label->width();
  };

  toolkit->SetControlText(window, kLabel, "Short");
  // A single line has room enough, so the size asked for is kept.
  EXPECT_EQ(label->FittingFont().pixelSize(), stock + 3);

  toolkit->SetControlText(window, kLabel, "One\nTwo");
  const QFont fitting = label->FittingFont();
  EXPECT_LT(fitting.pixelSize(), stock + 3);
  // Two lines were given room at the stock size, so some size from stock up to stock + 2 has to
  // do.
  EXPECT_GE(fitting.pixelSize(), stock);
  EXPECT_TRUE(fits(fitting));
  // Only the size gives way; the weight stays as asked.
  EXPECT_TRUE(fitting.bold());
  // What the program asked for stays the label's font.
  EXPECT_EQ(label->font().pixelSize(), stock + 3);

  toolkit->SetControlText(window, kLabel, "One\nTwo\nThree\nFour");
  // Four lines do not fit even at the stock size, and shrinking stops there all the same.
  EXPECT_EQ(label->FittingFont().pixelSize(), stock);
}

TEST_F(TemplateWindowTest, AStaticTextTooWideForItsRectangleDrawsSmallerUntilItShowsWholeNeverBelowFourFifths) {
  auto* title = Control<StaticText>(kRightText);
  ASSERT_NE(title, nullptr);
  // The size really used, as the base for the four-fifths limit below.
  const int size = QFontInfo(title->font()).pixelSize();
  toolkit->SetControlText(window, kRightText, "Right");
  // A text that fits is drawn in the label's own font, unchanged.
  EXPECT_EQ(title->FittingFont(), title->font());

  // The calibration page's titles, each as wide as this one: the substitute
  // face is a little wider than the one they were laid out for.
  for (const char* text : {"Corrected Voltage :", "Correction Offset :"}) {
    toolkit->SetControlText(window, kRightText, text);
    EXPECT_TRUE(ShowsWhole(*title)) << text;
    // Four fifths in whole numbers: for a size of 11 the right side is 44, so 9 passes with 45 and
    // 8 fails with 40.
    EXPECT_GE(5 * QFontInfo(title->FittingFont()).pixelSize(), 4 * size) << text;
    EXPECT_TRUE(title->alignment() & Qt::AlignRight);
  }

  toolkit->SetControlText(window, kRightText, "A title far too long to show in its rectangle");
  const int smallest = QFontInfo(title->FittingFont()).pixelSize();
  EXPECT_GE(5 * smallest, 4 * size);
  // One pixel less would break the limit, so the font has gone down as far as it may: for a size
  // of 11, 9 is the smallest, as 5 * 8 = 40 is below 44.
  EXPECT_LT(5 * (smallest - 1), 4 * size);
}

// A caption's mnemonic is marked as the window system marks it: the '&' is
// not drawn and the first marked letter is the one underlined; "&&" is an
// '&' of the text. The label lays out as its shown text does.
TEST_F(TemplateWindowTest, ACaptionsMnemonicMarkIsNotDrawn) {
  // underlined is an index into the shown text, or -1 for none. In "a&&b &c &d" the doubled mark
  // leaves one '&', so c stands at 4; d loses its mark without being underlined. A mark at the
  // very end has no letter and stays.
  const struct {
    const char* text;
    const char* shown;
    int underlined;
  } cases[] = {
      {"&Operator:", "Operator:", 0},       {"Salt && pepper", "Salt & pepper", -1},
      {"a&&b &c &d", "a&b c d", 4},         {"end&", "end&", -1},
      {"No mark", "No mark", -1},
  };
  for (const auto& c : cases) {
    const MnemonicText marked = WithoutMnemonicMarks(QString::fromUtf8(c.text));
    EXPECT_EQ(marked.shown, QString::fromUtf8(c.shown)) << c.text;
    EXPECT_EQ(marked.underlined, c.underlined) << c.text;
  }
  auto* title = Control<StaticText>(kRightText);
  ASSERT_NE(title, nullptr);
  toolkit->SetControlText(window, kRightText, "Source:");
  // Taken before the mark is added, as the size that the marked caption must match.
  const QSizeF plain = title->Layout(title->font()).Size();
  toolkit->SetControlText(window, kRightText, "&Source:");
  EXPECT_EQ(title->Layout(title->font()).Size(), plain);
}

TEST_F(TemplateWindowTest, TheCountsOfAHistogramStandInOneColumnForVoltagesOfEveryWidth) {
  RecordingHandler histogramHandler;
  const WindowId histogramWindow = toolkit->CreateDialogWindow(kHistogramWindow, histogramHandler, kNoWindow);
  auto* histogram = qobject_cast<StaticText*>(toolkit->Window(histogramWindow)->Control(kHistogram));
  ASSERT_NE(histogram, nullptr);
  // Lines as the calibration program formats them, for the extremes of the
  // widest range and voltages of each sign and width between.
  const std::pair<double, int> lines[] = {{-10.0, 1000}, {-9.9997, 7},  {-5.0003, 0},  {-0.0003, 64},
                                          {0.0, 128},     {0.0003, 512}, {4.9998, 999}, {9.9998, 1}};
  QString text;
  // The text before the tab varies from " 0.0000" to " -10.0000". The width 4 in %4.4f never pads,
  // as four decimals already need six characters, so only the tab can align the counts; %5d pads
  // the counts themselves.
  for (const auto& [volts, count] : lines) text += QString::asprintf(" %4.4f\t%5d\n", volts, count);
  // Has no line break at the end, so the text has nine lines, each with one tab.
  text += QString::asprintf(" Out of Range  \t%5d", 1000);
  toolkit->SetControlText(histogramWindow, kHistogram, text.toStdString());

  const std::vector<qreal> columns = TabColumns(*histogram);
  ASSERT_EQ(columns.size(), 9u);
  // Compared exactly: lines that reach the same tab stop get the same position. The last line is
  // left out, as its title is longer.
  EXPECT_THAT(std::vector(columns.begin(), columns.end() - 1), Each(Eq(columns.front())));
  // The longer out-of-range title puts its count a stop further, inside the rectangle.
  EXPECT_GT(columns.back(), columns.front());
  EXPECT_TRUE(ShowsWhole(*histogram));
  // Fits in the font it was given, so the alignment does not depend on shrinking.
  EXPECT_EQ(histogram->FittingFont(), histogram->font());
}

TEST_F(TemplateWindowTest, SlidersAndScrollBarsReportTheScrollCodes) {
  toolkit->ShowWindow(window, true);
  toolkit->SetRange(window, kSlider, 0, 0xFFF, false);
  // Starts at 10, away from both ends, so that a step in either direction can move.
  toolkit->SetPosition(window, kSlider, 10, false);
  auto* slider = Control<QSlider>(kSlider);
  // Right goes from 10 to 11 and Left back to 10; each key gives a line code with the new position
  // and then the end of the scroll.
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Left);
  // A drag: the thumb is tracked, then released.
  slider->setSliderDown(true);
  slider->setSliderPosition(300);
  slider->setSliderDown(false);
  EXPECT_THAT(handler.scrolls,
              ElementsAre(Scroll{false, kSlider, SB_LINERIGHT, 11}, Scroll{false, kSlider, SB_ENDSCROLL, 11},
                          Scroll{false, kSlider, SB_LINELEFT, 10}, Scroll{false, kSlider, SB_ENDSCROLL, 10},
                          Scroll{false, kSlider, SB_THUMBTRACK, 300}, Scroll{false, kSlider, SB_THUMBPOSITION, 300},
                          Scroll{false, kSlider, SB_ENDSCROLL, 300}));
  EXPECT_EQ(toolkit->GetPosition(window, kSlider), 300);

  // A scroll bar's handler places the thumb itself, and its place stands.
  handler.scrolls.clear();
  toolkit->SetRange(window, kScrollBar, 0, 173, true);
  toolkit->SetPosition(window, kScrollBar, 100, true);
  // Answers the step by moving the thumb elsewhere, from inside the scroll report. SB_LINERIGHT is
  // also the code of a line down, which is why it fits this vertical bar.
  handler.onScroll = [&](const Scroll& s) {
    if (s.code == SB_LINERIGHT) toolkit->SetPosition(window, kScrollBar, 42, true);
  };
  QTest::keyClick(Control<QScrollBar>(kScrollBar), Qt::Key_Down);
  // The step from 100 proposes 101; the handler puts the thumb at 42, and the end of the scroll
  // already reports 42. Writing the proposed position back after the handler returned would undo
  // its choice.
  EXPECT_THAT(handler.scrolls, ElementsAre(Scroll{true, kScrollBar, SB_LINERIGHT, 101},
                                           Scroll{true, kScrollBar, SB_ENDSCROLL, 42}));
  EXPECT_EQ(toolkit->GetPosition(window, kScrollBar), 42);
  EXPECT_EQ(Control<QScrollBar>(kScrollBar)->value(), 42);
}

// The slider a technician moves by keyboard or mouse: a page shown gives it
// the keyboard at once; an arrow key or arrow is one line, Page Up/Down or
// the trough ten, each followed by the end of the scroll.
TEST_F(TemplateWindowTest, APageScrollBarTakesTheKeyboardAndStepsOneLineOrTenAPage) {
  toolkit->ShowWindow(window, true);
  // The page can only take the keyboard if the window around it is active when the page is made.
  QApplication::setActiveWindow(widget);
  RecordingHandler pageHandler;
  const WindowId page = toolkit->CreateDialogWindow(kSliderPage, pageHandler, window);
  auto* bar = qobject_cast<QScrollBar*>(toolkit->Window(page)->Control(kScrollBar));
  ASSERT_NE(bar, nullptr);
  // Nothing in the test sets the focus, so creating the page must have moved it to the first tab
  // stop.
  EXPECT_EQ(QApplication::focusWidget(), bar);
  toolkit->SetRange(page, kScrollBar, 0, 254, true);

  // An action started at a given position, with the code and position it must report.
  struct Case {
    const char* what;
    std::function<void()> act;
    int start, code, position;
  };
  // From 127 a line gives 126 or 128 and a page 117 or 137. Near the ends the range cuts the step:
  // 4 - 10 stops at 0 and 250 + 10 at 254.
  const std::vector<Case> cases = {
      {"Up", [&] { QTest::keyClick(bar, Qt::Key_Up); }, 127, SB_LINEUP, 126},
      {"Down", [&] { QTest::keyClick(bar, Qt::Key_Down); }, 127, SB_LINEDOWN, 128},
      {"Page Up", [&] { QTest::keyClick(bar, Qt::Key_PageUp); }, 127, SB_PAGEUP, 117},
      {"Page Down", [&] { QTest::keyClick(bar, Qt::Key_PageDown); }, 127, SB_PAGEDOWN, 137},
      {"Page Up near the top", [&] { QTest::keyClick(bar, Qt::Key_PageUp); }, 4, SB_PAGEUP, 0},
      {"Page Down near the bottom", [&] { QTest::keyClick(bar, Qt::Key_PageDown); }, 250, SB_PAGEDOWN, 254},
      {"the upper arrow", [&] { ClickScrollBar(*bar, QStyle::SC_ScrollBarSubLine); }, 127, SB_LINEUP, 126},
      {"the lower arrow", [&] { ClickScrollBar(*bar, QStyle::SC_ScrollBarAddLine); }, 127, SB_LINEDOWN, 128},
      {"the trough above", [&] { ClickScrollBar(*bar, QStyle::SC_ScrollBarSubPage); }, 127, SB_PAGEUP, 117},
      {"the trough below", [&] { ClickScrollBar(*bar, QStyle::SC_ScrollBarAddPage); }, 127, SB_PAGEDOWN, 137},
  };
  for (const Case& c : cases) {
    // Puts the thumb back for each case, which also keeps a trough on both sides of it for the
    // mouse clicks.
    toolkit->SetPosition(page, kScrollBar, c.start, true);
    // Cleared after the thumb is placed and before the action, so only what the action causes is
    // compared.
    pageHandler.scrolls.clear();
    c.act();
    EXPECT_THAT(pageHandler.scrolls, ElementsAre(Scroll{true, kScrollBar, c.code, c.position},
                                                 Scroll{true, kScrollBar, SB_ENDSCROLL, c.position}))
        << c.what;
  }
  EXPECT_THAT(handler.scrolls, IsEmpty()) << "the window around the page hears nothing of it";
}

TEST_F(TemplateWindowTest, AShortcutSendsItsCommandToTheWindow) {
  // No control has this id; the command comes from the key alone.
  toolkit->AddShortcut(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), kDebugCommand);
  toolkit->ShowWindow(window, true);
  // A shortcut fires only in the active window.
  QApplication::setActiveWindow(widget);
  QTest::keyClick(widget, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_THAT(handler.commands, ElementsAre(kDebugCommand));
}

TEST_F(TemplateWindowTest, PagesSitInTheClientAreaAndGoWithTheirWindow) {
  RecordingHandler pageHandler;
  const WindowId page = toolkit->CreateDialogWindow(kPage, pageHandler, window);
  ASSERT_NE(page, kNoWindow);
  TemplateWindow* pageWidget = toolkit->Window(page);
  // The page's parent is the client area and not the window itself, so page coordinates count from
  // there.
  EXPECT_EQ(pageWidget->parentWidget(), widget->Client());
  EXPECT_FALSE(pageWidget->isWindow());
  toolkit->MoveWindow(page, 30, 20);
  const Rect rect = toolkit->GetWindowRect(page);
  // For a page the rectangle is relative to its parent, so the numbers given to MoveWindow come
  // back.
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.Width(), pageWidget->width());
  // Escape on a page is the cancel of the window around it.
  toolkit->ShowWindow(window, true);
  QTest::keyClick(pageWidget, Qt::Key_Escape);
  EXPECT_THAT(handler.commands, ElementsAre(IDCANCEL));
  EXPECT_THAT(pageHandler.commands, IsEmpty());

  // Takes the page along: both handlers hear of it once, and the page's id no longer leads to a
  // window.
  toolkit->DestroyWindow(window);
  EXPECT_EQ(handler.destroyed, 1);
  EXPECT_EQ(pageHandler.destroyed, 1);
  EXPECT_EQ(toolkit->Window(page), nullptr);
  // A second destroy of the same id does nothing, so destroyed stays at 1.
  toolkit->DestroyWindow(window);
  EXPECT_EQ(handler.destroyed, 1);
}

TEST_F(TemplateWindowTest, ModalLoopsReturnTheResultTheHandlerEndsThemWith) {
  // Only OK ends the dialog; any other command would leave the loop running.
  handler.onCommand = [&](int id) {
    if (id == IDOK) toolkit->EndDialog(window, IDOK);
  };
  // Fires once the modal loop runs. The button is the timer's context, so the click is dropped if
  // the button is gone by then.
  QTimer::singleShot(0, widget->Control(IDOK), [this] { QTest::mouseClick(widget->Control(IDOK), Qt::LeftButton); });
  EXPECT_EQ(toolkit->RunModalLoop(window), IDOK);
  EXPECT_EQ(handler.destroyed, 1);
  // The loop destroys its window before it returns, so the id must not be used afterwards.
  EXPECT_EQ(toolkit->Window(window), nullptr);

  // A dialog that ends while it is set up returns at once, never shown.
  RecordingHandler early;
  // Ends the dialog before its loop exists. The result has to be kept until RunModalLoop asks for
  // it; entering the loop would wait for an end that already came.
  early.onInit = [&](WindowId self) { toolkit->EndDialog(self, IDCANCEL); };
  const WindowId second = toolkit->CreateDialogWindow(kTemplate, early, kNoWindow);
  EXPECT_EQ(toolkit->RunModalLoop(second), IDCANCEL);
  EXPECT_EQ(early.destroyed, 1);
}

TEST_F(TemplateWindowTest, TopLevelWindowsMoveByTheirFrame) {
  // Moved while still hidden, so the place has to survive being shown.
  toolkit->MoveWindow(window, 20, 20);
  toolkit->ShowWindow(window, true);
  const Rect rect = toolkit->GetWindowRect(window);
  EXPECT_EQ(rect.left, 20);
  EXPECT_EQ(rect.top, 20);
  // At least, not equal: the rectangle includes the frame, and a platform may draw none.
  EXPECT_GE(rect.Width(), widget->width());
  // Comes from the kSystemMenu style in the template.
  EXPECT_TRUE(toolkit->HasSystemMenu(window));
}

}  // namespace
}  // namespace kelm::test
