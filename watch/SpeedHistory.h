#pragma once

// The last ten minutes of the watched record as the speed graph shows them: a
// fixed ring of one sample a second, each with its inbound and outbound rate,
// whether it counted toward the alert, and the alert and countdown marks that
// fell on it. The ring is allocated once with its owner and never again: a
// sample costs a copy into the slot after the newest, and when the ring is
// full that slot is the oldest one, which the new sample replaces. A new pick
// clears it, so a graph never mixes two interfaces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

// What became of the countdown to the power-off during one second.
enum class TCountdownMark : std::uint8_t {
    None,      // no countdown ran
    Running,   // the countdown ran on through this second
    Acted,     // the countdown ran out in this second and the computer was powered off
    Cancelled, // the countdown was cancelled in this second
};

struct TSpeedSample {
    std::uint32_t InRate = 0;  // octets received during the second (the record's InRate)
    std::uint32_t OutRate = 0; // octets sent during the second (the record's OutRate)
    bool Counted = false;      // below the threshold: this second counted toward the alert
    bool Alert = false;        // the count reached "Active Alert After" with this second
    TCountdownMark Countdown = TCountdownMark::None;

    friend bool operator==(const TSpeedSample&, const TSpeedSample&) = default;
};

class TSpeedHistory {
public:
    // Ten minutes at one sample a second.
    static constexpr std::size_t Capacity = 600;

    // Appends a sample as the newest; with the ring full, the oldest goes.
    void Add(const TSpeedSample& sample);
    // The alert and the countdown are often decided after the second's sample
    // went in (the countdown is cancelled between two seconds, say): these
    // mark the newest sample and do nothing while the history is empty.
    void MarkAlert();
    void MarkCountdown(TCountdownMark mark);
    void Clear();

    std::size_t Count() const { return Size; }
    bool Empty() const { return Size == 0; }
    // index 0 is the oldest sample, Count() - 1 the newest; index < Count().
    const TSpeedSample& operator[](std::size_t index) const {
        return Ring[(First + index) % Capacity];
    }
    const TSpeedSample& Newest() const { return (*this)[Size - 1]; }

    // Oldest to newest.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TSpeedSample;
        using difference_type = std::ptrdiff_t;
        using pointer = const TSpeedSample*;
        using reference = const TSpeedSample&;

        const_iterator() = default;
        reference operator*() const { return (*History)[Index]; }
        pointer operator->() const { return &(*History)[Index]; }
        const_iterator& operator++() {
            ++Index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++Index;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.Index == b.Index;
        }

    private:
        friend class TSpeedHistory;
        const_iterator(const TSpeedHistory* history, std::size_t index)
            : History(history), Index(index) {}
        const TSpeedHistory* History = nullptr;
        std::size_t Index = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, Size}; }

private:
    std::array<TSpeedSample, Capacity> Ring{};
    std::size_t First = 0; // slot of the oldest sample
    std::size_t Size = 0;  // samples held, at most Capacity
};
