// The event log's line store: every line kept as appended, across blocks,
// scripts and line breaks, and the UTF-16 view a screen reader reads.

#include "LogLines.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::u16string Stamp = u"5 Mar 2024 14:07:09";

// UTF-16 to UTF-8, for the expected texts: the test states its lines in the
// units a screen reader counts and checks the store against both.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::u16string> Stamped(const std::vector<std::u16string>& texts,
                                    const std::u16string& stamp = Stamp) {
    std::vector<std::u16string> lines;
    for (const auto& text : texts)
        lines.push_back(stamp + u" : " + text);
    return lines;
}

void Append(TLogLines& store, const std::u16string& stamp,
            const std::vector<std::u16string>& texts) {
    std::vector<std::string> utf8;
    for (const auto& text : texts)
        utf8.push_back(Utf8(text));
    store.Append(Utf8(stamp), utf8);
}

// Checks every way of reading the store against the lines it should hold.
void ExpectHolds(const TLogLines& store, const std::vector<std::u16string>& expected) {
    ASSERT_EQ(store.Count(), TLogLines::TIndex(expected.size()));
    std::int64_t joined = expected.empty() ? 0 : -1;
    for (const auto& line : expected)
        joined += std::int64_t(line.size()) + 1;
    EXPECT_EQ(store.CharacterCount(), joined);
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const auto index = TLogLines::TIndex(i);
        const auto length = std::int64_t(expected[i].size());
        ASSERT_EQ(store.Line(index), Utf8(expected[i]));
        EXPECT_EQ(store.LineOffset(index), offset);
        EXPECT_EQ(store.LineLength(index), length);
        // Its first unit, its last, and the '\n' after it all belong to it.
        EXPECT_EQ(store.LineAt(offset), index);
        EXPECT_EQ(store.LineAt(offset + length), index);
        if (length > 0) {
            EXPECT_EQ(store.LineAt(offset + length - 1), index);
        }
        offset += length + 1;
    }
    EXPECT_EQ(store.LineAt(-1), -1);
    EXPECT_EQ(store.LineAt(joined + 1), -1);
    // Read in an order that jumps between blocks, as a screen reader or a
    // scroll back may: every block, packed or not, gives its own lines.
    const auto count = TLogLines::TIndex(expected.size());
    for (TLogLines::TIndex i = 0; i < count; ++i) {
        const TLogLines::TIndex line = (i * 7919) % count;
        ASSERT_EQ(store.Line(line), Utf8(expected[std::size_t(line)])) << line;
    }
    if (count > 0) {
        std::string all;
        for (const auto& line : expected)
            all += (all.empty() ? "" : "\n") + Utf8(line);
        EXPECT_EQ(store.Joined(0, count - 1), all);
    }
}

TEST(LogLinesTest, KeepsEveryLineAsAppendedAcrossBlocksAndScripts) {
    // Texts a log meets, plain and not: empty, accented, CJK, a surrogate
    // pair, a tab, a NUL, and one very long line.
    const std::vector<std::u16string> odd = {
        u"",
        u"Power-off refused: caf\u00e9 \u00fc",
        u"\u65e5\u672c\u8a9e",
        u"emoji \U0001F600 done",
        u"tab\there",
        std::u16string(u"nul") + char16_t(0) + u"inside",
        std::u16string(70'000, u'x'),
    };
    TLogLines store;
    std::vector<std::u16string> expected;
    // Groups of one to four lines under stamps that change every group, but
    // for runs where two calls share one stamp; thousands of lines, so that
    // blocks fill and groups are cut at block ends.
    for (int group = 0; group < 1500; ++group) {
        const std::u16string stamp = Stamp + std::u16string(1, char16_t(u'0' + group / 2 % 10));
        std::vector<std::u16string> texts;
        for (int line = 0; line <= group % 4; ++line) {
            if (group % 97 == 5) {
                texts.push_back(odd[std::size_t(group + line) % odd.size()]);
            } else {
                const std::string n = std::to_string(group * 4 + line);
                texts.push_back(u"Alert Count : " + std::u16string(n.begin(), n.end()));
            }
        }
        Append(store, stamp, texts);
        const auto lines = Stamped(texts, stamp);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    ExpectHolds(store, expected);
}

TEST(LogLinesTest, LineBreaksInATextStartFurtherLinesUnderTheSameStamp) {
    const struct {
        std::u16string Text;
        std::vector<std::u16string> Lines;
    } cases[] = {
        {u"a\nb", {u"a", u"b"}},        {u"a\r\nb", {u"a", u"b"}},
        {u"a\rb", {u"a", u"b"}},        {u"a\u2028b\u2029c", {u"a", u"b", u"c"}},
        {u"a\n", {u"a", u""}},          {u"\n\n", {u"", u"", u""}},
        {u"a\n\rb", {u"a", u"", u"b"}}, {u"\u00e9\n\u65e5", {u"\u00e9", u"\u65e5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.Text));
        TLogLines store;
        Append(store, u"before", {u"x"});
        Append(store, Stamp, {c.Text});
        std::vector<std::u16string> expected = {u"before : x"};
        const auto lines = Stamped(c.Lines);
        expected.insert(expected.end(), lines.begin(), lines.end());
        ExpectHolds(store, expected);
    }
}

// Bytes that are no UTF-8 are kept as U+FFFD, one per bad byte, so the units
// a window counts after decoding match the store's.
TEST(LogLinesTest, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    const struct {
        std::string Text;
        std::u16string Stored;
    } cases[] = {
        {"\xED\xA0\x80tail", u"\uFFFD\uFFFD\uFFFDtail"},   // an encoded surrogate
        {"cut \xE6\x97", u"cut \uFFFD\uFFFD"},             // a sequence cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // an overlong '/'
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xFF ok \xF0\x9F\x98\x80", u"\uFFFD ok \U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TLogLines store;
        store.Append("s", {std::string_view(c.Text), std::string_view("next")});
        ExpectHolds(store, {u"s : " + c.Stored, u"s : next"});
    }
}

TEST(LogLinesTest, ClearEmptiesAndIndexesOutsideRaise) {
    TLogLines store;
    Append(store, Stamp, {u"a", u"b"});
    for (TLogLines::TIndex index : {-1, 2}) {
        try {
            store.Line(index);
            ADD_FAILURE() << "no error for " << index;
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(std::string(error.what()),
                      "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.CharacterCount(), 0);
    EXPECT_EQ(store.LineAt(0), -1);
    EXPECT_THROW(store.Line(0), std::out_of_range);
    Append(store, Stamp, {u"again"});
    ExpectHolds(store, Stamped({u"again"}));
}

} // namespace
