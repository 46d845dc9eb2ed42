#include "LineEditAccessible.h"

#include <QFontMetrics>
#include <QLineEdit>

#include <algorithm>

namespace {

QAccessibleInterface* LineEditFactory(const QString& className, QObject* object) {
    // A spin box speaks for the edit inside it, as Qt's own factory arranges.
    if (className != QLatin1String("QLineEdit") ||
        object->objectName() == QLatin1String("qt_spinbox_lineedit"))
        return nullptr;
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return new TLineEditAccessible(edit);
    return nullptr;
}

} // namespace

void InstallLineEditAccessible() {
    // Factories installed later are asked first, so this one goes in after the
    // application has installed Qt's own.
    QAccessible::installFactory(LineEditFactory);
}

TLineEditAccessible::TLineEditAccessible(QLineEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {}

QLineEdit* TLineEditAccessible::Edit() const {
    return static_cast<QLineEdit*>(widget());
}

bool TLineEditAccessible::Writable() const {
    return !Edit()->isReadOnly() && Edit()->isEnabled();
}

QString TLineEditAccessible::text(QAccessible::Text t) const {
    // The shown text, so that a password edit reads its mask.
    if (t == QAccessible::Value)
        return Edit()->displayText();
    return QAccessibleWidget::text(t);
}

void TLineEditAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t != QAccessible::Value) {
        QAccessibleWidget::setText(t, text);
        return;
    }
    replaceText(0, characterCount(), text);
}

QAccessible::State TLineEditAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = Edit()->isReadOnly();
    state.editable = Writable();
    state.selectableText = true;
    state.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
    return state;
}

void* TLineEditAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    // Not offered at all while writes are refused, so that a client does not
    // take the edit for one it may fill in.
    if (t == QAccessible::EditableTextInterface)
        return Writable() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
    return QAccessibleWidget::interface_cast(t);
}

void TLineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !Edit()->hasSelectedText())
        return;
    *startOffset = Edit()->selectionStart();
    *endOffset = Edit()->selectionEnd();
}

int TLineEditAccessible::selectionCount() const {
    return Edit()->hasSelectedText() ? 1 : 0;
}

// A line edit has one selection at most: adding one replaces it.
void TLineEditAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void TLineEditAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        Edit()->deselect();
}

void TLineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    endOffset = std::clamp(endOffset, 0, count);
    Edit()->setSelection(startOffset, endOffset - startOffset);
}

int TLineEditAccessible::cursorPosition() const {
    return Edit()->cursorPosition();
}

void TLineEditAccessible::setCursorPosition(int position) {
    Edit()->setCursorPosition(position);
}

QString TLineEditAccessible::text(int startOffset, int endOffset) const {
    const QString shown = Edit()->displayText();
    // AT-SPI asks for the whole text with an end of -1.
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = static_cast<int>(shown.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
}

int TLineEditAccessible::characterCount() const {
    return static_cast<int>(Edit()->displayText().size());
}

int TLineEditAccessible::TextLeft() const {
    // QLineEdit keeps its horizontal scroll to itself, but the cursor position
    // it reports for a point shows it: the answer turns from 0 to 1 halfway
    // across the first character. Find that x and step back half a character.
    QLineEdit* edit = Edit();
    const QString shown = edit->displayText();
    const int firstWidth = QFontMetrics(edit->font()).horizontalAdvance(shown.left(1));
    const int y = edit->height() / 2;
    int low = -(1 << 20), high = 1 << 20;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (edit->cursorPositionAt(QPoint(middle, y)) >= 1 ? high : low) = middle;
    }
    return high - firstWidth / 2;
}

QRect TLineEditAccessible::characterRect(int offset) const {
    const QString shown = Edit()->displayText();
    if (offset < 0 || offset >= shown.size())
        return QRect();
    const QFontMetrics metrics(Edit()->font());
    const QRect contents = Edit()->contentsRect().marginsRemoved(Edit()->textMargins());
    const int top = contents.top() + (contents.height() - metrics.height() + 1) / 2;
    const int left = TextLeft() + metrics.horizontalAdvance(shown.left(offset));
    const QRect local(left, top, metrics.horizontalAdvance(shown.mid(offset, 1)), metrics.height());
    return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
}

int TLineEditAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = Edit()->mapFromGlobal(point);
    const int count = characterCount();
    if (!Edit()->rect().contains(local) || count == 0)
        return -1;
    // The nearest cursor position lies on one side of the character under the
    // point or the other.
    const int nearest = Edit()->cursorPositionAt(local);
    for (int offset = std::max(0, nearest - 1); offset <= std::min(nearest, count - 1); ++offset)
        if (characterRect(offset).contains(point))
            return offset;
    return -1;
}

void TLineEditAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // Moving the cursor is how a line edit scrolls: to the end first, so that
    // the start is what stays in sight of a range too long for the box.
    Edit()->setCursorPosition(endIndex);
    Edit()->setCursorPosition(startIndex);
}

QString TLineEditAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // One run of plain text without attributes of its own.
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

// Writes go through the edit's own editing, as typing does: its validator, mask
// and maximum length apply, and undo can take them back.
void TLineEditAccessible::deleteText(int startOffset, int endOffset) {
    if (!Writable() || endOffset <= startOffset)
        return;
    setSelection(0, startOffset, endOffset);
    Edit()->del();
}

void TLineEditAccessible::insertText(int offset, const QString& text) {
    if (!Writable())
        return;
    Edit()->setCursorPosition(std::clamp(offset, 0, characterCount()));
    Edit()->insert(text);
}

void TLineEditAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (!Writable())
        return;
    if (endOffset <= startOffset) {
        insertText(startOffset, text);
        return;
    }
    setSelection(0, startOffset, endOffset);
    Edit()->insert(text);
}
