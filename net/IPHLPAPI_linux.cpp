// GetIfTable and GetIpAddrTable for Linux, read from the kernel over rtnetlink.
//
// What one tick costs. The reader is called once a second and only the octet
// counters change from one second to the next, so a tick asks the kernel for the
// counters alone: one RTM_GETSTATS dump of IFLA_STATS_LINK_64, which is about a
// tenth of a full RTM_GETLINK dump. Everything else in a row (name and alias,
// physical address, MTU, state, and the link speed, which costs a sysfs read per
// interface) is kept in a cache keyed by interface index. The cache is filled by
// one RTM_GETLINK dump when the layer starts and afterwards follows a second
// netlink socket subscribed to RTNLGRP_LINK: every RTM_NEWLINK/RTM_DELLINK that
// arrived since the last call is applied when the next call drains that
// (non-blocking) socket, and the speed is read again only for a link that was new,
// renamed or changed state. An index that shows up in the counters before its
// notification was read is asked for with a single RTM_GETLINK; an index that is
// missing from the counters has vanished and leaves the cache. If the notification
// socket overflowed (ENOBUFS), the cache is rebuilt from a full dump; so it is once
// a minute anyway, because a few changes (an alias set on a link that is down) are
// never announced.
//
// The table's octet counters are 32 bits wide, the kernel's 64. They are narrowed
// by continuing each counter from the value reported at the last read
// (TCounterContinuation), so a counter that starts again from zero under the same
// index (a driver reset; a link deleted and made again with that index, which the
// RTM_DELLINK notification tells even when the new count is above the old one)
// reads as what arrived since, not as "4 GB" in one second.
//
// The rows of the last table are kept, laid out as the caller receives them; when
// the set of interfaces and their facts did not change, a tick only writes the
// counters into them, and the caller's buffer is filled with one copy.
//
// Why the size query takes the snapshot. The caller asks for the size with no
// buffer, allocates, and asks again; if the second call fails, the program
// treats every interface as gone for good. Reading the kernel in both calls would
// cost two reads per tick, and an interface that appeared in between would make
// the second read larger than the size just reported. So the call that reports
// the size reads the kernel and keeps that table pending; the next call with a
// buffer copies exactly that table, which by construction fits the size that was
// reported. The counters are then as old as the size query, a few microseconds.
// Interfaces that appeared in between show up at the next tick. A call with a
// buffer and no pending table (or one older than a second, because a caller
// abandoned the pattern) reads afresh, and reports ERROR_INSUFFICIENT_BUFFER with
// the new size only if that table really no longer fits; that table then stays
// pending for the retry. The address table follows the same scheme.
//
// The layer binds to the network namespace of the calling thread at its first
// call: the sockets (and so the cache) belong to the namespace they were opened in.
// A forked child starts afresh by itself (pthread_atfork); a process that moves to
// another namespace calls ForgetKernelTables. Checking the namespace on every call
// would cost a procfs lookup per tick, more than the rest of a small table. The
// speed is read from /sys/class/net, which must be the sysfs of that same namespace
// (as `ip netns exec` arranges); otherwise it reads as unknown (0) or as another
// interface's speed.

#include "IPHLPAPI_linux.h"
#include "CounterContinuation.h"
#include "IPHLPAPI.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

DWORD LinkSpeedFromSysfsText(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    long long megabits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megabits);
    if (text.empty() || end != text.data() + text.size())
        return 0;
    if (error == std::errc::result_out_of_range)
        return text.front() == '-' ? 0 : 0xFFFFFFFF;
    if (error != std::errc() || megabits <= 0)
        return 0;
    constexpr long long MaxMegabits = 0xFFFFFFFFLL / 1000000;
    if (megabits > MaxMegabits)
        return 0xFFFFFFFF;
    return static_cast<DWORD>(megabits * 1000000);
}

namespace {

// Windows' codes for the members the program does not read, so the rows look
// the way the platform's rows look.
constexpr DWORD IfTypeOther = 1;
constexpr DWORD IfTypeEthernet = 6;
constexpr DWORD IfTypePpp = 23;
constexpr DWORD IfTypeLoopback = 24;
constexpr DWORD AdminStatusUp = 1;
constexpr DWORD AdminStatusDown = 2;
constexpr DWORD OperStatusNonOperational = 0;
constexpr DWORD OperStatusDisconnected = 2;
constexpr DWORD OperStatusOperational = 5;
constexpr std::uint16_t AddressPrimary = 0x0001;

// A pending table older than this is read again before it is handed out.
constexpr long PendingLifetimeNs = 1'000'000'000;
// More unknown indexes than this at once are cheaper to learn with one dump.
constexpr std::size_t SingleLinkRequestsLimit = 16;
constexpr int DumpAttempts = 3;
// The kernel announces an alias change only for a link that is up; a full dump
// this often catches such silent changes (about a millisecond for 1,000 links).
constexpr long long FullDumpIntervalNs = 60'000'000'000LL;

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : Fd(fd) {}
    TFd(TFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Close();
            Fd = std::exchange(other.Fd, -1);
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Close(); }

    int Get() const { return Fd; }
    explicit operator bool() const { return Fd >= 0; }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }

private:
    int Fd = -1;
};

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Walks the attributes of one message.
template <class TVisit> void ForEachAttribute(const void* first, int length, TVisit visit) {
    auto* attr = static_cast<const rtattr*>(first);
    for (; RTA_OK(attr, length); attr = RTA_NEXT(attr, length))
        visit(attr->rta_type & NLA_TYPE_MASK, RTA_DATA(attr), RTA_PAYLOAD(attr));
}

std::string_view AttributeText(const void* data, std::size_t length) {
    auto* text = static_cast<const char*>(data);
    return {text, strnlen(text, length)};
}

// The four bytes of an IPv4 address as dwAddr holds them: first octet in the least
// significant byte, whatever the host's byte order.
DWORD AddressFromBytes(const void* data) {
    auto* b = static_cast<const unsigned char*>(data);
    return DWORD{b[0]} | DWORD{b[1]} << 8 | DWORD{b[2]} << 16 | DWORD{b[3]} << 24;
}

// The order of addresses in dotted notation.
DWORD DottedOrderKey(DWORD address) {
    return (address & 0xFF) << 24 | (address >> 8 & 0xFF) << 16 | (address >> 16 & 0xFF) << 8 |
           address >> 24;
}

// A request socket on NETLINK_ROUTE: sends one request and hands every reply
// message to a visitor.
class TNetlink {
public:
    bool Open() {
        Socket = TFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (!Socket)
            return false;
        // The kernel always answers; the time-out only keeps a broken socket from
        // hanging the window.
        timeval timeout{2, 0};
        setsockopt(Socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (Buffer.empty())
            Buffer.resize(BufferSize);
        return true;
    }
    explicit operator bool() const { return static_cast<bool>(Socket); }
    void Close() { Socket.Close(); }

    enum class TResult { Ok, Interrupted, Failed };

    // Sends the request (a dump when its flags say so) and calls visit(message)
    // for each reply of type replyType. A single request ends at its first reply.
    template <class TVisit>
    TResult Request(nlmsghdr& request, std::uint16_t replyType, TVisit visit) {
        request.nlmsg_seq = ++Sequence;
        request.nlmsg_pid = 0;
        const bool dump = (request.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(Socket.Get(), &request, request.nlmsg_len, 0,
                     reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
            return Fail();
        bool interrupted = false;
        for (;;) {
            const ssize_t received = ::recv(Socket.Get(), Buffer.data(), Buffer.size(), MSG_TRUNC);
            if (received < 0 && errno == EINTR)
                continue;
            if (received < 0 || static_cast<std::size_t>(received) > Buffer.size())
                return Fail();
            int length = static_cast<int>(received);
            for (auto* message = reinterpret_cast<const nlmsghdr*>(Buffer.data());
                 NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
                // Replies to an earlier request that was given up are skipped.
                if (message->nlmsg_seq != request.nlmsg_seq)
                    continue;
                if (message->nlmsg_flags & NLM_F_DUMP_INTR)
                    interrupted = true;
                if (message->nlmsg_type == NLMSG_DONE)
                    return interrupted ? TResult::Interrupted : TResult::Ok;
                if (message->nlmsg_type == NLMSG_ERROR) {
                    auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                    errno = -error->error;
                    if (error->error == 0)
                        return TResult::Ok;
                    // A failed single request leaves nothing behind to read.
                    return dump ? Fail() : TResult::Failed;
                }
                if (message->nlmsg_type == replyType)
                    visit(*message);
                if (!dump)
                    return TResult::Ok;
            }
        }
    }

private:
    // After a failure in the middle of a dump the rest of it may still arrive;
    // a fresh socket is simpler than telling it apart from the next answer.
    TResult Fail() {
        Socket.Close();
        return TResult::Failed;
    }

    static constexpr std::size_t BufferSize = 64 * 1024;
    TFd Socket;
    std::uint32_t Sequence = 0;
    std::vector<std::byte> Buffer;
};

TLinkCounters64 CountersFrom(DWORD index, const rtnl_link_stats64& s) {
    using T = TLinkCounters64;
    TLinkCounters64 counters;
    counters.Index = index;
    counters.Value[T::RxBytes] = s.rx_bytes;
    counters.Value[T::TxBytes] = s.tx_bytes;
    counters.Value[T::RxPackets] = s.rx_packets;
    counters.Value[T::Multicast] = s.multicast;
    counters.Value[T::RxDropped] = s.rx_dropped;
    counters.Value[T::RxErrors] = s.rx_errors;
    counters.Value[T::TxPackets] = s.tx_packets;
    counters.Value[T::TxDropped] = s.tx_dropped;
    counters.Value[T::TxErrors] = s.tx_errors;
    return counters;
}

void SetCounters(MIB_IFROW& row, const TCounters& c) {
    row.dwInOctets = c.InOctets;
    row.dwOutOctets = c.OutOctets;
    row.dwInUcastPkts = c.InUcastPkts;
    row.dwInNUcastPkts = c.InNUcastPkts;
    row.dwInDiscards = c.InDiscards;
    row.dwInErrors = c.InErrors;
    row.dwOutUcastPkts = c.OutUcastPkts;
    row.dwOutDiscards = c.OutDiscards;
    row.dwOutErrors = c.OutErrors;
}

// The slow facts of one link, kept between ticks.
struct TLink {
    MIB_IFROW Row; // every member but the counters
    std::string Name;
    unsigned Flags = 0;
    unsigned char OperState = IF_OPER_UNKNOWN;
    DWORD Speed = 0;
    std::uint64_t SeenInDump = 0;
};

DWORD ReadLinkSpeed(const std::string& name) {
    const std::string path = "/sys/class/net/" + name + "/speed";
    const TFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return 0;
    char text[32];
    ssize_t length;
    do
        length = ::read(file.Get(), text, sizeof text);
    while (length < 0 && errno == EINTR);
    // A link that is down refuses the read (EINVAL): unknown.
    return length > 0 ? LinkSpeedFromSysfsText({text, static_cast<std::size_t>(length)}) : 0;
}

// The kernel's tables as the two calls hand them out, with what is kept between
// calls. One per process, used from the window's thread only.
class TKernelTables {
public:
    TKernelTables() {
#ifdef __GLIBC__
        // Every tick the reader allocates and frees two blocks of 860 bytes per
        // interface (the table buffer and the caller's array). glibc's adaptive
        // thresholds put blocks of that size right on the trim line, so each tick
        // handed the heap top back to the kernel and the next one faulted it in
        // again page by page: 6 ms a tick for 1,000 interfaces on our machines,
        // against 0.4 ms with the memory kept. Keep such blocks on the heap.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    }

    DWORD GetIfTable(PMIB_IFTABLE table, PULONG size) {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        if (table == nullptr || !IfPending || MonotonicNs() - IfTakenAt > PendingLifetimeNs) {
            if (const DWORD result = TakeInterfaceTable(); result != NO_ERROR)
                return result;
        }
        const std::size_t needed = std::max(
            sizeof(MIB_IFTABLE), offsetof(MIB_IFTABLE, table) + IfRows.size() * sizeof(MIB_IFROW));
        if (table == nullptr || *size < needed) {
            *size = static_cast<ULONG>(needed);
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = static_cast<DWORD>(IfRows.size());
        if (!IfRows.empty())
            std::memcpy(reinterpret_cast<std::byte*>(table) + offsetof(MIB_IFTABLE, table),
                        IfRows.data(), IfRows.size() * sizeof(MIB_IFROW));
        IfPending = false;
        return NO_ERROR;
    }

    DWORD GetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        if (table == nullptr || !AddrPending || MonotonicNs() - AddrTakenAt > PendingLifetimeNs) {
            if (const DWORD result = TakeAddressTable(); result != NO_ERROR)
                return result;
        }
        const std::size_t needed =
            std::max(sizeof(MIB_IPADDRTABLE),
                     offsetof(MIB_IPADDRTABLE, table) + AddrRows.size() * sizeof(MIB_IPADDRROW));
        if (table == nullptr || *size < needed) {
            *size = static_cast<ULONG>(needed);
            return ERROR_INSUFFICIENT_BUFFER;
        }
        std::vector<MIB_IPADDRROW> sorted;
        const std::vector<MIB_IPADDRROW>* rows = &AddrRows;
        if (order) {
            sorted = AddrRows;
            std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                const DWORD ka = DottedOrderKey(a.dwAddr), kb = DottedOrderKey(b.dwAddr);
                return ka != kb ? ka < kb : a.dwIndex < b.dwIndex;
            });
            rows = &sorted;
        }
        table->dwNumEntries = static_cast<DWORD>(rows->size());
        if (!rows->empty())
            std::memcpy(reinterpret_cast<std::byte*>(table) + offsetof(MIB_IPADDRTABLE, table),
                        rows->data(), rows->size() * sizeof(MIB_IPADDRROW));
        AddrPending = false;
        return NO_ERROR;
    }

    // After a fork, or when the process moved to another network namespace: the
    // sockets and the cache describe the old one, so start again at the next call.
    void Forget() {
        Stale = true;
    }

private:
    bool Ready() {
        if (Stale) {
            Reset();
            Stale = false;
        }
        if (!Request && !Request.Open())
            return false;
        if (!Monitor && !MonitorFailed)
            OpenMonitor();
        return true;
    }

    void Reset() {
        Request.Close();
        Monitor.Close();
        MonitorFailed = false;
        Links.clear();
        Continuation.Clear();
        IfRows.clear();
        AddrRows.clear();
        IfPending = AddrPending = false;
        NeedFullDump = true;
        LinksChanged = true;
    }

    void OpenMonitor() {
        TFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK;
        if (!socket ||
            ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
            // Without notifications every tick reads the links in full.
            MonitorFailed = true;
            return;
        }
        // Room for a burst of link changes; an overflow only costs a full dump.
        const int bytes = 256 << 10;
        setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        Monitor = std::move(socket);
        if (MonitorBuffer.empty())
            MonitorBuffer.resize(64 * 1024);
        // Changes from now on are seen, so the first full dump below is current.
        NeedFullDump = true;
    }

    // Applies the link notifications that arrived since the last call.
    void DrainMonitor() {
        if (!Monitor)
            return;
        for (;;) {
            const ssize_t received =
                ::recv(Monitor.Get(), MonitorBuffer.data(), MonitorBuffer.size(), MSG_TRUNC);
            if (received < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOBUFS) {
                    // Notifications were lost: only a full dump tells what changed.
                    NeedFullDump = true;
                    continue;
                }
                return; // EAGAIN: drained
            }
            if (static_cast<std::size_t>(received) > MonitorBuffer.size()) {
                NeedFullDump = true;
                continue;
            }
            int length = static_cast<int>(received);
            for (auto* message = reinterpret_cast<const nlmsghdr*>(MonitorBuffer.data());
                 NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
                if (message->nlmsg_type == RTM_NEWLINK)
                    ApplyLink(*message);
                else if (message->nlmsg_type == RTM_DELLINK)
                    RemoveLink(*message);
            }
        }
    }

    static const ifinfomsg* LinkHeader(const nlmsghdr& message) {
        if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return nullptr;
        auto* header = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
        // Bridge port messages (AF_BRIDGE) come on the same group and describe
        // the port's bridging, not the link; its RTM_DELLINK only means the port
        // left its bridge.
        return header->ifi_family == AF_UNSPEC ? header : nullptr;
    }

    void RemoveLink(const nlmsghdr& message) {
        auto* header = LinkHeader(message);
        if (header == nullptr)
            return;
        // A link made again under this index counts from zero, whatever its
        // counters say at the next read.
        Continuation.MarkDeleted(static_cast<DWORD>(header->ifi_index));
        if (Links.erase(header->ifi_index) > 0)
            LinksChanged = true;
    }

    // Takes the facts of one RTM_NEWLINK (a dump reply or a notification) into the
    // cache, reading the speed again only when the link is new or changed.
    void ApplyLink(const nlmsghdr& message) {
        auto* header = LinkHeader(message);
        if (header == nullptr || header->ifi_index <= 0)
            return;
        std::string_view name, alias;
        const void* address = nullptr;
        std::size_t addressLength = 0;
        DWORD mtu = 0;
        unsigned char operState = IF_OPER_UNKNOWN;
        ForEachAttribute(IFLA_RTA(header), static_cast<int>(IFLA_PAYLOAD(&message)),
                         [&](unsigned type, const void* data, std::size_t length) {
                             switch (type) {
                             case IFLA_IFNAME:
                                 name = AttributeText(data, length);
                                 break;
                             case IFLA_IFALIAS:
                                 alias = AttributeText(data, length);
                                 break;
                             case IFLA_ADDRESS:
                                 address = data;
                                 addressLength = length;
                                 break;
                             case IFLA_MTU:
                                 if (length >= sizeof mtu)
                                     std::memcpy(&mtu, data, sizeof mtu);
                                 break;
                             case IFLA_OPERSTATE:
                                 if (length >= 1)
                                     operState = *static_cast<const unsigned char*>(data);
                                 break;
                             }
                         });
        if (name.empty())
            return;

        const auto index = static_cast<DWORD>(header->ifi_index);
        auto [entry, added] = Links.try_emplace(index);
        TLink& link = entry->second;
        constexpr unsigned StateFlags = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;
        const bool speedStale = added || link.Name != name ||
                                ((link.Flags ^ header->ifi_flags) & StateFlags) != 0 ||
                                link.OperState != operState;
        link.Name.assign(name);
        link.Flags = header->ifi_flags;
        link.OperState = operState;
        link.SeenInDump = DumpStamp;
        if (speedStale)
            link.Speed = ReadLinkSpeed(link.Name);

        MIB_IFROW& row = link.Row;
        std::memset(&row, 0, sizeof row);
        for (std::size_t i = 0; i < name.size() && i + 1 < MAX_INTERFACE_NAME_LEN; ++i)
            row.wszName[i] = static_cast<unsigned char>(name[i]);
        row.dwIndex = index;
        switch (header->ifi_type) {
        case ARPHRD_ETHER:
            row.dwType = IfTypeEthernet;
            break;
        case ARPHRD_LOOPBACK:
            row.dwType = IfTypeLoopback;
            break;
        case ARPHRD_PPP:
            row.dwType = IfTypePpp;
            break;
        default:
            row.dwType = IfTypeOther;
        }
        row.dwMtu = mtu;
        row.dwSpeed = link.Speed;
        // The loopback's all-zero address is reported with no bytes, as the
        // platform does; longer addresses keep their first 8 bytes.
        if (header->ifi_type != ARPHRD_LOOPBACK && address != nullptr) {
            row.dwPhysAddrLen = static_cast<DWORD>(std::min(addressLength, MAXLEN_PHYSADDR));
            std::memcpy(row.bPhysAddr, address, row.dwPhysAddrLen);
        }
        const bool up = (header->ifi_flags & IFF_UP) != 0;
        row.dwAdminStatus = up ? AdminStatusUp : AdminStatusDown;
        if (!up)
            row.dwOperStatus = OperStatusNonOperational;
        else if (operState == IF_OPER_UP ||
                 (operState == IF_OPER_UNKNOWN && (header->ifi_flags & IFF_RUNNING)))
            row.dwOperStatus = OperStatusOperational;
        else
            row.dwOperStatus = OperStatusDisconnected;

        std::string description(name);
        if (!alias.empty())
            description.append(" (").append(alias).append(")");
        description.resize(std::min(description.size(), MAXLEN_IFDESCR - 1));
        std::memcpy(row.bDescr, description.data(), description.size());
        row.dwDescrLen = static_cast<DWORD>(description.size() + 1);

        LinksChanged = true;
    }

    // Sends a dump request and feeds its messages to visit, up to DumpAttempts
    // times: a dump the kernel interrupted (its table changed under it), or one
    // on a socket that failed and was opened again, is asked for afresh, after
    // beginAttempt has cleared what the last attempt gathered. False when no
    // attempt gave a whole dump.
    template <class TBegin, class TVisit>
    bool Dump(nlmsghdr& header, std::uint16_t type, TBegin beginAttempt, TVisit visit) {
        for (int attempt = 0; attempt < DumpAttempts; ++attempt) {
            beginAttempt();
            const auto result = Request.Request(header, type, visit);
            if (result == TNetlink::TResult::Failed) {
                if (!Request && !Request.Open())
                    return false;
                continue;
            }
            if (result != TNetlink::TResult::Interrupted)
                return true;
        }
        return false;
    }

    // An RTM_GETLINK request for the slow facts of one link (index) or of all
    // (a dump): the counters come from RTM_GETSTATS, so the kernel leaves them out.
    struct TLinkRequest {
        nlmsghdr Header{};
        ifinfomsg Link{};
        rtattr MaskAttribute{};
        std::uint32_t Mask = RTEXT_FILTER_SKIP_STATS;

        explicit TLinkRequest(std::uint16_t flags, DWORD index = 0) {
            Header.nlmsg_len = sizeof *this;
            Header.nlmsg_type = RTM_GETLINK;
            Header.nlmsg_flags = flags;
            Link.ifi_family = AF_UNSPEC;
            Link.ifi_index = static_cast<int>(index);
            MaskAttribute.rta_len = RTA_LENGTH(sizeof Mask);
            MaskAttribute.rta_type = IFLA_EXT_MASK;
        }
    };
    static_assert(sizeof(TLinkRequest) ==
                  NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_LENGTH(sizeof(std::uint32_t)));

    // Rebuilds the cache from one RTM_GETLINK dump.
    bool DumpLinks() {
        TLinkRequest request(NLM_F_REQUEST | NLM_F_DUMP);
        if (!Dump(
                request.Header, RTM_NEWLINK, [&] { ++DumpStamp; },
                [&](const nlmsghdr& message) { ApplyLink(message); }))
            return false;
        std::erase_if(Links,
                      [&](const auto& entry) { return entry.second.SeenInDump != DumpStamp; });
        NeedFullDump = false;
        LastFullDump = MonotonicNs();
        LinksChanged = true;
        return true;
    }

    // Learns one link the counters named before its notification was read.
    void AskLink(DWORD index) {
        TLinkRequest request(NLM_F_REQUEST, index);
        // ENODEV: it vanished again; the row is left out of this table.
        Request.Request(request.Header, RTM_NEWLINK,
                        [&](const nlmsghdr& message) { ApplyLink(message); });
        if (!Request)
            Request.Open();
    }

    // One RTM_GETSTATS dump of the 64-bit link counters, in index order, continued
    // into the 32-bit counters of the table.
    bool DumpCounters() {
        struct {
            nlmsghdr Header;
            if_stats_msg Stats;
        } request{};
        request.Header.nlmsg_len = sizeof request;
        request.Header.nlmsg_type = RTM_GETSTATS;
        request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.Stats.family = AF_UNSPEC;
        request.Stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        if (!Dump(
                request.Header, RTM_NEWSTATS, [&] { Read.clear(); },
                [&](const nlmsghdr& message) {
                    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(if_stats_msg)))
                        return;
                    auto* header = static_cast<const if_stats_msg*>(NLMSG_DATA(&message));
                    rtnl_link_stats64 stats{};
                    const auto offset = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(if_stats_msg)));
                    ForEachAttribute(reinterpret_cast<const std::byte*>(&message) + offset,
                                     static_cast<int>(message.nlmsg_len) - static_cast<int>(offset),
                                     [&](unsigned type, const void* data, std::size_t length) {
                                         if (type == IFLA_STATS_LINK_64)
                                             std::memcpy(&stats, data,
                                                         std::min(length, sizeof stats));
                                     });
                    Read.push_back(CountersFrom(header->ifindex, stats));
                }))
            return false;
        const auto byIndex = [](const TLinkCounters64& a, const TLinkCounters64& b) {
            return a.Index < b.Index;
        };
        if (!std::is_sorted(Read.begin(), Read.end(), byIndex))
            std::sort(Read.begin(), Read.end(), byIndex);
        Continuation.Continue(Read, Counters);
        return true;
    }

    // True when the kept rows are the links the counters name, in the same order,
    // and no fact of theirs changed: then a tick only writes the counters.
    bool RowsMatchCounters() const {
        if (LinksChanged || IfRows.size() != Counters.size())
            return false;
        for (std::size_t i = 0; i < IfRows.size(); ++i)
            if (IfRows[i].dwIndex != Counters[i].Index)
                return false;
        return true;
    }

    DWORD TakeInterfaceTable() {
        IfPending = false;
        if (!Ready())
            return ERROR_NOT_SUPPORTED;
        DrainMonitor();
        if (MonotonicNs() - LastFullDump > FullDumpIntervalNs)
            NeedFullDump = true;
        // Without any facts there is no table; with some, a failed refresh only
        // leaves them a tick older (it is tried again at the next one) and must not
        // cost the tick, which the program would take as every interface gone.
        if (NeedFullDump && !DumpLinks() && Links.empty())
            return ERROR_GEN_FAILURE;
        if (!DumpCounters())
            return ERROR_GEN_FAILURE;

        if (RowsMatchCounters()) {
            for (std::size_t i = 0; i < IfRows.size(); ++i)
                SetCounters(IfRows[i], Counters[i]);
        } else {
            RebuildRows();
        }
        if (!Monitor)
            NeedFullDump = true;
        IfPending = true;
        IfTakenAt = MonotonicNs();
        return NO_ERROR;
    }

    void RebuildRows() {
        // Links the counters name but the cache does not know yet.
        std::vector<DWORD> unknown;
        for (const auto& counters : Counters)
            if (!Links.contains(counters.Index))
                unknown.push_back(counters.Index);
        if (!unknown.empty()) {
            DrainMonitor();
            std::erase_if(unknown, [&](DWORD index) { return Links.contains(index); });
            if (NeedFullDump || unknown.size() > SingleLinkRequestsLimit)
                DumpLinks();
            else
                for (const DWORD index : unknown)
                    AskLink(index);
        }

        ++DumpStamp;
        IfRows.clear();
        IfRows.reserve(Counters.size());
        for (const auto& counters : Counters) {
            const auto link = Links.find(counters.Index);
            if (link == Links.end())
                continue; // vanished while we looked
            link->second.SeenInDump = DumpStamp;
            IfRows.push_back(link->second.Row);
            SetCounters(IfRows.back(), counters);
        }
        // Links missing from the counters are gone.
        std::erase_if(Links,
                      [&](const auto& entry) { return entry.second.SeenInDump != DumpStamp; });
        LinksChanged = false;
    }

    DWORD TakeAddressTable() {
        AddrPending = false;
        if (!Ready())
            return ERROR_NOT_SUPPORTED;
        struct {
            nlmsghdr Header;
            ifaddrmsg Address;
        } request{};
        request.Header.nlmsg_len = sizeof request;
        request.Header.nlmsg_type = RTM_GETADDR;
        request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.Address.ifa_family = AF_INET;
        if (!Dump(
                request.Header, RTM_NEWADDR, [&] { AddrRows.clear(); },
                [&](const nlmsghdr& message) { AddAddress(message); })) {
            AddrRows.clear();
            return ERROR_GEN_FAILURE;
        }
        AddrPending = true;
        AddrTakenAt = MonotonicNs();
        return NO_ERROR;
    }

    void AddAddress(const nlmsghdr& message) {
        if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        auto* header = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
        if (header->ifa_family != AF_INET)
            return;
        const void* local = nullptr;
        const void* address = nullptr;
        const void* broadcast = nullptr;
        std::uint32_t flags = header->ifa_flags;
        ForEachAttribute(IFA_RTA(header), static_cast<int>(IFA_PAYLOAD(&message)),
                         [&](unsigned type, const void* data, std::size_t length) {
                             if (type == IFA_FLAGS && length >= sizeof flags)
                                 std::memcpy(&flags, data, sizeof flags);
                             if (length < 4)
                                 return;
                             if (type == IFA_LOCAL)
                                 local = data;
                             else if (type == IFA_ADDRESS)
                                 address = data;
                             else if (type == IFA_BROADCAST)
                                 broadcast = data;
                         });
        // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on a
        // point-to-point link.
        if (local == nullptr)
            local = address;
        if (local == nullptr)
            return;
        MIB_IPADDRROW row{};
        row.dwAddr = AddressFromBytes(local);
        row.dwIndex = header->ifa_index;
        const unsigned prefix = std::min<unsigned>(header->ifa_prefixlen, 32);
        const std::uint32_t dottedMask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        row.dwMask = DottedOrderKey(dottedMask); // the same byte swap turns it back
        row.dwBCastAddr = broadcast != nullptr ? AddressFromBytes(broadcast) : 0;
        row.dwReasmSize = 65535;
        row.wType = (flags & IFA_F_SECONDARY) ? 0 : AddressPrimary;
        AddrRows.push_back(row);
    }

    bool Stale = false;
    TNetlink Request;
    TFd Monitor;
    bool MonitorFailed = false;
    std::vector<std::byte> MonitorBuffer;

    std::unordered_map<DWORD, TLink> Links;
    bool NeedFullDump = true;
    long long LastFullDump = 0;
    bool LinksChanged = true;
    std::uint64_t DumpStamp = 0;

    std::vector<TLinkCounters64> Read; // the last counter dump, as the kernel gave it
    TCounterContinuation Continuation;
    std::vector<TCounters> Counters; // the same, as the table reports them
    std::vector<MIB_IFROW> IfRows;   // the last table, as handed out
    bool IfPending = false;
    long long IfTakenAt = 0;

    std::vector<MIB_IPADDRROW> AddrRows;
    bool AddrPending = false;
    long long AddrTakenAt = 0;
};

TKernelTables& Tables() {
    static TKernelTables tables;
    static const bool forkWatched = [] {
        // The child shares the parent's sockets: it must open its own.
        pthread_atfork(nullptr, nullptr, [] { Tables().Forget(); });
        return true;
    }();
    (void)forkWatched;
    return tables;
}

} // namespace

void ForgetKernelTables() {
    Tables().Forget();
}

DWORD GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL /*bOrder: always index order*/) {
    return Tables().GetIfTable(pIfTable, pdwSize);
}

DWORD GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
    return Tables().GetIpAddrTable(pIpAddrTable, pdwSize, bOrder);
}
