#pragma once

// File and environment helpers the tests share: a file's bytes, an
// environment variable set for one scope, and a short tone with the samples a
// sound device should receive for it.

#ifndef _WIN32
#include "ChildProcess.h"
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The whole of a file ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets an environment variable for one scope, and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : Name(name) {
        if (const char* previous = std::getenv(name))
            Previous = previous;
        Set(name, value.c_str());
    }
    ~ScopedEnv() { Set(Name, Previous ? Previous->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Sets the variable, or removes it for nullptr.
    static void Set(const char* name, const char* value) {
#ifdef _WIN32
        // An empty value removes the variable there.
        ::_putenv_s(name, value != nullptr ? value : "");
#else
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
#endif
    }

    const char* Name;
    std::optional<std::string> Previous;
};

#ifndef _WIN32
// A 0.2 s sine tone of FREQUENCY Hz, 16-bit mono at 22,050 Hz, made with sox
// as the WAV file WAV; returns the samples a device playing it receives
// (signed 16-bit little-endian), converted through the file RAW. Throws
// std::runtime_error with sox's output when sox fails.
inline std::string MakeTone(const std::string& wav, const std::string& raw,
                            const std::string& frequency) {
    using namespace std::chrono_literals;
    const auto sox = [](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"/usr/bin/sox"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const CommandResult result = RunCommand(argv, 30s);
        if (result.exitCode != 0)
            throw std::runtime_error("sox failed: " + result.output);
    };
    sox({"-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", "0.2", "sine", frequency});
    sox({wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw});
    return ReadFile(raw);
}
#endif
