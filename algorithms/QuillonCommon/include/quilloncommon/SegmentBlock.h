#pragma once

#include <quilloncommon/helper.h>

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <limits>
#include <vector>

// Segment blocks: a little-endian uint32 record count followed by the encoded records back to
// back. The functions take any record type with decode(block, pos), encode(cursor) and
// encodedSize() (VigilarSeg, SegmentBGV1).

// Readers accept at most this many segments in one block.
inline constexpr std::uint32_t kMaxSegmentsPerBlock = 1000;

namespace segmentblock {
void reportInvalidCount(std::uint32_t count);
void reportRecordFailure(int pos);
void reportBlockTooLarge(std::uint32_t count, qint64 bytes);
} // namespace segmentblock

// Decodes a segment block. A block shorter than 5 bytes holds no segments; bytes after the last
// record are ignored. 0, or -1 (logged) with the segments decoded before the failure in the list.
// With reuseRecords the records already in the list are decoded over, keeping their storage;
// only for record types whose decode writes every field (VigilarSeg).
template <typename Segment>
int bin2segments(const QByteArray& block, std::vector<Segment>& segments, bool reuseRecords = false)
{
    if (!reuseRecords)
        segments.clear();
    std::size_t decoded = 0;
    const auto finish = [&](int result) {
        if (segments.size() > decoded)
            segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(decoded), segments.end());
        return result;
    };
    if (block.size() < 5)
        return finish(0);
    int pos = 0;
    std::uint32_t count = 0;
    decodeUint32(block, pos, count);
    if (count > kMaxSegmentsPerBlock) {
        segmentblock::reportInvalidCount(count);
        return finish(-1);
    }
    segments.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (decoded == segments.size())
            segments.emplace_back();
        int fieldPos = pos;
        if (segments[decoded].decode(block, fieldPos) != 0) {
            segmentblock::reportRecordFailure(fieldPos);
            return finish(-1);
        }
        pos = fieldPos;
        ++decoded;
    }
    return finish(0);
}

// Encodes a segment block; with a selection (one flag per segment) only the flagged segments.
// No segment selected: an empty block.
template <typename Segment>
void segments2bin(const std::vector<Segment>& segments, QByteArray& block,
                  const std::vector<bool>* selection = nullptr)
{
    block.clear();
    auto selected = [&](std::size_t i) {
        return selection == nullptr || (i < selection->size() && (*selection)[i]);
    };
    std::uint32_t count = 0;
    qint64 total = 4;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (selected(i)) {
            ++count;
            total += segments[i].encodedSize();
        }
    }
    if (count == 0)
        return;
    if (total > std::numeric_limits<int>::max()) {
        segmentblock::reportBlockTooLarge(count, total);
        return;
    }
    block.resize(static_cast<int>(total));
    char* cursor = block.data();
    encodeUint32(cursor, count);
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (selected(i))
            segments[i].encode(cursor);
}
