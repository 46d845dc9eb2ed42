// What one tick's ReadInterfaceTable costs, against the cheapest ways to read the
// same kernel facts, in network namespaces with 1, 100 and 1,000 veth interfaces
// (plus loopback):
//   * StatsDump: a bare RTM_GETSTATS dump of the 64-bit link counters, the floor
//     for anything that reads counters;
//   * LinkDump: a full RTM_GETLINK dump, which carries the counters too;
//   * ProcNetDev: reading and parsing /proc/net/dev.
// At the end it prints the ratios the reader is held to: at most 3x StatsDump at
// 1,000 interfaces, at most 1.5x LinkDump, and the same cost per interface at 100
// and 1,000.
//
// The namespaces are unnamed: the process makes them with unshare and holds them
// by file descriptor, so they (and the interfaces in them) vanish with the process
// however it ends. The peer of every veth sits in a separate sink namespace, so
// each measured namespace holds exactly its N interfaces. The process works in a
// private mount namespace and mounts a sysfs of the namespace it measures on its
// /sys, as `ip netns exec` does, so the reader sees that namespace's links.
// Needs root.

#include "BenchNamespace.h"
#include "IPHelper.h"
#include "NetlinkMessages.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Sizes[] = {1, 100, 1000};

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The namespaces of this run; made in main() before any benchmark runs.
TBenchNamespaces* Spaces = nullptr;

void EnterNamespace(int size) {
    Spaces->Enter(size);
}

// A netlink route socket with one dump request at a time.
class TDumpSocket {
public:
    TDumpSocket() : Fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (Fd < 0)
            Fail("netlink socket");
    }
    ~TDumpSocket() { ::close(Fd); }
    TDumpSocket(const TDumpSocket&) = delete;
    TDumpSocket& operator=(const TDumpSocket&) = delete;

    // Sends the request and calls visit for every message until NLMSG_DONE.
    template <class TVisit> void Dump(nlmsghdr& request, TVisit visit) {
        request.nlmsg_seq = ++Sequence;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(Fd, &request, request.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel) < 0)
            Fail("sendto");
        for (;;) {
            const ssize_t got = ::recv(Fd, Buffer.data(), Buffer.size(), 0);
            if (got < 0)
                Fail("recv");
            int length = static_cast<int>(got);
            for (auto* message = reinterpret_cast<const nlmsghdr*>(Buffer.data());
                 NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
                if (message->nlmsg_type == NLMSG_DONE)
                    return;
                if (message->nlmsg_type == NLMSG_ERROR)
                    throw std::runtime_error("netlink dump failed");
                visit(*message);
            }
        }
    }

private:
    int Fd;
    std::uint32_t Sequence = 0;
    std::vector<std::byte> Buffer = std::vector<std::byte>(64 * 1024);
};

// Every benchmark first checks it sees size veth links and loopback.
bool Prepare(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    EnterNamespace(size);
    TMIBIfArray rows;
    ReadInterfaceTable(rows);
    if (rows.size() != static_cast<std::size_t>(size) + 1) {
        state.SkipWithError("the namespace does not hold the expected interfaces");
        return false;
    }
    return true;
}

void BM_ReadInterfaceTable(benchmark::State& state) {
    if (!Prepare(state))
        return;
    for (auto _ : state) {
        TMIBIfArray rows;
        ReadInterfaceTable(rows);
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_StatsDump(benchmark::State& state) {
    if (!Prepare(state))
        return;
    TDumpSocket socket;
    for (auto _ : state) {
        struct {
            nlmsghdr Header;
            if_stats_msg Stats;
        } request{};
        request.Header.nlmsg_len = sizeof request;
        request.Header.nlmsg_type = RTM_GETSTATS;
        request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.Stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        std::uint64_t sum = 0;
        socket.Dump(request.Header, [&](const nlmsghdr& message) {
            const auto offset = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(if_stats_msg)));
            ForEachAttribute(reinterpret_cast<const std::byte*>(&message) + offset,
                             static_cast<int>(message.nlmsg_len - offset),
                             [&](unsigned type, const void* data, std::size_t) {
                                 if (type != IFLA_STATS_LINK_64)
                                     return;
                                 rtnl_link_stats64 stats;
                                 std::memcpy(&stats, data, sizeof stats);
                                 sum += stats.rx_bytes + stats.tx_bytes;
                             });
        });
        benchmark::DoNotOptimize(sum);
    }
}

void BM_LinkDump(benchmark::State& state) {
    if (!Prepare(state))
        return;
    TDumpSocket socket;
    for (auto _ : state) {
        struct {
            nlmsghdr Header;
            ifinfomsg Link;
        } request{};
        request.Header.nlmsg_len = sizeof request;
        request.Header.nlmsg_type = RTM_GETLINK;
        request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        std::uint64_t sum = 0;
        socket.Dump(request.Header, [&](const nlmsghdr& message) {
            auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
            ForEachAttribute(IFLA_RTA(link), static_cast<int>(IFLA_PAYLOAD(&message)),
                             [&](unsigned type, const void* data, std::size_t length) {
                                 if (type == IFLA_IFNAME)
                                     sum += strnlen(static_cast<const char*>(data), length);
                                 if (type != IFLA_STATS64)
                                     return;
                                 rtnl_link_stats64 stats;
                                 std::memcpy(&stats, data, std::min(length, sizeof stats));
                                 sum += stats.rx_bytes + stats.tx_bytes;
                             });
        });
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ProcNetDev(benchmark::State& state) {
    if (!Prepare(state))
        return;
    std::vector<char> text(1 << 20);
    for (auto _ : state) {
        const int fd = ::open("/proc/net/dev", O_RDONLY | O_CLOEXEC);
        std::size_t used = 0;
        ssize_t got;
        while ((got = ::read(fd, text.data() + used, text.size() - 1 - used)) > 0)
            used += static_cast<std::size_t>(got);
        ::close(fd);
        text[used] = '\0';
        std::uint64_t sum = 0;
        for (char* line = std::strchr(text.data(), '\n'); line != nullptr;
             line = std::strchr(line + 1, '\n')) {
            char* colon = std::strchr(line, ':');
            if (colon == nullptr)
                break;
            char* field = colon + 1;
            sum += std::strtoull(field, &field, 10); // received bytes
            for (int skip = 0; skip < 7; ++skip)
                std::strtoull(field, &field, 10);
            sum += std::strtoull(field, &field, 10); // sent bytes
            line = field;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Register(const char* name, void (*function)(benchmark::State&)) {
    auto* b = benchmark::RegisterBenchmark(name, function);
    for (const int size : Sizes)
        b->Arg(size);
    b->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true);
}

void PrintSummary(const TMedianReporter& reporter) {
    const auto& m = reporter.Medians;
    const auto at = [&](const char* name, int size) {
        const auto f = m.find(name);
        if (f == m.end() || !f->second.contains(size))
            return -1.0;
        return f->second.at(size);
    };
    std::printf("\nMedians in microseconds, and ReadInterfaceTable against each way:\n");
    std::printf("%10s %12s %12s %12s %12s %10s %10s %10s\n", "interfaces", "ReadIfTable",
                "StatsDump", "LinkDump", "ProcNetDev", "/Stats", "/Link", "/Proc");
    for (const int size : Sizes) {
        const double read = at("BM_ReadInterfaceTable", size);
        const double stats = at("BM_StatsDump", size);
        const double link = at("BM_LinkDump", size);
        const double proc = at("BM_ProcNetDev", size);
        std::printf("%10d %12.2f %12.2f %12.2f %12.2f %10.2f %10.2f %10.2f\n", size, read, stats,
                    link, proc, read / stats, read / link, read / proc);
    }
    // Loopback is one more interface in every namespace.
    const double per100 = at("BM_ReadInterfaceTable", 100) / 101;
    const double per1000 = at("BM_ReadInterfaceTable", 1000) / 1001;
    const double toStats = at("BM_ReadInterfaceTable", 1000) / at("BM_StatsDump", 1000);
    double worstToLink = 0;
    for (const int size : Sizes)
        worstToLink =
            std::max(worstToLink, at("BM_ReadInterfaceTable", size) / at("BM_LinkDump", size));
    const double floor100 = at("BM_StatsDump", 100) / 101;
    const double floor1000 = at("BM_StatsDump", 1000) / 1001;
    std::printf("\nPer interface: ReadInterfaceTable %.3f us at 100, %.3f us at 1000 "
                "(1000/100: %.2f); StatsDump %.3f us, %.3f us (1000/100: %.2f)\n",
                per100, per1000, per1000 / per100, floor100, floor1000, floor1000 / floor100);
    std::printf("Goal: <= 3x StatsDump at 1000 interfaces: %.2fx (%s)\n", toStats,
                toStats <= 3 ? "met" : "NOT met");
    std::printf("Goal: <= 1.5x LinkDump at every size: worst %.2fx (%s)\n", worstToLink,
                worstToLink <= 1.5 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench_net builds network namespaces and needs root\n");
        return 1;
    }
    // Repetitions of all benchmarks in random order, so that a burst of load on a
    // shared machine does not fall on one side of a ratio only.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    std::unique_ptr<TBenchNamespaces> spaces;
    try {
        spaces = std::make_unique<TBenchNamespaces>(
            std::vector<int>(std::begin(Sizes), std::end(Sizes)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_net: %s\n", error.what());
        return 1;
    }
    Spaces = spaces.get();
    Register("BM_ReadInterfaceTable", BM_ReadInterfaceTable);
    Register("BM_StatsDump", BM_StatsDump);
    Register("BM_LinkDump", BM_LinkDump);
    Register("BM_ProcNetDev", BM_ProcNetDev);
    TMedianReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_net: %s\n", error.what());
        return 1;
    }
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
