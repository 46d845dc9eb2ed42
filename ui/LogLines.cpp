/*
 * Keeps a growing log in memory in compact form and reads it back by line number or by character
 * position. Append splits each text at its line breaks, and AppendLine adds the pieces to the last
 * block, where consecutive lines under one stamp share a single copy of it. A full block is
 * compressed before the next one is opened, and readers get its bytes through BytesOf, which
 * unpacks into a small reused cache. Positions count UTF-16 units in the text Joined gives for the
 * whole log, so running totals per block let a search pick the block first and the line second.
 */
#include "LogLines.h"

#include <QLatin1StringView>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Not stored in the blocks: Line inserts it, while AppendLine and Units count its length, so all
// three must agree on it.
const QLatin1StringView Separator(" : ");

// Appends text as UTF-8 and says whether it was plain ASCII. Log lines nearly
// always are, and then each unit is copied as it stands.
bool AppendUtf8(std::string& out, QStringView text) {
    // The copy assumes one byte per unit. The first unit beyond ASCII drops the partial copy and
    // converts the whole text: "aé" first reserves 2 bytes, then goes back to start and appends 3.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(text.size()));
    char* to = out.data() + start;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            out.resize(start);
            const QByteArray utf8 = text.toUtf8();
            out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            return false;
        }
        *to++ = static_cast<char>(c.unicode());
    }
    return true;
}

void AppendText(QString& out, std::string_view bytes, bool ascii) {
    const auto size = static_cast<qsizetype>(bytes.size());
    if (ascii)
        out.append(QLatin1StringView(bytes.data(), size));
    else
        out.append(QString::fromUtf8(bytes.data(), size));
}

// How many UTF-16 units UTF-8 bytes decode to. Only a block that is not plain
// ASCII asks: an ASCII one counts its bytes.
qsizetype UnitsOf(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).size();
}

// Append cuts at each of these, so a stored line holds none of them and a '\n' in Joined's result
// always ends a line.
bool IsLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

void TLogLines::Append(const QString& stamp, std::span<const QString> texts) {
    for (const QString& text : texts) {
        QStringView rest(text);
        for (;;) {
            const auto cut = std::find_if(rest.begin(), rest.end(), IsLineBreak);
            if (cut == rest.end()) {
                AppendLine(stamp, rest);
                break;
            }
            const qsizetype at = cut - rest.begin();
            AppendLine(stamp, rest.left(at));
            // CR LF is one break, so "a\r\nb" gives two lines, not three. A text that ends in a
            // break still adds an empty last line, and an empty text adds one empty line.
            const bool crLf = *cut == u'\r' && at + 1 < rest.size() && rest[at + 1] == u'\n';
            rest = rest.mid(at + (crLf ? 2 : 1));
        }
    }
}

void TLogLines::AppendLine(const QString& stamp, QStringView text) {
    const bool newGroup = Blocks.empty() || stamp != GroupStamp;
    const std::size_t needed =
        static_cast<std::size_t>((newGroup ? stamp.size() : 0) + text.size());
    // A block closes when it holds BlockLines lines or when the next line would take it past
    // BlockBytes. The size is estimated in UTF-16 units, so text beyond ASCII can exceed it, as
    // can a single line longer than the limit; Bytes then simply grows.
    if (Blocks.empty() || static_cast<qsizetype>(Blocks.back().Ends.size()) == BlockLines ||
        (!Blocks.back().Ends.empty() && Blocks.back().Bytes.size() + needed > BlockBytes)) {
        TBlock block;
        if (!Blocks.empty()) {
            // The full block takes no more room than its lines need from now on.
            TBlock& full = Blocks.back();
            Pack(full);
            full.Ends.shrink_to_fit();
            full.Groups.shrink_to_fit();
            block.FirstLine = full.FirstLine + static_cast<qsizetype>(full.Ends.size());
            block.UnitsBefore = full.UnitsBefore + full.Units;
        }
        block.Bytes.reserve(BlockBytes);
        block.Ends.reserve(BlockLines);
        block.Groups.reserve(BlockLines);
        Blocks.push_back(std::move(block));
    }
    TBlock& block = Blocks.back();
    const auto line = static_cast<std::uint32_t>(block.Ends.size());
    // A new block begins a group of its own even under the same stamp: a group
    // never spans two blocks.
    if (newGroup || block.Groups.empty()) {
        const auto begin = static_cast<std::uint32_t>(block.Bytes.size());
        // AppendUtf8 must stand left of &&: the other way round, a block already marked as not
        // ASCII would skip the append and lose the text.
        block.Ascii = AppendUtf8(block.Bytes, stamp) && block.Ascii;
        block.Groups.push_back({line, begin, static_cast<std::uint32_t>(block.Bytes.size())});
        GroupStamp = stamp;
    }
    block.Ascii = AppendUtf8(block.Bytes, text) && block.Ascii;
    block.Ends.push_back(static_cast<std::uint32_t>(block.Bytes.size()));
    // Counts the line as it will be read, not as it is stored: the stamp counts for each line
    // although its group keeps it once, and the 1 is the '\n'. Stamp "12:00:00" with "up" adds 8 +
    // 3 + 2 + 1 = 14.
    block.Units += stamp.size() + Separator.size() + text.size() + 1;
    ++LineCount;
}

void TLogLines::Pack(TBlock& block) {
    QByteArray packed = qCompress(reinterpret_cast<const uchar*>(block.Bytes.data()),
                                  static_cast<qsizetype>(block.Bytes.size()), 1);
    // A block that cannot be compressed stays as it is.
    if (packed.isEmpty() || block.Bytes.empty()) {
        block.Bytes.shrink_to_fit();
        return;
    }
    // qCompress leaves room for the worst case; the block keeps what it needs.
    packed.squeeze();
    block.Packed = std::move(packed);
    // Swapping with an empty string gives the memory back, which clear() need not do. From here on
    // a non-empty Packed tells BytesOf to unpack.
    std::string().swap(block.Bytes);
}

// The block must be an element of Blocks itself, not a copy, because its address yields the cache
// key. For a packed block the view points into a cache slot; slots are reused in turn, so use the
// view before other blocks are read. Cached bytes cannot go stale, as only the last block, still
// unpacked, takes new lines.
std::string_view TLogLines::BytesOf(const TBlock& block) const {
    if (block.Packed.isEmpty())
        return block.Bytes;
    const auto index = static_cast<std::size_t>(&block - Blocks.data());
    for (const TUnpacked& unpacked : Unpacked)
        if (unpacked.Block == index)
            return {unpacked.Bytes.constData(), static_cast<std::size_t>(unpacked.Bytes.size())};
    TUnpacked& slot = Unpacked[NextUnpacked];
    NextUnpacked = (NextUnpacked + 1) % std::size(Unpacked);
    slot.Block = index;
    slot.Bytes = qUncompress(block.Packed);
    return {slot.Bytes.constData(), static_cast<std::size_t>(slot.Bytes.size())};
}

void TLogLines::Clear() {
    std::vector<TBlock>().swap(Blocks);
    // Block indexes start again after a clear, so bytes cached under an old index must not
    // survive.
    for (TUnpacked& unpacked : Unpacked)
        unpacked = TUnpacked();
    LineCount = 0;
    GroupStamp = QString();
}

void TLogLines::CheckIndex(qsizetype index) const {
    if (index < 0 || index >= LineCount)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

std::pair<const TLogLines::TBlock*, qsizetype> TLogLines::Find(qsizetype index) const {
    CheckIndex(index);
    // Finds the first block that starts after index; the one before it holds the line. CheckIndex
    // has already ruled out an empty log.
    const auto next = std::upper_bound(
        Blocks.begin(), Blocks.end(), index,
        [](qsizetype value, const TBlock& block) { return value < block.FirstLine; });
    const TBlock& block = *(next - 1);
    return {&block, index - block.FirstLine};
}

const TLogLines::TGroup& TLogLines::GroupOf(const TBlock& block, qsizetype line) const {
    const auto next = std::upper_bound(
        block.Groups.begin(), block.Groups.end(), static_cast<std::uint32_t>(line),
        [](std::uint32_t value, const TGroup& group) { return value < group.FirstLine; });
    return *(next - 1);
}

std::uint32_t TLogLines::TextBegin(const TBlock& block, const TGroup& group, qsizetype line) const {
    if (group.FirstLine == static_cast<std::uint32_t>(line))
        return group.StampEnd;
    return block.Ends[static_cast<std::size_t>(line - 1)];
}

qsizetype TLogLines::Units(const TBlock& block, qsizetype line) const {
    const TGroup& group = GroupOf(block, line);
    const std::uint32_t begin = TextBegin(block, group, line);
    // In an ASCII block bytes equal units, so the offsets alone give the length and a packed block
    // need not be unpacked.
    if (block.Ascii)
        return (group.StampEnd - group.StampBegin) + Separator.size() +
               (block.Ends[static_cast<std::size_t>(line)] - begin);
    const std::string_view bytes = BytesOf(block);
    return UnitsOf(bytes.substr(group.StampBegin, group.StampEnd - group.StampBegin)) +
           Separator.size() +
           UnitsOf(bytes.substr(begin, block.Ends[static_cast<std::size_t>(line)] - begin));
}

QString TLogLines::Line(qsizetype index) const {
    const auto [found, line] = Find(index);
    const TBlock& block = *found;
    const TGroup& group = GroupOf(block, line);
    const std::string_view bytes = BytesOf(block);
    const std::uint32_t begin = TextBegin(block, group, line);
    const std::uint32_t end = block.Ends[static_cast<std::size_t>(line)];
    QString result;
    result.reserve((group.StampEnd - group.StampBegin) + Separator.size() + (end - begin));
    AppendText(result, bytes.substr(group.StampBegin, group.StampEnd - group.StampBegin),
               block.Ascii);
    result.append(Separator);
    AppendText(result, bytes.substr(begin, end - begin), block.Ascii);
    return result;
}

QString TLogLines::Joined(qsizetype first, qsizetype last) const {
    QString text;
    // The whole log's length is known without reading a line of it.
    if (first == 0 && last == LineCount - 1)
        text.reserve(static_cast<qsizetype>(CharacterCount()));
    // A range whose last lies before first gives an empty string; an index outside the log throws
    // from Line.
    for (qsizetype line = first; line <= last; ++line) {
        if (line > first)
            text += u'\n';
        text += Line(line);
    }
    return text;
}

qint64 TLogLines::CharacterCount() const {
    if (Blocks.empty())
        return 0;
    // Every line but the last is followed by its '\n'.
    return Blocks.back().UnitsBefore + Blocks.back().Units - 1;
}

qsizetype TLogLines::LineLength(qsizetype index) const {
    const auto [block, line] = Find(index);
    return Units(*block, line);
}

// Starts from the block's total and adds only the lines before this one within the block, each
// with its '\n'.
qint64 TLogLines::LineOffset(qsizetype index) const {
    const auto [block, line] = Find(index);
    qint64 offset = block->UnitsBefore;
    for (qsizetype before = 0; before < line; ++before)
        offset += Units(*block, before) + 1;
    return offset;
}

qsizetype TLogLines::LineAt(qint64 offset) const {
    const qint64 count = CharacterCount();
    if (LineCount == 0 || offset < 0 || offset > count)
        return -1;
    if (offset == count)
        return LineCount - 1;
    const auto next = std::upper_bound(
        Blocks.begin(), Blocks.end(), offset,
        [](qint64 value, const TBlock& block) { return value < block.UnitsBefore; });
    const TBlock& block = *(next - 1);
    const qsizetype first = block.FirstLine;
    qint64 start = block.UnitsBefore;
    const auto lines = static_cast<qsizetype>(block.Ends.size());
    for (qsizetype line = 0; line < lines; ++line) {
        start += Units(block, line) + 1;
        if (offset < start)
            return first + line;
    }
    return first + lines - 1;
}
