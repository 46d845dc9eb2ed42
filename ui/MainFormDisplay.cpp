// Display update and the low-speed alert.
//
// ShowCurrent copies the current record's figures into the window. The update
// that ends a sampling pass which measured the current record also runs, half-way
// through, the alert: it counts consecutive samples whose inbound amount stays
// below the threshold and, once the count reaches the alert length, plays the
// alert sound and, when asked to, powers the computer off. Every other update
// (a new record shown, a pick in the list or the tabs, a command) only refreshes
// the texts: counting those too would let one busy second, or a second with
// many new interfaces, pass for many low seconds.

#include "MainFormUnit.h"
#include "ui_MainForm.h"

#include "PowerControl.h"

#include <QDateTime>
#include <QLocale>

#include <stdexcept>

namespace {

const char* const ShutdownPrivilege = "SeShutdownPrivilege";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The settings' edits are read-only and only their arrows write them, so their
// texts are integers; anything else is reported like any conversion error.
qint64 ReadInteger(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < INT32_MIN || value > INT32_MAX)
        throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}

} // namespace

void TMainForm::ShowCurrent() {
    ShowCurrent(TUpdate::Refresh);
}

void TMainForm::ShowCurrent(TUpdate update) {
    TTraffic* const r = CurrentRecord;
    if (r == nullptr) {
        BlankDetails();
        return;
    }
    Ui::TMainForm& f = *ui;

    f.FreezeButton->setVisible(r->IsConnected);
    f.UnFreezeButton->setVisible(r->IsConnected);
    f.ClearCountersButton->setVisible(r->IsConnected);
    f.RemoveInactiveButton->setVisible(!r->IsConnected);

    ShowRunningState(*r);

    f.ledAdapterDescription->setText(Text(r->Description));
    f.ledMACAddress->setText(Text(r->MacText));
    f.ledSpeed->setText(Text(BitRateText(r->LinkSpeed)));
    const QString inRate = Text(ByteText(r->InRate));
    f.ledOctInSec->setText(inRate);
    f.Edit1->setText(inRate);

    if (update == TUpdate::Sample) {
        if (f.checkbox2->isChecked())
            AddEvent(QStringLiteral("current Speed is  : ") + inRate);
        LowSpeedStep(*r, inRate);
    }

    f.ledPeakINSec->setText(Text(ByteText(r->InPeak)));
    f.ledAvgINSec->setText(Text(ByteText(r->InAverage)));
    f.ledTotalIN->setText(Text(ByteText(r->InSum)));

    f.ledOctOUTSec->setText(Text(ByteText(r->OutRate)));
    f.ledPeakOUTSec->setText(Text(ByteText(r->OutPeak)));
    f.ledAvgOUTSec->setText(Text(ByteText(r->OutAverage)));
    f.ledTotalOUT->setText(Text(ByteText(r->OutSum)));

    f.ledStartedAt->setText(StartedStamps.Text(QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(r->StartTime.time_since_epoch())
            .count())));
    f.ledActiveFor->setText(Text(r->ElapsedText()));
    f.StatusText->setText(Text(r->DescribeState()));
}

void TMainForm::LowSpeedStep(const TTraffic& r, const QString& inRate) {
    Ui::TMainForm& f = *ui;
    // InRate is unsigned and the threshold signed: compare them as 64-bit
    // values so neither can overflow.
    const qint64 threshold = ReadInteger(f.LowSpeed->text());
    if (static_cast<qint64>(r.InRate) >= threshold) {
        LowSpeedCount = 0;
    } else {
        ++LowSpeedCount;
        AddEvents({QStringLiteral("Alert Count : ") + QString::number(LowSpeedCount),
                   QStringLiteral("current Speed is low : ") + inRate,
                   QStringLiteral("---------------")});
    }
    const qint64 alertLength = ReadInteger(f.samplespeed->text());
    if (LowSpeedCount < alertLength) {
        // Below the alert, whoever reset the count: a later alert is a new run.
        AlertRun = {};
        return;
    }
    // The notification goes out first, on its own thread, so that neither the
    // sound nor the power-off waits for it; once a run is enough.
    if (!AlertRun.Notified) {
        NotifyAlert(r, threshold);
        AlertRun.Notified = true;
    }
    // Played to its end before the update goes on; the window takes no input
    // meanwhile, as the next tick waits for it too.
    PlayAlertSound();
    // Once the login manager has taken the request, asking again at every later
    // low second of the same run would only repeat it.
    if (f.checkbox3->isChecked() && !AlertRun.PowerOffAccepted) {
        ShutDownSystem();
        AlertRun.PowerOffAccepted = true;
    }
}

void TMainForm::ShowRunningState(const TTraffic& record) {
    ui->FreezeButton->setEnabled(record.IsRunning);
    ui->UnFreezeButton->setEnabled(!record.IsRunning);
}

void TMainForm::ud1Changing(QObject*, bool&) {
    LowSpeedCount = 0;
}

void TMainForm::ud2Changing(QObject*, bool&) {
    LowSpeedCount = 0;
}

// Permission first, then the power-off itself, which asks no running program
// and no user. Either step raises when it is refused, and the error reaches
// the event log through the error hook.
void TMainForm::ShutDownSystem() {
    EnablePrivilege(ShutdownPrivilege, true);
    PowerOffSystem();
}
