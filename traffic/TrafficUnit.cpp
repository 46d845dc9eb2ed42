#include "TrafficUnit.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

TClock& ClockSlot() {
    static TClock clock;
    return clock;
}

// Adapter descriptions are padded by some drivers with blanks or control
// characters; bytes with codes 0 to 32 are dropped at both ends. Bytes are
// compared unsigned so that the bytes of a UTF-8 letter are
// never taken for control characters.
std::string TrimDescription(const MIB_IFROW& row) {
    // dwDescrLen counts the terminating zero; a length past the field is
    // clamped to the field rather than read beyond it.
    std::size_t length = row.dwDescrLen > 0 ? row.dwDescrLen - 1 : 0;
    length = std::min<std::size_t>(length, MAXLEN_IFDESCR);
    const BYTE* first = row.bDescr;
    const BYTE* last = row.bDescr + length;
    while (first != last && *first <= 32)
        ++first;
    while (last != first && *(last - 1) <= 32)
        --last;
    return std::string(first, last);
}

// Who the interface is: its physical address, its name and its description.
void Identify(TTraffic& record, const MIB_IFROW& row) {
    record.MacText = MacToText(row.bPhysAddr, row.dwPhysAddrLen);
    record.Name = InterfaceName(row);
    record.Description = TrimDescription(row);
}

// The construction steps up to the announcement, shared by both constructors.
void Build(TTraffic& record, const MIB_IFROW& row, std::string addressText) {
    record.IsRunning = true;
    record.IsConnected = true;
    record.IfIndex = row.dwIndex;
    record.AddressText = std::move(addressText);
    Identify(record, row);
    record.InLast = row.dwInOctets;
    record.OutLast = row.dwOutOctets;
    record.StartTime = TrafficNow();
    record.LinkSpeed = row.dwSpeed;
    record.InSamples = record.OutSamples = 0;
    record.InSum = record.OutSum = 0;
    record.InRate = record.OutRate = 0;
    record.InPeak = record.OutPeak = 0;
}

// One direction of a sample: the amount since the previous raw counter,
// modulo 2^32 so that a counter that wrapped still gives the right amount,
// spread over the seconds it took.
void Accumulate(DWORD raw, DWORD& last, DWORD& rate, std::uint64_t& sum, DWORD& samples,
                DWORD& peak, DWORD& average, double seconds) {
    const DWORD octets = raw - last;
    sum += octets;
    DWORD intervals = 1;
    rate = octets;
    if (seconds > TTraffic::LateSample) {
        rate = static_cast<DWORD>(std::llround(octets / seconds));
        intervals = static_cast<DWORD>(std::llround(seconds));
    }
    if (octets > 0)
        samples += intervals;
    if (rate > peak)
        peak = rate;
    // The mean of the non-idle intervals never exceeds the largest of them,
    // so it fits 32 bits although the sum does not.
    average = samples > 0 ? static_cast<DWORD>(sum / samples) : 0;
    last = raw;
}

// Formats amount / divisor as "#,##0.00" followed by a blank and the unit.
// The quotient is rounded to hundredths on its exact decimal value, half away
// from zero (amounts are never negative, so half goes up): 1,048,575 bytes are
// 1023.999 KB and read "1,024.00 KB", never "1,023.100" or "1,023.99".
std::string Picture(std::uint64_t amount, std::uint64_t divisor, const char* unit,
                    const TFormatSettings& format) {
    std::uint64_t whole = amount / divisor;
    const std::uint64_t rest = amount % divisor;
    // divisor is at most 2^50, so rest * 100 stays well inside 64 bits.
    std::uint64_t hundredths = rest * 100 / divisor;
    const std::uint64_t remainder = rest * 100 % divisor;
    if (remainder * 2 >= divisor)
        ++hundredths;
    if (hundredths == 100) {
        ++whole;
        hundredths = 0;
    }

    const std::string digits = std::to_string(whole);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += format.ThousandSeparator;
        text += digits[i];
    }
    text += format.DecimalSeparator;
    text += static_cast<char>('0' + hundredths / 10);
    text += static_cast<char>('0' + hundredths % 10);
    text += ' ';
    text += unit;
    return text;
}

} // namespace

void SetTrafficClock(TClock clock) {
    ClockSlot() = std::move(clock);
}

TDateTime TrafficNow() {
    const TClock& clock = ClockSlot();
    return clock ? clock() : std::chrono::system_clock::now();
}

TTraffic::TTraffic(const MIB_IFROW& row, TTrafficEvent onAnnounce) {
    Build(*this, row, AddressOfInterface(row.dwIndex));
    // Last, so that the listener sees a finished record.
    onAnnounce(this);
}

TTraffic::TTraffic(const MIB_IFROW& row, const TMibIPAddrArray& addresses,
                   TTrafficEvent onAnnounce) {
    Build(*this, row, AddressOfInterface(row.dwIndex, addresses));
    onAnnounce(this);
}

bool TTraffic::Sample(DWORD inOctets, DWORD outOctets, DWORD linkSpeed, double seconds) {
    ++SampleTicks;
    if (!IsRunning)
        return false;
    LinkSpeed = linkSpeed;
    if (IntervalRestarts) {
        // The counters moved on during the pause; what they gained then is no
        // traffic of one second.
        IntervalRestarts = false;
        InLast = inOctets;
        OutLast = outOctets;
        InRate = OutRate = 0;
        return false;
    }
    Accumulate(inOctets, InLast, InRate, InSum, InSamples, InPeak, InAverage, seconds);
    Accumulate(outOctets, OutLast, OutRate, OutSum, OutSamples, OutPeak, OutAverage, seconds);
    return true;
}

void TTraffic::Reconnect(const MIB_IFROW& row) {
    IfIndex = row.dwIndex;
    Identify(*this, row);
    IsConnected = true;
    IsRunning = true;
    IntervalRestarts = false;
    InLast = row.dwInOctets;
    OutLast = row.dwOutOctets;
    LinkSpeed = row.dwSpeed;
    InRate = OutRate = 0;
}

void TTraffic::Rename(const MIB_IFROW& row) {
    Identify(*this, row);
}

void TTraffic::ResetCounters() {
    StartTime = TrafficNow();
    SampleTicks = 0;
    InSamples = OutSamples = 0;
    InSum = OutSum = 0;
    InRate = OutRate = 0;
    InPeak = OutPeak = 0;
    // InLast and OutLast stay, so the first interval after a reset measures
    // one interval only. The averages keep their values until the next sample
    // recomputes them.
}

void TTraffic::Pause() {
    IsRunning = false;
    OnPause(this);
}

void TTraffic::Resume() {
    if (!IsRunning)
        IntervalRestarts = true;
    IsRunning = true;
    OnResume(this);
}

void TTraffic::MarkDisconnected() {
    IsConnected = false;
    IsRunning = false;
    // Nothing arrives through an interface that is gone: its last rate must not
    // stand for the current speed for good.
    InRate = OutRate = 0;
}

std::string TTraffic::DescribeState() const {
    std::string text = IsConnected ? "Connected" : "NOT connected";
    text += IsRunning ? ", Running" : ", NOT running";
    return text;
}

std::string TTraffic::ElapsedText() const {
    const unsigned hours = SampleTicks / 3600;
    const unsigned minutes = SampleTicks % 3600 / 60;
    const unsigned seconds = SampleTicks % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u", hours, minutes, seconds);
    return text;
}

TFormatSettings TFormatSettings::FromLocale() {
    TFormatSettings format;
    const std::lconv* conventions = std::localeconv();
    // The separators are copied whole: in a UTF-8 locale they may take more
    // than one byte (a narrow no-break space, for one). A locale without a
    // thousands separator writes the digits without one.
    if (conventions && conventions->decimal_point && *conventions->decimal_point)
        format.DecimalSeparator = conventions->decimal_point;
    format.ThousandSeparator =
        conventions && conventions->thousands_sep ? conventions->thousands_sep : "";
    return format;
}

std::string ByteText(std::uint64_t amount, const TFormatSettings& format) {
    constexpr std::uint64_t KiB = 1024;
    constexpr std::uint64_t MiB = KiB * 1024;
    constexpr std::uint64_t GiB = MiB * 1024;
    constexpr std::uint64_t TiB = GiB * 1024;
    constexpr std::uint64_t PiB = TiB * 1024;
    if (amount < KiB)
        return Picture(amount, 1, "B", format);
    if (amount < MiB)
        return Picture(amount, KiB, "KB", format);
    if (amount < GiB)
        return Picture(amount, MiB, "MB", format);
    if (amount < TiB)
        return Picture(amount, GiB, "GB", format);
    if (amount < PiB)
        return Picture(amount, TiB, "TB", format);
    return Picture(amount, PiB, "PB", format);
}

std::string ByteText(std::uint64_t amount) {
    return ByteText(amount, TFormatSettings::FromLocale());
}

std::string AmountText(std::uint64_t amount, std::uint64_t divisor, const char* unit,
                       const TFormatSettings& format) {
    return Picture(amount, divisor == 0 ? 1 : divisor, unit, format);
}

std::string BitRateText(DWORD rate, const TFormatSettings& format) {
    // The reader saturates link speeds it cannot hold in 32 bits (a 10 Gbit/s
    // adapter) at the largest value, so that value means "at least this fast".
    if (rate == 0xFFFFFFFFu)
        return "> " + Picture(rate, 1000000000, "Gbps", format);
    if (rate < 1000)
        return Picture(rate, 1, "bps", format);
    if (rate < 1000000)
        return Picture(rate, 1000, "Kbps", format);
    if (rate < 1000000000)
        return Picture(rate, 1000000, "Mbps", format);
    return Picture(rate, 1000000000, "Gbps", format);
}

std::string BitRateText(DWORD rate) {
    return BitRateText(rate, TFormatSettings::FromLocale());
}
