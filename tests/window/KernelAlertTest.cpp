// The low-speed alert against the kernel's own interface tables: veth links
// that a test makes, deletes and feeds while the window samples them, with the
// login manager mocked on a private bus and the sound written to a file.
//
// The window's thread moves into a namespace of the test's own for the length
// of a test, so the reader sees only the links made there. Each pass is run
// directly, and "a second of download" is a fixed number of datagrams sent
// from the peer namespace just before the pass: the rate a pass reads does not
// depend on how fast the test runs. Needs root.

#include "WindowFixture.h"

#include "AlsaFile.h"
#include "IPHLPAPI_linux.h"
#include "NetNamespace.h"
#include "PrivateLogind.h"
#include "UpDown.h"

#include <QCheckBox>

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

        Logind.StartBus();
        Logind.StartLogind("yes");
        ASSERT_TRUE(Logind.SystemBusIsOurs());

        Form = std::make_unique<TMainForm>();
        F().ud2->SetPosition(10);
        F().checkbox3->setChecked(true);
    }
    void TearDown() override {
        Form.reset();
        if (Sender >= 0)
            ::close(Sender);
        EnterNamespace(Original);
        ForgetKernelTables();
        for (int fd : {Original, AppFd, PeerFd})
            ::close(fd);
    }

    Ui::TMainForm& F() { return *Form->Form(); }

    // The download's link: NAME in the program's namespace, 10.77.0.1, fed
    // from its peer in the other namespace.
    void MakeDownloadLink(const std::string& name, const std::string& extra = "") {
        App.Check("ip link add " + name + extra + " type veth peer name src netns " + Peer.Name() +
                  " && ip addr add 10.77.0.1/24 dev " + name + " && ip link set " + name + " up");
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

    // One second of download: 20 datagrams of 1000 bytes, well above the
    // threshold of 3000 bytes.
    void Download() {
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
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(::sendto(Sender, payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      ssize_t(payload.size()));
        // The veth hands the datagrams over at once; give the counters a moment.
        std::this_thread::sleep_for(20ms);
    }

    // Picks the record of the link NAME in the interface list, as a click does.
    TTraffic* Pick(const std::string& name) {
        const unsigned index = App.IndexOf(name);
        for (int row = 0; row < F().ListBox1->count(); ++row) {
            auto* record = reinterpret_cast<TTraffic*>(
                F().ListBox1->item(row)->data(Qt::UserRole).value<quintptr>());
            if (record->IfIndex == index) {
                F().ListBox1->setCurrentRow(row);
                Form->ListBox1Click();
                return record;
            }
        }
        ADD_FAILURE() << "no record for " << name;
        return nullptr;
    }

    std::size_t PowerOffs() { return Logind.MethodCalls("PowerOff").size(); }

    TNetNamespace App{"wapp"};
    TNetNamespace Peer{"wpeer"};
    int Original = -1, AppFd = -1, PeerFd = -1, Sender = -1;
    AlsaFile Alsa;
    PrivateLogind Logind;
    std::unique_ptr<TMainForm> Form;
};

// The first pass meets every interface and measures none of them: it must not
// count as twelve low seconds.
TEST_F(KernelAlertTest, TwelveIdleInterfacesAlertTenPassesAfterStart) {
    MakeIdleLinks(6, "idle");

    Form->PollInterfaces();
    EXPECT_EQ(F().ListBox1->count(), 13);
    EXPECT_EQ(LowSpeedCount, 0);
    EXPECT_EQ(F().Memo1->LineCount(), 0) << F().Memo1->Text().toStdString();

    for (int pass = 1; pass <= 9; ++pass) {
        Form->PollInterfaces();
        EXPECT_EQ(LowSpeedCount, pass);
    }
    EXPECT_EQ(PowerOffs(), 0u) << "no power-off before the tenth low second";
    Form->PollInterfaces();
    EXPECT_EQ(PowerOffs(), 1u);
}

// The user watches the download; an interface that appears meanwhile joins the
// list without taking the watch. Only when the download stops does the alert
// come, once.
TEST_F(KernelAlertTest, NewInterfaceDuringTheDownloadNeitherTakesTheWatchNorPowersOff) {
    MakeDownloadLink("dl");
    MakeIdleLinks(1, "old");
    Form->PollInterfaces();
    TTraffic* download = Pick("dl");
    ASSERT_NE(download, nullptr);

    for (int second = 0; second < 3; ++second) {
        Download();
        Form->PollInterfaces();
    }
    MakeIdleLinks(2, "new");
    for (int second = 0; second < 12; ++second) {
        Download();
        Form->PollInterfaces();
        ASSERT_EQ(CurrentRecord, download) << "second " << second;
    }
    EXPECT_EQ(F().ListBox1->count(), 8) << "lo, dl, two old and four new links";
    EXPECT_EQ(F().ListBox1->currentRow(), 1) << "the list still shows what is watched";
    EXPECT_EQ(LowSpeedCount, 0);
    EXPECT_EQ(PowerOffs(), 0u) << "powered off while the download ran";
    EXPECT_GE(download->InRate, 20'000u);

    for (int second = 1; second <= 9; ++second)
        Form->PollInterfaces();
    EXPECT_EQ(PowerOffs(), 0u);
    Form->PollInterfaces();
    EXPECT_EQ(PowerOffs(), 1u) << "the tenth idle second powers off";
    for (int second = 11; second <= 13; ++second)
        Form->PollInterfaces();
    EXPECT_EQ(PowerOffs(), 1u) << "once";
}

// The download's interface goes away while its last second was fast: from the
// next pass it reads 0 and counts towards the alert.
TEST_F(KernelAlertTest, VanishedInterfaceReadsZeroAndAlerts) {
    MakeDownloadLink("dl");
    Form->PollInterfaces();
    TTraffic* download = Pick("dl");
    ASSERT_NE(download, nullptr);
    for (int second = 0; second < 3; ++second) {
        Download();
        Form->PollInterfaces();
    }
    ASSERT_GE(download->InRate, 20'000u);
    const std::uint64_t total = download->InSum;
    const DWORD peak = download->InPeak;

    App.Check("ip link del dl");
    Form->PollInterfaces();
    EXPECT_FALSE(download->IsConnected);
    EXPECT_EQ(F().Edit1->text(), "0.00 B");
    EXPECT_EQ(LowSpeedCount, 1);
    EXPECT_EQ(download->InSum, total);
    EXPECT_EQ(download->InPeak, peak);

    for (int second = 2; second <= 10; ++second)
        Form->PollInterfaces();
    EXPECT_EQ(LowSpeedCount, 10);
    EXPECT_EQ(PowerOffs(), 1u);
}

} // namespace
