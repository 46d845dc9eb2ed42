// What the event log costs, against a bare QPlainTextEdit of the same size in
// the same run:
//   * LogTicks/0 and LogTicks/1000000: a low update's three lines appended to
//     the log (one Append under one stamp), empty and after a million lines;
//     PlainTicks/0: the same three lines, stamped already, each appended with
//     QPlainTextEdit::appendPlainText into an empty one;
//   * AddEvents: the window's own path for those lines (the stamp made from
//     the clock, one append), against PlainAddEvents: each line stamped by
//     DateTimeText and appended with appendPlainText, as the window did before;
//   * memory: the whole process's resident size before and after a number of
//     lines, each measured in a fresh process of its own (this program run
//     again), for the window with 1,000,000 lines in its log and for a
//     QPlainTextEdit with 100,000, given per 100,000 lines.
// Every widget is shown on Qt's offscreen platform, as on a desktop, and each
// tick ends with a turn of the event loop, as in the program: what appending
// leaves for later (the scroll bars, painting the lines in sight) is part of
// the cost, for both controls. Needs no root.

#include "BenchNamespace.h"
#include "EventLog.h"
#include "MainFormUnit.h"
#include "ui_MainForm.h"

#include <QApplication>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int MillionLines = 1'000'000;
// Lines timed per run: each run starts from the state its argument names.
constexpr int RunLines = 3000;

const QString Stamp = QStringLiteral("5 Mar 2024 14:07:09");

// The three lines a low update logs: the alert count, the low speed and a rule.
QStringList LowUpdate(int count) {
    return {QStringLiteral("Alert Count : %1").arg(count),
            QStringLiteral("current Speed is low : 0 B"), QStringLiteral("---------------")};
}

// The log control as the form has it, with nothing else around it.
std::unique_ptr<QWidget> LogWindow(TEventLog*& log) {
    auto window = std::make_unique<QWidget>();
    window->resize(361, 289);
    log = new TEventLog(window.get());
    log->setGeometry(8, 24, 345, 241);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    window->show();
    return window;
}

// The control the log was before: a read-only QPlainTextEdit, no wrap.
std::unique_ptr<QWidget> PlainWindow(QPlainTextEdit*& edit) {
    auto window = std::make_unique<QWidget>();
    window->resize(361, 289);
    edit = new QPlainTextEdit(window.get());
    edit->setGeometry(8, 24, 345, 241);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    window->show();
    return window;
}

constexpr int RunTicks = RunLines / 3;

// The stamps of a run of ticks, one a second.
QStringList Stamps(int ticks) {
    QStringList stamps;
    for (int tick = 0; tick < ticks; ++tick)
        stamps << QStringLiteral("5 Mar 2024 14:%1").arg(tick);
    return stamps;
}

// How a tick ends: with nothing more than what the control does at once (its
// scroll bars brought up to date), or with a turn of the event loop, which
// also paints the lines in sight.
enum TTickEnd { Settled, EventLoop };

void BM_PlainAppend(benchmark::State& state, TTickEnd end) {
    for (auto _ : state) {
        state.PauseTiming();
        QPlainTextEdit* edit = nullptr;
        auto window = PlainWindow(edit);
        QStringList lines;
        for (const QString& stamp : Stamps(RunTicks))
            for (const QString& text : LowUpdate(int(lines.size())))
                lines << stamp + QStringLiteral(" : ") + text;
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int tick = 0; tick < RunTicks; ++tick) {
            // QPlainTextEdit sets its scroll bars as it appends.
            for (int line = 0; line < 3; ++line)
                edit->appendPlainText(lines[tick * 3 + line]);
            if (end == EventLoop)
                QCoreApplication::processEvents();
        }
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// The log of a million lines is filled once and shared by the runs that start
// from it; the few thousand lines each run adds do not change its size.
std::unique_ptr<QWidget> FullWindow;
TEventLog* FullLog = nullptr;

void BM_LogAppend(benchmark::State& state, TTickEnd end) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QWidget> empty;
        TEventLog* log = nullptr;
        if (state.range(0) == 0) {
            empty = LogWindow(log);
        } else {
            if (!FullWindow) {
                FullWindow = LogWindow(FullLog);
                for (int line = 0; line < MillionLines; line += 3) {
                    FullLog->Append(Stamp + QString::number(line), LowUpdate(line));
                    if (line % 300 == 0)
                        QCoreApplication::processEvents();
                }
            }
            log = FullLog;
        }
        const QStringList stamps = Stamps(RunTicks);
        std::vector<QStringList> texts;
        for (int tick = 0; tick < RunTicks; ++tick)
            texts.push_back(LowUpdate(tick * 3));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int tick = 0; tick < RunTicks; ++tick) {
            log->Append(stamps[tick], texts[static_cast<std::size_t>(tick)]);
            if (end == EventLoop)
                QCoreApplication::processEvents();
            else
                log->Settle();
        }
        state.PauseTiming();
        QCoreApplication::processEvents();
        empty.reset();
        state.ResumeTiming();
    }
}

void BM_PlainAddEvents(benchmark::State& state) {
    QPlainTextEdit* edit = nullptr;
    auto window = PlainWindow(edit);
    int count = 0;
    for (auto _ : state) {
        for (const QString& text : LowUpdate(++count))
            edit->appendPlainText(DateTimeText(QDateTime::currentDateTime()) +
                                  QStringLiteral(" : ") + text);
        if (count % RunTicks == 0) {
            state.PauseTiming();
            edit->clear();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}

void BM_AddEvents(benchmark::State& state) {
    TMainForm form;
    form.show();
    TEventLog* log = form.Form()->Memo1;
    int count = 0;
    for (auto _ : state) {
        form.AddEvents(LowUpdate(++count));
        log->Settle();
        if (count % RunTicks == 0) {
            state.PauseTiming();
            log->Clear();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}

long ResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kib;
}

// In a process of its own: the resident size with the window shown, then with
// lines appended and drawn. "log" is the real window with its log, filled the
// way a low update fills it (three lines a second); "plain" a QPlainTextEdit.
int MeasureMemory(const char* kind, int lines, int argc, char** argv) {
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    TMainForm* form = nullptr;
    QPlainTextEdit* edit = nullptr;
    if (std::strcmp(kind, "log") == 0) {
        auto main = std::make_unique<TMainForm>();
        form = main.get();
        window = std::move(main);
        window->show();
    } else {
        window = PlainWindow(edit);
    }
    QApplication::processEvents();
    const long before = ResidentKiB();
    QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));
    for (int line = 0; line < lines; line += 3, moment = moment.addSecs(1)) {
        const QStringList texts = LowUpdate(line);
        if (form != nullptr) {
            form->Form()->Memo1->Append(DateTimeText(moment), texts);
        } else {
            const QString stamp = DateTimeText(moment) + QStringLiteral(" : ");
            for (const QString& text : texts)
                edit->appendPlainText(stamp + text);
        }
        // The event loop turns (and paints) every hundred ticks, often enough
        // that what it has queued never adds up.
        if (line % 300 == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    std::printf("%ld %ld\n", before, ResidentKiB());
    return 0;
}

// Runs this program again to measure one kind; the KiB before and after.
bool Measured(const char* kind, int lines, long& before, long& after) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return false;
    self[length] = '\0';
    const std::string command =
        std::string("'") + self + "' --memory " + kind + " " + std::to_string(lines);
    std::FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr)
        return false;
    const int read = std::fscanf(child, "%ld %ld", &before, &after);
    return ::pclose(child) == 0 && read == 2;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LC_ALL", "C.UTF-8", 0);
    if (argc == 4 && std::strcmp(argv[1], "--memory") == 0)
        return MeasureMemory(argv[2], std::atoi(argv[3]), 1, argv);

    long logBefore = 0, logAfter = 0, plainBefore = 0, plainAfter = 0;
    constexpr int PlainLines = 100'000;
    if (!Measured("log", MillionLines, logBefore, logAfter) ||
        !Measured("plain", PlainLines, plainBefore, plainAfter)) {
        std::fprintf(stderr, "bench_log: a memory measurement failed\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    // The ticks run a fixed number from a known state; the window's path runs
    // as often as the library likes, its log emptied now and then.
    const auto common = [](benchmark::internal::Benchmark* b) {
        return b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    for (const auto& [name, end] : {std::pair{"Append", Settled}, std::pair{"Ticks", EventLoop}}) {
        common(benchmark::RegisterBenchmark((std::string("BM_Plain") + name).c_str(),
                                            BM_PlainAppend, end)
                   ->Arg(0)
                   ->Iterations(1));
        common(
            benchmark::RegisterBenchmark((std::string("BM_Log") + name).c_str(), BM_LogAppend, end)
                ->Arg(0)
                ->Arg(MillionLines)
                ->Iterations(1));
    }
    common(benchmark::RegisterBenchmark("BM_PlainAddEvents", BM_PlainAddEvents)->Arg(0));
    common(benchmark::RegisterBenchmark("BM_AddEvents", BM_AddEvents)->Arg(0));
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    FullWindow.reset();

    // CPU time: the machine may be shared, and waiting for it is no cost of
    // the log's.
    auto& m = reporter.CpuMedians;
    for (const char* name : {"Append", "Ticks"}) {
        const double plain = m[std::string("BM_Plain") + name][0] / RunTicks;
        const double start = m[std::string("BM_Log") + name][0] / RunTicks;
        const double full = m[std::string("BM_Log") + name][MillionLines] / RunTicks;
        std::printf("\n%s, median CPU microseconds per tick of three lines:\n",
                    std::strcmp(name, "Append") == 0
                        ? "Appended, the scroll bars set"
                        : "Appended and shown (a turn of the event loop, painting included)");
        std::printf("  QPlainTextEdit, empty        %9.1f\n", plain);
        std::printf("  log, empty                   %9.1f   %5.2f x QPlainTextEdit\n", start,
                    start / plain);
        std::printf("  log, after 1,000,000 lines   %9.1f   %5.2f x QPlainTextEdit, %.2f x "
                    "empty\n",
                    full, full / plain, full / start);
    }
    const double plainEvents = m["BM_PlainAddEvents"][0];
    const double events = m["BM_AddEvents"][0];
    std::printf("\nA low update's lines with stamps from the clock, median CPU microseconds: "
                "each stamped and appended with appendPlainText %.1f, AddEvents %.1f "
                "(%.2f x)\n",
                plainEvents, events, events / plainEvents);

    const double logPer = double(logAfter - logBefore) / 1024 / (MillionLines / 100'000.0);
    const double plainPer = double(plainAfter - plainBefore) / 1024 / (PlainLines / 100'000.0);
    std::printf("\nResident memory per 100,000 lines, MiB: log %.2f, QPlainTextEdit %.2f "
                "(%.1f x the log)\n",
                logPer, plainPer, plainPer / logPer);
    std::printf("The window with 1,000,000 lines in its log: %.1f MiB resident (%.1f MiB "
                "before the first)\n",
                logAfter / 1024.0, logBefore / 1024.0);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
