#include "ComboBoxAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

class TComboBoxAccessible : public QAccessibleWidget {
public:
    explicit TComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
        // The name carries the choice: a new choice is a new name.
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] {
            if (box->accessibleName().isEmpty())
                return;
            QAccessibleEvent changed(box, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        });
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            // Without a name of its own, the box is known by its item, as in
            // Qt's own interface; with one, by its name and its item, so a
            // screen reader says what the box is and what is chosen now.
            if (widget()->accessibleName().isEmpty())
                return Box()->currentText();
            if (Box()->currentText().isEmpty())
                return widget()->accessibleName();
            return widget()->accessibleName() + QStringLiteral(": ") + Box()->currentText();
        case QAccessible::Value:
            return Box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& actionName) override {
        if (actionName == showMenuAction() || actionName == pressAction())
            Box()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* ComboBoxFactory(const QString& className, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    // Decided by class alone: the interface may be asked for before the box
    // has its name.
    if (className != QLatin1String("QComboBox") || box == nullptr || box->isEditable())
        return nullptr;
    return new TComboBoxAccessible(box);
}

} // namespace

void InstallComboBoxAccessible() {
    QAccessible::installFactory(ComboBoxFactory);
}
