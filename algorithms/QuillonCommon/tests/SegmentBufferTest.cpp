#include <quilloncommon/QuillonCommon.h>
#include <testsupport/AllocationCounter.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>

namespace {

VigilarSeg seg(double id, s_Cyple begin, s_Cyple end)
{
    VigilarSeg s;
    s.Id = {id};
    s.Begin = begin;
    s.End = end;
    return s;
}

QByteArray blockOf(const std::vector<VigilarSeg>& segs)
{
    QByteArray b;
    segments2bin(segs, b);
    return b;
}

std::vector<double> ids(const std::vector<VigilarSeg>& segs)
{
    std::vector<double> out;
    for (const auto& s : segs)
        out.push_back(s.Id.at(0));
    return out;
}

struct Buffer
{
    std::vector<VigilarSeg> fresh, buffered, ready, pending;
    std::vector<int> states;
    SegmentLists lists = SegmentLists::Refilled;
    int run(const QByteArray& block, s_Cyple b, s_Cyple e)
    {
        return segmentBuffer(block, b, e, fresh, buffered, states, ready, pending, lists);
    }
};

constexpr std::uint32_t kSpc = 256;

} // namespace

TEST(SegmentBuffer, EmptyBlockEmptyBuffer)
{
    Buffer buf;
    EXPECT_EQ(buf.run(QByteArray(), {0, 0, kSpc}, {1, 0, kSpc}), 0);
    EXPECT_TRUE(buf.ready.empty());
    EXPECT_TRUE(buf.pending.empty());
    EXPECT_TRUE(buf.states.empty());
}

TEST(SegmentBuffer, WindowIsHalfOpenAndPendingComeFirst)
{
    Buffer buf;
    const s_Cyple begin{10, 0, kSpc}, end{12, 0, kSpc};
    buf.pending = {seg(1, {10, 5, kSpc}, {12, 0, kSpc})};         // End == accessEnd: stays pending
    const QByteArray block = blockOf({seg(2, {10, 0, kSpc}, {11, 255.5, kSpc}), // half a sample earlier: ready
                                      seg(3, {11, 0, kSpc}, {13, 0, kSpc})});
    ASSERT_EQ(buf.run(block, begin, end), 0);
    EXPECT_EQ(ids(buf.ready), std::vector<double>{2});
    EXPECT_EQ(ids(buf.pending), (std::vector<double>{1, 3}));
    EXPECT_EQ(buf.states, (std::vector<int>{SegmentPending, SegmentReady, SegmentPending}));
}

TEST(SegmentBuffer, MixedPendingAndNewKeepTheirOrderAndContent)
{
    Buffer buf;
    const s_Cyple begin{10, 0, kSpc}, end{12, 0, kSpc};
    const s_Cyple inside{10, 1, kSpc}, early{11, 0, kSpc}, late{12, 1, kSpc};
    // Pending from the last call: ready, pending, dropped, ready, pending.
    buf.pending = {seg(1, inside, early), seg(2, inside, late), seg(3, {9, 0, kSpc}, early), seg(4, inside, early),
                   seg(5, inside, late)};
    for (VigilarSeg& s : buf.pending)
        s.Amplitude = {10.0 * s.Id[0], 1.0};
    buf.ready = {seg(99, inside, early)}; // from the last call: replaced
    const QByteArray block = blockOf({seg(6, inside, late), seg(7, inside, early)});
    ASSERT_EQ(buf.run(block, begin, end), 0);
    EXPECT_EQ(ids(buf.ready), (std::vector<double>{1, 4, 7}));
    EXPECT_EQ(ids(buf.pending), (std::vector<double>{2, 5, 6}));
    EXPECT_EQ(ids(buf.buffered), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ids(buf.fresh), (std::vector<double>{6, 7}));
    EXPECT_EQ(buf.states, (std::vector<int>{SegmentReady, SegmentPending, SegmentDropped, SegmentReady, SegmentPending,
                                            SegmentPending, SegmentReady}));
    EXPECT_EQ(buf.ready[1].Amplitude, (std::vector<double>{40.0, 1.0}));
    EXPECT_EQ(buf.pending[1].Amplitude, (std::vector<double>{50.0, 1.0}));
    EXPECT_EQ(buf.buffered[4].Amplitude, (std::vector<double>{50.0, 1.0}));

    // The next call: the pending ones become ready in their order, nothing is left.
    ASSERT_EQ(buf.run(QByteArray(), begin, {13, 0, kSpc}), 0);
    EXPECT_EQ(ids(buf.ready), (std::vector<double>{2, 5, 6}));
    EXPECT_EQ(buf.ready[1].Amplitude, (std::vector<double>{50.0, 1.0}));
    EXPECT_TRUE(buf.pending.empty());

    // A failing call leaves the ready list of the last one as well.
    vx::test::LogCapture log;
    buf.pending = {seg(8, {11, 5, kSpc}, late)};
    EXPECT_EQ(buf.run(blockOf({seg(9, {9, 0, kSpc}, early)}), begin, end), -1);
    EXPECT_EQ(ids(buf.ready), (std::vector<double>{2, 5, 6}));
    EXPECT_EQ(ids(buf.pending), std::vector<double>{8});
    EXPECT_EQ(ids(buf.buffered), (std::vector<double>{8, 9}));
}

TEST(SegmentBuffer, TooOldPendingDroppedSilentlyTooOldNewFails)
{
    const s_Cyple begin{10, 0, kSpc}, end{12, 0, kSpc};
    const VigilarSeg old = seg(1, {9, 255, kSpc}, {10, 50, kSpc}); // one sample before accessBegin
    {
        Buffer buf;
        buf.pending = {old};
        vx::test::LogCapture log;
        EXPECT_EQ(buf.run(QByteArray(), begin, end), 0);
        EXPECT_TRUE(buf.pending.empty());
        EXPECT_TRUE(buf.ready.empty());
        EXPECT_EQ(log.count(QStringLiteral("too old")), 0);
    }
    for (const auto& [segment, missing] : {std::pair{old, QStringLiteral("missing 1 samples")},
                                           std::pair{seg(4, {9, 200, kSpc}, {10, 10, kSpc}), QStringLiteral("missing 56 samples")}}) {
        Buffer buf;
        const VigilarSeg kept = seg(9, {11, 0, kSpc}, {13, 0, kSpc});
        buf.pending = {kept};
        vx::test::LogCapture log;
        EXPECT_EQ(buf.run(blockOf({segment}), begin, end), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("Input segment too old and out of range, ") + missing
                                     + QStringLiteral(". Fix calculation of accessBegin or fix MaxSegmentDelay in previous module."),
                                 QtCriticalMsg)) << log.joined().toStdString();
        EXPECT_EQ(ids(buf.pending), std::vector<double>{9}); // untouched on failure
    }
}

TEST(SegmentBuffer, DamagedBlockKeepsSegmentsDecodedBefore)
{
    Buffer buf;
    QByteArray block = blockOf({seg(1, {10, 0, kSpc}, {10, 9, kSpc}), seg(2, {10, 0, kSpc}, {10, 9, kSpc})});
    block.chop(3);
    vx::test::LogCapture log;
    EXPECT_EQ(buf.run(block, {10, 0, kSpc}, {11, 0, kSpc}), 0);
    EXPECT_EQ(ids(buf.ready), std::vector<double>{1});
    EXPECT_TRUE(log.contains(QStringLiteral("decodeSeg() failed at position"), QtCriticalMsg));
}

TEST(SegmentBuffer, WindowIndices)
{
    const s_Cyple ref{0, 0, kSpc};
    int first, last, b, e;
    segmentWindowIndices(seg(1, {0, 100.4, kSpc}, {0, 150.5, kSpc}), 10, 10, ref, first, last, b, e);
    EXPECT_EQ(first, 89);
    EXPECT_EQ(last, 160);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(e, 62);
    segmentWindowIndices(seg(1, {2, 0, kSpc}, {3, 0, kSpc}), 0, 5, {1, 0, kSpc}, first, last, b, e);
    EXPECT_EQ(first, 255);
    EXPECT_EQ(last, 516);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 257);
}

TEST(SegmentBuffer, SortByEndOrBeginWithIdTies)
{
    const s_Cyple ref{1, 0, kSpc};
    std::vector<VigilarSeg> segs = {seg(7, {1, 10, kSpc}, {2, 0, kSpc}), seg(3, {1, 20, kSpc}, {2, 0, kSpc}),
                                    seg(5, {1, 0.4, kSpc}, {1, 100, kSpc})};
    Eigen::MatrixXd positions;
    sortSegments(segs, positions, true, ref);
    EXPECT_EQ(ids(segs), (std::vector<double>{5, 3, 7}));
    ASSERT_EQ(positions.rows(), 3);
    EXPECT_EQ(positions(0, 0), 0);
    EXPECT_EQ(positions(0, 1), 100);
    EXPECT_EQ(positions(1, 0), 20);
    EXPECT_EQ(positions(2, 1), 256);
    sortSegments(segs, positions, false, ref);
    EXPECT_EQ(ids(segs), (std::vector<double>{5, 7, 3}));
    // Ties without Id do not read past the list.
    VigilarSeg noId;
    EXPECT_FALSE(compareByBegin(noId, noId));
    EXPECT_TRUE(compareByBegin(noId, seg(1, {}, {})));
}

namespace {

// The buffer as a module sees it, computed from scratch on fresh lists.
struct Reference
{
    std::vector<VigilarSeg> fresh, buffered, ready, pending;
    std::vector<int> states;
    void run(const QByteArray& block, s_Cyple b, s_Cyple e)
    {
        fresh.clear();
        bin2segments(block, fresh);
        buffered = pending;
        buffered.insert(buffered.end(), fresh.begin(), fresh.end());
        states.clear();
        ready.clear();
        pending.clear();
        for (const VigilarSeg& s : buffered) {
            const int state = sampleDistance(s.Begin, b) < 0 ? SegmentDropped
                : sampleDistance(s.End, e) < 0              ? SegmentReady
                                                            : SegmentPending;
            states.push_back(state);
            if (state == SegmentReady)
                ready.push_back(s);
            else if (state == SegmentPending)
                pending.push_back(s);
        }
    }
};

// Segments of varied sizes, so that a record decoded or copied over a larger one shows.
VigilarSeg variedSegment(int id, std::uint32_t cycle, double offset, int cyclesLong)
{
    VigilarSeg s = seg(id, {cycle, offset, kSpc}, {cycle + static_cast<std::uint32_t>(cyclesLong), offset, kSpc});
    const int n = (id * 7) % 5;
    s.channels.assign(static_cast<size_t>(n), 1.0 * id);
    s.Amplitude.assign(static_cast<size_t>((id * 3) % 4), -0.5 * id);
    s.PotentialField.assign(static_cast<size_t>(n * 3), 0.25 * id);
    s.RawEEGofSpike.assign(static_cast<size_t>((id * 11) % 9), static_cast<std::int16_t>(id));
    if (id % 3 == 0)
        s.ACNS_MT1 = QStringLiteral("LPD");
    if (id % 4 == 1)
        s.Orientation = QString::number(id);
    return s;
}

QByteArray bytesOf(const std::vector<VigilarSeg>& segs)
{
    QByteArray b;
    segments2bin(segs, b);
    return b;
}

// Three segments of varied sizes, 2 to 8 cycles long, arriving in this cycle when it is one of a
// burst; their Ids count on from id.
std::vector<VigilarSeg> burstOfLongSegments(std::uint32_t cycle, bool burst, int& id)
{
    std::vector<VigilarSeg> arriving;
    if (burst)
        for (int k = 0; k < 3; ++k, ++id)
            arriving.push_back(variedSegment(id, cycle - 1, 0.5 * k, 2 + id % 7));
    return arriving;
}

// The buffer's five lists after a call, against those of the buffer from scratch.
void expectSameLists(const Buffer& buf, const Reference& ref, std::uint32_t cycle)
{
    EXPECT_EQ(bytesOf(buf.fresh), bytesOf(ref.fresh)) << cycle;
    EXPECT_EQ(bytesOf(buf.buffered), bytesOf(ref.buffered)) << cycle;
    EXPECT_EQ(buf.states, ref.states) << cycle;
    EXPECT_EQ(bytesOf(buf.ready), bytesOf(ref.ready)) << cycle;
    EXPECT_EQ(bytesOf(buf.pending), bytesOf(ref.pending)) << cycle;
}

} // namespace

TEST(SegmentBuffer, ListsKeptFromEarlierCallsHoldOnlyThisCallsSegments)
{
    // Windows advance one cycle per call; segments last 0 to 3 cycles and arrive up to a cycle
    // late, so records pass between all lists, and the lists shrink and grow from call to call.
    for (const SegmentLists lists : {SegmentLists::Refilled, SegmentLists::AsLastLeft}) {
        SCOPED_TRACE(static_cast<int>(lists));
        Buffer buf;
        buf.lists = lists;
        Reference ref;
        int id = 1;
        for (std::uint32_t cycle = 10; cycle < 40; ++cycle) {
            std::vector<VigilarSeg> arriving;
            for (int k = 0; k < static_cast<int>((cycle * 5) % 4); ++k, ++id)
                arriving.push_back(variedSegment(id, cycle - 1 + k % 2, 0.5 * k, id % 4));
            const QByteArray block = bytesOf(arriving);
            const s_Cyple begin{cycle - 2, 0, kSpc}, end{cycle, 0, kSpc};
            ASSERT_EQ(buf.run(block, begin, end), 0) << cycle;
            ref.run(block, begin, end);
            expectSameLists(buf, ref, cycle);
            if (cycle % 3 == 0) { // as a module that hands its ready segments on
                buf.ready.clear();
                ref.ready.clear();
            }
        }
        EXPECT_GT(id, 30);
    }
}

// Segments of 0 to 6 cycles arriving several a call: they end in another order than they
// arrive, so that ready segments lie between pending ones anywhere in the lists. The pending
// segments keep their order when the buffer closes the gaps.
TEST(SegmentBuffer, PendingSegmentsEndingInAnyOrderKeepTheirOrder)
{
    Buffer buf;
    buf.lists = SegmentLists::AsLastLeft;
    Reference ref;
    int id = 1;
    int gaps = 0; // calls in which a ready segment lay before a pending one
    for (std::uint32_t cycle = 10; cycle < 70; ++cycle) {
        std::vector<VigilarSeg> arriving;
        for (int k = 0; k < static_cast<int>(1 + (cycle * 7) % 4); ++k, ++id)
            arriving.push_back(variedSegment(id, cycle - 1, 0.5 * k, (id * 5) % 7));
        const QByteArray block = bytesOf(arriving);
        const s_Cyple begin{cycle - 8, 0, kSpc}, end{cycle, 0, kSpc};
        ASSERT_EQ(buf.run(block, begin, end), 0) << cycle;
        ref.run(block, begin, end);
        expectSameLists(buf, ref, cycle);
        const auto firstReady = std::find(ref.states.begin(), ref.states.end(), SegmentReady);
        gaps += std::find(firstReady, ref.states.end(), SegmentPending) != ref.states.end() ? 1 : 0;
        buf.ready.clear();
        ref.ready.clear();
    }
    EXPECT_GT(gaps, 20);
}

// Bursts of long segments and runs of calls in which nothing arrives, the ready segments handed
// on every call: most quiet calls change nothing, some deliver a segment, some drop one that
// waited too long.
TEST(SegmentBuffer, QuietCallsLeaveTheListsAsACallFromScratch)
{
    Buffer buf;
    buf.lists = SegmentLists::AsLastLeft;
    Reference ref;
    int id = 1;
    int delivered = 0;
    int dropped = 0;
    for (std::uint32_t cycle = 10; cycle < 60; ++cycle) {
        const std::vector<VigilarSeg> arriving = burstOfLongSegments(cycle, cycle % 9 == 0 || cycle % 9 == 4, id);
        const QByteArray block = bytesOf(arriving);
        const s_Cyple begin{cycle - 6, 0, kSpc}, end{cycle, 0, kSpc};
        ASSERT_EQ(buf.run(block, begin, end), 0) << cycle;
        ref.run(block, begin, end);
        expectSameLists(buf, ref, cycle);
        delivered += static_cast<int>(ref.ready.size());
        dropped += static_cast<int>(std::count(ref.states.begin(), ref.states.end(), SegmentDropped));
        buf.ready.clear();
        ref.ready.clear();
    }
    EXPECT_GT(delivered, 10);
    EXPECT_GT(dropped, 5);
}

// Without the buffered copy: the lists of the buffer from scratch over a stream that delivers,
// keeps and drops, the segments arriving in the block or appended to the pending list by the
// caller; bufferedSegments is left as it was, also by a call that fails.
TEST(SegmentBuffer, UnbufferedCallsSortAsTheBufferDoesAndLeaveItsCopyAlone)
{
    for (const bool appended : {false, true}) {
        SCOPED_TRACE(appended ? "appended to the pending list" : "in the block");
        Buffer buf;
        buf.lists = SegmentLists::Unbuffered;
        const VigilarSeg mark = variedSegment(999, 1, 0.0, 1);
        buf.buffered = {mark};
        Reference ref;
        int id = 1;
        int delivered = 0;
        int dropped = 0;
        for (std::uint32_t cycle = 10; cycle < 60; ++cycle) {
            const std::vector<VigilarSeg> arriving =
                burstOfLongSegments(cycle, cycle % 9 == 0 || cycle % 9 == 4 || cycle % 5 == 2, id);
            const QByteArray block = bytesOf(arriving);
            const s_Cyple begin{cycle - 6, 0, kSpc}, end{cycle, 0, kSpc};
            if (appended)
                buf.pending.insert(buf.pending.end(), arriving.begin(), arriving.end());
            ASSERT_EQ(buf.run(appended ? QByteArray() : block, begin, end), 0) << cycle;
            ref.run(block, begin, end);
            if (!appended) {
                EXPECT_EQ(bytesOf(buf.fresh), bytesOf(ref.fresh)) << cycle;
                EXPECT_EQ(buf.states, ref.states) << cycle;
            }
            EXPECT_EQ(bytesOf(buf.ready), bytesOf(ref.ready)) << cycle;
            EXPECT_EQ(bytesOf(buf.pending), bytesOf(ref.pending)) << cycle;
            delivered += static_cast<int>(ref.ready.size());
            dropped += static_cast<int>(std::count(ref.states.begin(), ref.states.end(), SegmentDropped));
            if (cycle % 2 == 0) { // a module that hands them on, and one that keeps the list's records
                buf.ready.clear();
                ref.ready.clear();
            }
        }
        EXPECT_GT(delivered, 10);
        EXPECT_GT(dropped, 5);
        const std::vector<VigilarSeg> pending = buf.pending;
        vx::test::LogCapture log;
        EXPECT_EQ(buf.run(blockOf({seg(2000, {1, 0, kSpc}, {2, 0, kSpc})}), {55, 0, kSpc}, {60, 0, kSpc}), -1);
        EXPECT_EQ(bytesOf(buf.pending), bytesOf(pending));
        EXPECT_EQ(bytesOf(buf.buffered), bytesOf({mark}));
    }
}

// A caller that leaves the lists as the last call left them: the pending segments stay where
// they lie in bufferedSegments (a mark put into one of them shows that it is not written again),
// also when the caller appended segments to the pending list. Lists changed otherwise in between
// (pending segments removed, moved or changed in place) are refilled.
TEST(SegmentBuffer, PendingSegmentsLeftInTheBufferAreNotCopiedAgain)
{
    const s_Cyple late{30, 0, kSpc};
    Buffer buf;
    buf.lists = SegmentLists::AsLastLeft;
    ASSERT_EQ(buf.run(bytesOf({variedSegment(1, 10, 0, 1), variedSegment(2, 10, 1, 9), variedSegment(3, 10, 2, 9)}),
                      {9, 0, kSpc}, {12, 0, kSpc}),
              0);
    ASSERT_EQ(ids(buf.pending), (std::vector<double>{2, 3}));
    ASSERT_EQ(ids(buf.ready), std::vector<double>{1});
    buf.buffered[2].Nwaves = {-7.0}; // pending segment 3, not a field the buffer compares
    ASSERT_EQ(buf.run(bytesOf({seg(4, {11, 0, kSpc}, late)}), {10, 0, kSpc}, {13, 0, kSpc}), 0);
    EXPECT_EQ(ids(buf.buffered), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(buf.buffered[1].Nwaves, std::vector<double>{-7.0});

    Reference ref;
    ref.pending = buf.pending;
    const auto changes = std::vector<std::function<void(std::vector<VigilarSeg>&)>>{
        [&](auto& p) { p.push_back(seg(5, {12, 0, kSpc}, late)); },
        [](auto& p) { p.erase(p.begin()); },
        [](auto& p) { std::swap(p.front(), p.back()); },
        [](auto& p) { p.back().End.sampleOffset += 1; },
    };
    for (size_t c = 0; c < changes.size(); ++c) {
        Buffer changed = buf;
        Reference expected = ref;
        changes[c](changed.pending);
        changes[c](expected.pending);
        const QByteArray block = bytesOf({seg(static_cast<double>(10 + c), {12, 0, kSpc}, late)});
        ASSERT_EQ(changed.run(block, {10, 0, kSpc}, {14, 0, kSpc}), 0);
        expected.run(block, {10, 0, kSpc}, {14, 0, kSpc});
        const bool appended = c == 0;
        EXPECT_EQ(changed.buffered[1].Nwaves == std::vector<double>{-7.0}, appended) << c;
        changed.buffered[1].Nwaves = expected.buffered[1].Nwaves;
        EXPECT_EQ(bytesOf(changed.buffered), bytesOf(expected.buffered)) << c;
        EXPECT_EQ(changed.states, expected.states) << c;
        EXPECT_EQ(bytesOf(changed.pending), bytesOf(expected.pending)) << c;
    }
}

TEST(SegmentBuffer, SortingGivesTheOrderOfSortingTheRecordsThemselves)
{
    // Ties, segments without Id and not-a-number positions (no strict weak order).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const s_Cyple ref{1, 0, kSpc};
    std::vector<VigilarSeg> segs;
    const double offsets[] = {5, nan, 5, 2, nan, 9, 2, 2, 7, nan, 1, 5, 0, 3, 3, 8, nan, 4, 6, 5};
    for (size_t i = 0; i < std::size(offsets); ++i) {
        VigilarSeg s = seg(static_cast<double>((i * 7) % 4), {1, offsets[(i * 3) % std::size(offsets)], kSpc},
                           {2, offsets[i], kSpc});
        if (i % 6 == 5)
            s.Id.clear();
        s.Amplitude = {static_cast<double>(i)}; // tells equal records apart
        segs.push_back(s);
    }
    for (const bool byEnd : {true, false}) {
        std::vector<VigilarSeg> expected = segs;
        std::stable_sort(expected.begin(), expected.end(), byEnd ? compareByEnd : compareByBegin);
        std::vector<VigilarSeg> sorted = segs;
        Eigen::MatrixXd positions;
        sortSegments(sorted, positions, byEnd, ref);
        EXPECT_EQ(bytesOf(sorted), bytesOf(expected)) << byEnd;
        ASSERT_EQ(positions.rows(), static_cast<Eigen::Index>(segs.size()));
    }
}

// A stream whose lists grow and shrink from cycle to cycle (0, 1 or 2 segments arriving, a few
// waiting): once the lists have been through a few cycles a call allocates nothing (records
// leaving a list keep their storage for the next one).
TEST(SegmentBuffer, AStreamOfVaryingListsAllocatesNothing)
{
    Buffer b;
    int allocations = 0;
    double id = 0;
    for (std::uint32_t c = 10; c < 90; ++c) {
        std::vector<VigilarSeg> arriving;
        for (std::uint32_t k = 0; k < c % 3; ++k) {
            VigilarSeg s = seg(++id, {c, 5.0 + k, kSpc}, {c + 1 + (c + k) % 4, 7.0, kSpc});
            s.Amplitude = {1.0 * c, 2.0};
            s.ACNS_MT2 = QStringLiteral("RDA");
            s.RawEEGofSpike.assign(40, std::int16_t(c));
            arriving.push_back(s);
        }
        const QByteArray block = blockOf(arriving);
        vx::test::AllocationCounter counter;
        const int rc = b.run(block, {c - 5, 0.0, kSpc}, {c, 0.0, kSpc});
        const long made = counter.count();
        ASSERT_EQ(rc, 0);
        if (c >= 40)
            allocations += made;
        ASSERT_EQ(b.buffered.size(), b.ready.size() + b.pending.size());
    }
    EXPECT_EQ(allocations, 0);
}

// A module that hands its ready segments on each cycle (writeSegmentBlock empties the list) and
// measures each spike's field: once warm, neither the next segment buffer nor the field measure
// allocates (the records sent keep their storage for the lists that need records next).
TEST(SegmentBuffer, AModuleHandingItsReadySegmentsOnAllocatesNothingOnceWarm)
{
    Buffer b;
    int bufferAllocations = 0;
    int fieldAllocations = 0;
    double id = 0;
    Eigen::MatrixXd distances(6, 6);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            distances(i, j) = std::abs(i - j) + 0.5 * ((i + j) % 2);
    QByteArray sent;
    for (std::uint32_t c = 10; c < 90; ++c) {
        std::vector<VigilarSeg> arriving;
        for (std::uint32_t k = 0; k < c % 3; ++k) {
            VigilarSeg s = seg(++id, {c, 5.0 + k, kSpc}, {c + 1 + (c + k) % 4, 7.0, kSpc});
            s.SpikePotField = {1.0 * (c % 5), 2.0, -1.0, 0.5 * k, -3.0, 2.0};
            s.ACNS_MT2 = QStringLiteral("RDA");
            s.RawEEGofSpike.assign(40, std::int16_t(c));
            arriving.push_back(s);
        }
        const QByteArray block = blockOf(arriving);
        const bool warm = c >= 40;
        {
            vx::test::AllocationCounter counter;
            ASSERT_EQ(b.run(block, {c - 5, 0.0, kSpc}, {c, 0.0, kSpc}), 0);
            if (warm)
                bufferAllocations += counter.count();
        }
        {
            vx::test::AllocationCounter counter;
            double share = 0, size = 0;
            for (const VigilarSeg& s : b.ready)
                poleExtent(s.SpikePotField, distances, share, size);
            if (warm)
                fieldAllocations += counter.count();
        }
        EXPECT_EQ(writeSegmentBlock(b.ready, sent, QStringLiteral("Module w")), 0);
        EXPECT_TRUE(b.ready.empty());
    }
    EXPECT_EQ(bufferAllocations, 0);
    EXPECT_EQ(fieldAllocations, 0);
}

// Records cut off a list are kept (the last one cut is handed out first) while the store has
// room; the others are freed. A record handed out holds what it held, with its storage; with
// none kept, a new empty record.
TEST(SegmentRecords, RecordsCutOffAListServeTheNextListsLastFirst)
{
    std::vector<VigilarSeg> drain; // takes whatever earlier lists left in this thread's store
    for (int i = 0; i < 40; ++i)
        segmentrecords::append(drain);
    std::vector<VigilarSeg> list(34);
    std::vector<const double*> storage;
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].Amplitude = {static_cast<double>(i), 1.0};
        list[i].ACNS_MT1 = QString::number(i);
        storage.push_back(list[i].Amplitude.data());
    }
    segmentrecords::truncate(list, 0);
    EXPECT_TRUE(list.empty());
    std::vector<VigilarSeg> other;
    for (size_t k = 0; k < 33; ++k) {
        const VigilarSeg& r = segmentrecords::append(other);
        if (k < 32) {
            const size_t from = 2 + k; // records 0 and 1, cut last, found the store full
            ASSERT_EQ(r.Amplitude, (std::vector<double>{static_cast<double>(from), 1.0})) << k;
            EXPECT_EQ(r.Amplitude.data(), storage[from]);
            EXPECT_EQ(r.ACNS_MT1, QString::number(from));
        } else {
            EXPECT_EQ(r.Amplitude.capacity(), 0u);
            EXPECT_TRUE(r.ACNS_MT1.isEmpty());
            EXPECT_EQ(r.Id.capacity(), 0u);
        }
    }
    ASSERT_EQ(other.size(), 33u);
    EXPECT_EQ(other[0].Amplitude.front(), 2.0); // records already in a list stay in place
}

// A copy appended over a kept record is the record byte for byte in the kept storage, also where
// the kept record's lists and texts were longer, shorter or of another value.
TEST(SegmentRecords, ACopyOverAKeptRecordIsTheRecordInTheKeptStorage)
{
    std::vector<VigilarSeg> drain;
    for (int i = 0; i < 40; ++i)
        segmentrecords::append(drain);
    for (int id : {1, 2, 3, 4}) {
        std::vector<VigilarSeg> old{variedSegment(id + 1, 5, 1.5, 2)};
        old[0].Amplitude.assign(6, 9.0);
        old[0].ACNS_MT2 = QStringLiteral("LRDA");
        const double* storage = old[0].Amplitude.data();
        segmentrecords::truncate(old, 0);
        const VigilarSeg record = variedSegment(id, 7, 0.5, 1);
        std::vector<VigilarSeg> list;
        const VigilarSeg& copy = segmentrecords::appendCopy(list, record);
        EXPECT_EQ(bytesOf({copy}), bytesOf({record})) << id;
        if (!record.Amplitude.empty()) {
            EXPECT_EQ(copy.Amplitude.data(), storage) << id;
        }
    }
}
