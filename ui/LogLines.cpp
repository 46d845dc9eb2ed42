#include "LogLines.h"

#include <QLatin1StringView>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

const QLatin1StringView Separator(" : ");

// Appends text as UTF-8 and says whether it was plain ASCII. Log lines nearly
// always are, and then each unit is copied as it stands.
bool AppendUtf8(std::string& out, QStringView text) {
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

qsizetype UnitsOf(std::string_view bytes, bool ascii) {
    const auto size = static_cast<qsizetype>(bytes.size());
    return ascii ? size : QString::fromUtf8(bytes.data(), size).size();
}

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
            const bool crLf = *cut == u'\r' && at + 1 < rest.size() && rest[at + 1] == u'\n';
            rest = rest.mid(at + (crLf ? 2 : 1));
        }
    }
}

void TLogLines::AppendLine(const QString& stamp, QStringView text) {
    if (Blocks.empty() || static_cast<qsizetype>(Blocks.back().Ends.size()) == BlockLines) {
        TBlock block;
        if (!Blocks.empty()) {
            // The full block takes no more room than its lines need from now on.
            TBlock& full = Blocks.back();
            full.Bytes.shrink_to_fit();
            full.Groups.shrink_to_fit();
            block.UnitsBefore = full.UnitsBefore + full.Units;
        }
        block.Ends.reserve(BlockLines);
        Blocks.push_back(std::move(block));
    }
    TBlock& block = Blocks.back();
    const auto line = static_cast<std::uint32_t>(block.Ends.size());
    // A new block begins a group of its own even under the same stamp: a group
    // never spans two blocks.
    if (block.Groups.empty() || stamp != GroupStamp) {
        const auto begin = static_cast<std::uint32_t>(block.Bytes.size());
        block.Ascii = AppendUtf8(block.Bytes, stamp) && block.Ascii;
        block.Groups.push_back({line, begin, static_cast<std::uint32_t>(block.Bytes.size())});
        GroupStamp = stamp;
    }
    block.Ascii = AppendUtf8(block.Bytes, text) && block.Ascii;
    block.Ends.push_back(static_cast<std::uint32_t>(block.Bytes.size()));
    block.Units += stamp.size() + Separator.size() + text.size() + 1;
    ++LineCount;
}

void TLogLines::Clear() {
    std::vector<TBlock>().swap(Blocks);
    LineCount = 0;
    GroupStamp = QString();
}

void TLogLines::CheckIndex(qsizetype index) const {
    if (index < 0 || index >= LineCount)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

const TLogLines::TGroup& TLogLines::GroupOf(const TBlock& block, qsizetype line) const {
    const auto next = std::upper_bound(
        block.Groups.begin(), block.Groups.end(), static_cast<std::uint32_t>(line),
        [](std::uint32_t value, const TGroup& group) { return value < group.FirstLine; });
    return *(next - 1);
}

std::uint32_t TLogLines::TextBegin(const TBlock& block, qsizetype line) const {
    const TGroup& group = GroupOf(block, line);
    if (group.FirstLine == static_cast<std::uint32_t>(line))
        return group.StampEnd;
    return block.Ends[static_cast<std::size_t>(line - 1)];
}

qsizetype TLogLines::Units(const TBlock& block, qsizetype line) const {
    const TGroup& group = GroupOf(block, line);
    const std::string_view bytes(block.Bytes);
    const std::uint32_t begin = TextBegin(block, line);
    return UnitsOf(bytes.substr(group.StampBegin, group.StampEnd - group.StampBegin), block.Ascii) +
           Separator.size() +
           UnitsOf(bytes.substr(begin, block.Ends[static_cast<std::size_t>(line)] - begin),
                   block.Ascii);
}

QString TLogLines::Line(qsizetype index) const {
    CheckIndex(index);
    const TBlock& block = Blocks[static_cast<std::size_t>(index / BlockLines)];
    const qsizetype line = index % BlockLines;
    const TGroup& group = GroupOf(block, line);
    const std::string_view bytes(block.Bytes);
    const std::uint32_t begin = TextBegin(block, line);
    const std::uint32_t end = block.Ends[static_cast<std::size_t>(line)];
    QString result;
    result.reserve(static_cast<qsizetype>(group.StampEnd - group.StampBegin + 3 + end - begin));
    AppendText(result, bytes.substr(group.StampBegin, group.StampEnd - group.StampBegin),
               block.Ascii);
    result.append(Separator);
    AppendText(result, bytes.substr(begin, end - begin), block.Ascii);
    return result;
}

qint64 TLogLines::CharacterCount() const {
    if (Blocks.empty())
        return 0;
    // Every line but the last is followed by its '\n'.
    return Blocks.back().UnitsBefore + Blocks.back().Units - 1;
}

qsizetype TLogLines::LineLength(qsizetype index) const {
    CheckIndex(index);
    return Units(Blocks[static_cast<std::size_t>(index / BlockLines)], index % BlockLines);
}

qint64 TLogLines::LineOffset(qsizetype index) const {
    CheckIndex(index);
    const TBlock& block = Blocks[static_cast<std::size_t>(index / BlockLines)];
    qint64 offset = block.UnitsBefore;
    for (qsizetype line = 0; line < index % BlockLines; ++line)
        offset += Units(block, line) + 1;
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
    const qsizetype first = (next - 1 - Blocks.begin()) * BlockLines;
    qint64 start = block.UnitsBefore;
    const auto lines = static_cast<qsizetype>(block.Ends.size());
    for (qsizetype line = 0; line < lines; ++line) {
        start += Units(block, line) + 1;
        if (offset < start)
            return first + line;
    }
    return first + lines - 1;
}

std::size_t TLogLines::Capacity() const {
    std::size_t bytes = Blocks.capacity() * sizeof(TBlock) +
                        static_cast<std::size_t>(GroupStamp.capacity()) * sizeof(QChar);
    for (const TBlock& block : Blocks)
        bytes += block.Bytes.capacity() + block.Ends.capacity() * sizeof(std::uint32_t) +
                 block.Groups.capacity() * sizeof(TGroup);
    return bytes;
}
