// Start-up of the whole program against a bare Qt window of the same size
// (bare_window, built beside this bench), started in turn, several times, on a
// private Xvfb. A third program, the bare window showing one line of text,
// shows how much of the difference is the fonts that any text needs. Measured:
//   * first paint: from the fork to the first drawing on the screen. The
//     DAMAGE extension reports drawing into any window as damage to the root
//     window; on this server no window manager runs and nothing else draws;
//   * peak RSS: the child's largest resident set (wait4), once it has painted
//     and then run for another half second;
//   * CPU: the child's user and system time over the same span.
// Both children get the same environment: a private home, no session or system
// bus to talk to, the C locale. It prints each run, the medians, and the
// program's medians against each baseline's; the goal is at most 1.10 times the
// bare window's first paint and peak RSS.
//
// usage: bench_startup [RUNS [PROGRAM...]]
// RUNS is the number of runs per program after one warm-up each (15); any
// further programs (another build of dunvelo, say) are measured alongside and
// set against the same baselines.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct TRun {
    double FirstPaintMs = 0;
    double PeakRssMiB = 0;
    double CpuMs = 0;
};

// Ends a child of ours and returns its resource use: SIGTERM, then SIGKILL
// after 5 s.
rusage EndChild(pid_t pid) {
    ::kill(pid, SIGTERM);
    rusage usage{};
    const auto deadline = Clock::now() + 5s;
    int status = 0;
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    return usage;
}

// A private X server on a free display, stopped (by its pid) with this object.
class TXvfb {
public:
    TXvfb() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            throw std::runtime_error("pipe failed");
        Pid = ::fork();
        if (Pid < 0)
            throw std::runtime_error("fork failed");
        if (Pid == 0) {
            ::close(pipeFds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(pipeFds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (number.empty()) {
            EndChild(Pid);
            throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
        }
        Display = ":" + number;
    }
    ~TXvfb() { EndChild(Pid); }
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    std::string Display;

private:
    pid_t Pid = -1;
};

// Watches the whole screen for drawing, through damage to the root window.
class TScreenWatch {
public:
    explicit TScreenWatch(const std::string& display) {
        Connection = ::xcb_connect(display.c_str(), nullptr);
        if (::xcb_connection_has_error(Connection))
            throw std::runtime_error("cannot connect to " + display);
        const xcb_query_extension_reply_t* extension =
            ::xcb_get_extension_data(Connection, &xcb_damage_id);
        if (extension == nullptr || !extension->present)
            throw std::runtime_error("the X server has no DAMAGE extension");
        FirstEvent = extension->first_event;
        free(::xcb_damage_query_version_reply(
            Connection, ::xcb_damage_query_version(Connection, 1, 1), nullptr));
        const xcb_window_t root =
            ::xcb_setup_roots_iterator(::xcb_get_setup(Connection)).data->root;
        Damage = ::xcb_generate_id(Connection);
        ::xcb_damage_create(Connection, Damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        Reset();
    }
    ~TScreenWatch() { ::xcb_disconnect(Connection); }
    TScreenWatch(const TScreenWatch&) = delete;
    TScreenWatch& operator=(const TScreenWatch&) = delete;

    // Forgets all drawing so far: the next drawing is reported again.
    void Reset() {
        ::xcb_damage_subtract(Connection, Damage, XCB_NONE, XCB_NONE);
        free(::xcb_get_input_focus_reply(Connection, ::xcb_get_input_focus(Connection), nullptr));
        while (xcb_generic_event_t* event = ::xcb_poll_for_event(Connection))
            free(event);
    }

    // Waits until something is drawn; false when the deadline passes first.
    bool WaitForDrawing(Clock::time_point deadline) {
        pollfd fd{::xcb_get_file_descriptor(Connection), POLLIN, 0};
        while (true) {
            while (xcb_generic_event_t* event = ::xcb_poll_for_event(Connection)) {
                const bool drawn = (event->response_type & 0x7f) == FirstEvent + XCB_DAMAGE_NOTIFY;
                free(event);
                if (drawn)
                    return true;
            }
            if (::xcb_connection_has_error(Connection))
                throw std::runtime_error("lost the X server");
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

private:
    xcb_connection_t* Connection = nullptr;
    xcb_damage_damage_t Damage = 0;
    uint8_t FirstEvent = 0;
};

struct TProgram {
    std::string Name;
    std::string Path;
    const char* Argument; // or none
};

TRun RunOnce(const TProgram& program, const std::vector<std::string>& environment,
             TScreenWatch& screen) {
    screen.Reset();
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(program.Path.c_str()),
                        const_cast<char*>(program.Argument), nullptr};
        ::execve(program.Path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    const bool painted = screen.WaitForDrawing(start + 20s);
    const auto paint = Clock::now();
    std::this_thread::sleep_for(500ms);
    const rusage usage = EndChild(pid);
    if (!painted)
        throw std::runtime_error(program.Name + " drew nothing within 20 s");
    TRun run;
    run.FirstPaintMs = std::chrono::duration<double, std::milli>(paint - start).count();
    run.PeakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.CpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<TProgram> programs = {
        {"bare window", BARE_WINDOW, nullptr},
        {"bare window + text", BARE_WINDOW, "--label"},
        {"dunvelo", DUNVELO, nullptr},
    };
    for (int i = 2; i < argc; ++i)
        programs.push_back({argv[i], argv[i], nullptr});
    const int count = static_cast<int>(programs.size());
    constexpr int Bare = 0, Text = 1, Program = 2;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("bench-startup-" + std::to_string(::getpid()));
    try {
        std::filesystem::create_directories(home / "xdg");
        std::filesystem::permissions(home / "xdg", std::filesystem::perms::owner_all);
        TXvfb xvfb;
        TScreenWatch screen(xvfb.Display);
        const std::string noBus = "unix:path=" + (home / "no-bus").string();
        const std::vector<std::string> environment = {
            "PATH=/usr/bin:/bin",
            "HOME=" + home.string(),
            "XDG_RUNTIME_DIR=" + (home / "xdg").string(),
            "DISPLAY=" + xvfb.Display,
            "QT_QPA_PLATFORM=xcb",
            "LC_ALL=C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS=" + noBus,
            "DBUS_SYSTEM_BUS_ADDRESS=" + noBus,
        };

        std::vector<std::vector<TRun>> results(programs.size());
        // Wide enough for the longest "program / baseline" label.
        int width = 0;
        for (const TProgram& program : programs)
            width = std::max(width, static_cast<int>(program.Name.size()));
        const int labelWidth = width + static_cast<int>(std::strlen(" / bare window + text"));
        std::printf("%-4s %-*s %14s %14s %10s\n", "run", width, "program", "first paint ms",
                    "peak RSS MiB", "CPU ms");
        // One warm-up each (fonts and caches), then the runs; the order turns
        // every round, so that no program always goes first.
        for (int round = 0; round <= runs; ++round) {
            for (int turn = 0; turn < count; ++turn) {
                const int which = (round + turn) % count;
                const TRun run = RunOnce(programs[which], environment, screen);
                if (round == 0)
                    continue;
                results[which].push_back(run);
                std::printf("%-4d %-*s %14.1f %14.1f %10.1f\n", round, width,
                            programs[which].Name.c_str(), run.FirstPaintMs, run.PeakRssMiB,
                            run.CpuMs);
            }
        }

        std::vector<std::array<double, 3>> medians(programs.size());
        for (int which = 0; which < count; ++which) {
            std::vector<double> paint, rss, cpu;
            for (const TRun& run : results[which]) {
                paint.push_back(run.FirstPaintMs);
                rss.push_back(run.PeakRssMiB);
                cpu.push_back(run.CpuMs);
            }
            medians[which][0] = Median(paint);
            medians[which][1] = Median(rss);
            medians[which][2] = Median(cpu);
        }
        std::printf("\nMedians of %d alternated runs each:\n", runs);
        std::printf("%-*s %14s %14s %10s\n", labelWidth, "", "first paint ms", "peak RSS MiB",
                    "CPU ms");
        for (int which = 0; which < count; ++which)
            std::printf("%-*s %14.1f %14.2f %10.1f\n", labelWidth, programs[which].Name.c_str(),
                        medians[which][0], medians[which][1], medians[which][2]);
        for (int which = Program; which < count; ++which) {
            for (const int base : {Bare, Text}) {
                const std::string label = programs[which].Name + " / " + programs[base].Name;
                std::printf("%-*s %14.3f %14.3f %10.3f\n", labelWidth, label.c_str(),
                            medians[which][0] / medians[base][0],
                            medians[which][1] / medians[base][1],
                            medians[which][2] / medians[base][2]);
            }
        }
        const double paintRatio = medians[Program][0] / medians[Bare][0];
        const double rssRatio = medians[Program][1] / medians[Bare][1];
        std::printf("Goal: first paint and peak RSS at most 1.10 times the bare window's: %s\n",
                    paintRatio <= 1.10 && rssRatio <= 1.10 ? "met" : "NOT met");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        std::filesystem::remove_all(home);
        return 1;
    }
    std::filesystem::remove_all(home);
    return 0;
}
