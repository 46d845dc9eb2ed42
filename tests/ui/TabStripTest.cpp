// The tab strip: it shows captions and the selection its owner gives it, and
// hands every user's pick to its owner instead of moving by itself.
#include "TabStrip.h"
#include "TestSupport.h"

#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class TabStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // Shown, so that the bar's own tabs mirror the captions as they change.
        Strip.show();
        // The owner agrees to a pick unless told not to, as the watch would.
        Strip.OnPick = [this](int index) {
            Picks.push_back(index);
            if (Allow)
                Strip.ShowSelection(index);
        };
    }
    void Fill(int count) {
        for (int i = 0; i < count; ++i)
            Strip.Append(QString::number(Strip.Count() + 1));
    }

    TTabStrip Strip;
    std::vector<int> Picks;
    bool Allow = true;
};

TEST_F(TabStripTest, HiddenStripShowsItsCaptionsWhenShown) {
    Strip.hide();
    Fill(3);
    Strip.ShowSelection(2);
    Strip.Delete(0);
    EXPECT_EQ(Strip.count(), 0) << "a hidden strip keeps no tabs of its own";
    EXPECT_EQ(Strip.Caption(1), QStringLiteral("3"));
    EXPECT_EQ(Strip.TabIndex(), 1) << "the selection keeps its number within the captions";

    Strip.show();
    ASSERT_EQ(Strip.count(), 2);
    EXPECT_EQ(Strip.tabText(0), QStringLiteral("2"));
    EXPECT_EQ(Strip.tabText(1), QStringLiteral("3"));
    EXPECT_EQ(Strip.currentIndex(), 1);
    EXPECT_TRUE(Picks.empty()) << "showing, deleting and selecting ask nothing";

    Strip.Clear();
    EXPECT_EQ(Strip.count(), 0);
    EXPECT_EQ(Strip.TabIndex(), -1);
    EXPECT_THROW(Strip.Caption(0), std::out_of_range);
    EXPECT_TRUE(Picks.empty());
}

TEST_F(TabStripTest, UserClicksAndKeysAskTheOwner) {
    Fill(3);
    Strip.resize(400, 21);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Strip));

    // Tab 0 is QTabBar's current one already, though nothing is selected: a
    // click on it must still ask for it.
    QTest::mouseClick(&Strip, Qt::LeftButton, {}, Strip.tabRect(0).center());
    EXPECT_EQ(Picks, std::vector<int>{0});
    EXPECT_EQ(Strip.TabIndex(), 0);

    Picks.clear();
    Allow = false;
    QTest::mouseClick(&Strip, Qt::LeftButton, {}, Strip.tabRect(2).center());
    EXPECT_EQ(Picks, std::vector<int>{2});
    EXPECT_EQ(Strip.TabIndex(), 0);
    EXPECT_EQ(Strip.currentIndex(), 0) << "a refused click leaves the old tab showing";

    Picks.clear();
    Allow = true;
    Strip.setFocus();
    QTest::keyClick(&Strip, Qt::Key_Right);
    EXPECT_EQ(Picks, std::vector<int>{1});
    EXPECT_EQ(Strip.TabIndex(), 1);
    QTest::keyClick(&Strip, Qt::Key_Left);
    QTest::keyClick(&Strip, Qt::Key_Left);
    EXPECT_EQ(Picks, (std::vector<int>{1, 0})) << "the arrows stop at the first tab";

    // Any other way of moving QTabBar's current tab is routed the same way.
    Picks.clear();
    Strip.setCurrentIndex(2);
    EXPECT_EQ(Picks, std::vector<int>{2});
    EXPECT_EQ(Strip.TabIndex(), 2);

    // Scrolling over the strip picks nothing.
    Picks.clear();
    QWheelEvent wheel(Strip.tabRect(1).center(), Strip.mapToGlobal(Strip.tabRect(1).center()),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&Strip, &wheel);
    EXPECT_TRUE(Picks.empty());
    EXPECT_EQ(Strip.TabIndex(), 2);
}

} // namespace
