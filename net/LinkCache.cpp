#include "LinkCache.h"
#include "IPHLPAPI_linux.h"
#include "MonotonicClock.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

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

// More unknown indexes than this at once are cheaper to learn with one dump.
constexpr std::size_t SingleLinkRequestsLimit = 16;
// The kernel announces an alias change only for a link that is up; a full dump
// this often catches such silent changes (about a millisecond for 1,000 links).
constexpr long long FullDumpIntervalNs = 60'000'000'000LL;

DWORD ReadLinkSpeed(const std::string& name) {
    // The kernel never names a link so; such a name must not lead the read out of
    // /sys/class/net.
    if (name == "." || name == ".." || name.find('/') != std::string::npos)
        return 0;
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

// The link header of a message about a link, or nullptr. Bridge port messages
// (AF_BRIDGE) come on the same group and describe the port's bridging, not the
// link; their RTM_DELLINK only means the port left its bridge.
const ifinfomsg* LinkHeader(const nlmsghdr& message) {
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return nullptr;
    auto* header = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
    return header->ifi_family == AF_UNSPEC ? header : nullptr;
}

// An RTM_GETLINK request for the slow facts of one link (index) or of all (a
// dump): the counters come from RTM_GETSTATS, so the kernel leaves them out.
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

} // namespace

bool TLinkCache::Refresh(TNetlinkRequests& requests, TNetlinkMonitor& monitor) {
    Follow(monitor);
    // With no notification socket nothing tells the cache what changed, so every
    // call dumps.
    if (!monitor || MonotonicNs() - LastFullDump > FullDumpIntervalNs)
        FullDumpDue = true;
    if (FullDumpDue && !DumpAll(requests) && Links.empty())
        return false;
    return true;
}

void TLinkCache::Learn(std::vector<DWORD> unknown, TNetlinkRequests& requests,
                       TNetlinkMonitor& monitor) {
    Follow(monitor);
    std::erase_if(unknown, [&](DWORD index) { return Links.contains(index); });
    if (unknown.empty())
        return;
    if (FullDumpDue || unknown.size() > SingleLinkRequestsLimit)
        DumpAll(requests);
    else
        for (const DWORD index : unknown)
            Ask(requests, index);
}

const MIB_IFROW* TLinkCache::Use(DWORD index) {
    const auto link = Links.find(index);
    if (link == Links.end())
        return nullptr;
    link->second.Seen = Stamp;
    return &link->second.Row;
}

void TLinkCache::EndPass() {
    DropUnseen();
    LinksChanged = false;
}

void TLinkCache::Clear() {
    Links.clear();
    Deleted.clear();
    FullDumpDue = true;
    LinksChanged = true;
}

void TLinkCache::Follow(TNetlinkMonitor& monitor) {
    const bool complete = monitor.Drain([&](const nlmsghdr& message) {
        if (message.nlmsg_type == RTM_NEWLINK)
            Apply(message);
        else if (message.nlmsg_type == RTM_DELLINK)
            Remove(message);
    });
    if (!complete)
        FullDumpDue = true;
}

// Drops the links that neither the last dump nor the last pass named: they are
// gone.
void TLinkCache::DropUnseen() {
    std::erase_if(Links, [&](const auto& entry) { return entry.second.Seen != Stamp; });
}

bool TLinkCache::DumpAll(TNetlinkRequests& requests) {
    TLinkRequest request(NLM_F_REQUEST | NLM_F_DUMP);
    if (!requests.Dump(
            request.Header, RTM_NEWLINK, [&] { ++Stamp; },
            [&](const nlmsghdr& message) { Apply(message); }))
        return false;
    DropUnseen();
    FullDumpDue = false;
    LastFullDump = MonotonicNs();
    LinksChanged = true;
    return true;
}

void TLinkCache::Ask(TNetlinkRequests& requests, DWORD index) {
    TLinkRequest request(NLM_F_REQUEST, index);
    // ENODEV: it vanished again; the row is left out of this table.
    requests.Request(request.Header, RTM_NEWLINK, [&](const nlmsghdr& message) { Apply(message); });
    if (!requests)
        requests.Open();
}

void TLinkCache::Remove(const nlmsghdr& message) {
    auto* header = LinkHeader(message);
    if (header == nullptr)
        return;
    Deleted.push_back(static_cast<DWORD>(header->ifi_index));
    if (Links.erase(header->ifi_index) > 0)
        LinksChanged = true;
}

// Takes the facts of one RTM_NEWLINK (a dump reply or a notification) into the
// cache, reading the speed again only when the link is new or changed.
void TLinkCache::Apply(const nlmsghdr& message) {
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
    link.Seen = Stamp;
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
