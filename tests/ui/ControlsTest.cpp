// The small controls Qt lacks: up-down arrows attached to an edit, the edit
// with its caption above it, a label that is a link, a combo box a screen
// reader reads with its choice, and the keeper of the focus to controls in
// sight.
#include "ComboBoxAccessible.h"
#include "LabeledEdit.h"
#include "LinkLabel.h"
#include "TestSupport.h"
#include "UpDown.h"
#include "VisibleFocus.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each test starts from a read-only edit showing 3000 and arrows that step by 100 between 0 and
// 10000. The change handler notes what the edit shows in Seen and answers with Allow, so a test
// can tell how many steps were requested apart from how many took effect.
class UpDownTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        Edit = new QLineEdit(&Parent);
        Edit->setReadOnly(true);
        Arrows = new TUpDown(&Parent);
        Arrows->setGeometry(100, 0, 16, 21);
        Arrows->SetMin(0);
        Arrows->SetMax(10000);
        Arrows->SetIncrement(100);
        // SetPosition holds its value to the range, so the limits are set first.
        Arrows->SetPosition(3000);
        // Attaching the edit has to write the position into it at once: the tests expect 3000
        // there before any step.
        Arrows->SetAssociate(Edit);
        // The request arrives with allowChange already true, so a handler that leaves it alone
        // permits the step.
        Arrows->OnChanging = [this](QObject* sender, bool& allowChange) {
            EXPECT_EQ(sender, Arrows);
            EXPECT_TRUE(allowChange);
            // Before the change: the edit still shows the old position.
            Seen.push_back(Edit->text());
            allowChange = Allow;
        };
    }

    // Owns Edit and Arrows as Qt children, so the plain pointers below are not deleted by hand.
    QWidget Parent;
    QLineEdit* Edit = nullptr;
    TUpDown* Arrows = nullptr;
    // One entry for each request, granted or refused, holding the edit's text before the step.
    QStringList Seen;
    // The handler's answer; a test sets it to false to refuse steps.
    bool Allow = true;
};

TEST_F(UpDownTest, EachWayOfSteppingRunsTheHandlerBeforeTheChange) {
    EXPECT_EQ(Edit->text(), QStringLiteral("3000"));
    Parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Parent));
    QTest::mouseClick(Arrows->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Edit->text(), QStringLiteral("3100"));
    QTest::mouseClick(Arrows->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Edit->text(), QStringLiteral("3000"));
    // The key goes to the edit, not to the arrows, so the control has to pick up Up and Down from
    // the edit it is attached to, even a read-only one.
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->text(), QStringLiteral("3100"));
    QTest::keyClick(Edit, Qt::Key_Down);
    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Edit->text(), QStringLiteral("2900"));
    EXPECT_EQ(Arrows->Position(), 2900);
    // Five steps leave five old values: 3000 to 3100, back to 3000, up to 3100, then down to 3000
    // and 2900. The final 2900 is missing because no step started from it.
    EXPECT_EQ(Seen, QStringList({"3000", "3100", "3000", "3100", "3000"}));
    // Other keys are the edit's own.
    QTest::keyClick(Edit, Qt::Key_Left);
    EXPECT_EQ(Seen.size(), 5);
}

// A step made in code and one made by key both ask the handler, hence two entries in Seen, while
// neither the position nor the text moves.
TEST_F(UpDownTest, TheHandlerCanRefuseAStep) {
    Allow = false;
    Arrows->Step(+1);
    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Seen.size(), 2);
    EXPECT_EQ(Arrows->Position(), 3000);
    EXPECT_EQ(Edit->text(), QStringLiteral("3000"));
}

// Without wrapping a step is cut off at the limit: 9950 + 100 gives 10000, not 10050, and 50 - 100
// gives 0. Text is compared apart from Expected to pin how the number is written.
TEST_F(UpDownTest, StepsStopAtTheRangeEndsWithoutWrapping) {
    struct {
        int Min, Max, Increment, Start, Direction, Expected;
        const char* Text;
    } cases[] = {
        {0, 10000, 100, 9900, +1, 10000, "10000"}, // no thousands separator
        {0, 10000, 100, 10000, +1, 10000, "10000"},
        {0, 10000, 100, 9950, +1, 10000, "10000"}, // a partial step up to the end
        {0, 10000, 100, 0, -1, 0, "0"},
        {0, 10000, 100, 50, -1, 0, "0"},
        {10, 500, 1, 500, +1, 500, "500"},
        {10, 500, 1, 10, -1, 10, "10"},
        {10, 500, 1, 100, +1, 101, "101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max << " from " << c.Start);
        Arrows->SetMin(c.Min);
        Arrows->SetMax(c.Max);
        Arrows->SetIncrement(c.Increment);
        Arrows->SetPosition(c.Start);
        // Drops the entry left by the previous row, so the count below belongs to this row's
        // single step.
        Seen.clear();
        Arrows->Step(c.Direction);
        EXPECT_EQ(Arrows->Position(), c.Expected);
        EXPECT_EQ(Edit->text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(Seen.size(), 1) << "the handler sees the request even at an end";
    }
}

// With wrapping on, a step up from 10000 lands on 0 rather than 100, and a step down from 0 lands
// on 10000.
TEST_F(UpDownTest, WrapAndThousandsWhenAskedFor) {
    Arrows->SetWrap(true);
    Arrows->SetPosition(10000);
    Arrows->Step(+1);
    EXPECT_EQ(Arrows->Position(), 0);
    Arrows->Step(-1);
    EXPECT_EQ(Arrows->Position(), 10000);
    // Switching the separator rewrites the edit without a step. The expected text comes from
    // QLocale, so the check holds whatever the default locale puts between thousands.
    Arrows->SetThousands(true);
    EXPECT_EQ(Edit->text(), QLocale().toString(10000));
    Arrows->SetThousands(false);
    EXPECT_EQ(Edit->text(), QStringLiteral("10000"));
    // Just the two steps reached the handler; setting the position or the separator did not.
    EXPECT_EQ(Seen.size(), 2);
}

// Setting a position in code is no request, so it cannot be refused: 20000 becomes 10000 and -5
// becomes 0 with nothing noted in Seen.
TEST_F(UpDownTest, SetPositionClampsAndRunsNoHandler) {
    Arrows->SetPosition(20000);
    EXPECT_EQ(Arrows->Position(), 10000);
    Arrows->SetPosition(-5);
    EXPECT_EQ(Arrows->Position(), 0);
    EXPECT_TRUE(Seen.isEmpty());
}

// Only the arrows are disabled here. The edit still receives the key, so the control must check
// its own state before acting on it.
TEST_F(UpDownTest, ADisabledControlIgnoresTheArrowKeys) {
    Arrows->setEnabled(false);
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Arrows->Position(), 3000);
    EXPECT_TRUE(Seen.isEmpty());
}

TEST(LabeledEditTest, CaptionSitsAboveAndFollowsTheEdit) {
    TestApplication();
    QWidget parent;
    auto* edit = new TLabeledEdit(&parent);
    edit->SetLabelText(QStringLiteral("Adapter description"));
    edit->setGeometry(8, 32, 363, 19);
    parent.show();
    QLabel* label = edit->EditLabel();
    ASSERT_NE(label, nullptr);
    // The caption is a sibling of the edit, not its child, because a child would be clipped to the
    // edit's own rectangle. Position, visibility, enabled state and parent therefore have to be
    // carried over, which the rest of this test checks one by one.
    EXPECT_EQ(label->parentWidget(), &parent);
    EXPECT_EQ(label->text(), QStringLiteral("Adapter description"));
    EXPECT_EQ(edit->LabelText(), QStringLiteral("Adapter description"));
    EXPECT_EQ(label->geometry().left(), 8);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a caption 13 high
    // starting at 16 has bottom 28, and 28 + 1 + 3 = 32.
    EXPECT_EQ(label->geometry().bottom() + 1 + 3, 32) << "ends 3 pixels above the edit";
    EXPECT_EQ(label->height(), 13);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_TRUE(label->isVisible());

    edit->move(20, 60);
    // The offset of 16 is the caption's height of 13 plus the gap of 3.
    EXPECT_EQ(label->pos(), QPoint(20, 60 - 16));
    edit->hide();
    EXPECT_FALSE(label->isVisible());
    edit->show();
    EXPECT_TRUE(label->isVisible());
    parent.hide();
    parent.show();
    EXPECT_TRUE(label->isVisible()) << "hidden with the parent, shown with it";
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());

    QWidget other;
    edit->setParent(&other);
    EXPECT_EQ(label->parentWidget(), &other) << "the caption moves with the edit";
    // The caption belongs to the other widget by now, so Qt's parent ownership would not remove it
    // along with the edit; the edit has to do that itself.
    delete edit;
    EXPECT_TRUE(other.findChildren<QLabel*>().isEmpty()) << "and goes with it";
}

TEST(LinkLabelTest, EnterSpaceAClickAndThePressActionOpenTheLink) {
    TestApplication();
    // Has to come before the accessible interface is queried below, since Qt keeps the interface
    // it first makes for an object.
    InstallLinkLabelAccessible();
    QWidget parent;
    auto* link = new TLinkLabel(&parent);
    link->setText(QStringLiteral("https://example.invalid/"));
    link->setGeometry(8, 8, 190, 13);
    int clicks = 0;
    QObject::connect(link, &TLinkLabel::Clicked, [&] { ++clicks; });
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    // Clicks is the number of openings expected from one key press. The keypad's Enter carries
    // KeypadModifier and must still count, while Shift or Control turns the key into something
    // else.
    struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Clicks;
    } keys[] = {
        {Qt::Key_Return, Qt::NoModifier, 1},     {Qt::Key_Enter, Qt::KeypadModifier, 1},
        {Qt::Key_Space, Qt::NoModifier, 1},      {Qt::Key_Return, Qt::ShiftModifier, 0},
        {Qt::Key_Space, Qt::ControlModifier, 0}, {Qt::Key_A, Qt::NoModifier, 0},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(testing::Message() << "key " << k.Key << " modifiers " << k.Modifiers.toInt());
        clicks = 0;
        QTest::keyClick(link, k.Key, k.Modifiers);
        EXPECT_EQ(clicks, k.Clicks);
    }

    clicks = 0;
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, 6));
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(20, 6));
    // x = 300 lies beyond the link's width of 190.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(300, 6));
    EXPECT_EQ(clicks, 1) << "a press taken off the link before release opens nothing";

    // What a screen reader meets: a link named by its text, which its press
    // action opens, and which Tab reaches.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Link);
    EXPECT_EQ(accessible->text(QAccessible::Name), link->text());
    EXPECT_TRUE(accessible->state().focusable);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Counts on from the single mouse click above, so the action adds exactly one.
    EXPECT_EQ(clicks, 2);
    // Tests the Tab bit alone, so a wider policy such as StrongFocus passes too.
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus);

    // It looks like a link, in the font of its parent.
    EXPECT_TRUE(link->font().underline());
    // Family and size are compared separately because the underline makes the fonts as a whole
    // differ.
    EXPECT_EQ(link->font().family(), parent.font().family());
    EXPECT_EQ(link->font().pointSize(), parent.font().pointSize());
}

// A box with a name of its own is read as its name and its choice, and a new
// choice is a new name; a box without one is read as its choice. (That a new
// name is announced is seen through AT-SPI, tests/a11y.)
TEST(ComboBoxAccessibleTest, TheNameCarriesTheChoice) {
    TestApplication();
    InstallComboBoxAccessible();
    QWidget parent;
    auto* unit = new QComboBox(&parent);
    unit->addItems({"B/s", "KB/s", "MB/s"});
    unit->setAccessibleName(QStringLiteral("Unit of Set Low Speed"));
    auto* plain = new QComboBox(&parent);
    plain->addItems({"Power off", "Suspend"});
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(unit);
    ASSERT_NE(named, nullptr);
    // The first item is the choice without any selecting: Qt makes it current when items are added
    // to an empty box.
    EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("Unit of Set Low Speed: B/s"));
    EXPECT_EQ(named->text(QAccessible::Value), QStringLiteral("B/s"));

    unit->setFocus();
    QTest::keyClick(unit, Qt::Key_Down);
    // The interface fetched earlier is read again, so it has to build the name from the current
    // choice each time.
    EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("Unit of Set Low Speed: KB/s"));

    QAccessibleInterface* unnamed = QAccessible::queryAccessibleInterface(plain);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->text(QAccessible::Name), QStringLiteral("Power off"));
}

// The panel is 20 wide and clips its children: a button at x = 40 is wholly cut off, while one at
// x = 10 keeps a strip of 10 pixels, which is enough to count as in sight. The covered button, 60
// by 20 at (110, 10), lies entirely within the list's 120 by 40 at (100, 5).
TEST(VisibleFocusTest, ControlsOutOfSightTakeNoFocusUntilTheyComeIntoSight) {
    TestApplication();
    QWidget window;
    window.resize(240, 100);
    auto* panel = new QWidget(&window);
    panel->setGeometry(10, 10, 20, 30);
    auto* outside = new QPushButton(QStringLiteral("Outside"), panel);
    outside->setGeometry(40, 0, 60, 20);
    auto* partly = new QPushButton(QStringLiteral("Partly"), panel);
    partly->setGeometry(10, 0, 60, 20);
    auto* covered = new QPushButton(QStringLiteral("Covered"), &window);
    covered->setGeometry(110, 10, 60, 20);
    // Made later, so stacked above the button: an opaque list hides it.
    auto* cover = new QListWidget(&window);
    cover->setGeometry(100, 5, 120, 40);
    auto* open = new QPushButton(QStringLiteral("Open"), &window);
    open->setGeometry(10, 60, 60, 20);
    // Read before the keeper exists, so it is the untouched policy of a push button, and it serves
    // as the expected value for the other buttons as well.
    const Qt::FocusPolicy designed = open->focusPolicy();
    new TVisibleFocus(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Policies are read only after pending events have run, which leaves the keeper free to react
    // from the event loop.
    const auto settled = [] { QCoreApplication::processEvents(); };
    settled();

    struct {
        QWidget* Control;
        bool InSight;
    } rows[] = {{outside, false}, {partly, true}, {covered, false}, {open, true}, {cover, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Control->objectName().toStdString() + " " +
                     row.Control->metaObject()->className());
        EXPECT_EQ(TVisibleFocus::Seen(row.Control), row.InSight);
        // Checks both directions: no focus when out of sight, and some focus policy kept when in
        // sight.
        EXPECT_EQ(row.Control->focusPolicy() == Qt::NoFocus, !row.InSight);
    }

    // Coming into sight gives the focus back as it was; going out takes it.
    outside->move(0, 0);
    // Moved to x = 0, the first button is overlapped from x = 10 by its later sibling, but its
    // leftmost 10 pixels show. Hiding the list uncovers the other one.
    cover->hide();
    settled();
    EXPECT_EQ(outside->focusPolicy(), designed);
    EXPECT_EQ(covered->focusPolicy(), designed);
    cover->show();
    settled();
    EXPECT_EQ(covered->focusPolicy(), Qt::NoFocus);

    // A policy someone sets while the control is out of sight is the one it
    // gets back.
    covered->setFocusPolicy(Qt::TabFocus);
    // Lets the keeper notice the new policy while the button is still covered, before the list
    // goes away.
    settled();
    cover->hide();
    settled();
    EXPECT_EQ(covered->focusPolicy(), Qt::TabFocus);

    // Controls made later are watched too.
    auto* late = new QPushButton(QStringLiteral("Late"), panel);
    late->setGeometry(50, 0, 60, 20);
    // Qt leaves a child hidden when it is made after its parent was shown, so it needs its own
    // show(). At x = 50 it still falls outside the panel's 20 pixels and must lose its focus
    // policy.
    late->show();
    settled();
    EXPECT_EQ(late->focusPolicy(), Qt::NoFocus);
}

} // namespace
