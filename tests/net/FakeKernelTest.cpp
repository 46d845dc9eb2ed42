// The reader against answers a real kernel cannot be made to give on demand: a
// dump the kernel ends early with an error, an error message too short for its
// code, an error code that is no errno, an index named twice. The kernel is the
// fake of fuzz/FakeKernel.h, which replaces the socket calls of this whole
// executable; each case is a byte string in its input format.

#include "FakeKernel.h"
#include "IPHLPAPI_linux.h"
#include "IPHelper.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

template <class T> void Append(TBytes& bytes, const T& value) {
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

void Append(TBytes& bytes, const void* data, std::size_t length) {
    const std::size_t at = bytes.size();
    bytes.resize(at + length);
    if (length > 0)
        std::memcpy(bytes.data() + at, data, length);
}

void Pad(TBytes& bytes) {
    bytes.resize(NLMSG_ALIGN(bytes.size()));
}

TBytes Message(std::uint16_t type, const TBytes& payload, std::uint16_t flags = NLM_F_MULTI) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    TBytes bytes;
    Append(bytes, header);
    Append(bytes, payload.data(), payload.size());
    Pad(bytes);
    return bytes;
}

TBytes Link(int index, const char* name) {
    ifinfomsg link{};
    link.ifi_family = AF_UNSPEC;
    link.ifi_index = index;
    TBytes payload;
    Append(payload, link);
    const rtattr attr{static_cast<unsigned short>(RTA_LENGTH(std::strlen(name) + 1)), IFLA_IFNAME};
    Append(payload, attr);
    Append(payload, name, std::strlen(name) + 1);
    Pad(payload);
    return Message(RTM_NEWLINK, payload);
}

TBytes Stats(DWORD index, std::uint64_t rxBytes) {
    if_stats_msg header{};
    header.ifindex = index;
    header.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    rtnl_link_stats64 stats{};
    stats.rx_bytes = rxBytes;
    TBytes payload;
    Append(payload, header);
    Pad(payload);
    const rtattr attr{static_cast<unsigned short>(RTA_LENGTH(sizeof stats)), IFLA_STATS_LINK_64};
    Append(payload, attr);
    Append(payload, stats);
    return Message(RTM_NEWSTATS, payload);
}

TBytes Done(int code = 0) {
    TBytes payload;
    Append(payload, code);
    return Message(NLMSG_DONE, payload);
}

TBytes Error(int code) {
    nlmsgerr error{};
    error.error = code;
    TBytes payload;
    Append(payload, error);
    return Message(NLMSG_ERROR, payload, 0);
}

// A datagram for the request socket, its sequence numbers stamped by the fake.
TBytes Reply(std::initializer_list<TBytes> messages) {
    TBytes datagram;
    for (const auto& message : messages)
        Append(datagram, message.data(), message.size());
    TBytes chunk(1, 0);
    Append(chunk, static_cast<std::uint32_t>(datagram.size()));
    Append(chunk, datagram.data(), datagram.size());
    return chunk;
}

// No faults, then the replies in the order the requests meet them.
TBytes Kernel(std::initializer_list<TBytes> replies) {
    TBytes input(1, 0);
    for (const auto& reply : replies)
        Append(input, reply.data(), reply.size());
    return input;
}

const TBytes Links = Reply({Link(1, "lo"), Link(2, "eth0"), Done()});
const TBytes Counters = Reply({Stats(1, 100), Stats(2, 200), Done()});

struct TCase {
    const char* Name;
    TBytes Input;
    std::vector<std::pair<DWORD, DWORD>> Rows; // index and received octets
};

TEST(ReaderOnAFakeKernel, ReadsOnlyWholeAnswers) {
    const TCase cases[] = {
        {"WholeDumps", Kernel({Links, Counters}), {{1, 100}, {2, 200}}},
        // What came before the error is not the whole table: it is asked again.
        {"CounterDumpEndedEarlyIsAskedAgain",
         Kernel({Links, Reply({Stats(1, 100), Done(-EMSGSIZE)}), Counters}),
         {{1, 100}, {2, 200}}},
        {"CounterDumpThatAlwaysEndsEarlyGivesNoTable",
         Kernel({Links, Reply({Stats(1, 100), Done(-EMSGSIZE)}),
                 Reply({Stats(1, 100), Done(-EMSGSIZE)}), Reply({Stats(1, 100), Done(-EMSGSIZE)})}),
         {}},
        // An error message without room for its code acknowledges nothing.
        {"ErrorTooShortForItsCodeFailsTheDump",
         Kernel({Reply({Link(1, "lo"), Message(NLMSG_ERROR, {}, 0)}), Links, Counters}),
         {{1, 100}, {2, 200}}},
        {"ErrorCodeThatIsNoErrnoFailsTheDump",
         Kernel({Reply({Error(INT_MIN)}), Links, Counters}),
         {{1, 100}, {2, 200}}},
        {"AnAcknowledgementIsNoFailure",
         Kernel({Links, Reply({Stats(1, 100), Stats(2, 200), Error(0)})}),
         {{1, 100}, {2, 200}}},
        // One row per index, or the window would sample its record twice.
        {"IndexNamedTwiceGivesOneRow",
         Kernel(
             {Links, Reply({Stats(1, 100), Stats(2, 200), Stats(2, 250), Stats(1, 90), Done()})}),
         {{1, 100}, {2, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMIBIfArray rows;
        {
            const TFakeKernel kernel(c.Input.data(), c.Input.size());
            ForgetKernelTables();
            ReadInterfaceTable(rows);
        }
        std::vector<std::pair<DWORD, DWORD>> read;
        for (const auto& row : rows)
            read.emplace_back(row.dwIndex, row.dwInOctets);
        EXPECT_EQ(read, c.Rows);
    }
}

} // namespace
