#pragma once

// What assistive technology sees of a line edit: its name, its text, its cursor
// and selection, and the right to change the text only where a user at the
// keyboard has it too. Qt's own accessible line edit lets any accessibility
// client (through AT-SPI's EditableText) write into a read-only edit, and the
// window reads its settings back from such edits; this one refuses every write
// while the edit is read-only or disabled, and offers no editing interface then.

#include <QAccessibleWidget>

class QLineEdit;

class TLineEditAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TLineEditAccessible(QLineEdit* edit);

    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit* Edit() const;
    // Whether a write would be taken now: the same rule the keyboard follows.
    bool Writable() const;
    // Where the text's first character begins, in the edit's own coordinates.
    int TextLeft() const;
};

// Makes every line edit created from now on use TLineEditAccessible. Needs the
// application object; installing twice does nothing more, as Qt keeps one of
// each factory.
void InstallLineEditAccessible();
