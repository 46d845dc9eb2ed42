#pragma once

// What the Windows tests share: a temporary folder removed with everything in
// it, whole files written and read, a path of the Linux side as Wine shows it,
// waiting for a condition with a bound, and a WAV file of a tone with the
// samples a device should receive for it.

#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// A folder of its own under the system's temporary folder, removed with its
// contents when the object goes.
class TTempFolder {
public:
    TTempFolder() {
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            Path = base / ("dunvelo-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(Next()++));
            if (std::filesystem::create_directory(Path))
                return;
        }
        throw std::runtime_error("no temporary folder could be made");
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Folder() const { return Path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return Path / name; }

private:
    static int& Next() {
        static int next = 0;
        return next;
    }
    std::filesystem::path Path;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The whole of a file ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An environment variable the test runner sets ("" when it is not set).
inline std::string Environment(const char* name) {
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// A path of the Linux side, through Wine's drive Z:, which is the root folder.
inline std::filesystem::path FromUnixPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Waits until done() holds, at most limit; returns whether it held.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A 16-bit PCM WAV of a 440 Hz tone: the file's bytes and the sample bytes a
// device that plays it unchanged receives.
struct TTone {
    std::string File;
    std::string Samples;
};

inline TTone MakeTone(unsigned rate, unsigned channels, double seconds) {
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    TTone tone;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const auto value =
            static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * frame / rate));
        for (unsigned channel = 0; channel < channels; ++channel) {
            tone.Samples += static_cast<char>(value & 0xFF);
            tone.Samples += static_cast<char>((value >> 8) & 0xFF);
        }
    }
    const auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    const auto dataSize = static_cast<std::uint32_t>(tone.Samples.size());
    tone.File = "RIFF" + le(36 + dataSize, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) +
                le(channels, 2) + le(rate, 4) + le(rate * channels * 2, 4) + le(channels * 2, 2) +
                le(16, 2) + "data" + le(dataSize, 4) + tone.Samples;
    return tone;
}
