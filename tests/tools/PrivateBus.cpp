/*
 * Starts a dbus-daemon from a configuration written into a temporary directory, and runs Python
 * scripts against it to query the bus or steer the mock on it. PrivateMockBus derives the address
 * once from its directory and type, so the bus can be stopped and started again at the same place.
 * The order is bus first, then mock, then Control; stopping goes the other way. A null bus_ or
 * mock_ stands for "not running", and the methods test that before they act.
 */
#include "PrivateBus.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Tells whether something is listening on the socket by making a connection and dropping it at
// once. A missing file or a refused connection gives false, so the caller can simply ask again.
bool Accepts(const std::string& path) {
    sockaddr_un address{};
    // The path must leave room for a terminating zero, which the zero-initialised address
    // supplies; with the 108 bytes of sun_path on Linux, 107 characters still fit.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Counts the bus's connections that own no well-known name, leaving out its
// own: argv is the bus address.
constexpr const char* CountClientsScript = R"PY(
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
daemon = dbus.Interface(bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus'),
                        'org.freedesktop.DBus')
names = [str(n) for n in daemon.ListNames()]
owners = {str(daemon.GetNameOwner(n)) for n in names
          if not n.startswith(':') and n != 'org.freedesktop.DBus'}
print(sum(1 for n in names
          if n.startswith(':') and n != bus.get_unique_name() and n not in owners))
)PY";

} // namespace

std::unique_ptr<ChildProcess> StartBusDaemon(const TempDir& dir, const std::string& type) {
    using namespace std::chrono_literals;
    const std::string conf = dir.File(type + "-bus.conf");
    const std::string socket = dir.File(type + "_bus_socket");
    const std::string log = dir.File(type + "-bus.log");
    std::ofstream out(conf);
    out << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)"
        << type << R"(</type>
  <listen>unix:path=)"
        << socket << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    out.close();
    // Checked after close, since buffered text may reach the disk only then; a failed open shows
    // up here too.
    if (!out) {
        throw std::runtime_error("cannot write " + conf);
    }

    auto bus = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon",
                                                                       "--config-file=" + conf,
                                                                       "--nofork", "--nopidfile"},
                                              log);
    // The socket file appears when the daemon binds it, a moment before it
    // listens: ready means a connection is taken.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Accepts(socket)) {
        // A daemon that has exited ends the wait at once instead of using up the ten seconds.
        if (!bus->Running() || std::chrono::steady_clock::now() > deadline) {
            bus->Stop();
            throw std::runtime_error("dbus-daemon did not come up; see " + log);
        }
        std::this_thread::sleep_for(10ms);
    }
    return bus;
}

// Each newline ends an entry: "a\nb\n" gives "a" and "b", "\n" gives one empty entry, and empty
// output gives none. Text after the last newline is not returned, which suits scripts that use
// print.
std::vector<std::string> OutputLines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = output.find('\n'); end != std::string::npos;
         end = output.find('\n', start)) {
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// address_ is built from dir_, which works because dir_ is declared, and so initialised, before
// it.
PrivateMockBus::PrivateMockBus(const std::string& purpose, const std::string& type,
                               const std::string& mock, const char* controlScript)
    : dir_(purpose), type_(type), mockName_(mock), controlScript_(controlScript),
      address_(BusAddress(dir_, type)) {}

// The mock is a client of the bus, so it goes first. Both calls do nothing when their process
// isn't running.
PrivateMockBus::~PrivateMockBus() {
    StopMock();
    StopBus();
}

void PrivateMockBus::StartBus() {
    if (bus_) {
        throw std::runtime_error("the private " + type_ + " bus is already running");
    }
    // Point the variable at the socket before anything else can use it.
    std::string variable = "DBUS_" + type_ + "_BUS_ADDRESS";
    // "system" gives DBUS_SYSTEM_BUS_ADDRESS. The cast is needed because toupper is undefined for
    // negative char values.
    for (char& c : variable)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Left alone when it names this bus already: a thread of the program under
    // test may be reading the environment while the bus is started again.
    const char* current = std::getenv(variable.c_str());
    // setenv can invalidate what getenv returned to another thread. StopBus leaves the variable
    // set, so a restart normally skips this call.
    if (current == nullptr || current != address_)
        ::setenv(variable.c_str(), address_.c_str(), 1);
    // bus_ is assigned only once the daemon takes connections; if the start throws, it stays null
    // and StartBus may be called again.
    bus_ = StartBusDaemon(dir_, type_);
}

void PrivateMockBus::StopBus() {
    if (bus_) {
        bus_->Stop();
        bus_.reset();
    }
}

void PrivateMockBus::StopMock() {
    if (mock_) {
        mock_->Stop();
        mock_.reset();
    }
}

void PrivateMockBus::FreezeBus() {
    if (!bus_) {
        throw std::runtime_error("the private " + type_ + " bus is not running");
    }
    bus_->Signal(SIGSTOP);
}

// Unlike FreezeBus this accepts a stopped bus, so cleanup code can call it without checking.
void PrivateMockBus::ThawBus() {
    if (bus_) {
        bus_->Signal(SIGCONT);
    }
}

// The script drops its own connection and each one that owns a well-known name, which covers the
// mock. With the mock on :1.0, the program on :1.1 and the script on :1.5, the result is 1. A
// program connection that owns a name is left out as well.
int PrivateMockBus::ClientConnections() const {
    using namespace std::chrono_literals;
    if (!bus_) {
        throw std::runtime_error("the private " + type_ + " bus is not running");
    }
    const CommandResult result =
        RunCommand({"/usr/bin/python3", "-c", CountClientsScript, address_}, 30s);
    if (result.exitCode != 0) {
        throw std::runtime_error("counting the connections on the " + type_ +
                                 " bus failed: " + result.output);
    }
    return std::stoi(result.output);
}

// The script sees the address as its first argument, then the command and its arguments. The list
// must not be empty, because the error text names its first entry.
std::string PrivateMockBus::Control(const std::vector<std::string>& arguments) const {
    using namespace std::chrono_literals;
    if (!bus_) {
        throw std::runtime_error("the private " + type_ + " bus is not running");
    }
    std::vector<std::string> argv{"/usr/bin/python3", "-c", controlScript_, address_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = RunCommand(argv, 30s);
    if (result.exitCode != 0) {
        throw std::runtime_error("controlling the " + mockName_ + " mock (" + arguments.front() +
                                 ") failed: " + result.output);
    }
    return result.output;
}
