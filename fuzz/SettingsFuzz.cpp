// A fuzz target for the settings file's reader: any bytes are read as a
// settings file, as they would be from a file someone else wrote.
//
// Each input checks what the reader hands out: every value taken lies within
// its rule (the settings written back read back the same, with nothing
// ignored), the report is one line without control characters and of bounded
// length, and the reader never throws.

#include "Settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "settings reader broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Ten entries of a key, a value cut to 40 characters each escaped to four
// bytes at most, and a rule; far less in practice.
constexpr std::size_t ReportBound = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TLoadedSettings loaded = ParseSettings(text);

    const std::string report = loaded.Report();
    if (report.empty() != loaded.Ignored.empty())
        Broken("a report without anything ignored, or the other way round", report);
    if (report.size() > ReportBound)
        Broken("a report longer than its bound", report);
    for (const char c : report)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Broken("a control character in the report", report);

    const std::string written = FormatSettings(loaded.Settings);
    const TLoadedSettings again = ParseSettings(written);
    if (!again.Ignored.empty())
        Broken("settings taken from the input do not read back cleanly", again.Report());
    if (!(again.Settings == loaded.Settings))
        Broken("settings taken from the input read back differently", written);
    return 0;
}
