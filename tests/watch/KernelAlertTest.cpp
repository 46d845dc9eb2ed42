// The low-speed alert against the kernel's own interface tables: veth links
// that a test makes, deletes and feeds while the watch samples them.
//
// The test's thread moves into a namespace of the test's own for the length
// of a test, so the reader sees only the links made there. Each pass is run
// directly, and "a second of download" is a fixed number of datagrams sent
// from the peer namespace just before the pass: the rate a pass reads does not
// depend on how fast the test runs. Needs root.

#include "WatchFixture.h"

#include "IPHLPAPI_linux.h"
#include "NetNamespace.h"
#include "SpeedUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

void EnterNamespace(int fd) {
    if (::setns(fd, CLONE_NEWNET) != 0)
        throw std::runtime_error(std::string("setns: ") + std::strerror(errno));
}

int OpenNamespace(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    return fd;
}

class KernelAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "needs root for network namespaces";
        Original = OpenNamespace("/proc/thread-self/ns/net");
        AppFd = OpenNamespace("/run/netns/" + App.Name());
        PeerFd = OpenNamespace("/run/netns/" + Peer.Name());
        EnterNamespace(AppFd);
        ForgetKernelTables();

        Watch = std::make_unique<TWatch>(View, Clock, Desktop);
        View.AlertAfter = "10";
        View.Shutdown = true;
        // The action at once: these tests are about which seconds count.
        Watch->SetActionDelay(std::chrono::seconds(0));
    }
    void TearDown() override {
        Watch.reset();
        if (Sender >= 0)
            ::close(Sender);
        EnterNamespace(Original);
        ForgetKernelTables();
        for (int fd : {Original, AppFd, PeerFd})
            ::close(fd);
    }

    // The download's link: NAME in the program's namespace, 10.77.0.1, fed
    // from its peer in the other namespace.
    void MakeDownloadLink(const std::string& name, const std::string& extra = "") {
        App.Check(DownloadLinkCommands(name, extra));
        PeerDownloadLink(name);
    }
    // The same link deleted and made again at once, in one command: the next
    // read has it under a new index only.
    void RemakeDownloadLink(const std::string& name) {
        App.Check("ip link del " + name + " && " + DownloadLinkCommands(name, ""));
        PeerDownloadLink(name);
    }
    std::string DownloadLinkCommands(const std::string& name, const std::string& extra) const {
        return "ip link add " + name + extra + " type veth peer name src netns " + Peer.Name() +
               " && ip addr add 10.77.0.1/24 dev " + name + " && ip link set " + name + " up";
    }
    void PeerDownloadLink(const std::string& name) {
        Peer.Check("ip addr add 10.77.0.2/24 dev src && ip link set src up && "
                   "ip neigh replace 10.77.0.1 lladdr $(ip netns exec " +
                   App.Name() + " cat /sys/class/net/" + name + "/address) dev src");
    }
    // Idle links, both ends in the program's namespace.
    void MakeIdleLinks(int pairs, const std::string& prefix) {
        std::string commands = "true";
        for (int i = 0; i < pairs; ++i) {
            const std::string n = prefix + std::to_string(i);
            commands += " && ip link add " + n + "a type veth peer name " + n +
                        "b && ip link set " + n + "a up && ip link set " + n + "b up";
        }
        App.Check(commands);
    }

    // One second of download: 20 datagrams of 1000 bytes (about 20 KB), well
    // above the threshold of 3000 bytes, unless told otherwise.
    void Download(int datagrams = 20) {
        if (Sender < 0) {
            EnterNamespace(PeerFd);
            Sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            EnterNamespace(AppFd);
            ASSERT_GE(Sender, 0);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        to.sin_addr.s_addr = inet_addr("10.77.0.1");
        const std::string payload(1000, 'x');
        for (int i = 0; i < datagrams; ++i)
            ASSERT_EQ(::sendto(Sender, payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      ssize_t(payload.size()));
        // The veth hands the datagrams over at once; give the counters a moment.
        std::this_thread::sleep_for(20ms);
    }

    // Picks the record of the link NAME in the interface list, as a click does.
    TTraffic* Pick(const std::string& name) {
        const unsigned index = App.IndexOf(name);
        for (int row = 0; row < Watch->Roster().ListCount(); ++row) {
            TTraffic* record = Watch->Roster().ListRecord(row);
            if (record->IfIndex == index) {
                Watch->PickListItem(row);
                return record;
            }
        }
        ADD_FAILURE() << "no record for " << name;
        return nullptr;
    }

    int PowerOffs() { return Desktop.Count("poweroff"); }
    void Poll() { Watch->PollInterfaces(); }
    // The download runs for some seconds, one pass a second.
    void Stream(int seconds) {
        for (int second = 0; second < seconds; ++second) {
            Download();
            Poll();
        }
    }
    std::int32_t LowSpeedCount() const { return Watch->LowSpeedCount; }

    TNetNamespace App{"wapp"};
    TNetNamespace Peer{"wpeer"};
    int Original = -1, AppFd = -1, PeerFd = -1, Sender = -1;
    TFakeView View;
    TFakeClock Clock;
    TFakeDesktop Desktop;
    std::unique_ptr<TWatch> Watch;
};

// The first pass meets every interface and measures none of them: it must not
// count as twelve low seconds.
TEST_F(KernelAlertTest, TwelveIdleInterfacesAlertTenPassesAfterStart) {
    MakeIdleLinks(6, "idle");

    Poll();
    EXPECT_EQ(View.Items.size(), 13u);
    EXPECT_EQ(LowSpeedCount(), 0);
    EXPECT_TRUE(View.Log.empty());

    for (int pass = 1; pass <= 9; ++pass) {
        Poll();
        EXPECT_EQ(LowSpeedCount(), pass);
    }
    EXPECT_EQ(PowerOffs(), 0) << "no power-off before the tenth low second";
    Poll();
    EXPECT_EQ(PowerOffs(), 1);
}

// The user watches the download; an interface that appears meanwhile joins the
// list without taking the watch. Only when the download stops does the alert
// come, once.
TEST_F(KernelAlertTest, NewInterfaceDuringTheDownloadNeitherTakesTheWatchNorPowersOff) {
    MakeDownloadLink("dl");
    MakeIdleLinks(1, "old");
    Poll();
    TTraffic* download = Pick("dl");
    ASSERT_NE(download, nullptr);

    Stream(3);
    MakeIdleLinks(2, "new");
    for (int second = 0; second < 12; ++second) {
        Download();
        Poll();
        ASSERT_EQ(Watch->CurrentRecord, download) << "second " << second;
    }
    EXPECT_EQ(View.Items.size(), 8u) << "lo, dl, two old and four new links";
    EXPECT_EQ(View.ListSelection, 1) << "the list still shows what is watched";
    EXPECT_EQ(LowSpeedCount(), 0);
    EXPECT_EQ(PowerOffs(), 0) << "powered off while the download ran";
    EXPECT_GE(download->InRate, 20'000u);

    for (int second = 1; second <= 9; ++second)
        Poll();
    EXPECT_EQ(PowerOffs(), 0);
    Poll();
    EXPECT_EQ(PowerOffs(), 1) << "the tenth idle second powers off";
    for (int second = 11; second <= 13; ++second)
        Poll();
    EXPECT_EQ(PowerOffs(), 1) << "once";
}

// The download's interface goes away while its last second was fast: from the
// next pass it reads 0 and counts towards the alert.
TEST_F(KernelAlertTest, VanishedInterfaceReadsZeroAndAlerts) {
    MakeDownloadLink("dl");
    Poll();
    TTraffic* download = Pick("dl");
    ASSERT_NE(download, nullptr);
    Stream(3);
    ASSERT_GE(download->InRate, 20'000u);
    const std::uint64_t total = download->InSum;
    const DWORD peak = download->InPeak;

    App.Check("ip link del dl");
    Poll();
    EXPECT_FALSE(download->IsConnected);
    EXPECT_EQ(View.Text(TField::CurrentSpeed), "0.00 B");
    EXPECT_EQ(LowSpeedCount(), 1);
    EXPECT_EQ(download->InSum, total);
    EXPECT_EQ(download->InPeak, peak);

    for (int second = 2; second <= 10; ++second)
        Poll();
    EXPECT_EQ(LowSpeedCount(), 10);
    EXPECT_EQ(PowerOffs(), 1);
}

} // namespace

namespace {

// The download's link drops and is made again under its name and address, as a
// VPN reconnects or a modem is dialled again: a new index. The watch follows
// it, "Current Speed" shows the stream again at the second pass after its
// return, and a drop shorter than the alert length raises no alert; an
// interface that appears meanwhile does not take the watch.
TEST_F(KernelAlertTest, AReconnectUnderTheSameNameKeepsTheWatch) {
    MakeDownloadLink("dl");
    Poll();
    TTraffic* download = Pick("dl");
    ASSERT_NE(download, nullptr);
    const unsigned before = App.IndexOf("dl");
    Stream(3);
    const std::uint64_t total = download->InSum;

    App.Check("ip link del dl");
    for (int second = 0; second < 3; ++second)
        Poll();
    EXPECT_EQ(LowSpeedCount(), 3) << "gone, it reads 0 and counts";
    MakeIdleLinks(1, "other");
    MakeDownloadLink("dl");
    ASSERT_NE(App.IndexOf("dl"), before) << "the link came back under a new index";

    Download();
    Poll();
    Download();
    Poll();
    EXPECT_EQ(Watch->CurrentRecord, download);
    EXPECT_TRUE(download->IsConnected);
    EXPECT_EQ(download->IfIndex, App.IndexOf("dl"));
    EXPECT_GE(download->InRate, 20'000u);
    EXPECT_NE(View.Text(TField::CurrentSpeed), "0.00 B");
    EXPECT_GT(download->InSum, total) << "its totals go on";
    EXPECT_EQ(LowSpeedCount(), 0);
    for (int second = 0; second < 10; ++second) {
        Download();
        Poll();
        ASSERT_EQ(Watch->CurrentRecord, download) << "second " << second;
    }
    EXPECT_EQ(LowSpeedCount(), 0);
    EXPECT_EQ(PowerOffs(), 0);
    EXPECT_EQ(View.Items.size(), 4u) << "lo, dl once, and the other pair";
}

// A drop longer than the alert length is a stopped download and alerts; the
// record still follows its link when it returns.
TEST_F(KernelAlertTest, ALongerDropAlertsAndTheLinkIsFollowedWhenItReturns) {
    MakeDownloadLink("dl");
    Poll();
    TTraffic* download = Pick("dl");
    ASSERT_NE(download, nullptr);
    Download();
    Poll();
    App.Check("ip link del dl");
    for (int second = 1; second <= 10; ++second)
        Poll();
    EXPECT_EQ(PowerOffs(), 1);

    MakeDownloadLink("dl");
    Download();
    Poll();
    Download();
    Poll();
    EXPECT_EQ(Watch->CurrentRecord, download);
    EXPECT_TRUE(download->IsConnected);
    EXPECT_GE(download->InRate, 20'000u);
    EXPECT_EQ(LowSpeedCount(), 0);
}

// The link of the download is deleted and made again with no pause between
// the two commands, as a VPN client or udev does it within a second: the next
// read no longer has the old index and already has the new one. Twenty times
// in a row, the watch follows the link in that read, "Current Speed" shows the
// stream again at the pass after (within 2 s), the list holds the link once,
// and the low-speed count never moves: no countdown, no power-off asked for.
TEST_F(KernelAlertTest, ALinkMadeAgainAtOnceKeepsTheWatchTwentyTimesInARow) {
    Watch->SetActionDelay(std::chrono::seconds(60));
    MakeDownloadLink("dl");
    Poll();
    TTraffic* download = Pick("dl");
    ASSERT_NE(download, nullptr);
    Stream(3);
    ASSERT_GE(download->InRate, 20'000u);

    // Each round takes a few commands; the bound only keeps a stuck kernel
    // call from holding the run.
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "twenty rounds took more than two minutes";
            break;
        }
        const unsigned before = App.IndexOf("dl");
        const std::uint64_t total = download->InSum;
        RemakeDownloadLink("dl");
        const unsigned after = App.IndexOf("dl");
        ASSERT_NE(after, before) << "the link came back under a new index";

        Download();
        Poll();
        EXPECT_EQ(Watch->CurrentRecord, download);
        EXPECT_TRUE(download->IsConnected);
        EXPECT_EQ(download->IfIndex, after);
        EXPECT_EQ(download->InSum, total) << "the return only takes the counters";
        Download();
        Poll();
        EXPECT_GE(download->InRate, 20'000u);
        EXPECT_NE(View.Text(TField::CurrentSpeed), "0.00 B");
        EXPECT_EQ(View.Items.size(), 2u) << "lo and dl, once";
        EXPECT_EQ(View.ListSelection, 1);
        ASSERT_EQ(LowSpeedCount(), 0);
    }
    EXPECT_EQ(View.CountdownSeconds, -1);
    EXPECT_EQ(Desktop.Count("may poweroff"), 0);
    EXPECT_EQ(PowerOffs(), 0);
    EXPECT_EQ(Desktop.SoundsPlayed, 0);
}

// The link of the download is made again at once under another name with the
// same address, as a VPN client does that takes the next free tunnel name:
// the watch follows the address to it in the read that shows it, the log says
// so, and the stream through it keeps the alert away.
TEST_F(KernelAlertTest, ALinkMadeAgainUnderAnotherNameIsFollowedByItsAddress) {
    Watch->SetActionDelay(std::chrono::seconds(60));
    MakeDownloadLink("dl");
    Poll();
    TTraffic* first = Pick("dl");
    ASSERT_NE(first, nullptr);
    Stream(3);

    App.Check("ip link del dl && " + DownloadLinkCommands("dl2", ""));
    PeerDownloadLink("dl2");
    Download();
    Poll();
    ASSERT_NE(Watch->CurrentRecord, nullptr);
    EXPECT_EQ(Watch->CurrentRecord->Name, "dl2");
    EXPECT_FALSE(first->IsConnected);
    const std::vector<std::string> log = View.LogTexts();
    EXPECT_NE(
        std::find(log.begin(), log.end(), "10.77.0.1 left with dl and is on dl2 now: watching dl2"),
        log.end());
    for (int second = 0; second < 12; ++second) {
        Download();
        Poll();
        ASSERT_EQ(LowSpeedCount(), 0) << "second " << second;
    }
    EXPECT_GE(Watch->CurrentRecord->InRate, 20'000u);
    EXPECT_EQ(Desktop.Count("may poweroff"), 0);
    EXPECT_EQ(View.CountdownSeconds, -1);
}

} // namespace

namespace {

// Start with nothing flowing and "Active Alert After" at 10. With "Wait for
// download" ticked nothing counts for 30 s; a stream of 10 s then arms the
// count, and the alert comes at the tenth idle second after it stops.
// Unticked, the tenth idle second after Start alerts, as always.
TEST_F(KernelAlertTest, WaitingForTheDownloadKeepsAnIdleStartFromPoweringOff) {
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        if (!wait) {
            App.Check("ip link del dl");
            Watch = std::make_unique<TWatch>(View, Clock, Desktop);
            Watch->SetActionDelay(std::chrono::seconds(0));
            Desktop.Calls.clear();
        }
        View.WaitForDownload = wait;
        MakeDownloadLink("dl");
        Watch->Start();
        Poll();
        ASSERT_NE(Pick("dl"), nullptr);

        for (int second = 1; second <= 30; ++second)
            Poll();
        if (!wait) {
            EXPECT_EQ(PowerOffs(), 1) << "the tenth idle second after Start";
            continue;
        }
        EXPECT_EQ(LowSpeedCount(), 0);
        EXPECT_EQ(PowerOffs(), 0);
        EXPECT_EQ(Desktop.SoundsPlayed, 0);

        Stream(10);
        for (int second = 1; second <= 9; ++second)
            Poll();
        EXPECT_EQ(LowSpeedCount(), 9);
        EXPECT_EQ(PowerOffs(), 0);
        Poll();
        EXPECT_EQ(PowerOffs(), 1) << "ten seconds after the stream stopped";
    }
}

} // namespace

namespace {

// The download stops, and a background stream of about 20 KB/s (music, a
// call, a folder that syncs) goes on. With the threshold at 50 KB/s the alert
// comes at the tenth second of it; with the 3000 B/s the threshold stopped at
// before it had units, the same stream never alerts.
TEST_F(KernelAlertTest, ABackgroundStreamBelowAThresholdInKilobytesAlerts) {
    const struct {
        const char* LowSpeed;
        TSpeedUnit Unit;
        bool Alerts;
    } cases[] = {
        {"50", TSpeedUnit::Kilobytes, true},
        {"3000", TSpeedUnit::Bytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.LowSpeed) + " " + std::string(SpeedUnitName(c.Unit)));
        App.Run("ip link del dl");
        Watch = std::make_unique<TWatch>(View, Clock, Desktop);
        Watch->SetActionDelay(std::chrono::seconds(0));
        Desktop.Calls.clear();
        View.LowSpeed = c.LowSpeed;
        View.Unit = c.Unit;
        MakeDownloadLink("dl");
        Poll();
        TTraffic* download = Pick("dl");
        ASSERT_NE(download, nullptr);
        for (int second = 0; second < 5; ++second) {
            Download(100);
            Poll();
        }
        ASSERT_GE(download->InRate, 100'000u);
        EXPECT_EQ(LowSpeedCount(), 0);

        for (int second = 1; second <= 9; ++second) {
            Download(20);
            Poll();
        }
        EXPECT_GE(download->InRate, 20'000u) << "the background stream still flows";
        EXPECT_EQ(PowerOffs(), 0);
        for (int second = 10; second <= 20; ++second) {
            Download(20);
            Poll();
            if (second == 10) {
                EXPECT_EQ(PowerOffs(), c.Alerts ? 1 : 0) << "the tenth second of it";
            }
        }
        EXPECT_EQ(LowSpeedCount(), c.Alerts ? 20 : 0);
        EXPECT_EQ(PowerOffs(), c.Alerts ? 1 : 0);
    }
}

} // namespace
