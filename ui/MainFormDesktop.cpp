// The window's side of the desktop services around the alert: which sound it
// plays, the sleep lock that keeps the computer awake while the alert is armed,
// and the desktop notification at the alert.

#include "MainFormUnit.h"
#include "ui_MainForm.h"

#include "AlertSound.h"

#include <QCheckBox>
#include <QTimer>

namespace {

const char* const AlertSoundFile = "alert.wav";
const char* const NoAddress = "!not_found!";

// "40 s", "1 min 40 s", "2 h 5 min": how long a run of one-second updates lasted.
QString DurationText(qint64 seconds) {
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600) {
        const qint64 rest = seconds % 60;
        return rest == 0 ? QStringLiteral("%1 min").arg(seconds / 60)
                         : QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(rest);
    }
    const qint64 minutes = seconds % 3600 / 60;
    return minutes == 0 ? QStringLiteral("%1 h").arg(seconds / 3600)
                        : QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(minutes);
}

} // namespace

void TMainForm::ConnectDesktopServices() {
    connect(ui->checkbox3, &QCheckBox::toggled, this,
            Guarded(ui->checkbox3, [this](auto&&...) { FollowSleepLock(); }));
}

// alert.wav from the working directory as before, so a sound of one's own
// still wins; else the one installed with the program. When there is neither,
// the log says so once, not at every low update, until a sound turns up again.
void TMainForm::PlayAlertSound() {
    std::vector<std::string> searched;
    const std::string file = FindSoundFile(AlertSoundFile, &searched);
    if (file.empty()) {
        if (!SoundMissingReported) {
            QStringList places;
            for (const std::string& place : searched)
                places << QString::fromStdString(place);
            AddEvent(
                QStringLiteral("No alert sound: no %1 in %2")
                    .arg(QString::fromLatin1(AlertSoundFile), places.join(QStringLiteral(", "))));
            SoundMissingReported = true;
        }
        return;
    }
    SoundMissingReported = false;
    PlaySoundFile(file);
}

// The lock is wanted while sampling runs (the timer is on between passes and
// off for good after an error) with "Shutdown" ticked. Only a change of that
// asks the login manager, so one failure is logged once, not at every error
// or tick that follows.
void TMainForm::FollowSleepLock() {
    const bool wanted = !FormDestroyed && TimerControl->isActive() && ui->checkbox3->isChecked();
    if (wanted == SleepLockWanted)
        return;
    SleepLockWanted = wanted;
    if (!wanted) {
        SleepLock.Release();
        return;
    }
    std::string failure;
    if (!SleepLock.Take(failure))
        AddEvent(QString::fromStdString(failure));
}

void TMainForm::NotifyAlert(const TTraffic& record, qint64 threshold) {
    QString name = QString::fromStdString(record.Description);
    // The list pads the address to line the columns up; here it stands alone.
    if (record.AddressText != NoAddress)
        name += QStringLiteral(" (%1)").arg(
            QString::fromStdString(record.AddressText).remove(QLatin1Char(' ')));
    // One low update per sampling pass, one pass per timer interval.
    const qint64 seconds = qint64(LowSpeedCount) * TimerControl->interval() / 1000;
    QString body = QStringLiteral("The download speed stayed below %1 bytes per second for %2.")
                       .arg(threshold)
                       .arg(DurationText(seconds));
    if (ui->checkbox3->isChecked())
        body += QStringLiteral(" The computer is powering off.");
    // A notification that cannot be shown leaves one line in the log; the
    // sound and the power-off go on meanwhile.
    Notifier.Send(
        (QStringLiteral("Low download speed on ") + name).toStdString(), body.toStdString(),
        [this](const std::string& failure) { AddEvent(QString::fromStdString(failure)); });
}
