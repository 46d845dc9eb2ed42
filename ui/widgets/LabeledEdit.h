#pragma once

// An edit box with its caption label above it. The label is a sibling of the
// edit in the same parent, left-aligned with it and ending 3 pixels above it; it
// follows the edit when the edit moves, hides or shows.

#include <QLineEdit>
#include <QPointer>

class QLabel;

class TLabeledEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString labelText READ LabelText WRITE SetLabelText)
public:
    explicit TLabeledEdit(QWidget* parent = nullptr);
    ~TLabeledEdit() override;

    QString LabelText() const;
    void SetLabelText(const QString& text);
    QLabel* EditLabel() const;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceLabel();
    // Null once the parent has deleted the caption before the edit.
    QPointer<QLabel> Label;
};
