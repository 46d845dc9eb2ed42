// The small controls Qt lacks: up-down arrows attached to an edit, and the edit
// with its caption above it.
#include "LabeledEdit.h"
#include "TestSupport.h"
#include "UpDown.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class UpDownTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        Edit = new QLineEdit(&Parent);
        Edit->setReadOnly(true);
        Arrows = new TUpDown(&Parent);
        Arrows->setGeometry(100, 0, 16, 21);
        Arrows->SetMin(0);
        Arrows->SetMax(10000);
        Arrows->SetIncrement(100);
        Arrows->SetPosition(3000);
        Arrows->SetAssociate(Edit);
        Arrows->OnChanging = [this](QObject* sender, bool& allowChange) {
            EXPECT_EQ(sender, Arrows);
            EXPECT_TRUE(allowChange);
            // Before the change: the edit still shows the old position.
            Seen.push_back(Edit->text());
            allowChange = Allow;
        };
    }

    QWidget Parent;
    QLineEdit* Edit = nullptr;
    TUpDown* Arrows = nullptr;
    QStringList Seen;
    bool Allow = true;
};

TEST_F(UpDownTest, EachWayOfSteppingRunsTheHandlerBeforeTheChange) {
    EXPECT_EQ(Edit->text(), QStringLiteral("3000"));
    Parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Parent));
    QTest::mouseClick(Arrows->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Edit->text(), QStringLiteral("3100"));
    QTest::mouseClick(Arrows->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Edit->text(), QStringLiteral("3000"));
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Edit->text(), QStringLiteral("3100"));
    QTest::keyClick(Edit, Qt::Key_Down);
    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Edit->text(), QStringLiteral("2900"));
    EXPECT_EQ(Arrows->Position(), 2900);
    EXPECT_EQ(Seen, QStringList({"3000", "3100", "3000", "3100", "3000"}));
    // Other keys are the edit's own.
    QTest::keyClick(Edit, Qt::Key_Left);
    EXPECT_EQ(Seen.size(), 5);
}

TEST_F(UpDownTest, TheHandlerCanRefuseAStep) {
    Allow = false;
    Arrows->Step(+1);
    QTest::keyClick(Edit, Qt::Key_Down);
    EXPECT_EQ(Seen.size(), 2);
    EXPECT_EQ(Arrows->Position(), 3000);
    EXPECT_EQ(Edit->text(), QStringLiteral("3000"));
}

TEST_F(UpDownTest, StepsStopAtTheRangeEndsWithoutWrapping) {
    struct {
        int Min, Max, Increment, Start, Direction, Expected;
        const char* Text;
    } cases[] = {
        {0, 10000, 100, 9900, +1, 10000, "10000"}, // no thousands separator
        {0, 10000, 100, 10000, +1, 10000, "10000"},
        {0, 10000, 100, 9950, +1, 10000, "10000"}, // a partial step up to the end
        {0, 10000, 100, 0, -1, 0, "0"},
        {0, 10000, 100, 50, -1, 0, "0"},
        {10, 500, 1, 500, +1, 500, "500"},
        {10, 500, 1, 10, -1, 10, "10"},
        {10, 500, 1, 100, +1, 101, "101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max << " from " << c.Start);
        Arrows->SetMin(c.Min);
        Arrows->SetMax(c.Max);
        Arrows->SetIncrement(c.Increment);
        Arrows->SetPosition(c.Start);
        Seen.clear();
        Arrows->Step(c.Direction);
        EXPECT_EQ(Arrows->Position(), c.Expected);
        EXPECT_EQ(Edit->text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(Seen.size(), 1) << "the handler sees the request even at an end";
    }
}

TEST_F(UpDownTest, WrapAndThousandsWhenAskedFor) {
    Arrows->SetWrap(true);
    Arrows->SetPosition(10000);
    Arrows->Step(+1);
    EXPECT_EQ(Arrows->Position(), 0);
    Arrows->Step(-1);
    EXPECT_EQ(Arrows->Position(), 10000);
    Arrows->SetThousands(true);
    EXPECT_EQ(Edit->text(), QLocale().toString(10000));
    Arrows->SetThousands(false);
    EXPECT_EQ(Edit->text(), QStringLiteral("10000"));
    EXPECT_EQ(Seen.size(), 2);
}

TEST_F(UpDownTest, SetPositionClampsAndRunsNoHandler) {
    Arrows->SetPosition(20000);
    EXPECT_EQ(Arrows->Position(), 10000);
    Arrows->SetPosition(-5);
    EXPECT_EQ(Arrows->Position(), 0);
    EXPECT_TRUE(Seen.isEmpty());
}

TEST_F(UpDownTest, ADisabledControlIgnoresTheArrowKeys) {
    Arrows->setEnabled(false);
    QTest::keyClick(Edit, Qt::Key_Up);
    EXPECT_EQ(Arrows->Position(), 3000);
    EXPECT_TRUE(Seen.isEmpty());
}

TEST(LabeledEditTest, CaptionSitsAboveAndFollowsTheEdit) {
    TestApplication();
    QWidget parent;
    auto* edit = new TLabeledEdit(&parent);
    edit->SetLabelText(QStringLiteral("Adapter description"));
    edit->setGeometry(8, 32, 363, 19);
    parent.show();
    QLabel* label = edit->EditLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &parent);
    EXPECT_EQ(label->text(), QStringLiteral("Adapter description"));
    EXPECT_EQ(edit->LabelText(), QStringLiteral("Adapter description"));
    EXPECT_EQ(label->geometry().left(), 8);
    EXPECT_EQ(label->geometry().bottom() + 1 + 3, 32) << "ends 3 pixels above the edit";
    EXPECT_EQ(label->height(), 13);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_TRUE(label->isVisible());

    edit->move(20, 60);
    EXPECT_EQ(label->pos(), QPoint(20, 60 - 16));
    edit->hide();
    EXPECT_FALSE(label->isVisible());
    edit->show();
    EXPECT_TRUE(label->isVisible());
    parent.hide();
    parent.show();
    EXPECT_TRUE(label->isVisible()) << "hidden with the parent, shown with it";
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());

    QWidget other;
    edit->setParent(&other);
    EXPECT_EQ(label->parentWidget(), &other) << "the caption moves with the edit";
    delete edit;
    EXPECT_TRUE(other.findChildren<QLabel*>().isEmpty()) << "and goes with it";
}

} // namespace
