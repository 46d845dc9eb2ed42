#include "FormServices.h"

#include "AlertSound.h"
#include "Links.h"
#include "PowerControl.h"

#include <QDateTime>

namespace {

QDateTime ToQt(TDateTime moment) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

} // namespace

TDateTime TFormClock::Now() {
    return std::chrono::system_clock::now();
}

IWatchClock::TSteadyTime TFormClock::Steady() {
    return std::chrono::steady_clock::now();
}

std::string TFormClock::StampText(TDateTime moment) {
    return Stamps.Text(ToQt(moment)).toStdString();
}

std::string TFormClock::DateTimeText(TDateTime moment) {
    return StartedStamps.Text(ToQt(moment)).toStdString();
}

std::string TFormDesktop::FindSound(const std::string& name, std::vector<std::string>& searched) {
    return FindSoundFile(name, &searched);
}

void TFormDesktop::PlaySound(const std::string& file) {
    PlaySoundFile(file);
}

void TFormDesktop::EnablePrivilege(const std::string& privilegeName) {
    ::EnablePrivilege(privilegeName, true);
}

void TFormDesktop::PowerOff() {
    PowerOffSystem();
}

bool TFormDesktop::TakeSleepLock(std::string& failure) {
    return SleepLock.Take(failure);
}

void TFormDesktop::ReleaseSleepLock() {
    SleepLock.Release();
}

void TFormDesktop::Notify(const std::string& summary, const std::string& body, TFailure onFailure) {
    Notifier.Send(summary, body, std::move(onFailure));
}

void TFormDesktop::OpenAddress(const std::string& address) {
    ::OpenAddress(address);
}
