// Powering off through logind (org.freedesktop.login1) on the system bus.
//
// Each request opens its own connection to the bus named by
// DBUS_SYSTEM_BUS_ADDRESS (or the standard socket) and closes it afterwards:
// the shared system-bus connection of QtDBus is made once per process and
// stays dead if the bus daemon restarts, and powering off is rare enough that
// a fresh connection costs nothing worth saving.

#include "PowerControl.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdlib>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Manager = QStringLiteral("org.freedesktop.login1.Manager");

// Long enough for a busy login manager, short enough that a hung one does not
// freeze the window for the default 25 seconds.
constexpr int CallTimeoutMs = 5000;

QString SystemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return QString::fromLocal8Bit(address);
    }
    return QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
}

std::string Describe(const QDBusError& error) {
    return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

// One private connection to the system bus, closed when it goes out of scope.
class SystemBus {
public:
    SystemBus()
        : name_(QStringLiteral("dunvelo-power-%1").arg(counter_.fetch_add(1))),
          connection_(QDBusConnection::connectToBus(SystemBusAddress(), name_)) {}
    ~SystemBus() { QDBusConnection::disconnectFromBus(name_); }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    // Calls a method of logind's manager; the reply is either the answer or
    // an error message (including a failed connection or a timeout).
    QDBusMessage Call(const QString& method, const QList<QVariant>& arguments = {}) {
        if (!connection_.isConnected()) {
            const QDBusError error = connection_.lastError();
            return QDBusMessage::createError(
                error.isValid() ? error.name()
                                : QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
                error.isValid() ? error.message()
                                : QStringLiteral("the system bus is not available"));
        }
        QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Manager, method);
        call.setArguments(arguments);
        return connection_.call(call, QDBus::Block, CallTimeoutMs);
    }

private:
    static inline std::atomic<int> counter_{0};
    QString name_;
    QDBusConnection connection_;
};

[[noreturn]] void RefusePrivilege(const std::string& reason) {
    throw EPowerError("This user may not power off the computer (" + reason + ").");
}

} // namespace

bool EnablePrivilege(const std::string& privilegeName, bool enable) {
    (void)privilegeName;
    // Giving up a right needs nobody's permission.
    if (!enable) {
        return true;
    }
    SystemBus bus;
    const QDBusMessage reply = bus.Call(QStringLiteral("CanPowerOff"));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        RefusePrivilege("the login manager could not be reached: " + Describe(QDBusError(reply)));
    }
    const QList<QVariant> arguments = reply.arguments();
    if (arguments.size() != 1 || arguments.front().metaType().id() != QMetaType::QString) {
        RefusePrivilege("the login manager gave an answer of an unexpected type");
    }
    const QString answer = arguments.front().toString();
    if (answer != QStringLiteral("yes")) {
        RefusePrivilege("the login manager answered \"" + answer.toStdString() + "\"");
    }
    return true;
}

void PowerOffSystem() {
    SystemBus bus;
    // interactive = false: logind neither asks the user nor waits for an
    // authentication agent.
    const QDBusMessage reply = bus.Call(QStringLiteral("PowerOff"), {QVariant(false)});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw EPowerError("The login manager did not power off the computer (" +
                          Describe(QDBusError(reply)) + ").");
    }
}
