// The reader against the real kernel, in network namespaces of the test's own.
// Every read runs inside the namespace (TNetNamespace::RunInside), with that
// namespace's sysfs, as the program would see it there.

#include "IPHLPAPI_linux.h"
#include "IPHelper.h"
#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TMIBIfArray ReadInterfaces() {
    TMIBIfArray rows;
    ReadInterfaceTable(rows);
    return rows;
}

TMibIPAddrArray ReadAddresses() {
    TMibIPAddrArray rows;
    ReadAddressTable(rows);
    return rows;
}

TMIBIfArray ReadInterfacesIn(const TNetNamespace& ns) {
    return FromBytes<MIB_IFROW>(ns.RunInside([] { return ToBytes(ReadInterfaces()); }));
}

// Several results out of one child: each one length-prefixed.
std::string Pack(const std::vector<std::string>& parts) {
    std::string packed;
    for (const auto& part : parts)
        packed += std::to_string(part.size()) + ":" + part;
    return packed;
}

std::vector<std::string> Unpack(const std::string& packed) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < packed.size();) {
        const auto colon = packed.find(':', at);
        const auto length = std::stoul(packed.substr(at, colon - at));
        parts.push_back(packed.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return parts;
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string Description(const MIB_IFROW& row) {
    if (row.dwDescrLen == 0)
        return {};
    return std::string(reinterpret_cast<const char*>(row.bDescr), row.dwDescrLen - 1);
}

const MIB_IFROW* RowOf(const TMIBIfArray& rows, DWORD index) {
    for (const auto& row : rows)
        if (row.dwIndex == index)
            return &row;
    return nullptr;
}

// Pointers into rows: the rows must outlive the map.
std::map<std::string, const MIB_IFROW*> RowsByDescription(TMIBIfArray&&) = delete;
std::map<std::string, const MIB_IFROW*> RowsByDescription(const TMIBIfArray& rows) {
    std::map<std::string, const MIB_IFROW*> byName;
    for (const auto& row : rows)
        byName[Description(row)] = &row;
    return byName;
}

DWORD Address(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a | b << 8 | c << 16 | d << 24;
}

// A namespace with a veth pair (one end aliased), a bridge and a second bridge without address,
// MACs and addresses of our choosing.
class TSampleLinks : public ::testing::Test {
protected:
    void SetUp() override {
        Ns.Check("ip link add dv0 address 02:00:00:aa:bb:01 type veth"
                 "   peer name dv1 address 02:00:00:aa:bb:02"
                 " && ip link set dv1 alias uplink"
                 " && ip link add br0 address 02:00:00:aa:bb:03 type bridge"
                 " && ip link add br1 type bridge"
                 " && ip link set dv0 up && ip link set dv1 up && ip link set br0 up"
                 " && ip addr add 10.0.0.9/24 dev dv0 && ip addr add 10.0.0.2/24 dev dv0"
                 " && ip addr add 192.168.1.5/24 dev br0");
        for (const char* name : {"lo", "dv0", "dv1", "br0", "br1"})
            Index[name] = Ns.IndexOf(name);
    }

    TNetNamespace Ns{"tbl"};
    std::map<std::string, DWORD> Index;
};

TEST_F(TSampleLinks, InterfaceTableListsTheNamespacesLinksInIndexOrder) {
    const auto rows = ReadInterfacesIn(Ns);

    ASSERT_EQ(rows.size(), Index.size());
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].dwIndex, rows[i].dwIndex);

    const std::map<std::string, std::string> descriptions = {
        {"lo", "lo"}, {"dv0", "dv0"}, {"dv1", "dv1 (uplink)"}, {"br0", "br0"}, {"br1", "br1"}};
    for (const auto& [name, index] : Index) {
        const MIB_IFROW* row = RowOf(rows, index);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(Description(*row), descriptions.at(name));
        EXPECT_EQ(row->dwDescrLen, descriptions.at(name).size() + 1);
        EXPECT_EQ(row->bDescr[row->dwDescrLen - 1], 0) << name;
    }

    const auto mac = [&](const char* name) {
        const MIB_IFROW* row = RowOf(rows, Index.at(name));
        return MacToText(row->bPhysAddr, row->dwPhysAddrLen);
    };
    EXPECT_EQ(mac("dv0"), "02-00-00-AA-BB-01");
    EXPECT_EQ(mac("dv1"), "02-00-00-AA-BB-02");
    EXPECT_EQ(mac("br0"), "02-00-00-AA-BB-03");
    EXPECT_EQ(RowOf(rows, Index.at("dv0"))->dwPhysAddrLen, 6u);
    EXPECT_EQ(RowOf(rows, Index.at("lo"))->dwPhysAddrLen, 0u);
    EXPECT_EQ(mac("lo"), "00-00-00-00-00-00");

    // A veth says 10000 Mbit/s, more than 32 bits of bit/s hold: saturated, not
    // wrapped. The loopback has no speed. (Read from the namespace's own sysfs: the
    // host's has no dv0.)
    EXPECT_EQ(RowOf(rows, Index.at("dv0"))->dwSpeed, 0xFFFFFFFFu);
    EXPECT_EQ(RowOf(rows, Index.at("dv1"))->dwSpeed, 0xFFFFFFFFu);
    EXPECT_EQ(RowOf(rows, Index.at("lo"))->dwSpeed, 0u);
}

TEST_F(TSampleLinks, AddressTableIsSortedInDottedOrderAndNamesEachInterface) {
    const auto parts = Unpack(Ns.RunInside([this] {
        return Pack({ToBytes(ReadAddresses()), AddressOfInterface(Index.at("dv0")),
                     AddressOfInterface(Index.at("dv1")), AddressOfInterface(Index.at("br0")),
                     AddressOfInterface(Index.at("lo"))});
    }));
    ASSERT_EQ(parts.size(), 5u);

    const auto rows = FromBytes<MIB_IPADDRROW>(parts[0]);
    ASSERT_EQ(rows.size(), 4u);
    const std::pair<DWORD, DWORD> expected[] = {
        {Address(10, 0, 0, 2), Index.at("dv0")},
        {Address(10, 0, 0, 9), Index.at("dv0")},
        {Address(127, 0, 0, 1), Index.at("lo")},
        {Address(192, 168, 1, 5), Index.at("br0")},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].dwAddr, expected[i].first) << "row " << i;
        EXPECT_EQ(rows[i].dwIndex, expected[i].second) << "row " << i;
    }
    EXPECT_EQ(rows[0].dwMask, Address(255, 255, 255, 0));

    EXPECT_EQ(parts[1], " 10.  0.  0.  2"); // the lower of its two addresses
    EXPECT_EQ(parts[2], "!not_found!");
    EXPECT_EQ(parts[3], "192.168.  1.  5");
    EXPECT_EQ(parts[4], "127.  0.  0.  1");
}

TEST_F(TSampleLinks, LaterReadsFollowLinksThatVanishAppearAndChange) {
    const auto parts = Unpack(Ns.RunInside([] {
        const auto before = ReadInterfaces();
        Shell("ip link del br1"
              " && ip link add dv2 address 02:00:00:aa:bb:04 type veth peer name dv3"
              " && ip link set dv1 name dvx"
              " && ip link set dv0 address 02:00:00:aa:bb:09 && ip link set dv0 alias wan");
        const auto after = ReadInterfaces();
        // The same links, only their facts changed.
        Shell("ip link set br0 alias lan && ip link set dv2 address 02:00:00:aa:bb:05");
        const auto changed = ReadInterfaces();
        return Pack({ToBytes(before), ToBytes(after), ToBytes(changed)});
    }));
    ASSERT_EQ(parts.size(), 3u);
    const auto before = FromBytes<MIB_IFROW>(parts[0]);
    const auto after = FromBytes<MIB_IFROW>(parts[1]);
    ASSERT_EQ(before.size(), 5u);

    EXPECT_EQ(RowOf(after, Index.at("br1")), nullptr);
    const auto byName = RowsByDescription(after);
    ASSERT_EQ(after.size(), 6u);
    ASSERT_TRUE(byName.contains("dv2"));
    ASSERT_TRUE(byName.contains("dv3"));
    EXPECT_EQ(byName.at("dv2")->dwIndex, Ns.IndexOf("dv2"));
    EXPECT_EQ(MacToText(byName.at("dv2")->bPhysAddr, 6), "02-00-00-AA-BB-04");
    ASSERT_TRUE(byName.contains("dvx (uplink)"));
    EXPECT_EQ(byName.at("dvx (uplink)")->dwIndex, Index.at("dv1"));
    ASSERT_TRUE(byName.contains("dv0 (wan)"));
    EXPECT_EQ(MacToText(byName.at("dv0 (wan)")->bPhysAddr, 6), "02-00-00-AA-BB-09");

    const auto changedRows = FromBytes<MIB_IFROW>(parts[2]);
    const auto changed = RowsByDescription(changedRows);
    ASSERT_EQ(changedRows.size(), 6u);
    ASSERT_TRUE(changed.contains("br0 (lan)"));
    ASSERT_TRUE(changed.contains("dv2"));
    EXPECT_EQ(MacToText(changed.at("dv2")->bPhysAddr, 6), "02-00-00-AA-BB-05");
}

void RunIpBatch(const std::string& commands) {
    const std::string file = "/tmp/dunvelo-batch-" + std::to_string(getpid());
    FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr)
        throw std::runtime_error("cannot write " + file);
    std::fputs(commands.c_str(), out);
    std::fclose(out);
    const int status = std::system(("ip -batch " + file).c_str());
    std::remove(file.c_str());
    if (status != 0)
        throw std::runtime_error("ip -batch failed");
}

// Bursts of link notifications, more at once than the layer's socket buffer
// holds: first many new links, then only changes to existing ones, the last one
// where an overflow drops it.
TEST(KernelInterfaceTable, BurstsOfLinkChangesBetweenReadsAllShowUp) {
    TNetNamespace ns("burst");
    constexpr int Pairs = 200;
    const auto parts = Unpack(ns.RunInside(
        [] {
            const auto before = ReadInterfaces();
            std::string create, rename;
            for (int i = 0; i < Pairs; ++i) {
                const std::string n = std::to_string(i);
                create += "link add ba" + n + " type veth peer name bb" + n + "\n";
                // Up: the kernel announces an alias only for a link that is up.
                create += "link set ba" + n + " up\nlink set bb" + n + " up\n";
                rename += "link set ba" + n + " alias a" + n + "\n";
                rename += "link set bb" + n + " alias b" + n + "\n";
            }
            rename += "link set ba0 alias late\n";
            RunIpBatch(create);
            const auto created = ReadInterfaces();
            RunIpBatch(rename);
            return Pack({ToBytes(before), ToBytes(created), ToBytes(ReadInterfaces())});
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(FromBytes<MIB_IFROW>(parts[0]).size(), 1u);
    const auto created = FromBytes<MIB_IFROW>(parts[1]);
    const auto renamed = FromBytes<MIB_IFROW>(parts[2]);
    ASSERT_EQ(created.size(), 1u + 2 * Pairs);
    ASSERT_EQ(renamed.size(), 1u + 2 * Pairs);
    const auto createdByName = RowsByDescription(created);
    const auto renamedByName = RowsByDescription(renamed);
    for (int i = 0; i < Pairs; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(createdByName.contains("ba" + n)) << n;
        EXPECT_TRUE(createdByName.contains("bb" + n)) << n;
        EXPECT_TRUE(renamedByName.contains(i == 0 ? "ba0 (late)" : "ba" + n + " (a" + n + ")"))
            << n;
        EXPECT_TRUE(renamedByName.contains("bb" + n + " (b" + n + ")")) << n;
    }
    for (std::size_t i = 1; i < created.size(); ++i)
        EXPECT_LT(created[i - 1].dwIndex, created[i].dwIndex);
}

// The two calls of one read: what the size query reported is what the second
// call fills, even when a link or an address appears in between.
TEST_F(TSampleLinks, SecondCallFillsTheTableTheFirstCallSized) {
    const auto facts = FromBytes<DWORD>(Ns.RunInside([] {
        std::vector<DWORD> facts;
        ULONG size = 0;
        facts.push_back(GetIfTable(nullptr, &size, FALSE));
        facts.push_back(size);
        Shell("ip link add dv8 type veth peer name dv9 && ip addr add 10.0.0.1/24 dev dv1");
        std::vector<std::byte> buffer(size);
        auto* table = reinterpret_cast<PMIB_IFTABLE>(buffer.data());
        facts.push_back(GetIfTable(table, &size, FALSE));
        facts.push_back(table->dwNumEntries);
        facts.push_back(static_cast<DWORD>(ReadInterfaces().size()));

        // A buffer offered straight away, too small: the size it needs, then filled.
        ULONG small = sizeof(MIB_IFTABLE);
        std::vector<std::byte> one(small);
        facts.push_back(GetIfTable(reinterpret_cast<PMIB_IFTABLE>(one.data()), &small, FALSE));
        facts.push_back(small);
        std::vector<std::byte> enough(small);
        table = reinterpret_cast<PMIB_IFTABLE>(enough.data());
        facts.push_back(GetIfTable(table, &small, FALSE));
        facts.push_back(table->dwNumEntries);
        facts.push_back(GetIfTable(nullptr, nullptr, FALSE));

        ULONG addrSize = 0;
        facts.push_back(GetIpAddrTable(nullptr, &addrSize, TRUE));
        Shell("ip addr add 10.0.0.3/24 dev dv1");
        std::vector<std::byte> addrBuffer(addrSize);
        auto* addrTable = reinterpret_cast<PMIB_IPADDRTABLE>(addrBuffer.data());
        facts.push_back(GetIpAddrTable(addrTable, &addrSize, TRUE));
        facts.push_back(addrTable->dwNumEntries);
        facts.push_back(static_cast<DWORD>(ReadAddresses().size()));
        return ToBytes(facts);
    }));
    ASSERT_EQ(facts.size(), 14u);
    EXPECT_EQ(facts[0], ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(facts[1], offsetof(MIB_IFTABLE, table) + 5 * sizeof(MIB_IFROW));
    EXPECT_EQ(facts[2], NO_ERROR);
    EXPECT_EQ(facts[3], 5u);
    EXPECT_EQ(facts[4], 7u); // the pair made in between, at the next read
    EXPECT_EQ(facts[5], ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(facts[6], offsetof(MIB_IFTABLE, table) + 7 * sizeof(MIB_IFROW));
    EXPECT_EQ(facts[7], NO_ERROR);
    EXPECT_EQ(facts[8], 7u);
    EXPECT_EQ(facts[9], ERROR_INVALID_PARAMETER);
    EXPECT_EQ(facts[10], ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(facts[11], NO_ERROR);
    EXPECT_EQ(facts[12], 5u);
    EXPECT_EQ(facts[13], 6u);
}

// The layer keeps sockets bound to the namespace of its first read: a forked child
// must not read its parent's namespace through them, and a process that moves on
// says so with ForgetKernelTables.
TEST(KernelInterfaceTable, ReadsTheNamespaceOfAForkedChildAndAfterAMove) {
    TNetNamespace a("fa"), b("fb");
    a.Check("ip link add va type veth peer name vb netns " + b.Name());
    const std::string bPath = "/run/netns/" + b.Name();
    const auto parts = Unpack(a.RunInside([&] {
        const auto inA = ReadInterfaces();
        const auto inChildInB = b.RunInside([] { return ToBytes(ReadInterfaces()); });
        const int other = ::open(bPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (other < 0 || ::setns(other, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter b");
        ::close(other);
        ForgetKernelTables();
        return Pack({ToBytes(inA), inChildInB, ToBytes(ReadInterfaces())});
    }));
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto rows = FromBytes<MIB_IFROW>(parts[i]);
        const auto byName = RowsByDescription(rows);
        EXPECT_EQ(rows.size(), 2u) << i;
        EXPECT_TRUE(byName.contains(i == 0 ? "va" : "vb")) << i;
    }
}

// A size query whose caller went away is not handed out a second later: the
// buffer call reads afresh and, as the table grew meanwhile, asks for more room.
TEST_F(TSampleLinks, AnAbandonedSizeQueryIsNotHandedOutLater) {
    const auto facts = FromBytes<DWORD>(Ns.RunInside([] {
        std::vector<DWORD> facts;
        ULONG size = 0;
        facts.push_back(GetIfTable(nullptr, &size, FALSE));
        Shell("ip link add dv8 type veth peer name dv9");
        ::usleep(1'200'000);
        std::vector<std::byte> buffer(size);
        auto* table = reinterpret_cast<PMIB_IFTABLE>(buffer.data());
        facts.push_back(GetIfTable(table, &size, FALSE));
        facts.push_back(size);
        buffer.resize(size);
        table = reinterpret_cast<PMIB_IFTABLE>(buffer.data());
        facts.push_back(GetIfTable(table, &size, FALSE));
        facts.push_back(table->dwNumEntries);
        return ToBytes(facts);
    }));
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[0], ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(facts[1], ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(facts[2], offsetof(MIB_IFTABLE, table) + 7 * sizeof(MIB_IFROW));
    EXPECT_EQ(facts[3], NO_ERROR);
    EXPECT_EQ(facts[4], 7u);
}

// /proc/net/dev as name -> (received bytes, sent bytes).
std::map<std::string, std::pair<unsigned long long, unsigned long long>>
ParseProcNetDev(const std::string& text) {
    std::map<std::string, std::pair<unsigned long long, unsigned long long>> counters;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream fields(line.substr(colon + 1));
        unsigned long long value[9] = {};
        for (auto& v : value)
            fields >> v;
        counters[name] = {value[0], value[8]};
    }
    return counters;
}

std::string ReadFile(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("open ") + path);
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// A veth pair va (10.9.0.1, in the namespace the commands run in) and vb
// (10.9.0.2, in the namespace named peer), with fixed MACs and neighbours, so
// that no ARP or other unasked frame crosses it. index 0 lets the kernel choose.
std::string VethPairCommands(const std::string& peer, unsigned index = 0) {
    const std::string indexPart = index == 0 ? "" : " index " + std::to_string(index);
    return "ip link add va" + indexPart +
           " address 02:00:00:00:0a:01 type veth peer name vb address 02:00:00:00:0b:01 netns " +
           peer +
           " && ip addr add 10.9.0.1/24 dev va && ip link set va up"
           " && ip neigh add 10.9.0.2 lladdr 02:00:00:00:0b:01 dev va nud permanent"
           " && ip -n " +
           peer + " addr add 10.9.0.2/24 dev vb && ip -n " + peer + " link set vb up && ip -n " +
           peer + " neigh add 10.9.0.1 lladdr 02:00:00:00:0a:01 dev vb nud permanent";
}

constexpr int Payload = 1000;
// Each datagram is a frame of Ethernet (14), IPv4 (20) and UDP (8) headers and
// the payload.
constexpr unsigned long long FrameBytes = Payload + 14 + 20 + 8;

// A UDP socket of the network namespace at nsPath ("" for the caller's own): a
// socket stays in the namespace it was made in.
int UdpSocketIn(const std::string& nsPath) {
    if (nsPath.empty())
        return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (self < 0 || other < 0 || ::setns(other, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter " + nsPath);
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (::setns(self, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot come back from " + nsPath);
    ::close(self);
    ::close(other);
    return socket;
}

// Sends count datagrams of Payload bytes from the namespace at fromPath to a
// receiver at toAddress:9999 in the namespace at toPath, and waits until every one
// has arrived, so the receiving end has counted them (and sends nothing back: no
// port unreachable).
void Transfer(const std::string& fromPath, const std::string& toPath, const char* toAddress,
              int count) {
    const int receiver = UdpSocketIn(toPath);
    const int sender = UdpSocketIn(fromPath);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(9999);
    inet_pton(AF_INET, toAddress, &at.sin_addr);
    if (receiver < 0 || sender < 0 ||
        ::bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        throw std::runtime_error("cannot make the receiver");
    timeval timeout{5, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string payload(Payload, 'x');
    for (int i = 0; i < count; ++i)
        if (::sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&at),
                     sizeof at) != Payload)
            throw std::runtime_error("sendto failed");
    char sink[2048];
    for (int i = 0; i < count; ++i)
        if (::recv(receiver, sink, sizeof sink, 0) != Payload)
            throw std::runtime_error("a datagram did not arrive");
    ::close(sender);
    ::close(receiver);
}

TEST(KernelInterfaceTable, OctetCountersAgreeWithProcNetDevAfterKnownTraffic) {
    TNetNamespace a("ca"), b("cb");
    a.Check(VethPairCommands(b.Name()));
    constexpr int Datagrams = 40;
    const std::string bPath = "/run/netns/" + b.Name();

    const auto parts = Unpack(a.RunInside([&] {
        const auto before = ReadInterfaces();
        Transfer("", bPath, "10.9.0.2", Datagrams);
        const auto after = ReadInterfaces();
        const std::string procNetDev = ReadFile("/proc/net/dev");
        return Pack({ToBytes(before), ToBytes(after), procNetDev});
    }));
    ASSERT_EQ(parts.size(), 3u);
    const auto beforeRows = FromBytes<MIB_IFROW>(parts[0]);
    const auto before = RowsByDescription(beforeRows);
    const auto afterRows = FromBytes<MIB_IFROW>(parts[1]);
    const auto after = RowsByDescription(afterRows);
    const auto proc = ParseProcNetDev(parts[2]);

    ASSERT_EQ(afterRows.size(), proc.size());
    for (const auto& [name, counters] : proc) {
        ASSERT_TRUE(after.contains(name)) << name;
        EXPECT_EQ(after.at(name)->dwInOctets, static_cast<DWORD>(counters.first)) << name;
        EXPECT_EQ(after.at(name)->dwOutOctets, static_cast<DWORD>(counters.second)) << name;
    }
    ASSERT_TRUE(before.contains("va"));
    EXPECT_EQ(after.at("va")->dwOutOctets - before.at("va")->dwOutOctets, Datagrams * FrameBytes);
    EXPECT_EQ(after.at("va")->dwInOctets - before.at("va")->dwInOctets, 0u);

    // The other end, read in its own namespace, received exactly that.
    const auto bTable = ReadInterfacesIn(b);
    const auto bRows = RowsByDescription(bTable);
    const auto bProc = ParseProcNetDev(b.Check("cat /proc/net/dev"));
    ASSERT_TRUE(bRows.contains("vb"));
    EXPECT_EQ(bRows.at("vb")->dwInOctets, Datagrams * FrameBytes);
    EXPECT_EQ(bRows.at("vb")->dwInOctets, static_cast<DWORD>(bProc.at("vb").first));
}

// A link deleted and made again under the same index between two reads starts its
// counters from zero. What the record computes from the two reads (the difference
// of the 32-bit counters) is what the new link received, not "4.00 GB": both when
// the new count is below the old one (the kernel's counter went backwards) and
// when it is above (only the deletion notification tells).
TEST(KernelInterfaceTable, ALinkMadeAgainUnderItsIndexCountsFromZero) {
    struct TCase {
        int Before, After; // datagrams received by the old link, then by the new one
    };
    for (const TCase c : {TCase{40, 10}, TCase{10, 40}}) {
        SCOPED_TRACE(std::to_string(c.Before) + " then " + std::to_string(c.After));
        TNetNamespace a("ra"), b("rb");
        constexpr unsigned Index = 4242;
        a.Check(VethPairCommands(b.Name(), Index));
        const std::string bPath = "/run/netns/" + b.Name();
        const auto parts = Unpack(a.RunInside([&] {
            Transfer(bPath, "", "10.9.0.1", c.Before);
            const auto before = ReadInterfaces();
            Shell("ip link del va && " + VethPairCommands(b.Name(), Index));
            Transfer(bPath, "", "10.9.0.1", c.After);
            const auto after = ReadInterfaces();
            return Pack({ToBytes(before), ToBytes(after), ReadFile("/proc/net/dev")});
        }));
        ASSERT_EQ(parts.size(), 3u);
        const auto before = FromBytes<MIB_IFROW>(parts[0]);
        const auto after = FromBytes<MIB_IFROW>(parts[1]);
        const MIB_IFROW* old = RowOf(before, Index);
        const MIB_IFROW* made = RowOf(after, Index);
        ASSERT_NE(old, nullptr);
        ASSERT_NE(made, nullptr);
        // The kernel's own count restarted: the new link holds only what came after.
        EXPECT_EQ(old->dwInOctets, c.Before * FrameBytes);
        EXPECT_EQ(ParseProcNetDev(parts[2]).at("va").first, c.After * FrameBytes);
        EXPECT_EQ(static_cast<DWORD>(made->dwInOctets - old->dwInOctets), c.After * FrameBytes);
        EXPECT_EQ(static_cast<DWORD>(made->dwOutOctets - old->dwOutOctets), 0u);
    }
}

} // namespace
