#pragma once

// What the events file's tests share: the moment they stamp, reading the file
// back line by line and the text after each stamp, and a fixture with a path
// below directories that do not exist yet. The tests run with a zone in which
// that moment is 19:04:05, one hour ahead of UTC (TZ=Europe/Berlin on Linux).

#include "EventsFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// 2026-12-16 18:04:05 UTC, 19:04:05 in Berlin.
inline const TEventMoment T0 =
    std::chrono::sys_days{std::chrono::year{2026} / std::chrono::December / 16} + 18h + 4min + 5s;
inline const std::string T0Stamp = "2026-12-16T19:04:05+01:00";

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares a file with what it should hold, telling only where they part, as
// both may be a mebibyte long.
inline testing::AssertionResult Holds(const std::string& path, const std::string& expected) {
    const std::string content = ReadAll(path);
    if (content == expected)
        return testing::AssertionSuccess();
    const auto parted =
        std::mismatch(content.begin(), content.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(parted.first - content.begin());
    return testing::AssertionFailure()
           << path << " holds " << content.size() << " bytes, not " << expected.size()
           << "; from byte " << at << " it reads \"" << content.substr(at, 60) << "\" where \""
           << expected.substr(at, 60) << "\" should be";
}

// The file's lines; a last line without its line break is kept as it is, so
// that a cut-off line shows up in a comparison.
inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text of a line, after its stamp; fails the test for a line of another shape.
inline std::string TextOf(const std::string& line) {
    // d a digit, + a sign; every other character stands for itself.
    const std::string shape = "dddd-dd-ddTdd:dd:dd+dd:dd : ";
    bool stamped = line.size() >= shape.size();
    for (std::size_t i = 0; stamped && i < shape.size(); ++i) {
        const char c = line[i];
        stamped = shape[i] == 'd'   ? c >= '0' && c <= '9'
                  : shape[i] == '+' ? c == '+' || c == '-'
                                    : c == shape[i];
    }
    EXPECT_TRUE(stamped) << "no stamp in: " << line.substr(0, 80);
    return stamped ? line.substr(shape.size()) : line;
}

// The count that text opens with, when the rest of it is what follows a count
// of one (singular) or of more (plural).
inline std::optional<std::size_t> CountIn(const std::string& text, const std::string& singular,
                                   const std::string& plural) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos)
        return std::nullopt;
    const std::size_t count = std::stoul(text.substr(0, digits));
    if (text.substr(digits) != (count == 1 ? singular : plural))
        return std::nullopt;
    return count;
}

inline std::vector<std::string> TextsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(TextOf(line));
    return texts;
}

class EventsFileTest : public testing::Test {
protected:
    TempDir Dir{"events"};
    // Below directories that do not exist yet, as on a first run.
    std::string Path = Dir.Path() + "/state/dunvelo/events.log";
};
