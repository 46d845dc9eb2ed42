#include "LabeledEdit.h"

#include <QEvent>
#include <QLabel>

namespace {
// The caption sits this far above the edit and is this tall.
constexpr int LabelSpacing = 3;
constexpr int LabelHeight = 13;
} // namespace

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent) {
    Label = new QLabel(parent);
    Label->setBuddy(this);
    PlaceLabel();
}

TLabeledEdit::~TLabeledEdit() {
    // The caption is a sibling in the same parent, so it goes with the edit.
    // It goes here, while the edit is still whole: a handler run from the
    // edit's destroyed signal would reach an edit that is half torn down.
    delete Label;
}

QLabel* TLabeledEdit::EditLabel() const {
    return Label;
}

QString TLabeledEdit::LabelText() const {
    return Label ? Label->text() : QString();
}

void TLabeledEdit::SetLabelText(const QString& text) {
    if (!Label)
        return;
    Label->setText(text);
    PlaceLabel();
}

void TLabeledEdit::PlaceLabel() {
    if (!Label)
        return;
    const int width = Label->fontMetrics().horizontalAdvance(Label->text());
    Label->setGeometry(x(), y() - LabelHeight - LabelSpacing, width, LabelHeight);
    Label->setHidden(isHidden());
}

void TLabeledEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    PlaceLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceLabel();
}

void TLabeledEdit::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    PlaceLabel();
}

void TLabeledEdit::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    // Hidden with its parent, the edit stays "not hidden" itself, and so does
    // the caption; hidden on its own, the caption hides with it.
    PlaceLabel();
}

void TLabeledEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (!Label)
        return;
    switch (event->type()) {
    case QEvent::ParentChange:
        Label->setParent(parentWidget());
        PlaceLabel();
        break;
    case QEvent::EnabledChange:
        Label->setEnabled(isEnabled());
        break;
    case QEvent::FontChange:
        Label->setFont(font());
        PlaceLabel();
        break;
    default:
        break;
    }
}
