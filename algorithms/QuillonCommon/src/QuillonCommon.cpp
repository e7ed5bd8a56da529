#include <quilloncommon/QuillonCommon.h>

#include <QDebug>
#include <algorithm>
#include <cstring>
#include <cmath>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int outOfRange(const QString& moduleName, const QString& name)
{
    qCritical().nospace().noquote() << "Module " << moduleName << ": Module parameter \"" << name
                                    << "\" out of range.";
    return -1;
}

} // namespace

int checkIfWithinRange(const QString& moduleName, double min, double max, double value,
                       QString name, bool excludeMin, bool excludeMax)
{
    const bool belowMin = excludeMin ? (min >= value) : (min > value);
    const bool aboveMax = excludeMax ? (value >= max) : (value > max);
    if (belowMin || aboveMax)
        return outOfRange(moduleName, name);
    return 0;
}

int checkIfWithinRange(const QString& moduleName, double min, double value, QString name,
                       bool excludeMin)
{
    const bool belowMin = excludeMin ? (min >= value) : (min > value);
    return belowMin ? outOfRange(moduleName, name) : 0;
}

int checkIfWithinRange(const QString& moduleName, double min, std::vector<double> values,
                       QString name, bool excludeMin)
{
    for (double value : values)
        if (checkIfWithinRange(moduleName, min, value, name, excludeMin) != 0)
            return -1;
    return 0;
}

int cycleIndexFloor(double seconds, int samplesPerCycle, double secondsPerCycle)
{
    return static_cast<int>(std::floor(samplesPerCycle * seconds / secondsPerCycle));
}

double roundTo(double x, int digits)
{
    const double p = std::pow(10.0, digits);
    const double v = p * x;
    double r = std::floor(std::fabs(v) + 0.5);
    if (v < 0)
        r = -r;
    return r / p;
}

namespace {

// Below this sum of depth, rows and columns Eigen forms a product coefficient by coefficient
// (EIGEN_GEMM_TO_COEFFBASED_THRESHOLD), at and above it through its blocked kernel.
constexpr Eigen::Index kCoeffBasedLimit = 20;

// cov = data' data for 2 or 3 columns, each entry as Eigen's blocked kernel makes it for fewer
// columns than its 4-column panel: products added one after the other in row order within each
// depth block (the blocking Eigen computes for the product), the blocks' sums added in order.
// The same bits without packing the operands and without the kernel's set-up. Entry (j, i) is
// the sum of the same products as (i, j): the upper triangle is mirrored. The sums run two to a
// vector register, each lane on its own.
void columnProducts(const Eigen::Ref<Eigen::MatrixXd>& data, Eigen::MatrixXd& cov)
{
    const Eigen::Index rows = data.rows();
    const Eigen::Index n = data.cols();
    Eigen::Index kc = rows;
    Eigen::Index mc = n;
    Eigen::Index nc = n;
    Eigen::internal::computeProductBlockingSizes<double, double, 1, Eigen::Index>(kc, mc, nc, 1);
    kc = std::max<Eigen::Index>(kc, 1);
    const double* c0 = data.col(0).data();
    const double* c1 = data.col(1).data();
    const double* c2 = n == 3 ? data.col(2).data() : c1;
    // Totals of the pairs (0,0) (0,1) | (0,2) (1,2) | (1,1) (2,2).
    double total[6] = {0, 0, 0, 0, 0, 0};
    for (Eigen::Index k0 = 0; k0 < rows; k0 += kc) {
        const Eigen::Index k1 = std::min(rows, k0 + kc);
        double sum[6] = {0, 0, 0, 0, 0, 0};
#if defined(__SSE2__)
        __m128d s01 = _mm_setzero_pd();
        __m128d s2 = _mm_setzero_pd();
        __m128d sd = _mm_setzero_pd();
        if (n == 3) {
            for (Eigen::Index k = k0; k < k1; ++k) {
                const __m128d a01 = _mm_loadh_pd(_mm_load_sd(c0 + k), c1 + k);
                const __m128d a12 = _mm_loadh_pd(_mm_load_sd(c1 + k), c2 + k);
                s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_set1_pd(c0[k]), a01));
                s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_unpacklo_pd(_mm_load_sd(c0 + k), _mm_load_sd(c1 + k)),
                                               _mm_set1_pd(c2[k])));
                sd = _mm_add_pd(sd, _mm_mul_pd(a12, a12));
            }
        } else {
            double s11 = 0.0;
            for (Eigen::Index k = k0; k < k1; ++k) {
                const __m128d a01 = _mm_loadh_pd(_mm_load_sd(c0 + k), c1 + k);
                s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_set1_pd(c0[k]), a01));
                s11 += c1[k] * c1[k];
            }
            sd = _mm_set_sd(s11);
        }
        _mm_storeu_pd(sum, s01);
        _mm_storeu_pd(sum + 2, s2);
        _mm_storeu_pd(sum + 4, sd);
#else
        for (Eigen::Index k = k0; k < k1; ++k) {
            sum[0] += c0[k] * c0[k];
            sum[1] += c0[k] * c1[k];
            sum[2] += c0[k] * c2[k];
            sum[3] += c1[k] * c2[k];
            sum[4] += c1[k] * c1[k];
            sum[5] += c2[k] * c2[k];
        }
#endif
        for (int q = 0; q < 6; ++q)
            total[q] += sum[q];
    }
    cov.resize(n, n);
    cov(0, 0) = total[0];
    cov(0, 1) = cov(1, 0) = total[1];
    cov(1, 1) = total[4];
    if (n == 3) {
        cov(0, 2) = cov(2, 0) = total[2];
        cov(1, 2) = cov(2, 1) = total[3];
        cov(2, 2) = total[5];
    }
}

} // namespace

void correlationMatrix(Eigen::Ref<Eigen::MatrixXd> data, Eigen::MatrixXd& result)
{
    // The same operations as the matrix expressions cov = (data' data) / (rows - 1) and
    // result = cov / (s s'), without their temporaries.
    thread_local Eigen::RowVectorXd mean;
    thread_local Eigen::MatrixXd cov;
    thread_local Eigen::VectorXd s;
    const Eigen::Index rows = data.rows();
    mean = data.colwise().sum() / static_cast<double>(rows);
    data.rowwise() -= mean;
    const Eigen::Index n = data.cols();
    if ((n == 2 || n == 3) && rows + 2 * n >= kCoeffBasedLimit) {
        columnProducts(data, cov);
    } else {
        cov.noalias() = data.transpose() * data;
    }
    cov /= static_cast<double>(rows - 1);
    s = cov.diagonal().array().sqrt();
    result.resize(n, n);
    for (Eigen::Index j = 0; j < result.cols(); ++j) {
        for (Eigen::Index i = 0; i < result.rows(); ++i) {
            double v = cov(i, j) / (s(j) * s(i));
            if (i == j)
                v = v < 0 ? -1.0 : 1.0;
            else if (v > 1.0)
                v = 1.0;
            else if (v < -1.0)
                v = -1.0;
            result(i, j) = v;
        }
    }
}

namespace {

// Sum of the squared stopping distances of one pole (positive: above the threshold).
double poleSum(const std::vector<double>& field, const Eigen::MatrixXd& distances, int n,
               double threshold, bool positive)
{
    auto beyond = [&](double v) { return positive ? v > threshold : v < threshold; };
    struct Candidate { int index; double value; bool used; };
    thread_local std::vector<Candidate> list;
    thread_local std::vector<std::pair<int, double>> neighbours;
    list.clear();
    for (int k = 0; k < n; ++k)
        if (beyond(field[k]))
            list.push_back({k, field[k], false});

    // The candidates' values are numbers (a NaN is beyond no threshold) and their indices
    // differ: the order below is total, the peak its unique first element.
    const auto before = [positive](const Candidate& a, const Candidate& b) {
        if (a.value != b.value)
            return positive ? a.value > b.value : a.value < b.value;
        return positive ? a.index > b.index : a.index < b.index;
    };
    const auto nearer = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    };
    double sum = 0.0;
    neighbours.resize(static_cast<size_t>(n));
    for (;;) {
        list.erase(std::remove_if(list.begin(), list.end(), [](const Candidate& c) { return c.used; }),
                   list.end());
        if (list.empty())
            break;
        Candidate& first = *std::min_element(list.begin(), list.end(), before);
        const int peak = first.index;
        first.used = true; // ends the loop even for electrodes at one position
        bool numbers = true;
        for (int j = 0; j < n; ++j) {
            neighbours[j] = {j, distances(j, peak)};
            numbers = numbers && !std::isnan(neighbours[j].second);
        }
        // Without a NaN distance the order is total and any sort gives it; a NaN makes no strict
        // weak order, and the stable sort keeps such lists as they always were sorted.
        if (numbers)
            std::sort(neighbours.begin(), neighbours.end(), nearer);
        else
            std::stable_sort(neighbours.begin(), neighbours.end(), nearer);
        int stop = -1;
        for (int w = 0; w < n; ++w) {
            const int j = neighbours[w].first;
            if (w > 0 && !beyond(field[j])) {
                stop = w;
                break;
            }
            for (Candidate& c : list)
                if (c.index == j)
                    c.used = true;
        }
        if (stop < 0)
            break;
        sum += neighbours[stop].second * neighbours[stop].second;
    }
    return sum;
}

} // namespace

void poleExtent(const std::vector<double>& field, const Eigen::MatrixXd& distances,
                double& positiveShare, double& negativeSize)
{
    positiveShare = 0.0;
    negativeSize = 0.0;
    if (field.empty() || distances.rows() < static_cast<Eigen::Index>(field.size())
        || distances.cols() < static_cast<Eigen::Index>(field.size())) {
        qCritical().nospace() << "QuillonCommon / poleExtent: distance matrix " << distances.rows()
                              << "x" << distances.cols() << " does not cover the field of "
                              << field.size() << " electrodes.";
        return;
    }
    const int n = static_cast<int>(field.size());
    const auto [minIt, maxIt] = std::minmax_element(field.begin(), field.end());
    // minmax_element takes the last maximum; the thresholds only need the values.
    const double max = *maxIt;
    const double min = *minIt;
    const double hi = 0.25 * min + 0.75 * max;
    const double lo = 0.75 * min + 0.25 * max;
    const double p = poleSum(field, distances, n, hi, true);
    const double nsum = poleSum(field, distances, n, lo, false);
    positiveShare = p / (nsum + p + 1e-10);
    negativeSize = nsum / 100.0;
}

namespace {

using segmentrecords::truncate;

VigilarSeg& appendRecord(std::vector<VigilarSeg>& list)
{
    return segmentrecords::append(list);
}

// dst = src in the storage dst holds. Records of one stream mostly have lists of one length
// field by field, and short ones: those are copied in place without a call.
template <typename T>
inline void assignVector(std::vector<T>& dst, const std::vector<T>& src)
{
    const T* s = src.data();
    T* d = dst.data();
    // Byte lengths: both are whole elements.
    const auto bytes = reinterpret_cast<const char*>(src.data() + src.size()) - reinterpret_cast<const char*>(s);
    if (bytes != reinterpret_cast<const char*>(dst.data() + dst.size()) - reinterpret_cast<const char*>(d)) {
        const size_t n = src.size();
        if (n > dst.capacity()) {
            dst = src;
            return;
        }
        dst.resize(n);
        d = dst.data();
    } else if (bytes == 0) {
        return; // most fields are empty in both
    }
    if (bytes == static_cast<std::ptrdiff_t>(sizeof(T)))
        std::memcpy(d, s, sizeof(T));
    else if (bytes == static_cast<std::ptrdiff_t>(2 * sizeof(T)))
        std::memcpy(d, s, 2 * sizeof(T));
    else if (bytes > 0)
        std::memcpy(d, s, static_cast<size_t>(bytes));
}

void assignText(QString& dst, const QString& src)
{
    // Equal texts are left as they are (an empty text is equal to any other, null or not).
    if (dst.isSharedWith(src) || (dst.size() == src.size() && (src.isEmpty() || dst == src)))
        return;
    dst = src;
}

// dst = src field by field, in the storage dst holds (a text already shared is left as it is).
void assignRecord(VigilarSeg& dst, const VigilarSeg& src)
{
    if (&dst == &src)
        return;
    dst.Begin = src.Begin;
    dst.End = src.End;
    VigilarSeg::forEachNumberList([&](auto list) {
        constexpr auto v = decltype(list)::value;
        assignVector(dst.*v, src.*v);
    });
    assignText(dst.ACNS_MT1, src.ACNS_MT1);
    assignText(dst.ACNS_MT2, src.ACNS_MT2);
    assignText(dst.ACNS_MOD_FREQ, src.ACNS_MOD_FREQ);
    assignText(dst.Orientation, src.Orientation);
    assignVector(dst.RawEEGofSpike, src.RawEEGofSpike);
    assignVector(dst.VaziVOZofSpike, src.VaziVOZofSpike);
}

// Copies src into dst[at], reusing the storage of the record there; at == dst.size() appends.
void copyInto(std::vector<VigilarSeg>& dst, size_t at, const VigilarSeg& src)
{
    assignRecord(at < dst.size() ? dst[at] : appendRecord(dst), src);
}

// Gives list the record count of a block's header (spare records in and out), so that the
// block is decoded over records that hold storage already.
void sizeForBlock(const QByteArray& block, std::vector<VigilarSeg>& list)
{
    std::uint32_t count = 0;
    if (block.size() >= 5) {
        int pos = 0;
        decodeUint32(block, pos, count);
        if (count > kMaxSegmentsPerBlock)
            count = 0;
    }
    truncate(list, count);
    while (list.size() < count)
        appendRecord(list);
}

bool samePlace(const s_Cyple& a, const s_Cyple& b)
{
    return a.cycleNum == b.cycleNum && a.sampleOffset == b.sampleOffset && a.samplesPerCycle == b.samplesPerCycle;
}

// How many of pendingSegments lie in bufferedSegments already: the entries that segmentStates
// marks pending there are the first of pendingSegments, in order, told by their positions and
// Ids (a list the caller changed shows in them); pendingSegments may hold more after them (the
// caller appended segments). -1 when they are not.
long pendingInBuffer(const std::vector<VigilarSeg>& buffered, const std::vector<int>& states,
                     const std::vector<VigilarSeg>& pending)
{
    if (states.size() != buffered.size())
        return -1;
    size_t k = 0;
    for (size_t i = 0; i < buffered.size(); ++i) {
        if (states[i] != SegmentPending)
            continue;
        if (k == pending.size())
            return -1;
        const VigilarSeg& b = buffered[i];
        const VigilarSeg& p = pending[k++];
        if (!samePlace(b.Begin, p.Begin) || !samePlace(b.End, p.End) || b.Id.size() != p.Id.size()
            || (!b.Id.empty() && !(b.Id.front() == p.Id.front())))
            return -1;
    }
    return static_cast<long>(k);
}

// Moves the entries of list marked pending in states to its front, in order. The others are
// spare records (the caller writes over them or cuts them off): they end up behind the pending
// ones in any order. Records change places as bytes (VigilarSeg::relocate): each run of pending
// entries moves down at once, the spares in front of it wait aside, the spares behind the last
// run stay where they are. Returns how many are pending.
size_t keepPendingInFront(std::vector<VigilarSeg>& list, const std::vector<int>& states)
{
    const size_t n = list.size();
    size_t kept = 0;
    while (kept < n && states[kept] == SegmentPending)
        ++kept;
    if (kept == n)
        return kept;
    thread_local std::vector<VigilarSeg::Bytes> aside;
    VigilarSeg* const d = list.data();
    size_t spares = 0;
    size_t i = kept;
    while (i < n) {
        size_t run = i;
        while (run < n && states[run] != SegmentPending)
            ++run;
        if (run == n)
            break; // the spares behind the last run
        if (aside.size() < spares + (run - i))
            aside.resize(spares + (run - i));
        VigilarSeg::relocate(aside.data() + spares, d + i, run - i);
        spares += run - i;
        size_t end = run;
        while (end < n && states[end] == SegmentPending)
            ++end;
        VigilarSeg::relocate(d + kept, d + run, end - run);
        kept += end - run;
        i = end;
    }
    if (spares > 0)
        VigilarSeg::relocate(d + kept, aside.data(), spares);
    return kept;
}

// Whether a call with lists as the last call left them (SegmentLists::AsLastLeft) would change
// none of them: the block holds no segment, the last call decoded none and delivered none, every
// segment it kept pending lies in bufferedSegments (pendingInBuffer) and is pending again against
// this window.
bool unchangedCall(const QByteArray& block, const s_Cyple& accessBegin, const s_Cyple& accessEnd,
                   const std::vector<VigilarSeg>& newSegments, const std::vector<VigilarSeg>& buffered,
                   const std::vector<int>& states, const std::vector<VigilarSeg>& ready,
                   const std::vector<VigilarSeg>& pending)
{
    if (block.size() >= 5 || !newSegments.empty() || !ready.empty() || buffered.size() != pending.size()
        || states.size() != pending.size())
        return false;
    for (int state : states)
        if (state != SegmentPending)
            return false;
    for (const VigilarSeg& seg : pending)
        if (sampleDistance(seg.Begin, accessBegin) < 0 || sampleDistance(seg.End, accessEnd) < 0)
            return false;
    return pendingInBuffer(buffered, states, pending) == static_cast<long>(pending.size());
}

} // namespace

VigilarSeg& segmentrecords::appendCopy(std::vector<VigilarSeg>& list, const VigilarSeg& record)
{
    VigilarSeg& copy = appendRecord(list);
    assignRecord(copy, record);
    return copy;
}

int segmentBuffer(const QByteArray& block, s_Cyple accessBegin, s_Cyple accessEnd,
                  std::vector<VigilarSeg>& newSegments, std::vector<VigilarSeg>& bufferedSegments,
                  std::vector<int>& segmentStates, std::vector<VigilarSeg>& readySegments,
                  std::vector<VigilarSeg>& pendingSegments, SegmentLists lists)
{
    if (lists == SegmentLists::AsLastLeft
        && unchangedCall(block, accessBegin, accessEnd, newSegments, bufferedSegments, segmentStates, readySegments,
                         pendingSegments))
        return 0;
    // Pending segments the last call left in bufferedSegments need not be copied there again.
    size_t inBuffer = 0;
    if (lists == SegmentLists::AsLastLeft && !pendingSegments.empty()) {
        const long known = pendingInBuffer(bufferedSegments, segmentStates, pendingSegments);
        if (known > 0) {
            keepPendingInFront(bufferedSegments, segmentStates);
            inBuffer = static_cast<size_t>(known);
        }
    }
    // The lists are refilled over the records they hold from the last call, so that a record's
    // vectors keep their storage and a call allocates little. A failure is logged; the segments
    // decoded before it take part.
    sizeForBlock(block, newSegments);
    bin2segments(block, newSegments, true);
    const size_t pendingCount = pendingSegments.size();
    const size_t count = pendingCount + newSegments.size();
    const auto buffered = [&](size_t i) -> const VigilarSeg& {
        return i < pendingCount ? pendingSegments[i] : newSegments[i - pendingCount];
    };
    const auto fillBuffered = [&] {
        if (lists == SegmentLists::Unbuffered)
            return;
        for (size_t i = inBuffer; i < count; ++i)
            copyInto(bufferedSegments, i, buffered(i));
        truncate(bufferedSegments, count);
    };
    segmentStates.assign(count, SegmentDropped);

    for (size_t i = 0; i < count; ++i) {
        const VigilarSeg& seg = buffered(i);
        if (sampleDistance(seg.Begin, accessBegin) < 0) {
            segmentStates[i] = SegmentDropped;
            if (i >= pendingCount) {
                fillBuffered();
                qCritical().nospace().noquote()
                    << "Input segment too old and out of range, missing "
                    << sampleDistance(accessBegin, seg.Begin)
                    << " samples. Fix calculation of accessBegin or fix MaxSegmentDelay in previous module.";
                return -1;
            }
        } else if (sampleDistance(seg.End, accessEnd) < 0) {
            segmentStates[i] = SegmentReady;
        } else {
            segmentStates[i] = SegmentPending;
        }
    }
    fillBuffered();
    // The pending segments of the last call change lists by swapping records (the pending list
    // is compacted in place, the records left behind become spare storage); the new ones are
    // copied: newSegments keeps this call's decoding.
    size_t ready = 0;
    for (size_t i = 0; i < pendingCount; ++i) {
        if (segmentStates[i] == SegmentReady) {
            if (ready < readySegments.size())
                readySegments[ready].swap(pendingSegments[i]);
            else
                appendRecord(readySegments).swap(pendingSegments[i]);
            ++ready;
        }
    }
    size_t kept = keepPendingInFront(pendingSegments, segmentStates);
    for (size_t i = pendingCount; i < count; ++i) {
        if (segmentStates[i] == SegmentReady)
            copyInto(readySegments, ready++, newSegments[i - pendingCount]);
        else if (segmentStates[i] == SegmentPending)
            copyInto(pendingSegments, kept++, newSegments[i - pendingCount]);
    }
    truncate(readySegments, ready);
    truncate(pendingSegments, kept);
    return 0;
}

void segmentWindowIndices(const VigilarSeg& segment, int marginBefore, int marginAfter,
                          const s_Cyple& ref, int& first, int& last, int& beginInWindow,
                          int& endInWindow)
{
    const int b = static_cast<int>(roundHalfAway(sampleDistance(segment.Begin, ref)) - 1);
    const int e = static_cast<int>(roundHalfAway(sampleDistance(segment.End, ref)) - 1);
    first = b - marginBefore;
    last = e + marginAfter;
    beginInWindow = b - first + 1;
    endInWindow = e - first + 1;
}

namespace {

bool idLess(const VigilarSeg& a, const VigilarSeg& b)
{
    // A segment without an Id sorts before one with an Id.
    if (a.Id.empty() || b.Id.empty())
        return a.Id.empty() && !b.Id.empty();
    return a.Id.front() < b.Id.front();
}

} // namespace

bool compareByBegin(const VigilarSeg& a, const VigilarSeg& b)
{
    const double d = sampleDistance(a.Begin, b.Begin);
    return d == 0 ? idLess(a, b) : d < 0;
}

bool compareByEnd(const VigilarSeg& a, const VigilarSeg& b)
{
    const double d = sampleDistance(a.End, b.End);
    return d == 0 ? idLess(a, b) : d < 0;
}

void sortSegments(std::vector<VigilarSeg>& segments, Eigen::MatrixXd& positions, bool byEnd,
                  const s_Cyple& ref)
{
    // Stable: a comparator that is no strict weak order (NaN positions) cannot run off the list.
    // An index is sorted and the records swapped into its order in place: the same comparisons
    // on the same sequence give the same order as sorting the records themselves.
    if (segments.size() > 1) {
        const auto compare = byEnd ? compareByEnd : compareByBegin;
        thread_local std::vector<size_t> order;
        thread_local std::vector<char> placed;
        const size_t n = segments.size();
        order.resize(n);
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return compare(segments[a], segments[b]); });
        // Position i takes the record at order[i]: each cycle of the permutation by swaps.
        placed.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            if (placed[i])
                continue;
            size_t j = i;
            while (order[j] != i) {
                segments[j].swap(segments[order[j]]);
                placed[j] = 1;
                j = order[j];
            }
            placed[j] = 1;
        }
    }
    positions.resize(static_cast<Eigen::Index>(segments.size()), 2);
    for (size_t i = 0; i < segments.size(); ++i) {
        positions(static_cast<Eigen::Index>(i), 0) = roundHalfAway(sampleDistance(segments[i].Begin, ref));
        positions(static_cast<Eigen::Index>(i), 1) = roundHalfAway(sampleDistance(segments[i].End, ref));
    }
}
