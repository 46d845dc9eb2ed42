#pragma once

// The event log's control: a read-only list of time-stamped lines that lays out
// and draws only the lines in sight, so that appending to a log of a million
// lines costs what appending to an empty one does, and the lines themselves
// take the few bytes each that TLogLines needs. It never wraps: a long line
// scrolls sideways. While its last line is in sight it follows new lines;
// scrolled back, it stays where the user put it. The scroll bars catch up with
// new lines once per turn of the event loop, not once per line: a change of
// their range costs a queued relayout of the scroll area each.
//
// Lines are selected whole: a click, Shift+click or a drag with the mouse; the
// arrows, Page Up/Down and Home/End with the keyboard (Shift extends), Ctrl+A
// for all. Ctrl+C and the context menu copy the selected lines. A screen reader
// reads the log as one multi-line read-only text (EventLogAccessible.cpp).

#include "LogLines.h"

#include <QAbstractScrollArea>
#include <QString>

#include <initializer_list>
#include <span>
#include <string>

class QMenu;

class TEventLog : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TEventLog(QWidget* parent = nullptr);

    // Appends "stamp : text" for each text (see TLogLines::Append); texts
    // in UTF-8, as the watch gives them, or as QStrings.
    void Append(const std::string& stamp, std::span<const std::string> texts);
    void Append(const QString& stamp, std::span<const QString> texts);
    void Append(const QString& stamp, std::initializer_list<QString> texts) {
        Append(stamp, std::span(texts.begin(), texts.size()));
    }
    void Append(const QString& stamp, const QString& text) { Append(stamp, std::span(&text, 1)); }
    void Clear();

    const TLogLines& Lines() const { return Store; }
    qsizetype LineCount() const { return Store.Count(); }
    QString Line(qsizetype index) const { return QString::fromStdString(Store.Line(index)); }
    // Every line, joined by '\n'.
    QString Text() const;

    // The selected lines run from the anchor (where the selection began) to
    // the current line (where the keyboard or the mouse is); -1 for none.
    qsizetype AnchorLine() const { return Anchor; }
    qsizetype CurrentLine() const { return Current; }
    void SelectLines(qsizetype anchor, qsizetype current);
    void SelectAll();
    void ClearSelection();
    QString SelectedText() const;
    // Puts the selected lines on the clipboard, one per line.
    void Copy() const;
    // The context menu: Copy and Select All. The caller owns it.
    QMenu* CreateContextMenu();

    // The first line in sight, how many whole lines fit, and where a line is
    // drawn (viewport coordinates; lines out of sight lie outside the viewport).
    qsizetype FirstVisibleLine() const;
    int VisibleLineCount() const;
    QRect LineRect(qsizetype index) const;
    // The line drawn at viewport height y, or -1.
    qsizetype LineAtY(int y) const;
    // The left edge of the text, in viewport coordinates.
    int TextLeft() const;
    void EnsureVisible(qsizetype line);
    // Brings the scroll bars up to date with the lines now, rather than at
    // the next turn of the event loop.
    void Settle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int LineHeight() const;
    void UpdateScrollBars();
    // Widths in pixels: the widest line sets how far the log scrolls sideways.
    int MeasureStamp(const std::string& stamp);
    // Widens WidestLine to take in the lines from first on, each measured whole.
    void MeasureFrom(qsizetype first);
    void MoveCurrent(qsizetype line, bool extend);
    void SelectionChanged();

    TLogLines Store;
    // Lines came since the scroll bars were last set, and whether the log
    // was following its last line when they came.
    bool LayoutPending = false;
    bool FollowPending = false;
    qsizetype Anchor = -1;
    qsizetype Current = -1;
    int WidestLine = 0;
    // The width of the newest stamp with its " : ", measured once per stamp.
    std::string MeasuredStamp;
    bool StampMeasured = false;
    int MeasuredStampWidth = 0;
};
