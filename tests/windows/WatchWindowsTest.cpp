// The watch over the Windows interface-table layer: adapters that Windows
// makes again under a new index, an index that Windows gives to another
// adapter, and the names a user knows an adapter by (the connection's name,
// the adapter's description). The system's calls are replaced where no
// system does the thing on demand (TScopedWindowsIfCalls); the names Wine
// gives its own adapters are tried as they are.

#include "FakeWindowsSystem.h"
#include "WatchFixture.h"

#include <iostream>

namespace {

using namespace std::chrono_literals;

const std::wstring VpnName = L"\\DEVICE\\TCPIP_{6B3E2D8A-1C4F-4E2B-9A77-0D5C1E2F3A4B}";
const std::wstring EthernetName = L"\\DEVICE\\TCPIP_{4D36E972-E325-11CE-BFC1-08002BE10318}";
const std::wstring WiFiName = L"\\DEVICE\\TCPIP_{A1B2C3D4-0000-4000-8000-00AA00BB00CC}";

class WindowsReaderWatch : public ::testing::Test {
protected:
    void SetUp() override {
        Calls = std::make_unique<TScopedWindowsIfCalls>(System.Calls());
        MakeWatch();
    }
    void TearDown() override {
        Watch.reset();
        Calls.reset();
        EXPECT_TRUE(System.Unreleased.empty()) << "GetIfTable2's tables were not all released";
    }
    void MakeWatch() {
        Watch.reset();
        View = TFakeView();
        Watch = std::make_unique<TWatch>(View, Clock, Desktop);
    }
    void Poll() {
        Clock.Advance(1000ms);
        Watch->PollInterfaces();
    }
    TTraffic* Current() const { return Watch->CurrentRecord; }

    static TInterface Loopback() {
        TInterface loopback{1, {.InOctets = 500}, 0x10};
        loopback.Mac.reset();
        loopback.Description = "Software Loopback Interface 1";
        loopback.FriendlyName = L"Loopback Pseudo-Interface 1";
        return loopback;
    }

    TFakeSystem System;
    std::unique_ptr<TScopedWindowsIfCalls> Calls;
    // No addresses, whatever the machine has: every caption is "!not_found!".
    TScopedIpHelperCalls NoAddresses{
        {.GetIfTable = {},
         .GetIpAddrTable = [](PMIB_IPADDRTABLE, PULONG, BOOL) -> DWORD { return ERROR_NO_DATA; },
         .ReadFriendlyNames = {}}};
    TFakeView View;
    TFakeClock Clock;
    TFakeDesktop Desktop;
    std::unique_ptr<TWatch> Watch;
};

// A VPN adapter (no physical address) made again: Windows gives it a new
// index and LUID, and its counters start from zero. The read that no longer
// lists the old index already lists the new one; the record takes it in that
// read, whichever row comes first, and the continued counters give the real
// rate after it.
TEST_F(WindowsReaderWatch, AnAdapterMadeAgainUnderANewIndexKeepsItsRecordAndTheWatch) {
    for (const bool newRowFirst : {false, true}) {
        SCOPED_TRACE(newRowFirst ? "the new row first" : "the new row last");
        TInterface vpn{12, {.InOctets = 5 * Giga + 1000}, 0x100};
        vpn.Name = VpnName;
        vpn.Mac.reset();
        vpn.Description = "WireGuard Tunnel";
        vpn.FriendlyName = L"wg-home";
        System.Interfaces = {Loopback(), vpn};
        MakeWatch();
        Poll();
        Watch->PickListItem(1);
        TTraffic* watched = Current();
        ASSERT_EQ(watched->FriendlyName, "wg-home");
        for (int second = 0; second < 3; ++second) {
            System.Interfaces[1].Counters.InOctets += 20'000;
            Poll();
        }
        ASSERT_EQ(watched->InRate, 20'000u);
        const std::uint64_t total = watched->InSum;

        TInterface again = vpn;
        again.Index = 17;
        again.Luid = 0x200;
        again.Counters = {.InOctets = 300};
        System.Interfaces =
            newRowFirst ? std::vector{again, Loopback()} : std::vector{Loopback(), again};
        Poll();
        ASSERT_EQ(Watch->Roster().Count(), 2);
        EXPECT_EQ(View.Items.size(), 2u);
        EXPECT_EQ(Current(), watched);
        EXPECT_EQ(watched->IfIndex, 17u);
        EXPECT_TRUE(watched->IsConnected);
        EXPECT_EQ(watched->InSum, total);
        EXPECT_EQ(Watch->LowSpeedCount, 0);

        System.Interfaces[newRowFirst ? 0 : 1].Counters.InOctets += 4096;
        Poll();
        EXPECT_EQ(watched->InRate, 4096u);
        EXPECT_EQ(View.Text(TField::CurrentSpeed), "4.00 KB");
        EXPECT_EQ(Watch->LowSpeedCount, 0);
    }
}

// Windows gives a freed index to the next adapter: another device name,
// another LUID, another physical address. That is a new record, which measures
// its own counters from the start; the first record is gone and keeps the
// watch, reading 0, until its adapter returns.
TEST_F(WindowsReaderWatch, AnIndexGivenToAnotherAdapterIsANewRecord) {
    TInterface ethernet{12, {.InOctets = 3 * Giga}, 0x100};
    ethernet.Name = EthernetName;
    ethernet.FriendlyName = L"Ethernet";
    System.Interfaces = {Loopback(), ethernet};
    Poll();
    Watch->PickListItem(1);
    TTraffic* first = Current();
    Poll();

    TInterface other{12, {.InOctets = 50}, 0x300};
    other.Name = WiFiName;
    other.Mac = 0x44;
    other.FriendlyName = L"Wi-Fi";
    System.Interfaces = {Loopback(), other};
    Poll();
    ASSERT_EQ(Watch->Roster().Count(), 3);
    EXPECT_EQ(View.Items.size(), 3u);
    EXPECT_FALSE(first->IsConnected);
    EXPECT_EQ(Current(), first);
    TTraffic* second = Watch->Roster().Record(2);
    EXPECT_EQ(Watch->Roster().RecordOfInterface(12), second);
    EXPECT_EQ(second->FriendlyName, "Wi-Fi");

    System.Interfaces[1].Counters.InOctets += 4096;
    Poll();
    EXPECT_EQ(second->InRate, 4096u);
    EXPECT_EQ(second->InPeak, 4096u) << "no phantom spike from the first adapter's counters";

    ethernet.Index = 20;
    ethernet.Luid = 0x400;
    System.Interfaces.push_back(ethernet);
    Poll();
    EXPECT_TRUE(first->IsConnected);
    EXPECT_EQ(first->IfIndex, 20u);
    EXPECT_EQ(Watch->Roster().Count(), 3);
}

// --interface takes the names a Windows user sees: the connection's name,
// the adapter's description as the detail view shows it, and the device name
// still, each ignoring case. Names that are none of these pick nothing, and
// the watch then goes to the last adapter listed, as without the option.
TEST_F(WindowsReaderWatch, TheAdapterToWatchMayBeNamedAsWindowsShowsIt) {
    TInterface ethernet{12, {}, 0x100};
    ethernet.Name = EthernetName;
    ethernet.FriendlyName = L"Ethernet";
    ethernet.Description = "Intel(R) Ethernet Connection (7) I219-V";
    TInterface wifi{14, {}, 0x200};
    wifi.Name = WiFiName;
    wifi.FriendlyName = L"Wi-Fi";
    // Padded by its driver; the detail view shows it without the blanks.
    wifi.Description = "Intel(R) Wi-Fi 6 AX201 160MHz  ";
    System.Interfaces = {ethernet, wifi, Loopback()};

    struct Case {
        const char* wanted;
        DWORD watched;
    };
    const Case cases[] = {
        {"Ethernet", 12},
        {"ethernet", 12},
        {"WI-FI", 14},
        {"Intel(R) Wi-Fi 6 AX201 160MHz", 14},
        {"intel(r) ethernet connection (7) i219-v", 12},
        {"\\device\\tcpip_{a1b2c3d4-0000-4000-8000-00aa00bb00cc}", 14},
        {"\\DEVICE\\TCPIP_{4D36E972-E325-11CE-BFC1-08002BE10318}", 12},
        {"Loopback Pseudo-Interface 1", 1},
        {"WiFi", 1},
        {"Ethernet 2", 1},
        {"Intel(R) Ethernet", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        MakeWatch();
        Watch->PreferInterface(c.wanted);
        Poll();
        ASSERT_NE(Current(), nullptr);
        EXPECT_EQ(Current()->IfIndex, c.watched);
    }
}

// The rule on its own, for names a table of adapters would not show: case is
// folded beyond ASCII, a hyphen is a character, and a name is a whole name.
TEST(WindowsInterfaceNames, AnyNameWindowsShowsIgnoringItsCase) {
    struct Case {
        const char* wanted;
        bool answers;
    };
    const std::string device = "\\DEVICE\\TCPIP_{4D36E972-E325-11CE-BFC1-08002BE10318}";
    const std::string friendly = "Подключение по локальной сети";
    const std::string description = "Realtek PCIe GbE Family Controller";
    const Case cases[] = {
        {"ПОДКЛЮЧЕНИЕ ПО ЛОКАЛЬНОЙ СЕТИ", true},
        {"realtek pcie gbe family controller", true},
        {"\\device\\tcpip_{4d36e972-e325-11ce-bfc1-08002be10318}", true},
        {"Realtek PCIe GbE", false},
        {"Realtek PCIe-GbE Family Controller", false},
        {"Подключение", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(InterfaceAnswersTo(c.wanted, device, friendly, description), c.answers);
    }
    EXPECT_TRUE(InterfaceAnswersTo("Äther", device, "äTHER", ""));
    EXPECT_FALSE(InterfaceAnswersTo("Ether", device, "", "")) << "an empty name answers nothing";
}

// The connections' names are read whole although the list grows between the
// size query and the read; a read that keeps failing, or fails outright,
// leaves no names and harms nothing else.
TEST_F(WindowsReaderWatch, TheConnectionsNamesAreReadAsTheListGrowsOrNotAtAll) {
    TInterface ethernet{12, {}, 0x100};
    ethernet.FriendlyName = L"Ethernet";
    System.Interfaces = {ethernet};
    struct Case {
        const char* name;
        int grow;
        ULONG result;
        bool read;
    };
    for (const Case& c : {Case{"whole", 0, NO_ERROR, true}, Case{"grew once", 1, NO_ERROR, true},
                          Case{"grew each time", 5, NO_ERROR, false},
                          Case{"failed", 0, ERROR_NOT_SUPPORTED, false}}) {
        SCOPED_TRACE(c.name);
        System.NamesGrow = c.grow;
        System.NamesResult = c.result;
        System.NamesReads = 0;
        TFriendlyNames names;
        ReadFriendlyNames(names);
        const TFriendlyNames expected =
            c.read ? TFriendlyNames{{12, "Ethernet"}} : TFriendlyNames{};
        EXPECT_EQ(names, expected);
        EXPECT_LE(System.NamesReads, 3) << "a bounded number of tries";
    }
}

// An adapter with IPv6 only has no IPv4 index; its IPv6 index is the same
// interface's. A record without a name is skipped.
TEST(WindowsInterfaceNames, TheIndexIsTheIpv6OneWhereIpv4IsNotBound) {
    wchar_t ipv6Only[] = L"Ethernet 3";
    IP_ADAPTER_ADDRESSES list[2] = {};
    list[0].IfIndex = 0;
    list[0].Ipv6IfIndex = 9;
    list[0].FriendlyName = ipv6Only;
    list[0].Next = &list[1];
    list[1].IfIndex = 4;
    list[1].FriendlyName = nullptr;
    TFriendlyNames names;
    FriendlyNamesOf(list, names);
    EXPECT_EQ(names, (TFriendlyNames{{9, "Ethernet 3"}}));
}

// Wine names its adapters after the host's interfaces. Whatever it gives, an
// adapter is found by its connection's name and by its description, as the
// program sees them.
TEST(WindowsNamesUnderWine, EachAdapterIsFoundByTheNamesWineGivesIt) {
    TFriendlyNames friendlyNames;
    ReadFriendlyNames(friendlyNames);
    TMIBIfArray rows;
    ReadInterfaceTable(rows);
    ASSERT_FALSE(rows.empty());

    TFakeView view;
    TFakeClock clock;
    TFakeDesktop desktop;
    TWatch probe(view, clock, desktop);
    probe.PollInterfaces();
    const TRoster& roster = probe.Roster();
    // A name more than one adapter answers to picks the first of them: only
    // names of one adapter are tried.
    const auto onlyOf = [&roster](const std::string& name) {
        int answering = 0;
        for (int i = 0; i < roster.Count(); ++i) {
            const TTraffic& r = *roster.Record(i);
            answering += InterfaceAnswersTo(name, r.Name, r.FriendlyName, r.Description) ? 1 : 0;
        }
        return answering == 1;
    };

    int tried = 0;
    for (int i = 0; i < roster.Count(); ++i) {
        const TTraffic& adapter = *roster.Record(i);
        std::cout << "Wine's adapter " << adapter.IfIndex << ": device name \"" << adapter.Name
                  << "\", connection \"" << adapter.FriendlyName << "\", description \""
                  << adapter.Description << "\"\n";
        for (const std::string& name : {adapter.FriendlyName, adapter.Description, adapter.Name}) {
            if (name.empty() || !onlyOf(name))
                continue;
            SCOPED_TRACE(name);
            TFakeView pickView;
            TWatch watch(pickView, clock, desktop);
            watch.PreferInterface(name);
            watch.PollInterfaces();
            ASSERT_NE(watch.CurrentRecord, nullptr);
            EXPECT_EQ(watch.CurrentRecord->IfIndex, adapter.IfIndex);
            ++tried;
        }
    }
    EXPECT_GT(tried, 0) << "no adapter had a name of its own";
    EXPECT_FALSE(friendlyNames.empty()) << "Wine gave no connection's name";
}

} // namespace
