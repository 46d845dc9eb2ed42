// The roster's tab strip: which index is selected when, and when its change
// handler runs.
#include "TabStrip.h"
#include "TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class TabStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // Shown, so that the bar's own tabs mirror the entries as they change.
        Strip.show();
        Strip.OnChanging = [this](int newIndex, bool& allowChange) {
            // The handler runs before the change: the old index is still selected.
            Calls.push_back({newIndex, Strip.TabIndex(), allowChange});
            allowChange = Allow;
        };
    }
    void Fill(int count) {
        for (int i = 0; i < count; ++i)
            Strip.Append(QString::number(i + 1), MakeRecord(static_cast<DWORD>(i + 1), &Destroyed));
    }
    // Selects without recording the call.
    void Select(int index) {
        Strip.SetTabIndex(index);
        Calls.clear();
    }

    struct TCall {
        int NewIndex;
        int IndexDuringCall;
        bool AllowOnEntry;
        bool operator==(const TCall&) const = default;
    };
    std::vector<DWORD> Destroyed;
    TTabStrip Strip;
    std::vector<TCall> Calls;
    bool Allow = true;
};

TEST_F(TabStripTest, FindsTheFirstEntryOfAnInterfaceAcrossDeletes) {
    Fill(2); // interfaces 1 and 2
    Strip.Append("1 again", MakeRecord(1, &Destroyed));
    TTraffic* first = Strip.Record(0);
    TTraffic* again = Strip.Record(2);
    EXPECT_EQ(Strip.RecordOfInterface(1), first);
    EXPECT_EQ(Strip.RecordOfInterface(7), nullptr);

    ASSERT_TRUE(Strip.Delete(0));
    EXPECT_EQ(Strip.RecordOfInterface(1), again);
    EXPECT_EQ(Strip.RecordOfInterface(2), Strip.Record(0));
    Strip.Append("7", MakeRecord(7, &Destroyed));
    EXPECT_EQ(Strip.RecordOfInterface(7), Strip.Record(2));

    auto gone = Strip.Clear();
    EXPECT_EQ(Strip.RecordOfInterface(1), nullptr);
}

TEST_F(TabStripTest, HiddenStripShowsItsEntriesWhenShown) {
    Strip.hide();
    Fill(3);
    Select(2);
    ASSERT_TRUE(Strip.Delete(0));
    EXPECT_EQ(Strip.count(), 0) << "a hidden strip keeps no tabs of its own";
    EXPECT_EQ(Strip.Caption(1), QStringLiteral("3"));

    Strip.show();
    ASSERT_EQ(Strip.count(), 2);
    EXPECT_EQ(Strip.tabText(0), QStringLiteral("2"));
    EXPECT_EQ(Strip.tabText(1), QStringLiteral("3"));
    EXPECT_EQ(Strip.currentIndex(), 1);
    EXPECT_EQ(Strip.TabIndex(), 1);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(TabStripTest, AppendSelectsNothingAndRunsNoHandler) {
    Fill(3);
    EXPECT_EQ(Strip.Count(), 3);
    EXPECT_EQ(Strip.TabIndex(), -1);
    Select(1);
    Fill(1);
    EXPECT_EQ(Strip.TabIndex(), 1);
    EXPECT_EQ(Strip.currentIndex(), 1);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Strip.tabText(3), QStringLiteral("1"));
    EXPECT_EQ(Strip.Caption(3), QStringLiteral("1"));
    EXPECT_EQ(Strip.Record(3)->IfIndex, 1u);
    EXPECT_EQ(Strip.IndexOfRecord(Strip.Record(2)), 2);
    EXPECT_EQ(Strip.IndexOfRecord(nullptr), -1);
}

TEST_F(TabStripTest, SetTabIndexRunsTheHandlerFirstAndHonoursItsAnswer) {
    Fill(3);
    Strip.SetTabIndex(2);
    EXPECT_EQ(Calls, (std::vector<TCall>{{2, -1, true}}));
    EXPECT_EQ(Strip.TabIndex(), 2);
    EXPECT_EQ(Strip.currentIndex(), 2);

    Calls.clear();
    Strip.SetTabIndex(2);
    EXPECT_TRUE(Calls.empty()) << "the index it already has does nothing";

    Allow = false;
    Strip.SetTabIndex(0);
    EXPECT_EQ(Calls, (std::vector<TCall>{{0, 2, true}}));
    EXPECT_EQ(Strip.TabIndex(), 2) << "a refused change is not made";
    EXPECT_EQ(Strip.currentIndex(), 2);

    Allow = true;
    Calls.clear();
    Strip.SetTabIndex(-1);
    EXPECT_EQ(Calls, (std::vector<TCall>{{-1, 2, true}}));
    EXPECT_EQ(Strip.TabIndex(), -1);

    Calls.clear();
    for (int outside : {-2, 3, 100})
        Strip.SetTabIndex(outside);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Strip.TabIndex(), -1);
}

TEST_F(TabStripTest, DeleteKeepsTheIndexNumberWithinTheEntriesAndRunsNoHandler) {
    struct {
        int Entries;
        int Selected;
        int Deleted;
        int SelectedAfter;
    } cases[] = {
        {3, 2, 2, 1},   // the last one: limited to the new last index
        {3, 0, 2, 0},   // one after the selection
        {3, 1, 0, 1},   // one before it: the number stays, the entry shifts in
        {3, -1, 1, -1}, // nothing selected stays so
        {1, 0, 0, -1},  // the only one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Entries << " entries, " << c.Selected
                                        << " selected, delete " << c.Deleted);
        Strip.Clear();
        Fill(c.Entries);
        Select(c.Selected);
        TTraffic* doomed = Strip.Record(c.Deleted);
        const std::unique_ptr<TTraffic> taken = Strip.Delete(c.Deleted);
        EXPECT_EQ(taken.get(), doomed);
        EXPECT_EQ(Strip.Count(), c.Entries - 1);
        EXPECT_EQ(Strip.count(), c.Entries - 1);
        EXPECT_EQ(Strip.IndexOfRecord(doomed), -1);
        EXPECT_EQ(Strip.TabIndex(), c.SelectedAfter);
        if (c.SelectedAfter >= 0) {
            EXPECT_EQ(Strip.currentIndex(), c.SelectedAfter);
        }
        EXPECT_TRUE(Calls.empty());
    }
}

TEST_F(TabStripTest, SelectPreviousStepsBackAndWrapsToTheLast) {
    struct {
        int Entries;
        int Selected;
        int SelectedAfter; // -2: no handler runs
    } cases[] = {
        {0, -1, -2}, {1, 0, -2}, {3, 2, 1}, {3, 1, 0}, {3, 0, 2}, {3, -1, 2}, {2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Entries << " entries, " << c.Selected << " selected");
        Strip.Clear();
        Fill(c.Entries);
        Select(c.Selected);
        Strip.SelectPrevious();
        if (c.SelectedAfter == -2) {
            EXPECT_TRUE(Calls.empty());
            EXPECT_EQ(Strip.TabIndex(), c.Selected);
        } else {
            EXPECT_EQ(Calls, (std::vector<TCall>{{c.SelectedAfter, c.Selected, true}}));
            EXPECT_EQ(Strip.TabIndex(), c.SelectedAfter);
        }
    }
}

TEST_F(TabStripTest, ClearHandsBackEveryRecordInOrderAndRunsNoHandler) {
    Fill(3);
    Select(1);
    auto records = Strip.Clear();
    EXPECT_EQ(Strip.Count(), 0);
    EXPECT_EQ(Strip.count(), 0);
    EXPECT_EQ(Strip.TabIndex(), -1);
    EXPECT_TRUE(Calls.empty());
    ASSERT_EQ(records.size(), 3u);
    for (DWORD i = 0; i < 3; ++i)
        EXPECT_EQ(records[i]->IfIndex, i + 1);
    EXPECT_TRUE(Destroyed.empty());
    records.clear();
    EXPECT_EQ(Destroyed, (std::vector<DWORD>{1, 2, 3}));
}

TEST_F(TabStripTest, TheStripDestroysTheRecordsItStillOwns) {
    std::vector<DWORD> destroyed;
    auto strip = std::make_unique<TTabStrip>();
    for (DWORD i = 1; i <= 3; ++i)
        strip->Append(QString::number(i), MakeRecord(i, &destroyed));
    auto taken = strip->Delete(1);
    strip.reset();
    EXPECT_EQ(destroyed, (std::vector<DWORD>{1, 3}));
    taken.reset();
    EXPECT_EQ(destroyed, (std::vector<DWORD>{1, 3, 2}));
}

TEST_F(TabStripTest, AnIndexThatNamesNoEntryIsAnError) {
    Fill(2);
    for (int index : {-1, 2}) {
        try {
            Strip.Record(index);
            ADD_FAILURE() << "Record(" << index << ") did not throw";
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(std::string(error.what()),
                      "List index out of bounds (" + std::to_string(index) + ")");
        }
        EXPECT_THROW(Strip.Delete(index), std::out_of_range);
    }
    EXPECT_EQ(Strip.Count(), 2);
}

TEST_F(TabStripTest, UserClicksAndKeysGoThroughTheHandler) {
    Fill(3);
    Strip.resize(400, 21);
    Strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Strip));

    // Tab 0 is QTabBar's current one already, though nothing is selected: a
    // click on it must still select it.
    QTest::mouseClick(&Strip, Qt::LeftButton, {}, Strip.tabRect(0).center());
    EXPECT_EQ(Calls, (std::vector<TCall>{{0, -1, true}}));
    EXPECT_EQ(Strip.TabIndex(), 0);

    Calls.clear();
    Allow = false;
    QTest::mouseClick(&Strip, Qt::LeftButton, {}, Strip.tabRect(2).center());
    EXPECT_EQ(Calls, (std::vector<TCall>{{2, 0, true}}));
    EXPECT_EQ(Strip.TabIndex(), 0);
    EXPECT_EQ(Strip.currentIndex(), 0) << "a refused click leaves the old tab showing";

    Calls.clear();
    Allow = true;
    Strip.setFocus();
    QTest::keyClick(&Strip, Qt::Key_Right);
    EXPECT_EQ(Calls, (std::vector<TCall>{{1, 0, true}}));
    EXPECT_EQ(Strip.TabIndex(), 1);

    // Any other way of moving QTabBar's current tab is routed the same way.
    Calls.clear();
    Strip.setCurrentIndex(2);
    EXPECT_EQ(Calls, (std::vector<TCall>{{2, 1, true}}));
    EXPECT_EQ(Strip.TabIndex(), 2);
}

} // namespace
