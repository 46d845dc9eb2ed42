// The detail view on the real window: the "Details" toggle and the window's
// size, the commands by mouse and by keyboard, and the speed graph following
// the watched record.

#include "WindowFixture.h"

#include "SpeedGraph.h"
#include "UpDown.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <functional>

namespace {

class DetailsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Tables.Rows = {InterfaceRow(1, 0, 0, "lo"), InterfaceRow(2, 0, 0, "eth0")};
        Tables.AddAddress(2, Ipv4(10, 0, 0, 138));
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Watch().PollInterfaces();
    }
    void ShowDetails(bool shown) {
        F().Details->setChecked(shown);
        QApplication::processEvents();
    }
    // Presses a control as a user at the keyboard does: Tab until it has the
    // focus, then Space.
    void PressByKeyboard(QWidget* control) {
        F().LowSpeed->setFocus();
        for (int i = 0; i < 40 && QApplication::focusWidget() != control; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
        QTest::keyClick(control, Qt::Key_Space);
    }
};

TEST_F(DetailsTest, TheToggleShowsTheViewAndTheWindowFollows) {
    EXPECT_EQ(Form->size(), QSize(527, 402));
    EXPECT_FALSE(F().pnlMain->isVisible());
    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(F().Details);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(QAccessible::Name), "Details");
    EXPECT_FALSE(toggle->state().checked);

    PressByKeyboard(F().Details);
    EXPECT_TRUE(F().pnlMain->isVisible());
    EXPECT_EQ(Form->size(), QSize(1152, 417));
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize()) << "still fixed-size";
    EXPECT_TRUE(toggle->state().checked);
    EXPECT_EQ(F().pc->currentWidget(), F().tsTraffic);
    EXPECT_TRUE(F().pnlBottom->isVisible());
    // Kept on the screen, as far as the screen is large enough for it.
    const QRect screen = Form->screen()->availableGeometry();
    const QRect frame = Form->frameGeometry();
    EXPECT_GE(frame.left(), screen.left());
    EXPECT_GE(frame.top(), screen.top());
    if (frame.width() <= screen.width() && frame.height() <= screen.height()) {
        EXPECT_TRUE(screen.contains(frame));
    }

    // Nothing of the compact window is covered by the view.
    const QRect view = F().pnlMain->geometry();
    for (QWidget* control :
         {static_cast<QWidget*>(F().GroupBox1), static_cast<QWidget*>(F().GroupBox2),
          static_cast<QWidget*>(F().GroupBox3), static_cast<QWidget*>(F().Button1)})
        EXPECT_FALSE(view.intersects(control->geometry())) << control->objectName().toStdString();

    QTest::mouseClick(F().Details, Qt::LeftButton);
    EXPECT_FALSE(F().pnlMain->isVisible());
    EXPECT_EQ(Form->size(), QSize(527, 402));
}

// Each command works from its button, by mouse and by keyboard, while the view
// is shown.
TEST_F(DetailsTest, TheCommandsWorkByMouseAndKeyboard) {
    ShowDetails(true);
    struct Case {
        const char* name;
        bool keyboard;
    };
    for (const Case c : {Case{"mouse", false}, Case{"keyboard", true}}) {
        SCOPED_TRACE(c.name);
        const auto press = [&](QAbstractButton* button) {
            ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
            if (c.keyboard)
                PressByKeyboard(button);
            else
                QTest::mouseClick(button, Qt::LeftButton);
        };
        TTraffic* r = Watch().CurrentRecord;
        press(F().FreezeButton);
        EXPECT_FALSE(r->IsRunning);
        press(F().UnFreezeButton);
        EXPECT_TRUE(r->IsRunning);

        Watch().PollInterfaces(); // the first sample after Resume only starts an interval
        Tables.Rows[1].dwInOctets += 9000;
        Watch().PollInterfaces();
        ASSERT_GT(r->InSum, 0u);
        press(F().ClearCountersButton);
        EXPECT_EQ(r->InSum, 0u);
        EXPECT_EQ(F().ledTotalIN->text(), "0.00 B");

        press(F().cbOnTop);
        EXPECT_TRUE(Form->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        press(F().cbOnTop);
        EXPECT_FALSE(Form->windowHandle()->flags() & Qt::WindowStaysOnTopHint)
            << "back to normal stacking";
    }

    // Remove appears for a record that has gone, and only then.
    EXPECT_FALSE(F().RemoveInactiveButton->isVisible());
    Tables.Rows.pop_back();
    Watch().PollInterfaces();
    ASSERT_TRUE(F().RemoveInactiveButton->isVisible());
    EXPECT_FALSE(F().FreezeButton->isVisible());
    QTest::mouseClick(F().RemoveInactiveButton, Qt::LeftButton);
    EXPECT_EQ(Watch().Roster().Count(), 1);
    EXPECT_EQ(ListCaptions(), QStringList({"!not_found!"}));
    EXPECT_EQ(Tabs().Count(), 1);

    // Enter still closes the window, through the hidden Exit.
    QTest::keyClick(F().ListBox1, Qt::Key_Return);
    EXPECT_FALSE(Form->isVisible());
}

// The graph page draws the watched record's last minutes, and tells a screen
// reader the last minute's speeds and the threshold.
TEST_F(DetailsTest, TheGraphFollowsTheWatchedRecord) {
    ShowDetails(true);
    F().pc->setCurrentWidget(F().tsGraph);
    for (int second = 0; second < 5; ++second) {
        Tables.Rows[1].dwInOctets += 8192;
        Watch().PollInterfaces();
    }
    QApplication::processEvents();
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(F().SpeedGraph);
    ASSERT_NE(graph, nullptr);
    const QString described = graph->text(QAccessible::Description);
    EXPECT_TRUE(described.contains("8.00 KB")) << described.toStdString();
    EXPECT_TRUE(described.contains("3,000") || described.contains("3000"))
        << described.toStdString();

    F().ud1->Step(+1);
    QApplication::processEvents();
    EXPECT_TRUE(graph->text(QAccessible::Description).contains("3100"))
        << graph->text(QAccessible::Description).toStdString();

    F().ListBox1->setCurrentRow(0);
    Form->ListBox1Click();
    QApplication::processEvents();
    EXPECT_TRUE(Watch().History().Empty());
    EXPECT_TRUE(graph->text(QAccessible::Description).startsWith("No inbound speed"))
        << graph->text(QAccessible::Description).toStdString();
}

} // namespace
