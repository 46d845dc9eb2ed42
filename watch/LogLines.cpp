/*
 * Stores stamped log lines and answers questions about them by line number or by UTF-16 offset.
 * Appended text is first made well-formed UTF-8, then split at its line breaks, then added line by
 * line to the last block; opening a new block packs the one before it. Readers find the block by
 * binary search over running line and unit totals, then the group that holds the stamp, then the
 * byte range of the text. Appending and counting must measure a line alike, or offsets drift from
 * the text. Even const readers may change the cache of unpacked blocks, so calls need to come one
 * at a time.
 */
#include "LogLines.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

// Not stored in any block: Line inserts it, and the unit counts add its size for every line.
// Counting bytes as units holds only while it is ASCII.
constexpr std::string_view Separator(" : ");
// U+FFFD in UTF-8. It takes three bytes, so cleaned text can be longer than what came in.
constexpr std::string_view Replacement("\xEF\xBF\xBD");

// The cast matters where char is signed: a byte such as 0xE2 would be negative there and pass as
// less than 0x80.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length of the well-formed UTF-8 sequence text starts with, or 0 when it
// starts with a byte that begins none (a stray continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF, or a sequence cut short).
std::size_t SequenceLength(std::string_view text) {
    // Text must not be empty, as byte(0) is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because they could only encode code points below U+0080,
    // which take one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong below U+0800
        if (lead == 0xED)
            high = 0x9F; // the surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong below U+10000
        if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first and guards the reads after it. Only the second byte has limits
    // that depend on the lead; later ones need just the continuation range.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// Appends text as well-formed UTF-8, each byte that belongs to no sequence as
// U+FFFD, and says whether it was plain ASCII. Log lines nearly always are,
// and then they are copied as they stand.
bool AppendUtf8(std::string& out, std::string_view text) {
    if (IsAscii(text)) {
        out.append(text);
        return true;
    }
    while (!text.empty()) {
        const std::size_t length = SequenceLength(text);
        if (length == 0) {
            out.append(Replacement);
            // Moves on by a single byte, so what follows a bad lead is judged afresh: E2 82 at the
            // end of a text gives two U+FFFD, one for the cut lead and one for the stray 82.
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return false;
}

// How many UTF-16 units well-formed UTF-8 decodes to: one per sequence, two for
// the four-byte ones (the code points past U+FFFF).
TLogLines::TIndex UnitsOf(std::string_view bytes) {
    TLogLines::TIndex units = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Continuation bytes add nothing, so each sequence is counted at its lead. A text of one,
        // three and four byte sequences has 8 bytes and gives 1 + 1 + 2 = 4 units.
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The length of the line break at the start of text (LF, CR LF, CR, U+2028 or
// U+2029), or 0.
std::size_t BreakAt(std::string_view text) {
    // Text must hold at least one byte. CR LF is tested as a pair so that it ends one line and not
    // two.
    if (text[0] == '\n')
        return 1;
    if (text[0] == '\r')
        return text.size() > 1 && text[1] == '\n' ? 2 : 1;
    if (text.size() >= 3 && text[0] == '\xE2' && text[1] == '\x80' &&
        (text[2] == '\xA8' || text[2] == '\xA9'))
        return 3;
    return 0;
}

} // namespace

void TLogLines::Append(std::string_view stamp, std::span<const std::string> texts) {
    AppendTexts(stamp, texts);
}

void TLogLines::Append(std::string_view stamp, std::span<const std::string_view> texts) {
    AppendTexts(stamp, texts);
}

template <class TText>
void TLogLines::AppendTexts(std::string_view stamp, std::span<const TText> texts) {
    // Declared outside the if because stamp becomes a view into it and is used until the last line
    // is appended.
    std::string cleanStamp;
    if (!IsAscii(stamp)) {
        AppendUtf8(cleanStamp, stamp);
        stamp = cleanStamp;
    }
    std::string clean;
    for (const TText& text : texts) {
        std::string_view rest(text);
        if (!IsAscii(rest)) {
            clean.clear();
            AppendUtf8(clean, rest);
            rest = clean;
        }
        std::size_t start = 0;
        // Stepping by bytes cannot find a break inside a character, since in well-formed UTF-8
        // neither an ASCII byte nor a lead occurs within another sequence.
        for (std::size_t at = 0; at < rest.size();) {
            const std::size_t length = BreakAt(rest.substr(at));
            if (length == 0) {
                ++at;
                continue;
            }
            AppendLine(stamp, rest.substr(start, at - start));
            at += length;
            start = at;
        }
        // Runs even when nothing is left, so an empty text still makes one line, and "a\r\nb\n"
        // makes three: "a", "b" and an empty one.
        AppendLine(stamp, rest.substr(start));
    }
}

void TLogLines::AppendLine(std::string_view stamp, std::string_view text) {
    const bool newGroup = Blocks.empty() || stamp != GroupStamp;
    const std::size_t needed = (newGroup ? stamp.size() : 0) + text.size();
    // A line is never split across blocks. One larger than BlockBytes opens a block of its own,
    // which grows past the limit, and the next line then opens another.
    if (Blocks.empty() || static_cast<TIndex>(Blocks.back().Ends.size()) == BlockLines ||
        (!Blocks.back().Ends.empty() && Blocks.back().Bytes.size() + needed > BlockBytes)) {
        TBlock block;
        if (!Blocks.empty()) {
            // The full block takes no more room than its lines need from now on.
            TBlock& full = Blocks.back();
            Pack(full);
            full.Ends.shrink_to_fit();
            full.Groups.shrink_to_fit();
            // These running totals rise from block to block and start at 0, which is what the
            // binary searches in Find and LineAt rely on.
            block.FirstLine = full.FirstLine + static_cast<TIndex>(full.Ends.size());
            block.UnitsBefore = full.UnitsBefore + full.Units;
        }
        block.Bytes.reserve(BlockBytes);
        block.Ends.reserve(BlockLines);
        block.Groups.reserve(BlockLines);
        Blocks.push_back(std::move(block));
    }
    // Fetched only now, since push_back may have moved the blocks.
    TBlock& block = Blocks.back();
    const auto line = static_cast<std::uint32_t>(block.Ends.size());
    // A new block begins a group of its own even under the same stamp: a group
    // never spans two blocks.
    if (newGroup || block.Groups.empty()) {
        const auto begin = static_cast<std::uint32_t>(block.Bytes.size());
        block.Bytes.append(stamp);
        block.Ascii = block.Ascii && IsAscii(stamp);
        block.Groups.push_back({line, begin, static_cast<std::uint32_t>(block.Bytes.size())});
        if (newGroup)
            GroupStamp.assign(stamp);
    }
    block.Bytes.append(text);
    const bool ascii = IsAscii(text);
    block.Ascii = block.Ascii && ascii;
    block.Ends.push_back(static_cast<std::uint32_t>(block.Bytes.size()));
    const TIndex stampUnits = IsAscii(stamp) ? static_cast<TIndex>(stamp.size()) : UnitsOf(stamp);
    const TIndex textUnits = ascii ? static_cast<TIndex>(text.size()) : UnitsOf(text);
    // The stamp is counted for every line though its bytes are stored once per group. Stamp
    // "12:00:00" with text "up" gives 8 + 3 + 2 + 1 = 14 units, the last for the '\n', yet a later
    // line of the group stores just 2 bytes.
    block.Units += stampUnits + static_cast<TIndex>(Separator.size()) + textUnits + 1;
    ++LineCount;
}

// Must run only once a block takes no more lines, because it gives up Bytes. Ends and Groups keep
// their offsets, which refer to the unpacked text.
void TLogLines::Pack(TBlock& block) {
    if (block.Bytes.empty()) {
        block.Bytes.shrink_to_fit();
        return;
    }
    // Holds the buffer's size going in and the compressed size coming out.
    uLongf packedSize = compressBound(static_cast<uLong>(block.Bytes.size()));
    std::string packed(packedSize, '\0');
    const int result = compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                                 reinterpret_cast<const Bytef*>(block.Bytes.data()),
                                 static_cast<uLong>(block.Bytes.size()), 1);
    // A block that cannot be compressed stays as it is.
    if (result != Z_OK) {
        block.Bytes.shrink_to_fit();
        return;
    }
    // The buffer had room for the worst case; the block keeps what it needs.
    packed.resize(packedSize);
    packed.shrink_to_fit();
    block.PackedFrom = static_cast<std::uint32_t>(block.Bytes.size());
    block.Packed = std::move(packed);
    // Swapping with an empty string frees the buffer, where clear() would keep its capacity.
    std::string().swap(block.Bytes);
}

// An empty Packed marks a block whose text is still in Bytes. The block must be an element of
// Blocks, not a copy, since its index is worked out from its address.
std::string_view TLogLines::BytesOf(const TBlock& block) const {
    if (block.Packed.empty())
        return block.Bytes;
    const auto index = static_cast<std::size_t>(&block - Blocks.data());
    for (const TUnpacked& unpacked : Unpacked)
        if (unpacked.Block == index)
            return unpacked.Bytes;
    // Slots are refilled in turn, whichever was read last, so a fifth packed block takes the place
    // of the first.
    TUnpacked& slot = Unpacked[NextUnpacked];
    NextUnpacked = (NextUnpacked + 1) % std::size(Unpacked);
    slot.Block = index;
    slot.Bytes.assign(block.PackedFrom, '\0');
    uLongf size = block.PackedFrom;
    if (uncompress(reinterpret_cast<Bytef*>(slot.Bytes.data()), &size,
                   reinterpret_cast<const Bytef*>(block.Packed.data()),
                   static_cast<uLong>(block.Packed.size())) != Z_OK ||
        size != block.PackedFrom) {
        // Only memory running out gets here; the block reads as blanks of
        // its own length rather than taking the log down.
        slot.Bytes.assign(block.PackedFrom, ' ');
    }
    return slot.Bytes;
}

void TLogLines::Clear() {
    std::vector<TBlock>().swap(Blocks);
    // The cache goes by block index, so a leftover entry would answer for a new block with the
    // same number.
    for (TUnpacked& unpacked : Unpacked)
        unpacked = TUnpacked();
    LineCount = 0;
    GroupStamp.clear();
}

void TLogLines::CheckIndex(TIndex index) const {
    if (index < 0 || index >= LineCount)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

std::pair<const TLogLines::TBlock*, TLogLines::TIndex> TLogLines::Find(TIndex index) const {
    CheckIndex(index);
    const auto next =
        std::upper_bound(Blocks.begin(), Blocks.end(), index,
                         [](TIndex value, const TBlock& block) { return value < block.FirstLine; });
    const TBlock& block = *(next - 1);
    return {&block, index - block.FirstLine};
}

const TLogLines::TGroup& TLogLines::GroupOf(const TBlock& block, TIndex line) const {
    const auto next = std::upper_bound(
        block.Groups.begin(), block.Groups.end(), static_cast<std::uint32_t>(line),
        [](std::uint32_t value, const TGroup& group) { return value < group.FirstLine; });
    return *(next - 1);
}

std::uint32_t TLogLines::TextBegin(const TBlock& block, const TGroup& group, TIndex line) const {
    if (group.FirstLine == static_cast<std::uint32_t>(line))
        return group.StampEnd;
    return block.Ends[static_cast<std::size_t>(line - 1)];
}

TLogLines::TIndex TLogLines::Units(const TBlock& block, TIndex line) const {
    const TGroup& group = GroupOf(block, line);
    const std::uint32_t begin = TextBegin(block, group, line);
    const auto separator = static_cast<TIndex>(Separator.size());
    // Offsets alone give the answer here, so a packed ASCII block is measured without unpacking
    // it.
    if (block.Ascii)
        return (group.StampEnd - group.StampBegin) + separator +
               (block.Ends[static_cast<std::size_t>(line)] - begin);
    const std::string_view bytes = BytesOf(block);
    return UnitsOf(bytes.substr(group.StampBegin, group.StampEnd - group.StampBegin)) + separator +
           UnitsOf(bytes.substr(begin, block.Ends[static_cast<std::size_t>(line)] - begin));
}

std::string TLogLines::Line(TIndex index) const {
    const auto [found, line] = Find(index);
    const TBlock& block = *found;
    const TGroup& group = GroupOf(block, line);
    const std::string_view bytes = BytesOf(block);
    const std::uint32_t begin = TextBegin(block, group, line);
    const std::uint32_t end = block.Ends[static_cast<std::size_t>(line)];
    std::string result;
    result.reserve((group.StampEnd - group.StampBegin) + Separator.size() + (end - begin));
    result.append(bytes.substr(group.StampBegin, group.StampEnd - group.StampBegin));
    result.append(Separator);
    result.append(bytes.substr(begin, end - begin));
    return result;
}

// Indexes are checked by Line as it goes, so a range reaching outside the log throws, while one
// with last before first gives an empty text unchecked.
std::string TLogLines::Joined(TIndex first, TIndex last) const {
    std::string text;
    for (TIndex line = first; line <= last; ++line) {
        if (line > first)
            text += '\n';
        text += Line(line);
    }
    return text;
}

std::int64_t TLogLines::CharacterCount() const {
    if (Blocks.empty())
        return 0;
    // Every line but the last is followed by its '\n'.
    return Blocks.back().UnitsBefore + Blocks.back().Units - 1;
}

TLogLines::TIndex TLogLines::LineLength(TIndex index) const {
    const auto [block, line] = Find(index);
    return Units(*block, line);
}

// Adds up the lines before this one in its block, at most 1,023 of them; earlier blocks are
// covered by UnitsBefore.
std::int64_t TLogLines::LineOffset(TIndex index) const {
    const auto [block, line] = Find(index);
    std::int64_t offset = block->UnitsBefore;
    for (TIndex before = 0; before < line; ++before)
        offset += Units(*block, before) + 1;
    return offset;
}

TLogLines::TIndex TLogLines::LineAt(std::int64_t offset) const {
    const std::int64_t count = CharacterCount();
    if (LineCount == 0 || offset < 0 || offset > count)
        return -1;
    if (offset == count)
        return LineCount - 1;
    const auto next = std::upper_bound(
        Blocks.begin(), Blocks.end(), offset,
        [](std::int64_t value, const TBlock& block) { return value < block.UnitsBefore; });
    const TBlock& block = *(next - 1);
    const TIndex first = block.FirstLine;
    std::int64_t start = block.UnitsBefore;
    const auto lines = static_cast<TIndex>(block.Ends.size());
    for (TIndex line = 0; line < lines; ++line) {
        start += Units(block, line) + 1;
        if (offset < start)
            return first + line;
    }
    return first + lines - 1;
}
