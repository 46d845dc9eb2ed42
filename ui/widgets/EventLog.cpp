/*
 * Shows the log as rows of equal height, drawing just the rows in view from the lines held in
 * Store. Append stores lines at once but leaves the scroll bars to one queued Settle, so a burst
 * of appends costs one layout. Key, mouse and resize handling call Settle first, while painting
 * relies on FirstVisibleLine, which allows for the delay. Keyboard, mouse and menu change the
 * selection through SelectLines, with Anchor its fixed end, Current its moving end and -1 for
 * none.
 */
#include "EventLog.h"
#include "EventLogAccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>

namespace {

// The blank around the text inside the frame, as a text document has it.
constexpr int Margin = 4;

// Line numbers and pixel offsets are worked out in 64 bits, while scroll bars and QRect take int;
// a value out of range sticks at the nearest limit instead of wrapping.
int ClampToInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

} // namespace

TEventLog::TEventLog(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallEventLogAccessible();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The user moving the scroll bar before it has caught up with new lines
    // decides whether the log goes on following them: it does from the last
    // line it knew of, not from further back.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        // actionTriggered arrives when sliderPosition has moved but value has not, so the position
        // is what tells where the user is going.
        if (LayoutPending)
            FollowPending = verticalScrollBar()->sliderPosition() >= verticalScrollBar()->maximum();
    });
    UpdateScrollBars();
}

void TEventLog::Append(const QString& stamp, std::span<const QString> texts) {
    std::vector<std::string> utf8;
    utf8.reserve(texts.size());
    for (const QString& text : texts)
        utf8.push_back(text.toStdString());
    Append(stamp.toStdString(), utf8);
}

// The first append of a burst notes whether the view stood at the end; later ones keep that
// answer, because the bar's maximum is out of date until Settle runs. A log that fits entirely has
// value and maximum 0 and so counts as following.
void TEventLog::Append(const std::string& stamp, std::span<const std::string> texts) {
    if (!LayoutPending) {
        QScrollBar* bar = verticalScrollBar();
        FollowPending = bar->value() >= bar->maximum();
        LayoutPending = true;
        QMetaObject::invokeMethod(this, &TEventLog::Settle, Qt::QueuedConnection);
    }
    const qsizetype first = Store.Count();
    Store.Append(stamp, texts);

    if (Store.Count() - first == static_cast<qsizetype>(texts.size())) {
        // No text broke into several lines: the stamp is measured once and each
        // text on its own.
        const int stampWidth = MeasureStamp(stamp);
        const QFontMetrics metrics = fontMetrics();
        for (const std::string& text : texts)
            WidestLine = std::max(
                WidestLine, stampWidth + metrics.horizontalAdvance(QString::fromStdString(text)));
    } else {
        // Texts and stored lines no longer match one to one, so the new lines are measured as the
        // store holds them.
        MeasureFrom(first);
    }

    if (first <= FirstVisibleLine() + VisibleLineCount())
        viewport()->update();
    NotifyLinesAppended(this, first);
}

// Brings the scroll bars up to date with the store. A direct call may come before the queued one,
// which then finds nothing pending and returns.
void TEventLog::Settle() {
    if (!LayoutPending)
        return;
    // Cleared before the bars are touched: from here FirstVisibleLine reads the bar again, and a
    // resize set off by the new ranges does not settle a second time.
    LayoutPending = false;
    UpdateScrollBars();
    if (FollowPending)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TEventLog::Clear() {
    Settle();
    // Taken before the store is emptied, since the notification reports what was removed; the
    // lines are joined only when assistive technology is listening.
    const QString removed = QAccessible::isActive() ? Text() : QString();
    Store.Clear();
    Anchor = Current = -1;
    WidestLine = 0;
    StampMeasured = false;
    UpdateScrollBars();
    viewport()->update();
    NotifyLogCleared(this, removed);
}

QString TEventLog::Text() const {
    return QString::fromStdString(Store.Joined(0, Store.Count() - 1));
}

// Selects from anchor to current, in either order, and scrolls current into view. An index outside
// the log clears the selection instead of being clamped; MoveCurrent clamps before it calls here.
void TEventLog::SelectLines(qsizetype anchor, qsizetype current) {
    Settle();
    const qsizetype last = Store.Count() - 1;
    if (anchor < 0 || current < 0 || anchor > last || current > last) {
        ClearSelection();
        return;
    }
    Anchor = anchor;
    Current = current;
    EnsureVisible(Current);
    SelectionChanged();
}

void TEventLog::SelectAll() {
    if (Store.Count() > 0)
        SelectLines(0, Store.Count() - 1);
}

void TEventLog::ClearSelection() {
    // With nothing selected there is no change, so neither a repaint nor a notification follows.
    if (Current < 0)
        return;
    Anchor = Current = -1;
    SelectionChanged();
}

QString TEventLog::SelectedText() const {
    if (Current < 0)
        return QString();
    const auto [first, last] = std::minmax(Anchor, Current);
    return QString::fromStdString(Store.Joined(first, last));
}

void TEventLog::Copy() const {
    if (Current >= 0)
        QGuiApplication::clipboard()->setText(SelectedText());
}

// The enabled states are fixed when the menu is made, so each opening needs a new menu. The caller
// deletes it; otherwise it lives as long as the log.
QMenu* TEventLog::CreateContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(tr("&Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(Current >= 0);
    connect(copy, &QAction::triggered, this, [this] { Copy(); });
    QAction* all = menu->addAction(tr("Select &All"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(Store.Count() > 0);
    connect(all, &QAction::triggered, this, [this] { SelectAll(); });
    return menu;
}

// At least 1, because other methods divide by it.
int TEventLog::LineHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

// While a following log awaits Settle, 100 lines with 10 fitting give 90, whatever the bar still
// says. Otherwise the bar's value is itself a line index.
qsizetype TEventLog::FirstVisibleLine() const {
    // Following, the log shows its newest lines even before the scroll bars
    // have caught up with them.
    if (LayoutPending && FollowPending)
        return std::max<qsizetype>(0, Store.Count() - VisibleLineCount());
    return verticalScrollBar()->value();
}

// Counts whole rows only, and at least one even in a tiny viewport: 208 pixels less two margins of
// 4, at 20 a row, give 10.
int TEventLog::VisibleLineCount() const {
    return std::max(1, (viewport()->height() - 2 * Margin) / LineHeight());
}

// Lines scrolled out of sight get a rectangle outside the viewport, with a negative top when they
// lie above it.
QRect TEventLog::LineRect(qsizetype index) const {
    const qint64 top = Margin + qint64(index - FirstVisibleLine()) * LineHeight();
    return QRect(0, ClampToInt(top), viewport()->width(), LineHeight());
}

// Gives -1 in the top margin and below the last line. With rows of 20, y 50 is (50 - 4) / 20 = 2
// rows below the first visible line.
qsizetype TEventLog::LineAtY(int y) const {
    if (y < Margin)
        return -1;
    const qsizetype line = FirstVisibleLine() + (y - Margin) / LineHeight();
    return line < Store.Count() ? line : -1;
}

int TEventLog::TextLeft() const {
    return Margin - horizontalScrollBar()->value();
}

void TEventLog::EnsureVisible(qsizetype line) {
    Settle();
    QScrollBar* bar = verticalScrollBar();
    const qsizetype first = FirstVisibleLine();
    if (line < first)
        bar->setValue(ClampToInt(line));
    else if (line >= first + VisibleLineCount())
        bar->setValue(ClampToInt(line - VisibleLineCount() + 1));
}

void TEventLog::UpdateScrollBars() {
    const int fit = VisibleLineCount();
    QScrollBar* vertical = verticalScrollBar();
    // The maximum is the first line shown when the last one sits at the bottom: 25 lines with 10
    // fitting give 0 to 15. The horizontal bar below counts pixels instead.
    vertical->setRange(0, ClampToInt(std::max<qsizetype>(0, Store.Count() - fit)));
    vertical->setPageStep(fit);
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setRange(0, std::max(0, WidestLine + 2 * Margin - width));
    horizontal->setPageStep(width);
    horizontal->setSingleStep(std::max(1, 2 * fontMetrics().averageCharWidth()));
}

// Keeps the width of the latest stamp, separator included, for appends that share it.
// StampMeasured forces a new measurement after a font change even if the text is the same.
int TEventLog::MeasureStamp(const std::string& stamp) {
    if (!StampMeasured || stamp != MeasuredStamp) {
        MeasuredStamp = stamp;
        StampMeasured = true;
        MeasuredStampWidth =
            fontMetrics().horizontalAdvance(QString::fromStdString(stamp) + QStringLiteral(" : "));
    }
    return MeasuredStampWidth;
}

// Can only raise WidestLine, so a caller whose old widths no longer hold must set it to 0 first.
void TEventLog::MeasureFrom(qsizetype first) {
    const QFontMetrics metrics = fontMetrics();
    for (qsizetype line = first; line < Store.Count(); ++line)
        WidestLine = std::max(WidestLine, metrics.horizontalAdvance(Line(line)));
}

// Clamps the target, so callers may pass lines beyond either end. Extending keeps the anchor;
// without one, the selection starts at the target line.
void TEventLog::MoveCurrent(qsizetype line, bool extend) {
    if (Store.Count() == 0)
        return;
    line = std::clamp<qsizetype>(line, 0, Store.Count() - 1);
    SelectLines(extend && Anchor >= 0 ? Anchor : line, line);
}

void TEventLog::SelectionChanged() {
    viewport()->update();
    NotifyLogSelection(this);
}

void TEventLog::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                       : hasFocus() ? QPalette::Active
                                                    : QPalette::Inactive;
    const QPalette& colours = palette();
    // drawText takes the baseline, not the top of the row, so each row's text is lowered by the
    // ascent.
    const int ascent = fontMetrics().ascent();
    // Rows are placed as LineRect places them, from values that hold for the
    // whole paint and so are worked out once rather than once a line.
    const int height = LineHeight();
    const int width = viewport()->width();
    const int left = TextLeft();
    const qsizetype first = FirstVisibleLine();
    // The line cut off at the bottom is drawn too.
    const qsizetype end =
        std::min<qsizetype>(Store.Count(), first + (viewport()->height() - Margin) / height + 1);
    // With no selection both stay -1, and as line is never below 0, the test in the loop selects
    // nothing.
    qsizetype selectedFirst = -1, selectedLast = -1;
    if (Current >= 0)
        std::tie(selectedFirst, selectedLast) = std::minmax(Anchor, Current);
    for (qsizetype line = first; line < end; ++line) {
        const QRect row(0, ClampToInt(Margin + qint64(line - first) * height), width, height);
        if (!row.intersects(event->rect()))
            continue;
        const bool selected = selectedFirst <= line && line <= selectedLast;
        if (selected)
            painter.fillRect(row, colours.brush(group, QPalette::Highlight));
        painter.setPen(colours.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(left, row.top() + ascent, Line(line));
        if (line == Current && hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = row;
            option.backgroundColor = colours.color(group, QPalette::Highlight);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

void TEventLog::resizeEvent(QResizeEvent* event) {
    Settle();
    QScrollBar* bar = verticalScrollBar();
    // Read before the range changes. At 15 of 15, a shrink from 10 to 8 fitting rows raises the
    // maximum to 17, and the old value would no longer look like the end.
    const bool following = bar->value() >= bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    if (following)
        bar->setValue(bar->maximum());
}

void TEventLog::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Settle();
        // Every width measured in the old font is stale, the stamp's too.
        WidestLine = 0;
        StampMeasured = false;
        MeasureFrom(0);
        UpdateScrollBars();
        viewport()->update();
    }
}

void TEventLog::keyPressEvent(QKeyEvent* event) {
    Settle();
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const qsizetype first = FirstVisibleLine();
    const qsizetype lastVisible =
        std::min<qsizetype>(Store.Count() - 1, first + VisibleLineCount() - 1);
    const qsizetype page = VisibleLineCount();
    // Without a current line, movement starts just outside the view: Down picks the first visible
    // line and Up the last one.
    const qsizetype below = Current >= 0 ? Current : first - 1;
    const qsizetype above = Current >= 0 ? Current : lastVisible + 1;
    // Each key with its Shift form: where it moves the current line.
    const struct {
        QKeySequence::StandardKey Move;
        QKeySequence::StandardKey Extend;
        qsizetype Target;
    } moves[] = {
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, below + 1},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, above - 1},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, below + page},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, above - page},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, 0},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, 0},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Store.Count() - 1},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Store.Count() - 1},
    };
    for (const auto& move : moves) {
        const bool extend = event->matches(move.Extend);
        if (extend || event->matches(move.Move)) {
            MoveCurrent(move.Target, extend);
            return;
        }
    }
    // Left and Right have no meaning for whole-line selection, so they scroll sideways.
    QScrollBar* horizontal = horizontalScrollBar();
    if (event->matches(QKeySequence::MoveToPreviousChar)) {
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    }
    if (event->matches(QKeySequence::MoveToNextChar)) {
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TEventLog::mousePressEvent(QMouseEvent* event) {
    Settle();
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Below the last line picks the last line.
    const qint64 y = std::max<qint64>(0, qint64(event->position().y()) - Margin);
    // A click in the top margin counts as the first visible row, since y was raised to 0. Shift
    // extends from the existing anchor.
    MoveCurrent(FirstVisibleLine() + static_cast<qsizetype>(y / LineHeight()),
                event->modifiers() & Qt::ShiftModifier);
}

void TEventLog::mouseMoveEvent(QMouseEvent* event) {
    Settle();
    // A drag extends a selection, so it needs a current line to start from.
    if (!(event->buttons() & Qt::LeftButton) || Current < 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Dragged above or below the viewport, the selection takes the neighbouring
    // line, which scrolls it into sight.
    const qint64 y = qint64(event->position().y()) - Margin;
    // Integer division rounds towards zero: -5 / 20 would give row 0 and never scroll up, so
    // anything above the first row is made -1.
    const qsizetype row = y < 0 ? -1 : static_cast<qsizetype>(y / LineHeight());
    MoveCurrent(FirstVisibleLine() + row, true);
}

void TEventLog::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(CreateContextMenu());
    // exec returns once the menu has closed, and only then does the unique_ptr delete it.
    menu->exec(event->globalPos());
}

void TEventLog::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Both the highlight's colours and the focus frame depend on focus, so gaining or losing it
    // needs a repaint.
    viewport()->update();
}

void TEventLog::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
