// The main window: its controls as laid out, its start-up state, the event log
// and the error hook, Enter, and what closing it destroys.
#include "Application.h"
#include "EventLog.h"
#include "LabeledEdit.h"
#include "MainFormUnit.h"
#include "TabStrip.h"
#include "TestRecords.h"
#include "TestSupport.h"
#include "UpDown.h"
#include "VisibleFocus.h"
#include "version.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Builds the main window for each test, finds its controls by object name and checks what they
// show, or works them by key and click. Layout, colours and tab order are compared with tables
// written out here. Tests about focus, Enter and closing first show and activate the window, while
// many of the others read it unshown. Log tests append or throw and then read the log back as
// lines. The roster tests give records a vector that collects their numbers as they are destroyed,
// which shows what dies when.
const QString WebAddress = QStringLiteral("https://github.com/dunvelo/dunvelo");

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt will not build a widget without an application object, so this has to come before the
        // form.
        TestApplication();
        Form = std::make_unique<TMainForm>();
        // The global only points at the window. Form owns it, so the two have to be set together
        // whenever a test builds another one.
        MainForm = Form.get();
    }
    void TearDown() override {
        // The window's destruction has to clear the global by itself. For a test that has already
        // let its window go, this does nothing.
        Form.reset();
        EXPECT_EQ(MainForm, nullptr) << "the window leaves no dangling MainForm behind";
    }

    // Searches all levels below the window. A missing or differently typed control is reported by
    // name but comes back as null, and the test goes on, so callers assert where a crash would
    // hide the report.
    template <class T = QWidget> T* Control(const char* name) const {
        T* control = Form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Splitting an empty text gives a list with one empty string, which would count as one line.
    // The empty log is therefore answered apart.
    QStringList LogLines() const {
        const QString text = Control<TEventLog>("Memo1")->Text();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    // For tests that send keys or read the focus, because Qt has a focus widget only in an active
    // window. A failed wait is reported and ends this helper, not the test that called it.
    void ShowAndActivate() {
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    std::unique_ptr<TMainForm> Form;
};

TEST_F(FormTest, StartsIdleWithAnEmptyDetailView) {
    auto* tabs = Control<TTabStrip>("TrafficTabs");
    // Count and count are two methods told apart only by their first letter. Both have to be 0, or
    // the strip's own count and the tabs on it would disagree.
    EXPECT_EQ(tabs->Count(), 0);
    EXPECT_EQ(tabs->count(), 0) << "no design-time tabs are left";
    EXPECT_EQ(tabs->TabIndex(), -1);
    EXPECT_EQ(Control<QLabel>("StatusText")->text(), QString());
    ASSERT_NE(Form->Timer(), nullptr);
    // The timer exists with its interval of 1000 ms set but does not run until something starts
    // it.
    EXPECT_FALSE(Form->Timer()->isActive());
    EXPECT_EQ(Form->Timer()->interval(), 1000);
    EXPECT_EQ(Form->Watch().CurrentRecord, nullptr);
    EXPECT_EQ(Form->Watch().LowSpeedCount, 0);
    EXPECT_FALSE(Form->Watch().Sampling());
    EXPECT_EQ(Control<QTabWidget>("pc")->currentWidget(), Control("tsTraffic"));
    // isHidden tells a widget's own flag and ignores its parents. So the strip counts as shown
    // here although pnlMain, which holds its page, is hidden.
    EXPECT_FALSE(Control("pnlBottom")->isHidden());
    EXPECT_TRUE(Control("pnlMain")->isHidden());
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(Control<TUpDown>("ud1")->Position(), 3000);
    EXPECT_EQ(Control<TUpDown>("ud1")->Associate(), Control("LowSpeed"));
    EXPECT_EQ(Control<TUpDown>("ud2")->Position(), 100);
    EXPECT_EQ(Control<TUpDown>("ud2")->Associate(), Control("samplespeed"));
    for (const char* box : {"checkbox2", "checkbox3", "cbOnTop"})
        EXPECT_FALSE(Control<QCheckBox>(box)->isChecked()) << box;
    EXPECT_TRUE(Control<QCheckBox>("cbWaitForDownload")->isChecked());
}

TEST_F(FormTest, FrameIsAFixedCentredWindowWithoutMaximise) {
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("dunvelo"));
    EXPECT_EQ(Form->size(), QSize(527, 402));
    // A minimum and a maximum equal to the size are what keep the window from being resized.
    EXPECT_EQ(Form->minimumSize(), QSize(527, 402));
    EXPECT_EQ(Form->maximumSize(), QSize(527, 402));
    const Qt::WindowFlags flags = Form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    const QRect screen = Form->screen()->availableGeometry();
    // Half pixels are rounded when a centre is computed, so a distance of 2, across and down
    // together, is let through.
    EXPECT_LE((Form->geometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_FALSE(Form->windowIcon().isNull());
    // QFontInfo tells the font in use, not the one asked for, so a machine without this font fails
    // here. The pixel sizes in the layout table depend on it.
    const QFontInfo font(Form->font());
    EXPECT_EQ(font.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(font.pointSize(), 8);
    EXPECT_TRUE(Control<QPushButton>("ExitButton")->isDefault());
}

// One row per control: where it sits, what it says, whether it starts hidden,
// and the name a screen reader announces (empty for pure containers).
struct TControlRow {
    const char* Name;
    // Compared with the exact class name, so a control that became a subclass would need its row
    // changed.
    const char* Class;
    const char* Parent;
    // Left, top, width and height in pixels, relative to the parent named in the row.
    QRect Geometry;
    QString Text;
    bool Hidden;
    // An empty string skips the check; it does not demand an empty name.
    QString Announced;
};

// The text a user sees on or beside the control; a kind not listed gives an empty string.
QString CaptionOf(const QWidget* widget) {
    // Has to come before the plain line edit, since a labelled edit is one too. ledSpeed is thus
    // known by its label "Speed", while LowSpeed further down gives its content, "3000".
    if (auto* edit = qobject_cast<const TLabeledEdit*>(widget))
        return edit->LabelText();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* box = qobject_cast<const QGroupBox*>(widget))
        return box->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    return {};
}

TEST_F(FormTest, EveryControlSitsWhereTheFormPutsIt) {
    // The about page names the program with its version, what it does and its
    // license.
    const QString product = QStringLiteral("dunvelo " DUNVELO_PRODUCT_VERSION);
    const QString label3 = QStringLiteral(
        "dunvelo watches the traffic of your network interfaces while a download runs, and once "
        "the download has stayed below the speed you set for as long as you set, it plays an "
        "alert sound and, if you ask it to, powers the computer off.\n\n"
        "Free software under the MIT license.");
    const QString maker = QStringLiteral("dunvelo developers <dunvelo@users.noreply.github.com>");
    // Labels size themselves to their caption, so the four whose caption is a
    // few pixels wider in this font than the window's layout allows for are
    // that much wider (Label2, Label4, Label5, Label8), and the two web
    // addresses are as wide as the address.
    const TControlRow rows[] = {
        // The detail view beside the compact window, shown by "Details".
        {"pnlMain", "QFrame", "TMainForm", {527, 16, 617, 393}, "", true, ""},
        // The command strip along the bottom of the traffic page.
        {"pnlBottom", "QFrame", "tsTraffic", {8, 250, 405, 37}, "", false, ""},
        {"GroupBox1",
         "QGroupBox",
         "TMainForm",
         {8, 304, 409, 89},
         "Settings : ",
         false,
         "Settings : "},
        {"GroupBox2",
         "QGroupBox",
         "TMainForm",
         {8, 8, 145, 289},
         "Network Interface Card",
         false,
         "Network Interface Card"},
        {"GroupBox3", "QGroupBox", "TMainForm", {160, 8, 361, 289}, "Events :", false, "Events :"},
        {"Button1", "QPushButton", "TMainForm", {424, 312, 97, 81}, "Start", false, "Start"},

        // The default button stays out of sight, where it was.
        {"ExitButton", "QPushButton", "TMainForm", {-434, 45, 76, 31}, "Exit", false, "Exit"},
        {"UnFreezeButton", "QPushButton", "pnlBottom", {80, 1, 65, 35}, "Resume", false, "Resume"},
        {"FreezeButton", "QPushButton", "pnlBottom", {8, 1, 65, 35}, "Pause", false, "Pause"},
        {"ClearCountersButton",
         "QPushButton",
         "pnlBottom",
         {152, 1, 89, 35},
         "Reset",
         false,
         "Reset"},
        {"RemoveInactiveButton",
         "QPushButton",
         "pnlBottom",
         {244, 1, 65, 35},
         "Remove",
         false,
         "Remove"},
        {"cbOnTop",
         "QCheckBox",
         "pnlBottom",
         {315, 0, 86, 37},
         "Stay On Top",
         false,
         "Stay On Top"},
        {"Details", "QPushButton", "GroupBox3", {272, 265, 81, 19}, "Details >>", false, "Details"},
        // A screen reader reads what a box is and what is chosen in it.
        {"cbAction",
         "QComboBox",
         "GroupBox1",
         {298, 66, 103, 19},
         "",
         false,
         "Action at the alert: Power off"},
        {"cbLowSpeedUnit",
         "QComboBox",
         "GroupBox1",
         {240, 19, 54, 21},
         "",
         false,
         "Unit of Set Low Speed: B/s"},
        {"CancelButton", "QPushButton", "TMainForm", {424, 312, 97, 81}, "Cancel", true, ""},
        {"SpeedGraph", "TSpeedGraph", "tsGraph", {0, 0, 564, 328}, "", false, "Speed graph"},

        {"pc", "QTabWidget", "pnlMain", {29, 21, 572, 356}, "", false, ""},
        {"Panel3", "QFrame", "tsAbout", {0, 0, 564, 328}, "", false, ""},
        {"ProductName", "QLabel", "Panel3", {36, 24, 492, 16}, product, false, product},
        {"lblURL", "QLabel", "Panel3", {270, 61, 170, 13}, WebAddress, false, WebAddress},
        {"Label3", "QLabel", "Panel3", {54, 168, 456, 73}, label3, false, label3},
        {"ProgramIcon", "QLabel", "Panel3", {185, 89, 64, 64}, "", false, "dunvelo"},
        {"StaticText1", "QLabel", "Panel3", {2, 309, 560, 17}, maker, false, maker},

        // Each tab of the strip is announced by its caption, the interface's address.
        {"TrafficTabs", "TTabStrip", "tsTraffic", {0, 307, 564, 21}, "", false, ""},
        {"GroupBox", "QGroupBox", "tsTraffic", {0, 0, 564, 307}, "", false, ""},
        {"ledAdapterDescription",
         "TLabeledEdit",
         "GroupBox",
         {8, 32, 363, 19},
         "Adapter description",
         false,
         "Adapter description"},
        {"ledMACAddress",
         "TLabeledEdit",
         "GroupBox",
         {377, 32, 103, 19},
         "MAC Address",
         false,
         "MAC Address"},
        {"gbIN",
         "QGroupBox",
         "GroupBox",
         {8, 124, 457, 61},
         "IN (download)",
         false,
         "IN (download)"},
        {"gbOUT",
         "QGroupBox",
         "GroupBox",
         {8, 188, 457, 61},
         "OUT (upload)",
         false,
         "OUT (upload)"},
        {"gbTime",
         "QGroupBox",
         "GroupBox",
         {8, 60, 457, 61},
         "From last reset:",
         false,
         "From last reset:"},
        {"StatusText", "QLabel", "GroupBox", {2, 288, 560, 17}, "", false, "Status"},
        {"ledSpeed", "TLabeledEdit", "GroupBox", {484, 32, 73, 19}, "Speed", false, "Speed"},

        {"ledOctInSec",
         "TLabeledEdit",
         "gbIN",
         {8, 32, 85, 19},
         "Traffic / second",
         false,
         "Traffic / second"},
        {"ledPeakINSec",
         "TLabeledEdit",
         "gbIN",
         {96, 32, 85, 19},
         "Peak / second",
         false,
         "Peak / second"},
        {"ledAvgINSec",
         "TLabeledEdit",
         "gbIN",
         {184, 32, 85, 19},
         "Average / second",
         false,
         "Average / second"},
        {"ledTotalIN", "TLabeledEdit", "gbIN", {276, 32, 65, 19}, "TOTAL", false, "TOTAL"},
        {"ledOctOUTSec",
         "TLabeledEdit",
         "gbOUT",
         {8, 32, 85, 19},
         "Traffic / second",
         false,
         "Traffic / second"},
        {"ledPeakOUTSec",
         "TLabeledEdit",
         "gbOUT",
         {96, 32, 85, 19},
         "Peak / second",
         false,
         "Peak / second"},
        {"ledAvgOUTSec",
         "TLabeledEdit",
         "gbOUT",
         {184, 32, 85, 19},
         "Average / second",
         false,
         "Average / second"},
        {"ledTotalOUT", "TLabeledEdit", "gbOUT", {276, 32, 65, 19}, "TOTAL", false, "TOTAL"},
        {"ledStartedAt",
         "TLabeledEdit",
         "gbTime",
         {8, 32, 141, 19},
         "Started at",
         false,
         "Started at"},
        {"ledActiveFor",
         "TLabeledEdit",
         "gbTime",
         {188, 32, 113, 19},
         "Duration",
         false,
         "Duration"},

        {"Label2",
         "QLabel",
         "GroupBox1",
         {8, 23, 78, 13},
         "Set Low Speed ",
         false,
         "Set Low Speed"},
        {"Label4",
         "QLabel",
         "GroupBox1",
         {8, 52, 81, 13},
         "Active Alert After",
         false,
         "Active Alert After"},
        {"Label8",
         "QLabel",
         "GroupBox1",
         {245, 51, 126, 13},
         "Low Speed ( Alert Count )",
         false,
         "Low Speed ( Alert Count )"},
        {"LowSpeed", "QLineEdit", "GroupBox1", {101, 19, 115, 21}, "3000", false, "Set Low Speed"},
        {"ud1", "TUpDown", "GroupBox1", {216, 19, 16, 21}, "", false, "Set Low Speed"},
        {"samplespeed",
         "QLineEdit",
         "GroupBox1",
         {100, 48, 115, 21},
         "100",
         false,
         "Active Alert After"},
        {"ud2", "TUpDown", "GroupBox1", {215, 48, 16, 21}, "", false, "Active Alert After"},
        {"checkbox3", "QCheckBox", "GroupBox1", {298, 14, 103, 17}, "Shutdown", false, "Shutdown"},
        {"cbWaitForDownload",
         "QCheckBox",
         "GroupBox1",
         {298, 32, 109, 17},
         "Wait for download",
         false,
         "Wait for download"},

        {"ListBox1",
         "QListWidget",
         "GroupBox2",
         {12, 24, 117, 201},
         "",
         false,
         "Network Interface Card"},
        {"Label5",
         "QLabel",
         "GroupBox2",
         {12, 227, 81, 13},
         "Current Speed : ",
         false,
         "Current Speed :"},
        {"Edit1", "QLineEdit", "GroupBox2", {12, 243, 117, 21}, "", false, "Current Speed"},
        {"checkbox2",
         "QCheckBox",
         "GroupBox2",
         {12, 264, 113, 17},
         "Log Current speed",
         false,
         "Log Current speed"},

        {"Memo1", "TEventLog", "GroupBox3", {8, 24, 345, 241}, "", false, "Events"},
        {"Label1", "TLinkLabel", "GroupBox3", {8, 269, 190, 13}, WebAddress, false, WebAddress},
    };
    for (const TControlRow& row : rows) {
        SCOPED_TRACE(row.Name);
        QWidget* control = Control(row.Name);
        // Control reports a missing name without stopping, so the test stops here before the
        // pointer is used.
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->metaObject()->className(), row.Class);
        ASSERT_NE(control->parentWidget(), nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(row.Parent));
        EXPECT_EQ(control->geometry(), row.Geometry);
        EXPECT_EQ(CaptionOf(control), row.Text);
        // The flag says nothing about being in sight. ExitButton lies from -434 to -358, left of
        // the window, and still counts as not hidden.
        EXPECT_EQ(control->isHidden(), row.Hidden);
        if (!row.Announced.isEmpty()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            // Blanks at the ends are taken off both sides, so the caption "Settings : " matches
            // whether or not the name keeps its last blank.
            EXPECT_EQ(accessible->text(QAccessible::Name).trimmed(), row.Announced.trimmed());
        }
    }

    auto* pc = Control<QTabWidget>("pc");
    ASSERT_EQ(pc->count(), 3);
    // The order of the pages matters for the tabs only. The window starts on the second one,
    // tsTraffic.
    EXPECT_EQ(pc->widget(0)->objectName(), QStringLiteral("tsAbout"));
    EXPECT_EQ(pc->tabText(0), QStringLiteral("About..."));
    EXPECT_EQ(pc->widget(1)->objectName(), QStringLiteral("tsTraffic"));
    EXPECT_EQ(pc->tabText(1), QStringLiteral("Traffic monitor"));
    EXPECT_EQ(pc->widget(2)->objectName(), QStringLiteral("tsGraph"));
    EXPECT_EQ(pc->tabText(2), QStringLiteral("Speed graph"));
    // Disabling the group disables what is inside it, so one flag covers all the edits of the
    // detail view. They need colours of their own to stay readable, as the colour test checks.
    EXPECT_FALSE(Control("GroupBox")->isEnabled()) << "the detail view takes no input";
    EXPECT_EQ(Control<QLabel>("StaticText1")->toolTip(), QStringLiteral("Write to the developers"));
    for (const char* name : {"lblURL", "Label1", "StaticText1"})
        EXPECT_EQ(Control(name)->cursor().shape(), Qt::PointingHandCursor) << name;
    // These three show values that are not typed in. LowSpeed and samplespeed are changed through
    // the up-down controls tied to them.
    for (const char* name : {"LowSpeed", "samplespeed", "Edit1"})
        EXPECT_TRUE(Control<QLineEdit>(name)->isReadOnly()) << name;
    // The log's read-only, unwrapped and unlimited behaviour is tested with the
    // control itself.
    auto* memo = Control<TEventLog>("Memo1");
    // Both bars stay visible even when nothing overflows, so the first long line does not shrink
    // the log's viewport.
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    for (auto* edit : Form->findChildren<TLabeledEdit*>()) {
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
        EXPECT_EQ(edit->EditLabel()->height(), 13);
    }
    auto* list = Control<QListWidget>("ListBox1");
    // The list is empty at the start and has no row to measure, so one is added first.
    list->addItem(QStringLiteral(" 10.  0.  0.  1"));
    EXPECT_EQ(list->sizeHintForRow(0), 13);
}

TEST_F(FormTest, TabOrderFollowsTheForm) {
    // Hidden controls and those out of sight are listed too, for the chain holds them all. What
    // Tab really stops at is tested further down.
    const QStringList expected = {"pc",
                                  "TrafficTabs",
                                  "ledAdapterDescription",
                                  "ledMACAddress",
                                  "ledOctInSec",
                                  "ledAvgINSec",
                                  "ledPeakINSec",
                                  "ledTotalIN",
                                  "ledOctOUTSec",
                                  "ledAvgOUTSec",
                                  "ledPeakOUTSec",
                                  "ledTotalOUT",
                                  "ledStartedAt",
                                  "ledActiveFor",
                                  "ledSpeed",
                                  "ExitButton",
                                  "UnFreezeButton",
                                  "FreezeButton",
                                  "ClearCountersButton",
                                  "RemoveInactiveButton",
                                  "cbOnTop",
                                  "LowSpeed",
                                  "cbLowSpeedUnit",
                                  "samplespeed",
                                  "checkbox3",
                                  "cbWaitForDownload",
                                  "cbAction",
                                  "ListBox1",
                                  "Edit1",
                                  "checkbox2",
                                  "Memo1",
                                  "Label1",
                                  "Details",
                                  "Button1",
                                  "CancelButton"};
    // The focus chain is a ring; read it once round, keeping the controls that
    // Tab stops at (less Qt's own inner parts: "qt_" names, tab scroll arrows).
    QStringList chain;
    // Starts after the window and ends on coming back to it. The window is not shown here, and
    // ExitButton still passes the focus filter; once shown, its policy is NoFocus, so showing the
    // form first would change this list.
    for (QWidget* w = Form->nextInFocusChain(); w != Form.get(); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().startsWith(u"qt_") &&
            !qobject_cast<QTabBar*>(w->parentWidget()))
            chain << w->objectName();
    // The ring may be entered anywhere, so the list is turned until pc leads: a, b, pc, c becomes
    // pc, c, a, b.
    const qsizetype start = chain.indexOf(QStringLiteral("pc"));
    // A missing pc gives -1, and the two mid calls would then put the whole chain together twice.
    ASSERT_GE(start, 0) << chain.join(u' ').toStdString();
    const QStringList fromPc = chain.mid(start) + chain.mid(0, start);
    EXPECT_EQ(fromPc, expected) << fromPc.join(u' ').toStdString();
}

TEST_F(FormTest, ColoursAreTheWindowsOwn) {
    const QColor cream(255, 251, 240), black(0, 0, 0), medGray(0xA0, 0xA0, 0xA4),
        maroon(0x80, 0, 0), white(255, 255, 255), red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0);
    struct TColourRow {
        const char* Name;
        QPalette::ColorRole Role;
        QColor Colour;
    };
    const TColourRow rows[] = {
        {"pnlMain", QPalette::Window, black},          {"Panel3", QPalette::Window, medGray},
        {"ProductName", QPalette::WindowText, maroon}, {"lblURL", QPalette::WindowText, white},
        {"StatusText", QPalette::Window, cream},       {"ledOctInSec", QPalette::Text, red},
        {"ledTotalIN", QPalette::Text, red},           {"gbIN", QPalette::WindowText, red},
        {"ledAvgOUTSec", QPalette::Text, blue},        {"gbOUT", QPalette::WindowText, blue},
        {"ledStartedAt", QPalette::Text, green},       {"gbTime", QPalette::WindowText, green},
    };
    // palette().color() gives the colour the widget paints with in its present
    // state: the detail view is disabled, and must not look greyed out.
    for (const TColourRow& row : rows)
        EXPECT_EQ(Control(row.Name)->palette().color(row.Role), row.Colour) << row.Name;
    // Base is the background of the edit field. It is checked for the labelled edits at every
    // depth inside the group.
    for (auto* edit : Control("GroupBox")->findChildren<TLabeledEdit*>())
        EXPECT_EQ(edit->palette().color(QPalette::Base), cream) << edit->objectName().toStdString();
    for (const char* name : {"gbIN", "gbOUT", "gbTime"}) {
        // The label beside an edit has to take its group's colour, so captions in gbIN are red
        // like its title.
        for (auto* edit : Control(name)->findChildren<TLabeledEdit*>())
            EXPECT_EQ(edit->EditLabel()->palette().color(QPalette::WindowText),
                      Control(name)->palette().color(QPalette::WindowText))
                << edit->objectName().toStdString();
    }
    auto* description = Control("ledAdapterDescription");
    // The first call reads the disabled state, which this edit is in, and the second the active
    // one. Equal colours mean that disabling the group does not fade the text.
    EXPECT_EQ(description->palette().color(QPalette::Text),
              description->palette().color(QPalette::Active, QPalette::Text));
    EXPECT_TRUE(Control<QLabel>("ProductName")->font().bold());
    // The black of pnlMain is its own: what lies on it keeps the window's colour.
    for (const char* name : {"pc", "TrafficTabs", "tsTraffic"})
        EXPECT_EQ(Control(name)->palette().color(QPalette::Window),
                  Form->palette().color(QPalette::Window))
            << name;
}

TEST_F(FormTest, EveryCaptionFitsItsControl) {
    int checked = 0;
    // Walks all widgets below the window, works out the caption and the room it has for each kind,
    // and compares the two in one place at the end. Wrapped labels are the exception and are
    // settled in their own branch.
    for (QWidget* control : Form->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        // Taken from the control and not from the window, because some controls have another font:
        // ProductName is bold and so needs more room.
        const QFontMetrics metrics(control->font());
        QString caption;
        int room = 0;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            caption = label->text();
            // Labels without a text are left out and not counted.
            if (caption.isEmpty())
                continue;
            const QRect area = label->contentsRect();
            if (label->wordWrap()) {
                // A wrapped text is laid out at the label's width, and what can go wrong is its
                // height. It is counted here because the width check below would not fit it.
                const QRect needed = metrics.boundingRect(area, Qt::TextWordWrap, caption);
                EXPECT_LE(needed.height(), area.height()) << name.toStdString();
                ++checked;
                continue;
            }
            // A single line can be too tall as well as too wide, so its height is checked here and
            // its width with the others.
            EXPECT_LE(metrics.height(), area.height()) << name.toStdString();
            room = area.width();
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            caption = check->text();
            // The caption shares the width with the check mark and the gap after it, so both are
            // taken off.
            room = check->width() - check->style()->pixelMetric(QStyle::PM_IndicatorWidth) -
                   check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            caption = button->text();
            // The style's margin is taken off on the left and on the right.
            room = button->width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin);
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            caption = box->title();
            // The title is given the whole width of the box, with nothing taken off for the frame.
            room = box->width();
        } else {
            continue;
        }
        EXPECT_LE(metrics.horizontalAdvance(caption), room)
            << name.toStdString() << " \"" << caption.toStdString() << "\"";
        ++checked;
    }
    // Without a lower bound the test would pass if the search found no controls. A new captioned
    // control only raises the count, while removing one may mean lowering this number.
    EXPECT_GE(checked, 39) << "every captioned control was looked at";
}

TEST_F(FormTest, LabelsThatSizeThemselvesOverlapNoNeighbour) {
    for (QLabel* label : Form->findChildren<QLabel*>()) {
        // Siblings share a parent, so their rectangles are in the same coordinates and can be
        // compared directly. Children that are no widgets are passed over by the cast below.
        for (QObject* sibling : label->parentWidget()->children()) {
            auto* other = qobject_cast<QWidget*>(sibling);
            // Controls that are hidden may share a place with others, so only pairs with both
            // shown count.
            if (!other || other == label || other->isHidden() || label->isHidden())
                continue;
            EXPECT_FALSE(label->geometry().intersects(other->geometry()))
                << label->objectName().toStdString() << " and "
                << other->objectName().toStdString();
        }
    }
}

TEST_F(FormTest, IconsAreDecodedOnlyWhereTheyShow) {
    // The window carries the sizes a frame and a task switcher show; the
    // desktop takes larger ones from the icon theme.
    const QList<QSize> sizes = Form->windowIcon().availableSizes();
    ASSERT_FALSE(sizes.isEmpty());
    // No size above 48 pixels may be loaded into the window's icon; the list must not be empty
    // either.
    for (const QSize& size : sizes)
        EXPECT_LE(size.width(), 48) << size.width();
    // The about page's picture comes when the page is first shown.
    auto* picture = Control<QLabel>("ProgramIcon");
    // Empty until the page is shown. Code that reads this picture earlier gets a null pixmap.
    EXPECT_TRUE(picture->pixmap().isNull());
    // All three steps are needed: a page is visible only when its panel is shown, it is the
    // current page and the window itself is shown.
    Control("pnlMain")->show();
    Control<QTabWidget>("pc")->setCurrentWidget(Control("tsAbout"));
    Form->show();
    ASSERT_TRUE(picture->isVisible());
    EXPECT_EQ(picture->pixmap().size(), QSize(64, 64));
}

TEST_F(FormTest, CommandStripShowsOnlyWithTheTrafficPage) {
    auto* pc = Control<QTabWidget>("pc");
    pc->setCurrentWidget(Control("tsAbout"));
    // Reads the strip's own flag. isVisible would be false before and after, because the window is
    // not shown in this test.
    EXPECT_TRUE(Control("pnlBottom")->isHidden());
    pc->setCurrentWidget(Control("tsTraffic"));
    EXPECT_FALSE(Control("pnlBottom")->isHidden());
}

TEST_F(FormTest, EventLineCarriesDateAndTimeLeavingOutExactMidnight) {
    // The tests run in the C locale: short date "d MMM yyyy", long time
    // "HH:mm:ss t" of which the zone is dropped.
    const QDate day(2024, 3, 5);
    // The second row goes back from 14:07:09 to midnight of the same day, so the clock has to
    // follow a time that runs backwards too.
    const struct {
        QTime Time;
        const char* Stamp;
    } cases[] = {
        {QTime(14, 7, 9), "5 Mar 2024 14:07:09"},        {QTime(0, 0), "5 Mar 2024"},
        {QTime(0, 0, 0, 1), "5 Mar 2024 00:00:00"},      {QTime(0, 0, 1), "5 Mar 2024 00:00:01"},
        {QTime(23, 59, 59, 999), "5 Mar 2024 23:59:59"},
    };
    TFormClock clock;
    for (const auto& c : cases) {
        const QDateTime moment(day, c.Time);
        // The row's local time becomes milliseconds since the epoch, which carry no zone. The
        // clock has to turn them back into local time to give the row's stamp.
        const TDateTime at{std::chrono::milliseconds(moment.toMSecsSinceEpoch())};
        EXPECT_EQ(clock.StampText(at), c.Stamp);
        EXPECT_EQ(clock.DateTimeText(at), c.Stamp);
    }
    // A line of the log is its stamp, " : " and its text.
    const QDateTime before = QDateTime::currentDateTime();
    // The stamp is taken somewhere between the two readings around this call. If the second
    // changes meanwhile, say from 14:07:09.999 to 14:07:10.001, the line may carry either stamp,
    // so both are accepted.
    Form->AddEvent(QStringLiteral("Alert Count : 3"));
    const QDateTime after = QDateTime::currentDateTime();
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0] == DateTimeText(before) + " : Alert Count : 3" ||
                lines[0] == DateTimeText(after) + " : Alert Count : 3")
        << lines[0].toStdString();
}

// An error reaches the log as exactly one line, stamped with the time it
// happened.
void ExpectOneErrorLine(const QStringList& lines, const QDateTime& before, const QDateTime& after,
                        const QString& message) {
    // Stops before lines[0] is read from an empty list, and shows the lines joined with '|' when
    // there are too many. It ends only this function, so the calling test goes on.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
    const QString suffix = QStringLiteral(" : ") + message;
    EXPECT_TRUE(lines[0] == DateTimeText(before) + suffix ||
                lines[0] == DateTimeText(after) + suffix)
        << lines[0].toStdString();
}

TEST_F(FormTest, ErrorFromAGuardedHandlerBecomesALogLine) {
    QPushButton button;
    // Guarded gets the sender and the handler and returns what connect is to call. The exception
    // must end inside that wrapper, because Qt does not support one passing through a signal.
    QObject::connect(&button, &QPushButton::clicked, Form.get(), Form->Guarded(&button, [](bool) {
        // The log line is expected to be the exception's own text, with nothing added but the
        // stamp.
        throw std::out_of_range("List index out of bounds (-1)");
    }));
    const QDateTime before = QDateTime::currentDateTime();
    button.click();
    const QDateTime after = QDateTime::currentDateTime();
    ExpectOneErrorLine(LogLines(), before, after, QStringLiteral("List index out of bounds (-1)"));
}

// An object whose event handler throws, as a careless handler would.
class TThrowingObject : public QObject {
public:
    // Throws for one type of event only. The others go to QObject, so the object still works as an
    // ordinary one.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Access is denied.");
        return QObject::event(event);
    }
};

TEST_F(FormTest, ErrorEscapingAnyEventHandlerIsLoggedAndTheProgramGoesOn) {
    TThrowingObject thrower;
    QDateTime before = QDateTime::currentDateTime();
    QEvent sent(QEvent::User);
    // The exception must not come out of sendEvent. The event then counts as not handled, hence
    // false. The log line has to be there when the call returns.
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &sent));
    QDateTime after = QDateTime::currentDateTime();
    ExpectOneErrorLine(LogLines(), before, after, QStringLiteral("Access is denied."));

    // The same for an event that comes through the event loop.
    Control<TEventLog>("Memo1")->Clear();
    before = QDateTime::currentDateTime();
    // A posted event must be on the heap, because Qt owns and deletes it; the one sent above could
    // stay on the stack.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // Delivers this object's pending event now, without running the event loop for anything else.
    QCoreApplication::sendPostedEvents(&thrower, QEvent::User);
    after = QDateTime::currentDateTime();
    ExpectOneErrorLine(LogLines(), before, after, QStringLiteral("Access is denied."));

    // The second line shows that the log still takes entries after an error has gone through it.
    Form->AddEvent(QStringLiteral("still here"));
    EXPECT_EQ(LogLines().size(), 2);
}

TEST_F(FormTest, BlankDetailsEmptiesTheStripAndTheDirectEditsOnly) {
    auto* tabs = Control<TTabStrip>("TrafficTabs");
    TRoster& roster = Form->Watch().Roster();
    // Each record adds its number here when it is destroyed, so the vector has to outlive the
    // records.
    std::vector<DWORD> destroyed;
    // Going through the roster also puts a tab on the strip, which the counts below rely on.
    roster.Append("a", MakeRecord(1, &destroyed));
    roster.Append("b", MakeRecord(2, &destroyed));
    roster.SetTabIndex(1);
    ASSERT_EQ(tabs->Count(), 2);
    ASSERT_EQ(tabs->TabIndex(), 1);
    // Marks every edit of the window, so that after the call an "x" tells which ones were left
    // alone.
    for (auto* edit : Form->findChildren<QLineEdit*>())
        edit->setText(QStringLiteral("x"));
    Control<QLabel>("StatusText")->setText(QStringLiteral("connected, running"));

    Form->Watch().BlankDetails();

    EXPECT_EQ(tabs->Count(), 0);
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(tabs->TabIndex(), -1);
    EXPECT_EQ(roster.Count(), 0);
    // Emptying the roster removes the entries but keeps the records alive, so a pointer to one
    // taken before stays valid until the window goes.
    EXPECT_TRUE(destroyed.empty()) << "the records outlive their entries";
    EXPECT_EQ(Control<QLabel>("StatusText")->text(), QString());
    // These three sit directly in GroupBox and are blanked. Those in the boxes inside it, and the
    // edits outside, keep their text.
    for (const char* name : {"ledAdapterDescription", "ledMACAddress", "ledSpeed"})
        EXPECT_EQ(Control<QLineEdit>(name)->text(), QString()) << name;
    for (const char* name :
         {"ledOctInSec", "ledTotalOUT", "ledStartedAt", "ledActiveFor", "Edit1", "LowSpeed"})
        EXPECT_EQ(Control<QLineEdit>(name)->text(), QStringLiteral("x")) << name;

    // The window is let go here and not in TearDown: the records write to destroyed, which is gone
    // once the test returns.
    Form.reset();
    MainForm = nullptr;
    EXPECT_EQ(destroyed, (std::vector<DWORD>{1, 2})) << "they die with the window";
}

TEST_F(FormTest, ClosingDestroysExactlyTheRecordsOfTheRoster) {
    auto* tabs = Control<TTabStrip>("TrafficTabs");
    auto* list = Control<QListWidget>("ListBox1");
    TRoster& roster = Form->Watch().Roster();
    // As in the test before, this local vector is written to by the records, so the window has to
    // go before the test ends.
    std::vector<DWORD> destroyed;
    // A record that left the strip earlier is not the roster's to destroy.
    roster.Append("old", MakeRecord(9, &destroyed));
    // Takes record 9 off the roster without destroying it. It must then be missing from what
    // closing destroys and appear only when the window itself goes.
    Form->Watch().BlankDetails();
    for (DWORD index : {1u, 2u, 3u}) {
        roster.Append(std::to_string(index), MakeRecord(index, &destroyed));
        // Records are numbered from 1 here and roster positions from 0, so number 3 is at position
        // 2.
        roster.AppendListItem(roster.Record(int(index) - 1), std::to_string(index), "");
    }
    roster.SetTabIndex(2);
    // Picking a tab also makes its record the current one. Closing must reset that pointer, as it
    // would otherwise point at a destroyed record.
    ASSERT_EQ(Form->Watch().CurrentRecord, roster.Record(2));
    bool ticked = false;
    // A handler from outside the form, connected to the same signal. Closing has to detach it as
    // well.
    QObject::connect(Form->Timer(), &QTimer::timeout, Form.get(), [&] { ticked = true; });
    Form->Timer()->start();
    ShowAndActivate();

    // Closing hides the window and clears up but does not delete it, so its controls can still be
    // read below.
    EXPECT_TRUE(Form->close());

    EXPECT_EQ(destroyed, (std::vector<DWORD>{1, 2, 3})) << "first to last";
    EXPECT_EQ(tabs->Count(), 0);
    EXPECT_EQ(Form->Watch().CurrentRecord, nullptr);
    EXPECT_EQ(list->count(), 3) << "the list's items are left alone";
    EXPECT_FALSE(Form->Timer()->isActive());
    // Started again with no interval, a handler still attached would run within the 20 ms wait. A
    // stopped timer alone would not show whether it was detached.
    Form->Timer()->start(0);
    QTest::qWait(20);
    EXPECT_FALSE(ticked) << "the timer's handler is detached";

    Form.reset();
    MainForm = nullptr;
    // Record 9 comes last: it was left alone by the closing and dies with the window.
    EXPECT_EQ(destroyed, (std::vector<DWORD>{1, 2, 3, 9}));
}

TEST_F(FormTest, EnterClicksExitUnlessTheFocusHasAUseForIt) {
    struct {
        const char* Focus;
        Qt::Key Key;
        // Enter on the keypad arrives with the keypad modifier and still counts as a plain Enter,
        // while Shift or Control with Return does not close.
        Qt::KeyboardModifiers Modifiers;
        // Also settles the number of clicks on Exit: one when the window closes and none when it
        // stays.
        bool Closes;
    } cases[] = {
        {"LowSpeed", Qt::Key_Return, Qt::NoModifier, true},
        {"ListBox1", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"checkbox3", Qt::Key_Return, Qt::NoModifier, true},
        {"ExitButton", Qt::Key_Return, Qt::NoModifier, true},
        {"Button1", Qt::Key_Return, Qt::NoModifier, false},
        {"FreezeButton", Qt::Key_Return, Qt::NoModifier, false},
        {"Memo1", Qt::Key_Return, Qt::NoModifier, false},
        {"LowSpeed", Qt::Key_Return, Qt::ShiftModifier, false},
        {"LowSpeed", Qt::Key_Return, Qt::ControlModifier, false},
        {"LowSpeed", Qt::Key_Space, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Focus) + " key " + std::to_string(c.Key) + " modifiers " +
                     std::to_string(c.Modifiers.toInt()));
        // The new window is built before the old one is destroyed, and a window's end clears
        // MainForm. The global therefore has to be set after this line, not before.
        Form = std::make_unique<TMainForm>();
        MainForm = Form.get();
        ShowAndActivate();
        QWidget* focus = Control(c.Focus);
        focus->setFocus();
        // If the control did not take the focus, the row would test another case than it names.
        ASSERT_EQ(QApplication::focusWidget(), focus);
        int exitClicks = 0;
        QObject::connect(Control<QPushButton>("ExitButton"), &QPushButton::clicked,
                         [&] { ++exitClicks; });
        QTest::keyClick(focus, c.Key, c.Modifiers);
        // Checked together with the clicks, so a window that closed in some way other than through
        // Exit would fail.
        EXPECT_EQ(!Form->isVisible(), c.Closes);
        EXPECT_EQ(exitClicks, c.Closes ? 1 : 0);
    }
}

TEST_F(FormTest, TabVisitsOnlyControlsInSightInTheFormsOrder) {
    // Compact, the detail view with its command strip is out of sight, and
    // Exit lies outside the window; with "Details" pressed the detail view's
    // controls join in the form's order. Tab passes by what is not in sight,
    // both ways round.
    const QStringList compact = {
        "LowSpeed", "cbLowSpeedUnit", "samplespeed", "checkbox3", "cbWaitForDownload",
        "cbAction", "ListBox1",       "Edit1",       "checkbox2", "Memo1",
        "Label1",   "Details",        "Button1"};
    // The pages' tab bar comes first, under Qt's own name for it. The detail edits are absent
    // because their group is disabled, and Tab also passes by UnFreezeButton and
    // RemoveInactiveButton in this state.
    const QStringList detailed = QStringList{"qt_tabwidget_tabbar", "TrafficTabs", "FreezeButton",
                                             "ClearCountersButton", "cbOnTop"} +
                                 compact;
    ShowAndActivate();
    // Puts one tab on the strip and picks it, so that TrafficTabs is a stop with something to
    // show.
    Form->Watch().Roster().Append("a", MakeRecord(1));
    Form->Watch().PickTab(0);
    for (const bool details : {false, true}) {
        SCOPED_TRACE(details ? "details" : "compact");
        // Details stays pressed or not, and its checked state opens or closes the detail view, so
        // no click is needed.
        Control<QPushButton>("Details")->setChecked(details);
        const QStringList& expected = details ? detailed : compact;
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
            // A control that is in both lists, from which each walk starts.
            Control("LowSpeed")->setFocus();
            QStringList stops;
            // Twice round, 26 stops when compact and 36 with the details, so that the step from
            // the last control back to the first is walked and the second round has to match the
            // first.
            for (int i = 0; i < 2 * expected.size(); ++i) {
                QWidget* focus = QApplication::focusWidget();
                // Losing the focus altogether would otherwise crash on the next line.
                ASSERT_NE(focus, nullptr);
                stops << focus->objectName();
                EXPECT_TRUE(TVisibleFocus::Seen(focus)) << focus->objectName().toStdString();
                // The key goes to whichever control has the focus now. Qt reports Shift+Tab as a
                // key of its own, Backtab.
                QTest::keyClick(focus, forward ? Qt::Key_Tab : Qt::Key_Backtab);
            }
            // The ring from LowSpeed on, one way or the other.
            QStringList ring = expected;
            if (!forward)
                std::reverse(ring.begin(), ring.end());
            // Turns the expected ring to start at LowSpeed. Compact and backwards, LowSpeed is
            // last at index 12, so the ring becomes LowSpeed, Button1, Details and so on.
            const qsizetype start = ring.indexOf(QStringLiteral("LowSpeed"));
            ring = ring.mid(start) + ring.mid(0, start);
            EXPECT_EQ(stops, ring + ring) << stops.join(u' ').toStdString();
        }
    }
    // For Qt the button is visible, as it is not hidden, but it lies outside the window. The two
    // checks show why Seen is needed beside isVisible.
    EXPECT_TRUE(Control("ExitButton")->isVisible());
    EXPECT_FALSE(TVisibleFocus::Seen(Control("ExitButton")));
    EXPECT_EQ(Control("ExitButton")->focusPolicy(), Qt::NoFocus);
    // The hidden Exit is still the default button.
    QTest::keyClick(Control("ListBox1"), Qt::Key_Return);
    EXPECT_FALSE(Form->isVisible());
}

// Catches the addresses the window asks the desktop to open.
class TOpenedAddresses : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    // Called by its name, given as a string, so it has to stay a slot with this signature. That is
    // also why the class needs Q_OBJECT and the moc include at the end.
    void Open(const QUrl& url) { Opened << url; }
};

TEST_F(FormTest, TheWebAddressUnderTheLogOpensFromTheKeyboard) {
    TOpenedAddresses addresses;
    // From here on, https addresses go to this object and not to a browser. The registration is
    // global and only points at the object.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &addresses, "Open");
    ShowAndActivate();
    Control("Memo1")->setFocus();
    // Tab is pressed rather than the focus set, which shows that the link can be reached from the
    // log by keyboard.
    QTest::keyClick(Control("Memo1"), Qt::Key_Tab);
    QWidget* link = Control("Label1");
    ASSERT_EQ(QApplication::focusWidget(), link);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        // Each key has to open the address exactly once, so the one opened by the key before must
        // not be left in the list.
        addresses.Opened.clear();
        QTest::keyClick(link, key);
        EXPECT_EQ(addresses.Opened, QList<QUrl>({QUrl(WebAddress)}));
        EXPECT_TRUE(Form->isVisible()) << "Enter on the link opens it rather than closing";
    }
    // Has to happen before addresses goes out of scope, or later tests would have a handler that
    // no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST_F(FormTest, EnterDoesNothingWhileTheCommandStripIsHidden) {
    ShowAndActivate();
    // Changing the page hides the command strip even though the detail view itself is not shown.
    // The same key in the same field closes the window while the traffic page is current, so the
    // page alone makes the difference.
    Control<QTabWidget>("pc")->setCurrentWidget(Control("tsAbout"));
    Control("LowSpeed")->setFocus();
    QTest::keyClick(Control("LowSpeed"), Qt::Key_Return);
    EXPECT_TRUE(Form->isVisible());
}

} // namespace

#include "FormTest.moc"
