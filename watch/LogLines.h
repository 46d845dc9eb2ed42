#pragma once

// The event log's lines, kept compactly enough for a window that runs for days,
// in plain C++ so that every window draws the same lines from the same store.
//
// A line is a time stamp, " : " and a text, all UTF-8. Lines arrive in groups
// that share one stamp (what the program logs in one second), and a group
// stores its stamp once, not once per line. The text sits in blocks of up to
// 1,024 lines or 32 KiB. The newest block takes lines as they come; a full one
// is compressed (a log repeats itself: about a tenth of its size remains) and
// unpacked again only when one of its lines is read, into a small cache of
// recent blocks. A line then costs its share of the compressed text and about
// 8 bytes of index, some 13 bytes in all, where a text document spends about a
// kilobyte on a block. Appending never moves what is stored; each new block
// starts with room for all it can hold, so the room the last one gives back is
// just what the next one takes and the heap does not fill with the leftovers
// of growing buffers.
//
// Lines are numbered from 0, oldest first. A screen reader sees the log as one
// text, the lines joined by '\n' and measured in UTF-16 code units, as both
// windows' toolkits count text; CharacterCount, LineOffset and LineAt map
// between the two views. Bytes that are not UTF-8 are stored as U+FFFD, one
// per bad byte, so the counts always match the text a window decodes. Nothing
// is ever dropped: the log keeps every line until Clear.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TLogLines {
public:
    using TIndex = std::ptrdiff_t;

    // Appends one line per text, every one under stamp. A text's own line
    // breaks (LF, CR LF, CR, U+2028, U+2029) start further lines under the same
    // stamp, so that every line of the log carries its moment. Appending under
    // the newest group's stamp continues that group.
    void Append(std::string_view stamp, std::span<const std::string> texts);
    void Append(std::string_view stamp, std::span<const std::string_view> texts);
    void Append(std::string_view stamp, std::initializer_list<std::string_view> texts) {
        Append(stamp, std::span(texts.begin(), texts.size()));
    }
    void Clear();

    TIndex Count() const { return LineCount; }
    // "stamp : text". Raises std::out_of_range ("List index out of bounds
    // (%d)") for an index that names no line, as the other lists do.
    std::string Line(TIndex index) const;
    // Lines first to last, joined by '\n'; empty when last comes before first.
    std::string Joined(TIndex first, TIndex last) const;

    // The length of the joined text, of one line in it (without its '\n'), and
    // where a line starts in it, all in UTF-16 units.
    std::int64_t CharacterCount() const;
    TIndex LineLength(TIndex index) const;
    std::int64_t LineOffset(TIndex index) const;
    // The line that holds offset: a line's '\n' belongs to it, and the end of
    // the text to the last line. -1 for an offset outside 0 .. CharacterCount()
    // or an empty log.
    TIndex LineAt(std::int64_t offset) const;

private:
    static constexpr TIndex BlockLines = 1024;
    static constexpr std::size_t BlockBytes = 32 * 1024;
    // Lines of one stamp within a block; the stamp's bytes come first, then
    // the texts of its lines.
    struct TGroup {
        std::uint32_t FirstLine;
        std::uint32_t StampBegin;
        std::uint32_t StampEnd;
    };
    struct TBlock {
        // The text while the block is the newest, or when it could not be
        // compressed; Packed once it is full, with the size it unpacks to.
        std::string Bytes;
        std::string Packed;
        std::uint32_t PackedFrom = 0;
        // Where each line's text ends in Bytes; it begins where the line
        // before it ended, or after its group's stamp.
        std::vector<std::uint32_t> Ends;
        std::vector<TGroup> Groups;
        // UTF-16 units before the block's first line in the joined text, and
        // its own lines' units, each with its '\n'.
        TIndex FirstLine = 0;
        std::int64_t UnitsBefore = 0;
        std::int64_t Units = 0;
        // Only ASCII: a line's bytes are its UTF-16 units, with no decoding.
        bool Ascii = true;
    };

    template <class TText> void AppendTexts(std::string_view stamp, std::span<const TText> texts);
    void AppendLine(std::string_view stamp, std::string_view text);
    void Pack(TBlock& block);
    // A block's text, unpacked if need be. It stays valid until the next call
    // for another block.
    std::string_view BytesOf(const TBlock& block) const;
    void CheckIndex(TIndex index) const;
    // The block that holds a line, and the line's number within it.
    std::pair<const TBlock*, TIndex> Find(TIndex index) const;
    const TGroup& GroupOf(const TBlock& block, TIndex line) const;
    // Where a line's text begins, given the group that holds the line.
    std::uint32_t TextBegin(const TBlock& block, const TGroup& group, TIndex line) const;
    TIndex Units(const TBlock& block, TIndex line) const;

    std::vector<TBlock> Blocks;
    // Recently unpacked blocks, by index, the oldest replaced first: the lines
    // in sight and a screen reader's questions touch one or two at a time.
    struct TUnpacked {
        std::size_t Block = SIZE_MAX;
        std::string Bytes;
    };
    mutable TUnpacked Unpacked[4];
    mutable std::size_t NextUnpacked = 0;
    TIndex LineCount = 0;
    // The newest group's stamp, so that the lines of one second join it.
    std::string GroupStamp;
};
