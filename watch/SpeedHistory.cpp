// The ring of the speed graph's samples (see SpeedHistory.h).

#include "SpeedHistory.h"

void TSpeedHistory::Add(const TSpeedSample& sample) {
    if (Size < Capacity) {
        Ring[(First + Size) % Capacity] = sample;
        ++Size;
        return;
    }
    // Full: the oldest slot takes the newest sample and the ring turns by one.
    Ring[First] = sample;
    First = (First + 1) % Capacity;
}

void TSpeedHistory::MarkAlert() {
    if (Size > 0)
        Ring[(First + Size - 1) % Capacity].Alert = true;
}

void TSpeedHistory::MarkCountdown(TCountdownMark mark) {
    if (Size > 0)
        Ring[(First + Size - 1) % Capacity].Countdown = mark;
}

void TSpeedHistory::Clear() {
    First = 0;
    Size = 0;
}
