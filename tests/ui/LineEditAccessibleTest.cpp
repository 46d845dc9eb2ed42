// What assistive technology may do with a line edit: read it always, write it
// only where the keyboard could.
#include "LineEditAccessible.h"
#include "MainFormUnit.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QIntValidator>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives a line edit through its accessibility interface and compares what a client reads or
// writes with the widget's own state. The fixture installs the interface, then gives each test an
// edit holding "3000", reached through Qt's accessibility lookup. Locked edits must refuse writes
// even when these are called directly on the object, while a writable one passes them through its
// validator and undo history. Reading is checked down to the screen rectangle of single
// characters. The last test applies the same refusal to the edits of the real main form.
class LineEditAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // Has to precede the first lookup for Edit: Qt caches the interface it creates for an
        // object, so one made earlier would stay in use.
        InstallLineEditAccessible();
        Edit = new QLineEdit(&Parent);
        // The width matters to the geometry test: "12.50 KB" has to fit into it and the long
        // adapter name must not.
        Edit->setGeometry(10, 10, 115, 21);
        Edit->setText(QStringLiteral("3000"));
    }
    // Qt's cache owns the returned interface, so callers must not delete it.
    QAccessibleInterface* Accessible() const { return QAccessible::queryAccessibleInterface(Edit); }
    // The interface itself, for calling its writes even when it does not offer
    // them, as a client holding an old reference could.
    TLineEditAccessible* Ours() const { return dynamic_cast<TLineEditAccessible*>(Accessible()); }

    QWidget Parent;
    QLineEdit* Edit = nullptr;
};

TEST_F(LineEditAccessibleTest, AReadOnlyOrDisabledEditRefusesEveryWrite) {
    const std::function<void(QLineEdit*)> lockings[] = {
        [](QLineEdit* edit) { edit->setReadOnly(true); },
        [](QLineEdit* edit) { edit->setEnabled(false); },
    };
    // Each write would change "3000" if let through; replacing the empty range 1 to 1, for
    // instance, amounts to an insertion and would give "377000".
    const std::function<void(TLineEditAccessible*)> writes[] = {
        [](TLineEditAccessible* a) { a->setText(QAccessible::Value, QStringLiteral("77")); },
        [](TLineEditAccessible* a) { a->replaceText(0, 4, QStringLiteral("77")); },
        [](TLineEditAccessible* a) { a->replaceText(1, 1, QStringLiteral("77")); },
        [](TLineEditAccessible* a) { a->insertText(0, QStringLiteral("9")); },
        [](TLineEditAccessible* a) { a->deleteText(0, 2); },
    };
    for (std::size_t lock = 0; lock < std::size(lockings); ++lock) {
        // Both locks are lifted first, so that the second pass tests a disabled edit that is not
        // read-only as well.
        Edit->setReadOnly(false);
        Edit->setEnabled(true);
        Edit->setText(QStringLiteral("3000"));
        lockings[lock](Edit);
        SCOPED_TRACE(lock == 0 ? "read-only" : "disabled");
        TLineEditAccessible* accessible = Ours();
        ASSERT_NE(accessible, nullptr) << "the program's interface serves plain line edits";
        EXPECT_EQ(accessible->editableTextInterface(), nullptr);
        EXPECT_FALSE(accessible->state().editable);
        // Disabling alone must not be reported as read-only: the second pass expects false here,
        // although writes are refused in both.
        EXPECT_EQ(accessible->state().readOnly, Edit->isReadOnly());
        for (const auto& write : writes) {
            write(accessible);
            EXPECT_EQ(Edit->text(), QStringLiteral("3000"));
        }
        // Reading goes on as before.
        ASSERT_NE(accessible->textInterface(), nullptr);
        EXPECT_EQ(accessible->textInterface()->text(0, -1), QStringLiteral("3000"));
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("3000"));
    }
}

TEST_F(LineEditAccessibleTest, AWritableEditTakesWritesThroughItsOwnEditing) {
    Edit->setValidator(new QIntValidator(0, 10000, Edit));
    QAccessibleEditableTextInterface* editable = Accessible()->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    EXPECT_TRUE(Accessible()->state().editable);

    editable->replaceText(0, 4, QStringLiteral("77"));
    EXPECT_EQ(Edit->text(), QStringLiteral("77"));
    // This would give "7abc7", which the integer validator rejects, so the whole insertion is
    // dropped and not just its letters.
    editable->insertText(1, QStringLiteral("abc"));
    EXPECT_EQ(Edit->text(), QStringLiteral("77")) << "the validator refuses what is not a number";
    editable->insertText(2, QStringLiteral("5"));
    EXPECT_EQ(Edit->text(), QStringLiteral("775"));
    editable->deleteText(0, 1);
    EXPECT_EQ(Edit->text(), QStringLiteral("75"));
    Edit->undo();
    EXPECT_EQ(Edit->text(), QStringLiteral("775")) << "undo takes a write back as it does typing";

    // The same interface turns writes away once the edit is made read-only.
    Edit->setReadOnly(true);
    EXPECT_EQ(Accessible()->editableTextInterface(), nullptr);
    // "1" lies within the validator's range, so only the read-only state can be what refuses it.
    Ours()->replaceText(0, 3, QStringLiteral("1"));
    EXPECT_EQ(Edit->text(), QStringLiteral("775"));
}

TEST_F(LineEditAccessibleTest, ReadsTextSelectionAndWhereEachCharacterIs) {
    Edit->setReadOnly(true);
    Edit->setText(QStringLiteral("12.50 KB"));
    QAccessibleTextInterface* text = Accessible()->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 8);
    // The end offset is exclusive: in "12.50 KB" offsets 3 and 4 hold "5" and "0".
    EXPECT_EQ(text->text(3, 5), QStringLiteral("50"));
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(6, QAccessible::WordBoundary, &start, &end), QStringLiteral("KB"));
    EXPECT_EQ(text->selectionCount(), 0);
    text->setSelection(0, 0, 5);
    EXPECT_EQ(Edit->selectedText(), QStringLiteral("12.50"));
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 5));
    text->removeSelection(0);
    EXPECT_FALSE(Edit->hasSelectedText());

    // A text too long for its box is scrolled to its end: the characters in
    // sight are found where they are shown, the rest lie outside the box.
    const QString longText = QStringLiteral("Intel Corporation Ethernet Controller I225-V, port 2");
    // The long text has to come last, because the check after the loop relies on it still being in
    // the edit.
    for (const QString& shown : {QStringLiteral("12.50 KB"), longText}) {
        SCOPED_TRACE(shown.toStdString());
        Parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Parent));
        Edit->setText(shown);
        // The edit settles its scroll as it paints.
        Edit->repaint();
        const QRect box(Edit->mapToGlobal(QPoint(0, 0)), Edit->size());
        int inSight = 0;
        for (int offset = 0; offset < shown.size(); ++offset) {
            const QRect rect = text->characterRect(offset);
            ASSERT_FALSE(rect.isEmpty()) << offset;
            // Left edges must grow strictly even for characters scrolled out of the box, so their
            // rectangles may not be clamped to its border.
            if (offset > 0) {
                EXPECT_GT(rect.left(), text->characterRect(offset - 1).left()) << offset;
            }
            // A character cut off by the border is skipped too, since its centre may lie outside
            // the box, where no offset is found.
            if (!box.contains(rect))
                continue;
            ++inSight;
            EXPECT_EQ(text->offsetAtPoint(rect.center()), offset);
        }
        // Keeps the loop from passing merely because every character was skipped.
        EXPECT_GT(inSight, 5);
        EXPECT_TRUE(box.contains(text->characterRect(static_cast<int>(shown.size()) - 1)))
            << "the end is in sight";
        EXPECT_EQ(text->offsetAtPoint(box.topLeft() - QPoint(5, 5)), -1);
    }
    EXPECT_FALSE(
        QRect(Edit->mapToGlobal(QPoint(0, 0)), Edit->size()).contains(text->characterRect(0)))
        << "the start of the long text is scrolled away";
}

TEST(LineEditAccessibleWindowTest, NoEditOfTheWindowCanBeWrittenByAnAccessibilityClient) {
    TestApplication();
    TMainForm form;
    const auto edits = form.findChildren<QLineEdit*>();
    // The exact count proves that the loop below covers the form's edits; adding or removing one
    // means changing it.
    ASSERT_EQ(edits.size(), 16);
    for (QLineEdit* edit : edits) {
        SCOPED_TRACE(edit->objectName().toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
        ASSERT_NE(dynamic_cast<TLineEditAccessible*>(accessible), nullptr);
        EXPECT_EQ(accessible->editableTextInterface(), nullptr);
        // The edits hold different texts, so each is compared with its own earlier content.
        const QString before = edit->text();
        accessible->setText(QAccessible::Value, QStringLiteral("abc"));
        EXPECT_EQ(edit->text(), before);
        EXPECT_EQ(accessible->textInterface()->text(0, -1), before);
    }
    // The settings still read their values, under the names a screen reader
    // announces.
    QAccessibleInterface* low = QAccessible::queryAccessibleInterface(
        form.findChild<QLineEdit*>(QStringLiteral("LowSpeed")));
    EXPECT_EQ(low->text(QAccessible::Name), QStringLiteral("Set Low Speed"));
    EXPECT_EQ(low->text(QAccessible::Value), QStringLiteral("3000"));
    // The form is local and dies at the closing brace, so the global pointer is cleared while it
    // still exists.
    MainForm = nullptr;
}

} // namespace
