#include "EventLogAccessible.h"
#include "EventLog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Offsets are ints on the way to assistive technology; a log longer than that
// (some 50 million lines) shows its first 2^31 - 1 units.
constexpr qint64 MaxOffset = std::numeric_limits<int>::max();

int ToOffset(qint64 units) {
    return static_cast<int>(std::min(units, MaxOffset));
}

// Where the items of a kind start in a line's text (its '\n' included): at
// its start, at every boundary of the kind, and its end. A word runs from its
// start to the next word's, taking the blanks and punctuation after it, as a
// screen reader reads word by word; characters are what the user sees as one.
std::vector<qsizetype> ItemStarts(const QString& piece, QAccessible::TextBoundaryType type) {
    const QTextBoundaryFinder::BoundaryType kind =
        type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                            : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(kind, piece);
    std::vector<qsizetype> starts{0};
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < piece.size();
         at = finder.toNextBoundary())
        if (kind != QTextBoundaryFinder::Word ||
            finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            starts.push_back(at);
    starts.push_back(piece.size());
    return starts;
}

class TEventLogAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TEventLogAccessible(TEventLog* log)
        : QAccessibleWidget(log, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.editable = false;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    using QAccessibleWidget::text;

    // The selection: the selected lines, from the first's start to the last's
    // end.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = -1;
        const TEventLog& log = Log();
        if (selectionIndex != 0 || log.CurrentLine() < 0)
            return;
        const qsizetype first = std::min(log.AnchorLine(), log.CurrentLine());
        const qsizetype last = std::max(log.AnchorLine(), log.CurrentLine());
        *startOffset = ToOffset(Lines().LineOffset(first));
        *endOffset = ToOffset(Lines().LineOffset(last) + Lines().LineLength(last));
    }
    int selectionCount() const override { return Log().CurrentLine() >= 0 ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            Log().ClearSelection();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0 || startOffset < 0 || endOffset < startOffset)
            return;
        const qsizetype first = Lines().LineAt(startOffset);
        const qsizetype last = Lines().LineAt(std::max(startOffset, endOffset - 1));
        if (first >= 0 && last >= 0)
            Log().SelectLines(first, last);
    }

    int cursorPosition() const override {
        const qsizetype line = Log().CurrentLine() >= 0 ? Log().CurrentLine() : Lines().Count() - 1;
        return line >= 0 ? ToOffset(Lines().LineOffset(line)) : 0;
    }
    void setCursorPosition(int position) override {
        const qsizetype line = Lines().LineAt(position);
        if (line >= 0)
            Log().SelectLines(line, line);
    }

    QString text(int startOffset, int endOffset) const override {
        return Range(startOffset, endOffset);
    }
    int characterCount() const override { return ToOffset(Lines().CharacterCount()); }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        return Item(-1, offset, type, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        return Item(0, offset, type, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        return Item(1, offset, type, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override {
        const qsizetype line = Lines().LineAt(offset);
        if (line < 0)
            return QRect();
        const TEventLog& log = Log();
        const QString text = Log().Line(line);
        const auto column = static_cast<qsizetype>(offset - Lines().LineOffset(line));
        const QFontMetrics metrics = log.fontMetrics();
        const int left = log.TextLeft() + metrics.horizontalAdvance(text.left(column));
        // The '\n' after a line, and the end of the text, are a thin caret.
        const int width = column < text.size() ? metrics.horizontalAdvance(text.at(column)) : 1;
        const QRect row = log.LineRect(line);
        return QRect(log.viewport()->mapToGlobal(QPoint(left, row.top())),
                     QSize(width, row.height()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const TEventLog& log = Log();
        const QPoint local = log.viewport()->mapFromGlobal(point);
        const qsizetype line = log.viewport()->rect().contains(local) ? log.LineAtY(local.y()) : -1;
        if (line < 0)
            return -1;
        const QString text = Log().Line(line);
        const QFontMetrics metrics = log.fontMetrics();
        const int x = local.x() - log.TextLeft();
        qsizetype column = 0;
        while (column < text.size() && metrics.horizontalAdvance(text.left(column + 1)) <= x)
            ++column;
        return ToOffset(Lines().LineOffset(line) + column);
    }

    void scrollToSubstring(int startIndex, int) override {
        const qsizetype line = Lines().LineAt(startIndex);
        if (line >= 0)
            Log().EnsureVisible(line);
    }
    // Every character looks the same: one run, no attributes.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const bool inside = offset >= 0 && offset <= characterCount();
        *startOffset = inside ? 0 : -1;
        *endOffset = inside ? characterCount() : -1;
        return QString();
    }

private:
    TEventLog& Log() const { return *static_cast<TEventLog*>(widget()); }
    const TLogLines& Lines() const { return Log().Lines(); }

    // The joined text from start to end, built from the lines it touches only.
    QString Range(qint64 start, qint64 end) const {
        start = std::max<qint64>(start, 0);
        end = std::min<qint64>(end, Lines().CharacterCount());
        if (start >= end)
            return QString();
        QString text;
        qsizetype line = Lines().LineAt(start);
        qint64 lineStart = Lines().LineOffset(line);
        while (line < Lines().Count() && lineStart < end) {
            const QString piece = Piece(line);
            const qint64 from = std::max(start, lineStart);
            const qint64 to = std::min(end, lineStart + piece.size());
            text += QStringView(piece).mid(from - lineStart, to - from);
            lineStart += piece.size();
            ++line;
        }
        return text;
    }

    // The item of a kind before (-1), at (0) or after (1) offset. Offsets -2
    // (the caret) and -1 (the end) are taken as Qt's text interface has them.
    QString Item(int which, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                 int* endOffset) const {
        *startOffset = *endOffset = -1;
        const TLogLines& lines = Lines();
        const qint64 count = std::min<qint64>(lines.CharacterCount(), MaxOffset);
        qint64 at = offset == -2 ? cursorPosition() : offset == -1 ? count : offset;
        if (lines.Count() == 0 || at < 0 || at > count)
            return QString();
        if (type == QAccessible::NoBoundary) {
            if (which != 0)
                return QString();
            *startOffset = 0;
            *endOffset = static_cast<int>(count);
            return Range(0, count);
        }
        const qsizetype line = lines.LineAt(at);
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            // A line with its '\n', from its start to the next line's start.
            const qsizetype target = line + which;
            if (target < 0 || target >= lines.Count())
                return QString();
            const qint64 start = lines.LineOffset(target);
            const qint64 end =
                start + lines.LineLength(target) + (target + 1 < lines.Count() ? 1 : 0);
            if (end > MaxOffset)
                return QString();
            *startOffset = static_cast<int>(start);
            *endOffset = static_cast<int>(end);
            return Range(start, end);
        }
        // Characters, words and sentences never run across a line break: the
        // line holding the offset, or its neighbour, has the item.
        const qint64 lineStart = lines.LineOffset(line);
        const QString piece = Piece(line);
        const std::vector<qsizetype> starts = ItemStarts(piece, type);
        const auto local = static_cast<qsizetype>(at - lineStart);
        // The item holding the offset; at the very end of the text, none.
        const auto item = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), local) - starts.begin() - 1);
        if (which == 0) {
            if (item + 1 >= starts.size())
                return QString();
            return Found(lineStart, piece, starts[item], starts[item + 1], startOffset, endOffset);
        }
        if (which < 0) {
            if (item > 0)
                return Found(lineStart, piece, starts[item - 1], starts[item], startOffset,
                             endOffset);
            if (line == 0)
                return QString();
            const QString previous = Piece(line - 1);
            const std::vector<qsizetype> previousStarts = ItemStarts(previous, type);
            return Found(lines.LineOffset(line - 1), previous,
                         previousStarts[previousStarts.size() - 2], previous.size(), startOffset,
                         endOffset);
        }
        if (item + 2 < starts.size())
            return Found(lineStart, piece, starts[item + 1], starts[item + 2], startOffset,
                         endOffset);
        if (line + 1 >= lines.Count())
            return QString();
        const QString next = Piece(line + 1);
        return Found(lines.LineOffset(line + 1), next, 0, ItemStarts(next, type)[1], startOffset,
                     endOffset);
    }

    // A line with its '\n', unless it is the last.
    QString Piece(qsizetype line) const {
        QString piece = Log().Line(line);
        if (line + 1 < Lines().Count())
            piece += u'\n';
        return piece;
    }

    // The item from..to of a line's piece that starts at lineStart.
    static QString Found(qint64 lineStart, const QString& piece, qsizetype from, qsizetype to,
                         int* startOffset, int* endOffset) {
        if (lineStart + to > MaxOffset)
            return QString();
        *startOffset = static_cast<int>(lineStart + from);
        *endOffset = static_cast<int>(lineStart + to);
        return piece.mid(from, to - from);
    }
};

QAccessibleInterface* EventLogFactory(const QString& className, QObject* object) {
    if (className == QLatin1StringView("TEventLog"))
        if (auto* log = qobject_cast<TEventLog*>(object))
            return new TEventLogAccessible(log);
    return nullptr;
}

} // namespace

void InstallEventLogAccessible() {
    QAccessible::installFactory(EventLogFactory);
}

void NotifyLinesAppended(TEventLog* log, qsizetype firstNewLine) {
    if (!QAccessible::isActive() || firstNewLine >= log->LineCount())
        return;
    const TLogLines& lines = log->Lines();
    // The new lines go in at the end of the text, after a '\n' that ends what
    // was the last line; so they start where the text before them ended.
    QString inserted = firstNewLine > 0 ? QStringLiteral("\n") : QString();
    inserted += QString::fromStdString(lines.Joined(firstNewLine, lines.Count() - 1));
    const qint64 position = lines.CharacterCount() - inserted.size();
    if (position > MaxOffset)
        return;
    QAccessibleTextInsertEvent event(log, static_cast<int>(position), inserted);
    QAccessible::updateAccessibility(&event);
}

void NotifyLogCleared(TEventLog* log, const QString& removed) {
    if (!QAccessible::isActive() || removed.isEmpty())
        return;
    QAccessibleTextRemoveEvent event(log, 0, removed);
    QAccessible::updateAccessibility(&event);
}

void NotifyLogSelection(TEventLog* log) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(log);
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    if (text == nullptr)
        return;
    QAccessibleTextCursorEvent cursor(log, text->cursorPosition());
    QAccessible::updateAccessibility(&cursor);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QAccessibleTextSelectionEvent selection(log, start, end);
    QAccessible::updateAccessibility(&selection);
}
