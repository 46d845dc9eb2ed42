#pragma once

// The per-interface statistics record and the texts for byte amounts and bit
// rates. Knows nothing of the window: listeners reach it through the announce
// callback and the OnPause/OnResume events.

#include "IPHelper.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TTraffic;

// No interface has index 0, on Linux or on Windows: a record whose index now
// names another interface holds this one instead until its own returns.
inline constexpr DWORD NoInterfaceIndex = 0;

// A method reference: a target object and one of its handlers, called with the
// record that raised the event. An unset event is skipped.
struct TTrafficEvent {
    void* Target = nullptr;
    std::function<void(TTraffic*)> Handler;

    template <class T> static TTrafficEvent Of(T* target, void (T::*handler)(TTraffic*)) {
        return {target, [target, handler](TTraffic* sender) { (target->*handler)(sender); }};
    }
    bool IsSet() const { return static_cast<bool>(Handler); }
    void operator()(TTraffic* sender) const {
        if (Handler)
            Handler(sender);
    }
};

using TDateTime = std::chrono::system_clock::time_point;

class TTraffic {
public:
    // Builds the record from one interface row; reads the address table to name
    // the interface. onAnnounce, if set, is called last with the finished record.
    TTraffic(const MIB_IFROW& row, TTrafficEvent onAnnounce);
    // The same, naming the interface from an address table the caller has read.
    TTraffic(const MIB_IFROW& row, const TMibIPAddrArray& addresses, TTrafficEvent onAnnounce);

    // Takes one sample of the raw counters, seconds after the previous one.
    // Returns whether it measured an interval: not while paused, and not the
    // first sample after Resume, which only takes the counters as the start
    // of a new interval. A sample that comes late (more than LateSample
    // seconds after the previous one: a busy machine, a stalled read) carries
    // several seconds' octets: its rate is their amount per second, and it
    // counts as that many seconds towards the average, so that it neither
    // shows as a spike nor raises the peak.
    bool Sample(DWORD inOctets, DWORD outOctets, DWORD linkSpeed, double seconds = 1.0);
    static constexpr double LateSample = 1.5;
    void ResetCounters();
    void Pause();
    // After a pause, the next sample starts a new interval: the paused time
    // adds no rate, no total and no peak.
    void Resume();
    // The interface has gone: from now on the record reads 0 octets per
    // second; its totals, peaks and averages stay as they were.
    void MarkDisconnected();
    // The interface is back under a new index (a link dialled again, a VPN
    // that reconnected): the record follows it, connected and running again,
    // with its totals, peaks, averages and start time. The row's counters
    // start the next interval; the time away adds nothing. The interface made
    // again may have another physical address: the record takes the row's.
    void Reconnect(const MIB_IFROW& row);
    // The interface under the record's index now shows another name (renamed
    // with "ip link set dev X name Y"): the record takes the row's name,
    // description and physical address, and goes on measuring.
    void Rename(const MIB_IFROW& row);
    // The next sample only takes the counters (as after Resume): the system
    // slept, and what the counters gained meanwhile is no second's traffic.
    void RestartInterval() { IntervalRestarts = true; }
    std::string DescribeState() const;
    std::string ElapsedText() const;

    std::string AddressText; // lowest IPv4 address as text, or "!not_found!"
    std::string Name;        // the interface's name (InterfaceName): how a reconnect is known
    // The name the system shows its user for the interface, where that is not
    // Name (the connection's name on Windows: "Ethernet", "Wi-Fi"); else empty.
    std::string FriendlyName;
    std::string MacText; // physical address text
    DWORD InRate = 0;    // octets received during the last sampled interval
    // Octets received since creation or reset. 64 bits wide so that a download
    // past 4 GiB is not read back as a small number.
    std::uint64_t InSum = 0;
    DWORD InPeak = 0;      // largest InRate since creation or reset
    DWORD IfIndex = 0;     // interface index: the key from one sample to the next; NoInterfaceIndex
                           // once another interface took it while this one was away
    DWORD InSamples = 0;   // samples with InRate > 0 since creation or reset
    DWORD SampleTicks = 0; // samples offered since creation or reset, running or not
    DWORD InLast = 0;      // raw inbound counter at the previous sample
    std::string Description;   // adapter description
    std::uint64_t OutSum = 0;  // octets sent since creation or reset (64 bits, as InSum)
    DWORD OutPeak = 0;         // largest OutRate
    DWORD OutRate = 0;         // octets sent during the last sampled interval
    DWORD OutLast = 0;         // raw outbound counter at the previous sample
    DWORD OutSamples = 0;      // samples with OutRate > 0
    DWORD InAverage = 0;       // InSum div InSamples (fits: never above the largest rate)
    DWORD OutAverage = 0;      // OutSum div OutSamples
    TDateTime StartTime;       // moment of creation or of the last reset
    bool IsRunning = false;    // accepts samples; false after Pause or MarkDisconnected
    TTrafficEvent OnPause;     // called with the record after Pause
    TTrafficEvent OnResume;    // called with the record after Resume
    bool IsConnected = false;  // present in every table since creation; false for good once missing
    bool SeenThisTick = false; // scratch flag of the sampling pass
    bool IntervalRestarts = false; // the next sample only takes the counters (set by Resume)
    DWORD LinkSpeed = 0;           // link speed in bit/s (saturated at 0xFFFFFFFF)
};

// The clock records read for StartTime; tests may replace it.
using TClock = std::function<TDateTime()>;
void SetTrafficClock(TClock clock); // an empty clock restores the system clock
TDateTime TrafficNow();

// The separators a number picture uses. FromLocale reads the C library's
// current numeric locale.
struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    static TFormatSettings FromLocale();
};

// "#,##0.00" with B, KB, MB, GB, TB, ... in steps of 1024.
std::string ByteText(std::uint64_t amount, const TFormatSettings& format);
std::string ByteText(std::uint64_t amount);
// The same picture in a unit the caller picks, whatever the amount: amount /
// divisor as "#,##0.00", a blank and unit (3000 in KB/s of 1024 is "2.93 KB/s").
std::string AmountText(std::uint64_t amount, std::uint64_t divisor, const char* unit,
                       const TFormatSettings& format);
// "#,##0.00" with bps, Kbps, Mbps, Gbps in steps of 1000. 0xFFFFFFFF stands
// for a link at least that fast and reads "> 4.29 Gbps".
std::string BitRateText(DWORD rate, const TFormatSettings& format);
std::string BitRateText(DWORD rate);
