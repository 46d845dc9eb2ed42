#pragma once

// A window under test, with interface and address tables the test scripts.

#include "EventLog.h"
#include "MainFormUnit.h"
#include "ScriptedTables.h"
#include "TabStrip.h"
#include "ui_MainForm.h"

#include <QListWidget>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { Form = std::make_unique<TMainForm>(); }
    void TearDown() override { Form.reset(); }

    Ui::TMainForm& F() { return *Form->Form(); }
    TTabStrip& Tabs() { return *F().TrafficTabs; }
    TWatch& Watch() { return Form->Watch(); }

    QStringList LogLines() { return F().Memo1->Text().split(u'\n', Qt::SkipEmptyParts); }
    // The log lines without their time stamps.
    QStringList LogTexts() {
        QStringList texts;
        for (const QString& line : LogLines())
            texts << line.section(QStringLiteral(" : "), 1);
        return texts;
    }
    void ClearLog() { F().Memo1->Clear(); }
    // One tick as the timer runs it, errors going to the error hook.
    void Tick() {
        Form->Guarded(Form->Timer(), [this] { Form->TimerTimer(); })();
    }
    QStringList ListCaptions() {
        QStringList captions;
        for (int i = 0; i < F().ListBox1->count(); ++i)
            captions << F().ListBox1->item(i)->text();
        return captions;
    }

    TTestTables Tables;
    std::unique_ptr<TMainForm> Form;
};
