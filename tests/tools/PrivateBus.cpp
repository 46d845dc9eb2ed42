#include "PrivateBus.h"

#include <chrono>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

bool Accepts(const std::string& path) {
    sockaddr_un address{};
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
        if (!bus->Running() || std::chrono::steady_clock::now() > deadline) {
            bus->Stop();
            throw std::runtime_error("dbus-daemon did not come up; see " + log);
        }
        std::this_thread::sleep_for(10ms);
    }
    return bus;
}

std::string ControlMock(const ChildProcess* bus, const std::string& mock, const char* script,
                        const std::string& address, const std::vector<std::string>& arguments) {
    using namespace std::chrono_literals;
    if (!bus) {
        throw std::runtime_error("the bus of the " + mock + " mock is not running");
    }
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script, address};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = RunCommand(argv, 30s);
    if (result.exitCode != 0) {
        throw std::runtime_error("controlling the " + mock + " mock (" + arguments.front() +
                                 ") failed: " + result.output);
    }
    return result.output;
}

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
