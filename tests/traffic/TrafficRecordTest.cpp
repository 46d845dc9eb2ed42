// The statistics record: construction from an interface row, the sample
// arithmetic with counters that wrap, reset, pause, disconnect and the events.

#include "TrafficUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A fixed instant, so that start times can be compared exactly.
const TDateTime Created = TDateTime{} + 1'700'000'000s;

// 10.0.0.5 with the first octet in the least significant byte, as the table
// stores it.
constexpr DWORD Addr(BYTE a, BYTE b, BYTE c, BYTE d) {
    // Addr(10, 0, 0, 5) gives 0x0500000A. Each octet is widened to DWORD before the shift, because
    // a last octet of 128 or more, such as 138, would not fit a signed int once shifted by 24.
    return DWORD(a) | DWORD(b) << 8 | DWORD(c) << 16 | DWORD(d) << 24;
}

// The default descrLen stands for "the text's length plus its terminator". Passing a number
// instead lets a test store a count that disagrees with the text.
MIB_IFROW MakeRow(DWORD index, DWORD inOctets = 0, DWORD outOctets = 0,
                  const std::string& description = "eth0", DWORD descrLen = DWORD(-1)) {
    MIB_IFROW row;
    std::memset(&row, 0, sizeof row);
    row.dwIndex = index;
    row.dwSpeed = 100'000'000;
    row.dwPhysAddrLen = 6;
    const BYTE mac[6] = {0x00, 0x0C, 0x29, 0x3A, 0x5F, 0x01};
    std::memcpy(row.bPhysAddr, mac, sizeof mac);
    row.dwInOctets = inOctets;
    row.dwOutOctets = outOctets;
    // The copy stops at the size of the field. A text that fills it completely leaves no
    // terminator, which the CountPastTheField case relies on.
    std::memcpy(row.bDescr, description.data(),
                std::min<std::size_t>(description.size(), MAXLEN_IFDESCR));
    row.dwDescrLen = descrLen == DWORD(-1) ? DWORD(description.size() + 1) : descrLen;
    return row;
}

// Pins the records' clock for one test and restores the system clock after.
class PinnedClock {
public:
    explicit PinnedClock(TDateTime start) : Now(start) {
        // The clock reads Now through this object at every call, so a test can move time by
        // assigning to Now. The object must therefore stay where it is while the clock is pinned.
        SetTrafficClock([this] { return Now; });
    }
    // An empty function brings back the system clock, so no later call reaches the destroyed
    // object.
    ~PinnedClock() { SetTrafficClock({}); }
    TDateTime Now;
};

// A record made from a caller-read address table, so no table is read.
TTraffic MakeRecord(DWORD inOctets = 0, DWORD outOctets = 0) {
    return TTraffic(MakeRow(3, inOctets, outOctets), TMibIPAddrArray{}, {});
}

// The address table the platform call hands out: the size query first, then
// the rows, as the real call does.
TIpHelperCalls AddressTableOf(std::vector<MIB_IPADDRROW> rows, int* calls = nullptr) {
    // The rows are captured by copy and stay valid as long as the fake does. The counter is only
    // pointed at, so it has to outlive the fake; it counts size queries as well as reads.
    TIpHelperCalls fake;
    fake.GetIpAddrTable = [rows, calls](PMIB_IPADDRTABLE table, PULONG size, BOOL) -> DWORD {
        if (calls)
            ++*calls;
        // The size is the entry count in front plus the rows. A missing or short buffer gets this
        // size back, and the caller is expected to come again with enough room.
        const ULONG needed = ULONG(sizeof(DWORD) + rows.size() * sizeof(MIB_IPADDRROW));
        if (!table || *size < needed) {
            *size = needed;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = DWORD(rows.size());
        std::memcpy(table->table, rows.data(), rows.size() * sizeof(MIB_IPADDRROW));
        return NO_ERROR;
    };
    return fake;
}

MIB_IPADDRROW AddressRow(DWORD address, DWORD index) {
    MIB_IPADDRROW row{};
    row.dwAddr = address;
    row.dwIndex = index;
    row.dwMask = Addr(255, 255, 255, 0);
    return row;
}

// The row has index 7 and the table holds addresses for 7 and 8, so picking the wrong entry would
// show as 192.168.1.2. Octets are padded with blanks to three places, and the raw counters become
// the starting point for the first sample.
TEST(TrafficCreate, FillsEveryFieldFromTheRowAndTheAddressTable) {
    PinnedClock clock(Created);
    TScopedIpHelperCalls table(
        AddressTableOf({AddressRow(Addr(10, 0, 0, 5), 7), AddressRow(Addr(192, 168, 1, 2), 8)}));

    MIB_IFROW row = MakeRow(7, 0xFFFFFF00u, 12345, "  Intel(R) Ethernet  ");
    row.dwSpeed = 1'000'000'000;
    TTraffic record(row, {});

    EXPECT_EQ(record.IfIndex, 7u);
    EXPECT_EQ(record.AddressText, " 10.  0.  0.  5");
    EXPECT_EQ(record.MacText, "00-0C-29-3A-5F-01");
    EXPECT_EQ(record.Description, "Intel(R) Ethernet");
    EXPECT_EQ(record.InLast, 0xFFFFFF00u);
    EXPECT_EQ(record.OutLast, 12345u);
    EXPECT_EQ(record.LinkSpeed, 1'000'000'000u);
    EXPECT_EQ(record.StartTime, Created);
    EXPECT_TRUE(record.IsRunning);
    EXPECT_TRUE(record.IsConnected);
    EXPECT_FALSE(record.SeenThisTick);
    EXPECT_FALSE(record.OnPause.IsSet());
    EXPECT_FALSE(record.OnResume.IsSet());
    EXPECT_EQ(record.DescribeState(), "Connected, Running");
    for (DWORD value :
         {record.InRate, record.OutRate, record.InPeak, record.OutPeak, record.InSamples,
          record.OutSamples, record.InAverage, record.OutAverage, record.SampleTicks})
        EXPECT_EQ(value, 0u);
    EXPECT_EQ(record.InSum, 0u);
    EXPECT_EQ(record.OutSum, 0u);

    // Index 9 has no entry in the table, which gives the placeholder text instead of an error.
    TTraffic other(MakeRow(9), {});
    EXPECT_EQ(other.AddressText, "!not_found!");
}

// Both tables know index 4 but with different addresses, so the text reveals which one was used.
// Index 5 is in neither, and even then the platform table must not be read as a fallback.
TEST(TrafficCreate, WithACallerReadTableReadsNoTable) {
    int calls = 0;
    TScopedIpHelperCalls table(AddressTableOf({AddressRow(Addr(172, 16, 0, 1), 4)}, &calls));
    const TMibIPAddrArray addresses = {AddressRow(Addr(10, 0, 0, 138), 4)};

    TTraffic named(MakeRow(4), addresses, {});
    TTraffic unnamed(MakeRow(5), addresses, {});

    EXPECT_EQ(named.AddressText, " 10.  0.  0.138");
    EXPECT_EQ(unnamed.AddressText, "!not_found!");
    EXPECT_EQ(calls, 0);
}

TEST(TrafficCreate, AnnouncesLastWithTheFinishedRecord) {
    PinnedClock clock(Created);
    // The listener copies the fields while it is being called. Looking at the record after
    // construction could not tell whether they were already filled in when the event was raised.
    struct Listener {
        std::vector<TTraffic*> Seen;
        std::string Address, Description;
        TDateTime Start;
        DWORD Speed = 0;
        bool Running = false, Connected = false, EventsUnset = false;
        void Adopt(TTraffic* record) {
            Seen.push_back(record);
            Address = record->AddressText;
            Description = record->Description;
            Start = record->StartTime;
            Speed = record->LinkSpeed;
            Running = record->IsRunning;
            Connected = record->IsConnected;
            EventsUnset =
                !record->OnPause.IsSet() && !record->OnResume.IsSet() && !record->SeenThisTick;
        }
    } listener;

    const TMibIPAddrArray addresses = {AddressRow(Addr(10, 1, 2, 3), 6)};
    TTraffic record(MakeRow(6, 0, 0, "wlan0"), addresses,
                    TTrafficEvent::Of(&listener, &Listener::Adopt));

    ASSERT_EQ(listener.Seen.size(), 1u);
    // The event must carry the address of the final object, since a listener may keep the pointer.
    EXPECT_EQ(listener.Seen[0], &record);
    EXPECT_EQ(listener.Address, " 10.  1.  2.  3");
    EXPECT_EQ(listener.Description, "wlan0");
    EXPECT_EQ(listener.Start, Created);
    EXPECT_EQ(listener.Speed, 100'000'000u);
    EXPECT_TRUE(listener.Running);
    EXPECT_TRUE(listener.Connected);
    EXPECT_TRUE(listener.EventsUnset);
}

struct DescriptionCase {
    const char* Name;
    std::string Stored;
    // The count includes the terminator: "Realtek PCIe GbE" has 16 characters and a count of 17.
    DWORD DescrLen;
    std::string Expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw contents.
void PrintTo(const DescriptionCase& c, std::ostream* os) {
    *os << c.Name;
}

class TrafficDescription : public testing::TestWithParam<DescriptionCase> {};

// One byte less than the count is taken, then the ends are trimmed. A count of 8 on "Realtek PCIe"
// leaves the 7 bytes of "Realtek"; counts of 0 and 1 both leave nothing, so the subtraction must
// not wrap at zero.
TEST_P(TrafficDescription, TakesTheCountedBytesWithoutBlanksOrControlsAtTheEnds) {
    const DescriptionCase& c = GetParam();
    TTraffic record(MakeRow(1, 0, 0, c.Stored, c.DescrLen), TMibIPAddrArray{}, {});
    EXPECT_EQ(record.Description, c.Expected);
}

// The lambda at the end turns Name into the test's name, so names have to be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficDescription,
    testing::Values(DescriptionCase{"Plain", "Realtek PCIe GbE", 17, "Realtek PCIe GbE"},
                    DescriptionCase{"FourCharsLengthFive", std::string("lo0a\0", 5), 5, "lo0a"},
                    DescriptionCase{"SurroundedByBlanks", " abcd ", 7, "abcd"},
                    DescriptionCase{"ControlsAndBlanks", "\t\r\n  eth0 \x01\x1f ", 14, "eth0"},
                    DescriptionCase{"InnerBlanksKept", "  Wi  Fi  ", 11, "Wi  Fi"},
                    DescriptionCase{"LengthZero", "eth0", 0, ""},
                    DescriptionCase{"LengthOne", "eth0", 1, ""},
                    DescriptionCase{"OnlyBlanks", "   \t  ", 7, ""},
                    DescriptionCase{"CountShorterThanText", "Realtek PCIe", 8, "Realtek"},
                    // The bytes of a UTF-8 letter are above 127 and must not be trimmed.
                    DescriptionCase{"Utf8AtTheEnds", "\xC3\xA9tape caf\xC3\xA9", 13,
                                    "\xC3\xA9tape caf\xC3\xA9"},
                    // A count past the field reads the field and nothing beyond it.
                    DescriptionCase{"CountPastTheField", std::string(MAXLEN_IFDESCR, 'x'), 5000,
                                    std::string(MAXLEN_IFDESCR, 'x')}),
    [](const auto& info) { return std::string(info.param.Name); });

// A run of raw counter values, fed to one direction while the other stays
// still, and what that direction shows afterwards.
struct SampleCase {
    const char* Name;
    DWORD Initial;
    // At least one value is needed, because the test compares the last raw counter with
    // Raw.back().
    std::vector<DWORD> Raw;
    // The amount of the last interval only, whereas Sum covers the whole run.
    DWORD Rate;
    std::uint64_t Sum;
    // Counts the intervals that carried traffic, not the calls; it is the divisor of Average.
    DWORD Samples;
    DWORD Average;
    DWORD Peak;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.Name;
}

// The bool chooses the direction under test, so every case runs once for received and once for
// sent octets.
class TrafficSample : public testing::TestWithParam<std::tuple<SampleCase, bool>> {};

TEST_P(TrafficSample, TurnsRawCountersIntoRateSumPeakAndAverage) {
    const auto& [c, inbound] = GetParam();
    // Any constant does, as long as the record starts with it and every sample repeats it: the
    // difference is then zero each time.
    const DWORD still = 777;
    TTraffic record = inbound ? MakeRecord(c.Initial, still) : MakeRecord(still, c.Initial);
    for (DWORD raw : c.Raw)
        record.Sample(inbound ? raw : still, inbound ? still : raw, 1000);

    // These references pick the fields of the direction under test, so that one set of checks
    // serves both.
    const DWORD& rate = inbound ? record.InRate : record.OutRate;
    const std::uint64_t& sum = inbound ? record.InSum : record.OutSum;
    const DWORD& samples = inbound ? record.InSamples : record.OutSamples;
    const DWORD& average = inbound ? record.InAverage : record.OutAverage;
    const DWORD& peak = inbound ? record.InPeak : record.OutPeak;
    const DWORD& last = inbound ? record.InLast : record.OutLast;
    EXPECT_EQ(rate, c.Rate);
    EXPECT_EQ(sum, c.Sum);
    EXPECT_EQ(samples, c.Samples);
    EXPECT_EQ(average, c.Average);
    EXPECT_EQ(peak, c.Peak);
    EXPECT_EQ(last, c.Raw.back());
    // Ticks count every sample, idle ones too, unlike the number of samples checked above.
    EXPECT_EQ(record.SampleTicks, c.Raw.size());

    // The direction that stood still shows nothing.
    EXPECT_EQ(inbound ? record.OutSum : record.InSum, 0u);
    EXPECT_EQ(inbound ? record.OutSamples : record.InSamples, 0u);
    EXPECT_EQ(inbound ? record.OutPeak : record.InPeak, 0u);
}

// Amounts are 32-bit differences, so a wrap needs no special case: from 4,294,967,000 to 200 is
// 296 + 200 = 496. In the idle case the amounts are 100, 0 and 300, and the average is 400 / 2 =
// 200 rather than 400 / 3. Amounts of 1 and 2 average to 1, as the division drops the remainder.
// In the last case the counter goes back by one, which reads as 0xFFFFFFFF octets.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficSample,
    testing::Combine(
        testing::Values(
            SampleCase{"UnchangedCounter", 5000, {5000}, 0, 0, 0, 0, 0},
            SampleCase{"CounterWraps", 0xFFFFFFFFu - 295, {200}, 496, 496, 1, 496, 496},
            SampleCase{
                "IdleIntervalsLeftOutOfAverage", 0, {0, 100, 100, 400}, 300, 400, 2, 200, 300},
            SampleCase{"AverageTruncates", 10, {11, 13}, 2, 3, 2, 1, 2},
            SampleCase{"PeakKeepsLargest", 0, {900, 1000, 1500}, 500, 1500, 3, 500, 900},
            // Two intervals of the largest possible amount: the sum passes
            // 2^32 and the average is still the full amount.
            SampleCase{"LargestAmounts",
                       0,
                       {0xFFFFFFFFu, 0xFFFFFFFEu},
                       0xFFFFFFFFu,
                       2 * std::uint64_t(0xFFFFFFFFu),
                       2,
                       0xFFFFFFFFu,
                       0xFFFFFFFFu}),
        testing::Bool()),
    [](const auto& info) {
        // The direction is added to the name because each case appears twice and the names must
        // differ, as in CounterWraps_In and CounterWraps_Out.
        return std::string(std::get<0>(info.param).Name) +
               (std::get<1>(info.param) ? "_In" : "_Out");
    });

TEST(TrafficSample, TotalPastFourGibibytesIsNotReadAsASmallNumber) {
    // 2000 seconds of 3,000,000 octets: the raw 32-bit counters wrap
    // several times, the totals are 6,000,000,000.
    DWORD in = 0xFFFF0000u, out = 123;
    TTraffic record = MakeRecord(in, out);
    // Each step is far below 2^32, so every single difference is exact even when the counter wraps
    // within it.
    for (int i = 0; i < 2000; ++i) {
        in += 3'000'000;
        out += 3'000'000;
        record.Sample(in, out, 1000);
    }
    // A 32-bit sum would have ended at 1,705,032,704.
    EXPECT_EQ(record.InSum, 6'000'000'000u);
    EXPECT_EQ(record.OutSum, 6'000'000'000u);
    EXPECT_EQ(record.InAverage, 3'000'000u);
    EXPECT_EQ(record.OutAverage, 3'000'000u);
    EXPECT_EQ(record.InSamples, 2000u);

    // Default settings are passed in explicitly for the expected text. 6,000,000,000 / 2^30 is
    // about 5.588, shown as 5.59.
    TFormatSettings pinned;
    EXPECT_EQ(ByteText(record.InSum, pinned), "5.59 GB");
}

// Only the first sample is measured: 500 in and 600 out. The two taken while paused raise the
// ticks to 3 but leave the rates, sums, raw counters and even the link speed of 10,000,000 as they
// were.
TEST(TrafficSample, PausedRecordOnlyCountsTicks) {
    TTraffic record = MakeRecord(1000, 2000);
    record.Sample(1500, 2600, 10'000'000);
    record.Pause();
    record.Sample(9000, 9000, 55);
    record.Sample(9500, 9900, 66);

    EXPECT_EQ(record.SampleTicks, 3u);
    EXPECT_EQ(record.LinkSpeed, 10'000'000u);
    EXPECT_EQ(record.InRate, 500u);
    EXPECT_EQ(record.OutRate, 600u);
    EXPECT_EQ(record.InSum, 500u);
    EXPECT_EQ(record.InLast, 1500u);
    EXPECT_EQ(record.OutLast, 2600u);
}

// Ten minutes paused at 1 MB/s must not come back as one second's traffic: the
// first sample after Resume only starts a new interval.
TEST(TrafficSample, FirstSampleAfterResumeStartsANewInterval) {
    constexpr DWORD MB = 1'000'000;
    TTraffic record = MakeRecord(0, 0);
    // Sample returns true when it measured an interval, and false when the record is paused or the
    // sample only sets a new starting point.
    EXPECT_TRUE(record.Sample(MB, MB / 2, 1000));
    ASSERT_EQ(record.InPeak, MB);
    record.Pause();
    DWORD in = MB, out = MB / 2;
    for (int second = 0; second < 600; ++second) {
        in += MB;
        out += MB / 2;
        // The raw counters climb to 601 MB in and half of that out, while the record keeps its old
        // readings.
        EXPECT_FALSE(record.Sample(in, out, 1000));
    }

    record.Resume();
    // Measured against the reading from before the pause, this sample would show 601 MB in one
    // second. It takes over the counters and the link speed instead, and sets the rates to zero.
    EXPECT_FALSE(record.Sample(in + MB, out + MB / 2, 77)) << "no interval measured";
    EXPECT_EQ(record.InRate, 0u);
    EXPECT_EQ(record.OutRate, 0u);
    EXPECT_EQ(record.InSum, MB);
    EXPECT_EQ(record.OutSum, MB / 2);
    EXPECT_EQ(record.InPeak, MB);
    EXPECT_EQ(record.InSamples, 1u);
    EXPECT_EQ(record.LinkSpeed, 77u);
    // One sample before the pause, 600 during it and this one.
    EXPECT_EQ(record.SampleTicks, 602u);

    // From then on one second at a time, as before the pause.
    EXPECT_TRUE(record.Sample(in + 2 * MB + 5, out + MB, 77));
    // The previous reading was in + MB, so the interval carried MB + 5 octets. The sum is then
    // 2,000,005 over two samples, and the average truncates to 1,000,002.
    EXPECT_EQ(record.InRate, MB + 5);
    EXPECT_EQ(record.OutRate, MB / 2);
    EXPECT_EQ(record.InSum, 2 * MB + 5);
    EXPECT_EQ(record.InPeak, MB + 5);
    EXPECT_EQ(record.InAverage, MB + 2);

    // Resume on a running record starts nothing new.
    record.Resume();
    // This returns true because the running record kept its reading; a fresh start here would have
    // lost a second of traffic.
    EXPECT_TRUE(record.Sample(in + 3 * MB + 5, out + MB, 77));
    EXPECT_EQ(record.InRate, MB);
}

// The two samples carry 500 octets in and 100 out each. Resetting a paused record shows that the
// reset leaves the running state alone and takes its new start time from the clock, here 90
// seconds later.
TEST(TrafficReset, RestartsStatisticsButKeepsRawCountersAndAverages) {
    PinnedClock clock(Created);
    TTraffic record(MakeRow(2, 1000, 4000), TMibIPAddrArray{}, {});
    record.Sample(1500, 4100, 1000);
    record.Sample(2000, 4200, 1000);
    ASSERT_EQ(record.InRate, 500u);
    ASSERT_EQ(record.InAverage, 500u);
    ASSERT_EQ(record.OutAverage, 100u);
    record.Pause();

    clock.Now = Created + 90s;
    record.ResetCounters();

    EXPECT_EQ(record.StartTime, Created + 90s);
    for (DWORD value : {record.SampleTicks, record.InSamples, record.OutSamples, record.InRate,
                        record.OutRate, record.InPeak, record.OutPeak})
        EXPECT_EQ(value, 0u);
    EXPECT_EQ(record.InSum, 0u);
    EXPECT_EQ(record.OutSum, 0u);
    // The averages keep their old values until an interval is measured again, although the sums
    // and sample counts behind them are already zero.
    EXPECT_EQ(record.InAverage, 500u);
    EXPECT_EQ(record.OutAverage, 100u);
    // The raw counters belong to the interface and not to the statistics, so they are not cleared.
    EXPECT_EQ(record.InLast, 2000u);
    EXPECT_EQ(record.OutLast, 4200u);
    EXPECT_FALSE(record.IsRunning);
    EXPECT_TRUE(record.IsConnected);
    EXPECT_EQ(record.IfIndex, 2u);
    EXPECT_EQ(record.Description, "eth0");

    // After Resume the first sample starts the interval, the next measures it
    // and recomputes the averages.
    record.Resume();
    record.Sample(2000, 4200, 1000);
    // This sample only sets the starting point, so the old average is still there.
    EXPECT_EQ(record.InAverage, 500u);
    record.Sample(2070, 4230, 1000);
    EXPECT_EQ(record.InRate, 70u);
    EXPECT_EQ(record.InSum, 70u);
    // 70 / 1 and 30 / 1: nothing from before the reset enters the new averages.
    EXPECT_EQ(record.InAverage, 70u);
    EXPECT_EQ(record.OutAverage, 30u);
    EXPECT_EQ(record.SampleTicks, 2u);
}

struct EventLog {
    std::vector<std::pair<std::string, TTraffic*>> Calls;
    // The state is noted during the call, which shows whether the handler runs before or after the
    // flag changes.
    std::vector<bool> RunningAtCall;
    void Paused(TTraffic* record) {
        Calls.emplace_back("pause", record);
        RunningAtCall.push_back(record->IsRunning);
    }
    void Resumed(TTraffic* record) {
        Calls.emplace_back("resume", record);
        RunningAtCall.push_back(record->IsRunning);
    }
};

TEST(TrafficEvents, PauseAndResumeCallTheirHandlerWithTheRecordAfterTheChange) {
    EventLog log;
    TTraffic record = MakeRecord();
    record.OnPause = TTrafficEvent::Of(&log, &EventLog::Paused);
    record.OnResume = TTrafficEvent::Of(&log, &EventLog::Resumed);
    // The event exposes the object it calls, so its owner can be recognised.
    EXPECT_EQ(record.OnPause.Target, &log);

    record.Pause();
    record.Resume();
    record.Pause();

    ASSERT_EQ(log.Calls.size(), 3u);
    EXPECT_EQ(log.Calls[0], std::make_pair(std::string("pause"), &record));
    EXPECT_EQ(log.Calls[1], std::make_pair(std::string("resume"), &record));
    EXPECT_EQ(log.Calls[2], std::make_pair(std::string("pause"), &record));
    // Each handler sees the new state: off when pausing, on when resuming.
    EXPECT_EQ(log.RunningAtCall, (std::vector<bool>{false, true, false}));
}

TEST(TrafficEvents, UnsetEventsAreSkipped) {
    EventLog log;
    TTraffic record = MakeRecord();
    record.OnResume = TTrafficEvent::Of(&log, &EventLog::Resumed);

    record.Pause(); // no handler: only the state changes
    EXPECT_FALSE(record.IsRunning);
    EXPECT_TRUE(log.Calls.empty());
    record.Resume();
    EXPECT_EQ(log.Calls.size(), 1u);

    // Assigning an empty event removes the handler, so the count stays at 1 through the next pause
    // and resume.
    record.OnResume = {};
    record.Pause();
    record.Resume();
    EXPECT_TRUE(record.IsRunning);
    EXPECT_EQ(log.Calls.size(), 1u);
}

// The samples carry 5000 and 3000 octets in, 700 and 900 out, giving sums of 8000 and 1600.
// Disconnecting switches the record off as pausing does, but the OnPause handler must not hear of
// it.
TEST(TrafficDisconnect, StopsForGoodWithoutRaisingPause) {
    EventLog log;
    TTraffic record = MakeRecord(100, 100);
    record.OnPause = TTrafficEvent::Of(&log, &EventLog::Paused);
    record.Sample(100 + 5000, 100 + 700, 1000);
    record.Sample(100 + 5000 + 3000, 100 + 700 + 900, 1000);

    record.MarkDisconnected();
    EXPECT_EQ(record.DescribeState(), "NOT connected, NOT running");
    EXPECT_TRUE(log.Calls.empty());
    // Gone, it reads nothing per second; what it counted stays.
    EXPECT_EQ(record.InRate, 0u);
    EXPECT_EQ(record.OutRate, 0u);
    EXPECT_EQ(record.InSum, 8000u);
    EXPECT_EQ(record.InPeak, 5000u);
    EXPECT_EQ(record.InAverage, 4000u);
    EXPECT_EQ(record.OutSum, 1600u);
    EXPECT_EQ(record.OutPeak, 900u);

    // The interface coming back does not reconnect the record: it only counts
    // ticks.
    record.Sample(500, 500, 1000);
    EXPECT_EQ(record.SampleTicks, 3u);
    EXPECT_EQ(record.InRate, 0u);
    // The raw reading stays at 8100. Had the sample of 500 been measured, the difference would
    // have wrapped to more than four thousand million octets.
    EXPECT_EQ(record.InLast, 100u + 8000u);

    // Resume may still switch it on, but never back to connected.
    record.Resume();
    EXPECT_EQ(record.DescribeState(), "NOT connected, Running");
    // Marking a record that is already disconnected still switches it off again.
    record.MarkDisconnected();
    EXPECT_EQ(record.DescribeState(), "NOT connected, NOT running");
}

// The flags are set directly, without Pause or MarkDisconnected, because the text depends on
// nothing but these two.
TEST(TrafficState, DescribesEveryCombination) {
    TTraffic record = MakeRecord();
    const struct {
        bool Connected, Running;
        const char* Text;
    } cases[] = {{true, true, "Connected, Running"},
                 {true, false, "Connected, NOT running"},
                 {false, true, "NOT connected, Running"},
                 {false, false, "NOT connected, NOT running"}};
    for (const auto& c : cases) {
        record.IsConnected = c.Connected;
        record.IsRunning = c.Running;
        EXPECT_EQ(record.DescribeState(), c.Text);
    }
}

// A tick counts as one second: 3725 is 1 hour, 2 minutes and 5 seconds. Hours are padded to two
// digits but neither cut off nor carried into days, so the largest tick count still gives a
// readable text with seven digits of hours.
TEST(TrafficElapsed, ShowsTicksAsHoursMinutesSeconds) {
    TTraffic record = MakeRecord();
    const struct {
        DWORD Ticks;
        const char* Text;
    } cases[] = {{0, "00:00:00"},
                 {59, "00:00:59"},
                 {60, "00:01:00"},
                 {3725, "01:02:05"},
                 {359'999, "99:59:59"},
                 {360'000, "100:00:00"},
                 {0xFFFFFFFFu, "1193046:28:15"}};
    for (const auto& c : cases) {
        record.SampleTicks = c.Ticks;
        EXPECT_EQ(record.ElapsedText(), c.Text) << c.Ticks;
    }
}

// The reading must lie between two readings of the system clock. If the pinned clock were still in
// place, it would return Created and fall short of the first.
TEST(TrafficClock, EmptyClockRestoresTheSystemClock) {
    SetTrafficClock([] { return Created; });
    EXPECT_EQ(TrafficNow(), Created);
    SetTrafficClock({});
    const auto before = std::chrono::system_clock::now();
    const TDateTime now = TrafficNow();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::chrono::system_clock::now());
}

} // namespace
