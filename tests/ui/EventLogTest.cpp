// The event log: its time stamps, the control that shows and selects the
// lines, and what a screen reader reads of it. The line store is the watch's
// and tested there.
#include "EventLog.h"
#include "LogLines.h"
#include "MainFormUnit.h"
#include "StampFormat.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Drives a shown log control with mouse, key and accessibility calls and compares what it reports
// with text worked out from the lines put in. The fixture owns the window and the log. Its helpers
// turn line numbers into points to click and turn the log's state back into line ranges and text.
// A second fixture adds five known lines and asks the same log through Qt's accessibility
// interface. The scroll bar follows new lines only at a turn of the event loop, so a test either
// settles after appending or looks at the moment before on purpose.
const QString Stamp = QStringLiteral("5 Mar 2024 14:07:09");


// One formatter serves all the moments, so whatever it keeps from one call meets the next. For
// example 14:07:09.100 and 14:07:09.999 share a stamp, and 14:07:10 must not get it again.
TEST(StampFormatTest, OneStampPerSecondMidnightLeavesTheTimeOut) {
    // The tests run in the C locale: short date "d MMM yyyy", long time
    // "HH:mm:ss t" of which the zone is dropped. The moments come in order, as
    // the clock gives them, so that a stamp kept too long shows.
    const QDate day(2024, 3, 5);
    // The fourth moment has the third's time of day on the next date, so a stamp renewed on the
    // time alone would still say 5 Mar. The moments around midnight show that only 00:00:00.000
    // drops the time: one millisecond later it is written as 00:00:00.
    const struct {
        QDateTime Moment;
        const char* Stamp;
    } cases[] = {
        {QDateTime(day, QTime(14, 7, 9, 100)), "5 Mar 2024 14:07:09"},
        {QDateTime(day, QTime(14, 7, 9, 999)), "5 Mar 2024 14:07:09"},
        {QDateTime(day, QTime(14, 7, 10)), "5 Mar 2024 14:07:10"},
        {QDateTime(day.addDays(1), QTime(14, 7, 10)), "6 Mar 2024 14:07:10"},
        {QDateTime(day.addDays(2), QTime(0, 0)), "7 Mar 2024"},
        {QDateTime(day.addDays(2), QTime(0, 0, 0, 1)), "7 Mar 2024 00:00:00"},
        {QDateTime(day.addDays(2), QTime(0, 0, 0, 999)), "7 Mar 2024 00:00:00"},
        {QDateTime(day.addDays(3), QTime(0, 0)), "8 Mar 2024"},
    };
    // Declared outside the loop on purpose: a new formatter for each row would have no earlier
    // stamp to give by mistake.
    TStampFormat stamps;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Moment.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(stamps.Text(c.Moment).toStdString(), c.Stamp);
        // The free function has to agree with the formatter for each moment, since the form's
        // tests work out their expected stamps with it.
        EXPECT_EQ(DateTimeText(c.Moment).toStdString(), c.Stamp);
    }
}

// A shown log of the form's size with numbered lines.
class EventLogTest : public ::testing::Test {
public:
    void SetUp() override {
        TestApplication();
        // Window is the parent and deletes the log when the fixture goes, so Log is a plain
        // pointer that nobody here deletes.
        Log = new TEventLog(&Window);
        Log->setGeometry(8, 24, 345, 241);
        Log->setAccessibleName(QStringLiteral("Events"));
        Window.resize(400, 300);
        Window.show();
        // A failed assertion in SetUp keeps the test body from running, so the bodies can count on
        // a window that is on the screen and has its size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    // Numbered lines, then a turn of the event loop, as after a tick.
    void AppendNumbered(int count, bool settle = true) {
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("line %1").arg(Log->LineCount());
            Log->Append(Stamp, text);
        }
        // Without settling, the lines are in the log but the scroll bar may still have its old
        // range and value. That gap is what the unsettled calls are for.
        if (settle)
            QApplication::processEvents();
    }
    // In the viewport's coordinates. It can serve as a mouse target only while the line is in
    // sight, so scroll there first.
    QPoint PointOf(qsizetype line) const { return Log->LineRect(line).center(); }
    void Click(qsizetype line, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(Log->viewport(), Qt::LeftButton, modifiers, PointOf(line));
    }
    // Belongs between a press and a release. The left button is passed among the buttons held and
    // not as the button that caused the event, which is how Qt describes a move during a drag.
    void DragTo(QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, Log->viewport()->mapToGlobal(point),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Log->viewport(), &move);
    }
    // Gives the selected range with the lower line first, so a drag from 5 up to 1 and one from 1
    // down to 5 both read as 1 and 5. No current line reads as -1 and -1.
    std::pair<qsizetype, qsizetype> Selection() const {
        if (Log->CurrentLine() < 0)
            return {-1, -1};
        // minmax gives a pair of references to its arguments. The declared return type copies the
        // two numbers out before the full expression ends, so don't change it to auto.
        return std::minmax(Log->AnchorLine(), Log->CurrentLine());
    }
    QString Lines(qsizetype first, qsizetype last) const {
        QStringList lines;
        for (qsizetype line = first; line <= last; ++line)
            lines << Log->Line(line);
        return lines.join(u'\n');
    }

    QWidget Window;
    TEventLog* Log = nullptr;
};

TEST_F(EventLogTest, FollowsNewLinesOnlyWhileTheLastIsInSight) {
    QScrollBar* bar = Log->verticalScrollBar();
    // Not settled, so the view has to show the newest line at once, without waiting for the scroll
    // bar.
    AppendNumbered(100, false);
    const int fit = Log->VisibleLineCount();
    // With fewer lines than fit there would be nothing to scroll, and the checks below would say
    // nothing about following.
    ASSERT_LT(fit, 100);
    EXPECT_EQ(Log->FirstVisibleLine(), 100 - fit) << "the newest line is the last in sight";
    EXPECT_EQ(Log->LineAtY(Log->LineRect(99).center().y()), 99);
    // The scroll bar catches up at the next turn of the event loop.
    QApplication::processEvents();
    // The bar counts in lines. Its maximum is the first line of the last full page, so 100 lines
    // have a maximum of 100 less the lines that fit.
    EXPECT_EQ(bar->maximum(), 100 - fit);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled back, the user stays on the lines being read.
    bar->setValue(10);
    AppendNumbered(5);
    EXPECT_EQ(Log->FirstVisibleLine(), 10);

    // Being at the bottom is what turns following on again. The five lines added meanwhile make
    // 105, so three more end at 108.
    bar->setValue(bar->maximum());
    AppendNumbered(3);
    EXPECT_EQ(Log->FirstVisibleLine(), 108 - fit);
    EXPECT_EQ(Log->LineAtY(Log->LineRect(107).center().y()), 107);
    // The newest row has to end at the viewport's lower edge or above it, to within a pixel, and
    // not be cut off below.
    EXPECT_LE(Log->LineRect(107).bottom(), Log->viewport()->height());

    // The user scrolls back a line before the scroll bar has caught up with
    // new lines: they stay where they went. At the bottom, they follow again.
    AppendNumbered(2, false);
    // The bar still stands at 108 - fit while the log already has 110 lines, so one step up leads
    // to 107 - fit. The update that comes later must not pull the view down from there.
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QApplication::processEvents();
    EXPECT_EQ(Log->FirstVisibleLine(), 108 - fit - 1);
    AppendNumbered(2, false);
    // The maximum the bar goes to can still be that of 110 lines, two short of the real end.
    // Reaching it counts as being at the bottom, so the next turn has to carry the view on to 112
    // - fit.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QApplication::processEvents();
    EXPECT_EQ(Log->FirstVisibleLine(), 112 - fit);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(EventLogTest, LongLinesScrollSidewaysAndNeverWrap) {
    const QString text = QStringLiteral("Power-off failed: ") + QString(400, u'w') + u'|';
    Log->Append(Stamp, text);
    QApplication::processEvents();
    // The count is of lines as appended, so wrapping would not be allowed to raise it either.
    EXPECT_EQ(Log->LineCount(), 1);
    QScrollBar* bar = Log->horizontalScrollBar();
    // Measured over the whole line, stamp included, because that is what is drawn and scrolled.
    const int width = Log->fontMetrics().horizontalAdvance(Log->Line(0));
    EXPECT_GT(width, Log->viewport()->width());
    EXPECT_GT(Log->TextLeft() + width, Log->viewport()->width()) << "the end starts out of sight";
    bar->setValue(bar->maximum());
    EXPECT_LE(Log->TextLeft() + width, Log->viewport()->width()) << "and can be scrolled to";
    // The lower bound: scrolled fully right, at most 16 pixels stay empty after the text. Together
    // with the check above it pins the scroll range from both sides.
    EXPECT_GE(Log->TextLeft() + width, Log->viewport()->width() - 16);

    // A larger font makes the same line wider, and the log measures again.
    const int before = bar->maximum();
    QFont font = Log->font();
    font.setPointSize(font.pointSize() * 2);
    Log->setFont(font);
    // No turn of the event loop comes before this, so the range has to be right as soon as setFont
    // returns. Twice the point size makes the line about one width wider; half a width leaves room
    // for glyphs that do not scale exactly.
    EXPECT_GT(bar->maximum(), before + width / 2);
}

TEST_F(EventLogTest, KeysAndPasteChangeNothing) {
    AppendNumbered(3);
    const QString before = Log->Text();
    // The paste needs something to insert, or an unchanged log would prove nothing.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    Log->setFocus();
    QTest::keyClicks(Log, QStringLiteral("typed"));
    for (const QKeySequence::StandardKey key :
         {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Delete, QKeySequence::Undo}) {
        // A standard key can have several shortcuts on a platform. The first one is pressed, which
        // takes for granted that there is at least one.
        const QKeyCombination combination = QKeySequence(key)[0];
        QTest::keyClick(Log, combination.key(), combination.keyboardModifiers());
    }
    for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Tab})
        QTest::keyClick(Log, key);
    EXPECT_EQ(Log->Text(), before);
}

TEST_F(EventLogTest, LinesAreSelectedWholeAndCopied) {
    AppendNumbered(50);
    Log->verticalScrollBar()->setValue(0);
    const qsizetype page = Log->VisibleLineCount();
    const struct {
        const char* What;
        // Starts from a log scrolled to the top, with the focus and no selection. First and Last
        // are the range expected afterwards, both included.
        std::function<void(EventLogTest&)> Do;
        qsizetype First, Last;
    } cases[] = {
        {"click", [](EventLogTest& t) { t.Click(2); }, 2, 2},
        {"Shift+click", [](EventLogTest& t) { t.Click(2), t.Click(5, Qt::ShiftModifier); }, 2, 5},
        {"drag upwards",
         [](EventLogTest& t) {
             // The press sets the anchor at 5 and the moves carry the current line to 1, so the
             // range grows upwards from a fixed end.
             QTest::mousePress(t.Log->viewport(), Qt::LeftButton, {}, t.PointOf(5));
             t.DragTo(t.PointOf(1));
             QTest::mouseRelease(t.Log->viewport(), Qt::LeftButton, {}, t.PointOf(1));
         },
         1, 5},
        {"Shift+Down twice",
         [](EventLogTest& t) {
             t.Click(3);
             QTest::keyClick(t.Log, Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClick(t.Log, Qt::Key_Down, Qt::ShiftModifier);
         },
         3, 5},
        {"Down after a range",
         [](EventLogTest& t) {
             t.Click(3, Qt::ShiftModifier);
             QTest::keyClick(t.Log, Qt::Key_Down);
         },
         4, 4},
        {"Up from nothing picks the last line in sight",
         [](EventLogTest& t) { QTest::keyClick(t.Log, Qt::Key_Up); }, page - 1, page - 1},
        {"Page Down", [](EventLogTest& t) { t.Click(0), QTest::keyClick(t.Log, Qt::Key_PageDown); },
         page, page},
        {"End then Shift+Home",
         [](EventLogTest& t) {
             QTest::keyClick(t.Log, Qt::Key_End);
             QTest::keyClick(t.Log, Qt::Key_Home, Qt::ShiftModifier);
         },
         0, 49},
        {"Ctrl+A", [](EventLogTest& t) { QTest::keyClick(t.Log, Qt::Key_A, Qt::ControlModifier); },
         0, 49},
        {"Up at the first line stays",
         [](EventLogTest& t) { t.Click(0), QTest::keyClick(t.Log, Qt::Key_Up); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The rows share one log. Without this reset a row would extend the range the last one
        // left, or click at rows scrolled out of place.
        Log->ClearSelection();
        Log->verticalScrollBar()->setValue(0);
        Log->setFocus();
        c.Do(*this);
        EXPECT_EQ(Selection(), std::make_pair(c.First, c.Last));
        // Keys that leave the page must scroll along: Page Down lands on the first line below the
        // page that was in sight.
        EXPECT_GE(Log->CurrentLine(), Log->FirstVisibleLine()) << "the current line is in sight";
        EXPECT_LT(Log->CurrentLine(), Log->FirstVisibleLine() + Log->VisibleLineCount());
        QApplication::clipboard()->clear();
        QTest::keyClick(Log, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), Lines(c.First, c.Last));
    }
}

TEST_F(EventLogTest, ContextMenuCopiesOnlyWithASelection) {
    AppendNumbered(4);
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    // The caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(Log->CreateContextMenu());
    const QList<QAction*> actions = menu->actions();
    // Asserted, because the actions are reached by index from here on: 0 copies and 1 selects all
    // lines.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_FALSE(actions[0]->isEnabled()) << "Copy, with nothing selected";
    // Qt ignores trigger on a disabled action, so the clipboard has to keep the text put there
    // first.
    actions[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    actions[1]->trigger();
    // A menu made after the selection is what must offer Copy; the earlier one is not asked again.
    // reset gets the new menu before it deletes the old.
    menu.reset(Log->CreateContextMenu());
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), Log->Text());
}

TEST_F(EventLogTest, DrawsTheLinesInSightWithTheSelectionHighlighted) {
    AppendNumbered(40);
    Log->verticalScrollBar()->setValue(10);
    Log->SelectLines(13, 13);
    QApplication::processEvents();
    // Only the viewport is grabbed, without frame and scroll bars, so LineRect's coordinates can
    // be used as pixels. That holds at a device pixel ratio of 1.
    const QImage image = Log->viewport()->grab().toImage();
    // The palette can have different highlights for a focused and an unfocused log, so the
    // expected colours come from the group the log is in now.
    const QPalette::ColorGroup group = Log->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor base = Log->palette().color(group, QPalette::Base);
    const QColor highlight = Log->palette().color(group, QPalette::Highlight);
    const int x = image.width() - 2; // right of every line's text
    for (qsizetype line = 10; line < 10 + Log->VisibleLineCount(); ++line) {
        const QRect row = Log->LineRect(line);
        SCOPED_TRACE("line " + std::to_string(line));
        EXPECT_EQ(image.pixelColor(x, row.center().y()), line == 13 ? highlight : base);
        // Some ink on the row: its text is drawn there.
        bool ink = false;
        // Looks for the first pixel that differs from the row's own background, so the same search
        // works on the highlighted row and on plain ones.
        for (int px = 0; px < row.width() && !ink; ++px)
            for (int py = row.top(); py <= row.bottom() && !ink; ++py)
                ink = image.pixelColor(px, py) != image.pixelColor(x, row.center().y());
        EXPECT_TRUE(ink);
    }

    // Below the last line there is nothing.
    Log->Clear();
    AppendNumbered(2);
    QApplication::processEvents();
    const QImage few = Log->viewport()->grab().toImage();
    for (int py = Log->LineRect(2).top(); py < few.height(); ++py)
        for (int px = 0; px < few.width(); ++px)
            ASSERT_EQ(few.pixelColor(px, py), base) << px << "," << py;
}

TEST_F(EventLogTest, KeepsEveryLineWithoutALimit) {
    constexpr int Count = 250'000;
    // Each append adds two lines under one stamp, so i is also the index of the pair's first line.
    // The number put after the stamp makes each pair's stamp different.
    for (int i = 0; i < Count; i += 2)
        Log->Append(Stamp + QString::number(i),
                    {QStringLiteral("Alert Count : %1").arg(i), QStringLiteral("---------------")});
    QApplication::processEvents();
    ASSERT_EQ(Log->LineCount(), Count);
    EXPECT_EQ(Log->Line(0), Stamp + QStringLiteral("0 : Alert Count : 0"));
    EXPECT_EQ(Log->Line(Count - 2),
              Stamp + QString::number(Count - 2) + QStringLiteral(" : Alert Count : 249998"));
    EXPECT_EQ(Log->FirstVisibleLine() + Log->VisibleLineCount(), Count);
    EXPECT_EQ(Log->verticalScrollBar()->maximum(), Count - Log->VisibleLineCount());
}

class EventLogAccessibleTest : public EventLogTest {
protected:
    void SetUp() override {
        EventLogTest::SetUp();
        // Together the two appends make five lines, each with its stamp. Among them are a line of
        // two sentences, an accented letter, Japanese characters and an emoji that takes two
        // UTF-16 units.
        Log->Append(Stamp, {QStringLiteral("Alert Count : 1"),
                            QStringLiteral("current Speed is low : 0 B"),
                            QStringLiteral("---------------")});
        Log->Append(QStringLiteral("5 Mar 2024 14:07:10"),
                    {QStringLiteral("Power-off refused. Another user is logged in!"),
                     QStringLiteral("caf\u00e9 \U0001F600 \u65e5\u672c")});
        // Qt keeps and deletes this interface itself, and the text interface belongs to it.
        // Neither is freed here.
        Accessible = QAccessible::queryAccessibleInterface(Log);
        ASSERT_NE(Accessible, nullptr);
        Text = Accessible->textInterface();
        ASSERT_NE(Text, nullptr);
    }

    // The line that holds offset, with its '\n', as a screen reader reads lines.
    std::tuple<QString, int, int> ExpectedLine(qsizetype line) const {
        const int start = int(Log->Lines().LineOffset(line));
        // The whole text ends without a break, so the last line has none to include.
        const bool last = line + 1 == Log->LineCount();
        QString text = Log->Line(line) + (last ? QString() : QStringLiteral("\n"));
        return {text, start, start + int(text.size())};
    }

    QAccessibleInterface* Accessible = nullptr;
    QAccessibleTextInterface* Text = nullptr;
};

TEST_F(EventLogAccessibleTest, ReadsAsOneReadOnlyTextWithNoWayToWrite) {
    // The role says only that this is a text with a caret. That nothing can be written is told by
    // the states and by the absent editing interface below.
    EXPECT_EQ(Accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(Accessible->text(QAccessible::Name), QStringLiteral("Events"));
    EXPECT_TRUE(Accessible->state().readOnly);
    EXPECT_TRUE(Accessible->state().multiLine);
    EXPECT_FALSE(Accessible->state().editable);
    EXPECT_EQ(Accessible->editableTextInterface(), nullptr);
    EXPECT_EQ(Accessible->text(QAccessible::Value), QString()) << "the log is not its value";

    const QString whole = Log->Text();
    EXPECT_EQ(Text->characterCount(), whole.size());
    // A start below zero is cut to 0, so -5 to 10 gives ten characters. An empty range and one
    // that runs backwards, 10 to 10 and 90 to 70, give an empty text.
    for (const auto& [start, end] : std::vector<std::pair<int, int>>{
             {0, int(whole.size())}, {0, 5}, {30, 80}, {40, 200}, {-5, 10}, {10, 10}, {90, 70}}) {
        const int from = std::max(start, 0);
        EXPECT_EQ(Text->text(start, end), end > from ? whole.mid(from, end - from) : QString())
            << start << ".." << end;
    }
}

TEST_F(EventLogAccessibleTest, LinesWordsAndCharactersAsAScreenReaderWalksThem) {
    const QString whole = Log->Text();
    using Query =
        QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    const Query before = &QAccessibleTextInterface::textBeforeOffset;
    const Query at = &QAccessibleTextInterface::textAtOffset;
    const Query after = &QAccessibleTextInterface::textAfterOffset;
    struct TItem {
        QString Text;
        // -1 stands for no item. A query that leaves the offsets untouched therefore also reads as
        // nothing found and ends the walk.
        int Start = -1, End = -1;
        bool operator==(const TItem&) const = default;
    };
    // Text here is the fixture's interface, not the item's string. Comparing two items compares
    // the text and both offsets at once.
    const auto ask = [this](Query query, int offset, QAccessible::TextBoundaryType type) {
        TItem item;
        item.Text = (Text->*query)(offset, type, &item.Start, &item.End);
        return item;
    };

    // Walking with "after" from the start visits items that tile the whole
    // text, each the text between its offsets and never running past a '\n';
    // "at" any offset inside an item is that item, and "before" the next one
    // is it again.
    for (const auto type :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
        SCOPED_TRACE("type " + std::to_string(type));
        TItem item = ask(at, 0, type);
        int covered = 0, items = 0;
        while (item.Start >= 0) {
            SCOPED_TRACE(item.Text.toStdString());
            // covered is the end of the previous item, so a gap or an overlap stops the walk here.
            ASSERT_EQ(item.Start, covered);
            // An empty item would keep the walk in place for ever.
            ASSERT_GT(item.End, item.Start);
            ASSERT_EQ(item.Text, whole.mid(item.Start, item.End - item.Start));
            // The last character is left out because an item may end with a '\n', but not contain
            // one earlier.
            ASSERT_FALSE(item.Text.chopped(1).contains(u'\n'));
            for (int offset = item.Start; offset < item.End; ++offset)
                ASSERT_EQ(ask(at, offset, type), item) << offset;
            const TItem next = ask(after, item.Start, type);
            // The last item has no follower to ask "before" from.
            if (next.Start >= 0) {
                EXPECT_EQ(ask(before, next.Start, type), item);
            }
            covered = item.End;
            item = next;
            ++items;
        }
        EXPECT_EQ(covered, whole.size());
        // Guards against a walk in items that are too coarse. Five lines, one of them with two
        // sentences, give at least six sentences.
        EXPECT_GT(items, type == QAccessible::SentenceBoundary ? 5 : 20);
        EXPECT_EQ(ask(at, int(whole.size()), type).Text, QString()) << "nothing at the end";
        EXPECT_EQ(ask(before, 0, type).Text, QString()) << "nothing before the start";
    }

    // What the items are: a character as seen (a surrogate pair is one), a
    // word with the blank after it, a sentence up to the next.
    const int speed = int(whole.indexOf(QStringLiteral("current Speed")));
    // The emoji fills this offset and the next. Asking at either half has to give the whole pair.
    const int emoji = int(whole.indexOf(QStringLiteral("\U0001F600")));
    // The sentence before this one starts at the beginning of its line, stamp included.
    const int another = int(whole.indexOf(QStringLiteral("Another")));
    const int firstBreak = int(whole.indexOf(u'\n'));
    const struct {
        Query Ask;
        int Offset;
        QAccessible::TextBoundaryType Type;
        QString Item;
    } cases[] = {
        {at, emoji, QAccessible::CharBoundary, QStringLiteral("\U0001F600")},
        {at, emoji + 1, QAccessible::CharBoundary, QStringLiteral("\U0001F600")},
        {after, emoji, QAccessible::CharBoundary, QStringLiteral(" ")},
        {at, firstBreak, QAccessible::CharBoundary, QStringLiteral("\n")},
        {before, firstBreak + 1, QAccessible::CharBoundary, QStringLiteral("\n")},
        {at, speed + 2, QAccessible::WordBoundary, QStringLiteral("current ")},
        {after, speed, QAccessible::WordBoundary, QStringLiteral("Speed ")},
        {before, speed, QAccessible::WordBoundary, QStringLiteral("09 : ")},
        {at, another + 3, QAccessible::SentenceBoundary,
         QStringLiteral("Another user is logged in!\n")},
        {before, another, QAccessible::SentenceBoundary,
         Stamp.chopped(2) + QStringLiteral("10 : Power-off refused. ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item.toStdString());
        EXPECT_EQ(ask(c.Ask, c.Offset, c.Type).Text, c.Item);
    }

    // Lines: the line holding the offset ('\n' included), the one before, the
    // one after; the end of the text is on the last line.
    for (qsizetype line = 0; line < Log->LineCount(); ++line) {
        const auto [text, start, end] = ExpectedLine(line);
        // The first, a middle and the last offset of the line. Except on the last line, the last
        // offset is the '\n' itself, which still belongs to the line it ends.
        for (const int offset : {start, (start + end) / 2, end - 1}) {
            SCOPED_TRACE("line " + std::to_string(line) + " offset " + std::to_string(offset));
            int s = 0, e = 0;
            EXPECT_EQ(Text->textAtOffset(offset, QAccessible::LineBoundary, &s, &e), text);
            EXPECT_EQ(std::make_pair(s, e), std::make_pair(start, end));
            // These two strings hide the queries of the same names declared above.
            const QString before =
                Text->textBeforeOffset(offset, QAccessible::LineBoundary, &s, &e);
            EXPECT_EQ(before, line > 0 ? std::get<0>(ExpectedLine(line - 1)) : QString());
            const QString after = Text->textAfterOffset(offset, QAccessible::LineBoundary, &s, &e);
            EXPECT_EQ(after, line + 1 < Log->LineCount() ? std::get<0>(ExpectedLine(line + 1))
                                                         : QString());
        }
    }
    int s = 0, e = 0;
    const QString last = std::get<0>(ExpectedLine(Log->LineCount() - 1));
    // Unlike characters, words and sentences, lines have an answer at the very end, where a caret
    // can stand.
    EXPECT_EQ(Text->textAtOffset(int(whole.size()), QAccessible::LineBoundary, &s, &e), last);
    EXPECT_EQ(Text->textAtOffset(-1, QAccessible::LineBoundary, &s, &e), last) << "-1: the end";
    EXPECT_EQ(Text->textAtOffset(-2, QAccessible::LineBoundary, &s, &e), last)
        << "-2: the caret, on the newest line while none is chosen";
    EXPECT_EQ(Text->textAtOffset(int(whole.size()) + 1, QAccessible::LineBoundary, &s, &e),
              QString());
    // The calls before had left the last line's offsets in s and e, so the -1 pair shows that a
    // failed query writes them.
    EXPECT_EQ(std::make_pair(s, e), std::make_pair(-1, -1));
}

TEST_F(EventLogAccessibleTest, CaretAndSelectionAreTheLogsLines) {
    const TLogLines& lines = Log->Lines();
    EXPECT_EQ(Text->selectionCount(), 0);
    // With nothing selected the caret is at the start of the last of the five lines.
    EXPECT_EQ(Text->cursorPosition(), lines.LineOffset(4)) << "the newest line";

    Text->setSelection(0, int(lines.LineOffset(1)) + 3, int(lines.LineOffset(3)) + 1);
    EXPECT_EQ(Selection(), std::make_pair(qsizetype(1), qsizetype(3)));
    int start = 0, end = 0;
    Text->selection(0, &start, &end);
    EXPECT_EQ(start, lines.LineOffset(1));
    EXPECT_EQ(end, lines.LineOffset(3) + lines.LineLength(3));

    // Placing the caret inside a line selects that line, and the caret then reads back as the
    // line's start, not as the offset given.
    Text->setCursorPosition(int(lines.LineOffset(2)) + 5);
    EXPECT_EQ(Selection(), std::make_pair(qsizetype(2), qsizetype(2)));
    EXPECT_EQ(Text->cursorPosition(), lines.LineOffset(2));

    Text->removeSelection(0);
    EXPECT_EQ(Text->selectionCount(), 0);
    EXPECT_EQ(Selection(), std::make_pair(qsizetype(-1), qsizetype(-1)));

    // Offsets are found on the screen where the lines are drawn.
    const int offset = int(lines.LineOffset(2)) + 4;
    // There and back: the middle of a character's box on the screen has to lead to the same
    // offset, which needs the line to be in sight.
    const QRect box = Text->characterRect(offset);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(Text->offsetAtPoint(box.center()), offset);
}

} // namespace
