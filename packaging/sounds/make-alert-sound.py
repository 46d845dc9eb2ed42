#!/usr/bin/env python3
"""Makes dunvelo's alert sound: two bell-like notes, a fourth apart and
rising, 0.9 s in all, as 16-bit PCM mono at 44.1 kHz.

    make-alert-sound.py alert.wav           writes the sound
    make-alert-sound.py --check alert.wav   exits 1 unless alert.wav is what
                                            this recipe makes

Only Python's standard library is used, and nothing is random: the same
recipe always gives the same file. --check allows each sample to differ by
one step, so a different maths library cannot fail it.
"""

import math
import struct
import sys
import wave

RATE = 44100
PEAK = 0.45 * 32767
# (start in seconds, fundamental in Hz): A5, then D6.
NOTES = [(0.0, 880.0), (0.22, 1174.66)]
LENGTH = 0.9
# Partials of a small bell: (frequency ratio, level, decay per second).
PARTIALS = [(1.0, 1.0, 5.0), (2.0, 0.35, 9.0), (3.01, 0.12, 14.0)]
ATTACK = 0.004
RELEASE = 0.05


def sample(t):
    value = 0.0
    for start, pitch in NOTES:
        age = t - start
        if age < 0:
            continue
        onset = min(1.0, age / ATTACK)
        for ratio, level, decay in PARTIALS:
            wave_ = math.sin(2 * math.pi * pitch * ratio * age)
            value += onset * level * math.exp(-decay * age) * wave_
    # Both notes together stay below full scale; the end fades to silence.
    value /= 1.6
    value *= min(1.0, (LENGTH - t) / RELEASE)
    return max(-32768, min(32767, round(value * PEAK)))


def samples():
    count = int(LENGTH * RATE)
    return [sample(i / RATE) for i in range(count)]


def write(path):
    values = samples()
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(values), *values))


def check(path):
    with wave.open(path, "rb") as given:
        shape = (given.getnchannels(), given.getsampwidth(), given.getframerate())
        frames = given.readframes(given.getnframes())
    if shape != (1, 2, RATE):
        print(f"{path}: channels, bytes per sample, rate are {shape}, expected (1, 2, {RATE})")
        return False
    have = struct.unpack("<%dh" % (len(frames) // 2), frames)
    want = samples()
    if len(have) != len(want):
        print(f"{path}: {len(have)} samples, the recipe makes {len(want)}")
        return False
    worst = max(abs(a - b) for a, b in zip(have, want))
    if worst > 1:
        print(f"{path}: samples differ from the recipe's by up to {worst}")
        return False
    return True


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(0 if check(sys.argv[2]) else 1)
    if len(sys.argv) == 2:
        write(sys.argv[1])
        sys.exit(0)
    sys.exit(__doc__)
