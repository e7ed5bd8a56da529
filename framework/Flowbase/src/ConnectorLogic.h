#pragma once

// Block helpers of the time-series connectors (TimeSeriesConnector).

#include <flowbase/MatrixShift.h>
#include <flowbase/MetaTypes.h>

#include <QDebug>
#include <QString>

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace flowbase::detail {

template <typename T>
using Matrix = ublas::matrix<T, ublas::column_major>;

inline void logCritical(const char* cls, const char* text)
{
    qCritical().noquote() << QString::fromLatin1(cls) + QString::fromLatin1(text);
}

// Compatibility of a source description: time dimension, samples per cycle, effective delay,
// then the bounds of every dimension except the time dimension.
template <int N>
int sourceCompatibility(const char* cls, const TimeSeriesInfo<N>& own, const TimeSeriesInfo<N>& src)
{
    if (src.timeDim != own.timeDim) {
        logCritical(cls, "::sourceCompatibility: Incompatible time dimension.");
        return -1;
    }
    if (src.samplesPerCycle != own.samplesPerCycle) {
        logCritical(cls, "::sourceCompatibility: Incompatible numbers of samples per cycle.");
        return -1;
    }
    if (src.effDelay.numerator() != own.effDelay.numerator() || src.effDelay.denominator() != own.effDelay.denominator()) {
        logCritical(cls, "::sourceCompatibility: Unequal effective delay values.");
        return -1;
    }
    for (int d = 0; d < N; ++d) {
        if (d == own.timeDim)
            continue;
        const int sl = d < static_cast<int>(src.lBound.size()) ? src.lBound[d] : 0;
        const int su = d < static_cast<int>(src.uBound.size()) ? src.uBound[d] : 0;
        const int ol = d < static_cast<int>(own.lBound.size()) ? own.lBound[d] : 0;
        const int ou = d < static_cast<int>(own.uBound.size()) ? own.uBound[d] : 0;
        if (sl != ol) {
            logCritical(cls, "::sourceCompatibility: Incompatible lower bounds.");
            return -1;
        }
        if (su != ou) {
            logCritical(cls, "::sourceCompatibility: Incompatible upper bounds.");
            return -1;
        }
    }
    return 0;
}

// Adopts a source description, narrowing a time dimension 0 or 1 to exactly one cycle.
template <int N>
void autoInitInfo(TimeSeriesInfo<N>& own, const TimeSeriesInfo<N>& src)
{
    own = src;
    const int t = own.timeDim;
    if ((t == 0 || t == 1) && t < static_cast<int>(own.lBound.size()) && t < static_cast<int>(own.uBound.size())) {
        own.lBound[t] = 1 - own.samplesPerCycle;
        own.uBound[t] = 0;
    }
}

// Newest-cycle range of a two-dimensional description (all zero unless time dimension 0).
inline void matrixIndices2(const TimeSeriesInfo<2>& info, int& firstRow, int& lastRow, int& firstCol, int& lastCol)
{
    firstRow = lastRow = firstCol = lastCol = 0;
    if (info.timeDim != 0 || info.lBound.size() < 2 || info.uBound.size() < 2)
        return;
    firstRow = 1 - info.samplesPerCycle - info.lBound[0];
    lastRow = -info.lBound[0];
    firstCol = 0;
    lastCol = info.uBound[1] - info.lBound[1];
}

// Copies rows fr..lr, columns fc..lc of src into dst (resized only when its shape changes).
template <typename D, typename S>
void copyRange(Matrix<D>& dst, const Columns<S>& src, int fr, int lr, int fc, int lc)
{
    const std::size_t rows = static_cast<std::size_t>(std::max(0, lr - fr + 1));
    const std::size_t cols = static_cast<std::size_t>(std::max(0, lc - fc + 1));
    if (dst.size1() != rows || dst.size2() != cols)
        dst.resize(rows, cols, false);
    if (rows == 0 || cols == 0)
        return;
    const std::size_t srows = src.rows;
    const S* s = src.p;
    D* d = &dst.data()[0];
    for (std::size_t c = 0; c < cols; ++c) {
        const S* sc = s + (c + static_cast<std::size_t>(fc)) * srows + static_cast<std::size_t>(fr);
        std::copy(sc, sc + rows, d + c * rows);
    }
}

template <typename D, typename S>
void copyRange(Matrix<D>& dst, const Matrix<S>& src, int fr, int lr, int fc, int lc)
{
    copyRange(dst, columnsOf(const_cast<Matrix<S>&>(src)), fr, lr, fc, lc);
}

// True when rows fr..lr and columns fc..lc lie inside m and are non-empty.
template <typename T>
bool rangeInside(const Columns<T>& m, int fr, int lr, int fc, int lc)
{
    return fr >= 0 && fc >= 0 && lr >= fr && lc >= fc && static_cast<std::size_t>(lr) < m.rows
        && static_cast<std::size_t>(lc) < m.cols;
}

template <typename T>
bool rangeInside(const Matrix<T>& m, int fr, int lr, int fc, int lc)
{
    return rangeInside(Columns<const T>{nullptr, m.size1(), m.size2()}, fr, lr, fc, lc);
}

// Copies cols packed columns of rows floats from `from` to `to`, whose columns lie toRows apart
// (the ranges do not overlap, or are the same).
void copyColumns(float* to, std::size_t toRows, const float* from, std::size_t rows, std::size_t cols);
// The same for two blocks of one shape at once: from to `to`, from2 to `to2`.
void copyColumnPairs(float* to, float* to2, std::size_t toRows, const float* from, const float* from2, std::size_t rows,
                     std::size_t cols);

// Sets n floats from `to` to value.
void fillFloats(float* to, std::size_t n, float value);

// Copies cols packed columns of rows elements from s to d, whose columns lie drows apart,
// converting the elements. Columns that lie back to back are one copy.
template <typename D, typename S>
inline void placeColumns(D* d, std::size_t drows, const S* s, std::size_t rows, std::size_t cols)
{
    if constexpr (std::is_same_v<D, float> && std::is_same_v<S, float>) {
        if (drows == rows)
            copyColumns(d, 0, s, rows * cols, 1);
        else
            copyColumns(d, drows, s, rows, cols);
    } else if constexpr (std::is_same_v<D, S>) {
        if (drows == rows) {
            std::memmove(d, s, rows * cols * sizeof(D));
            return;
        }
        for (std::size_t c = 0; c < cols; ++c, d += drows, s += rows)
            std::memmove(d, s, rows * sizeof(D));
    } else {
        for (std::size_t c = 0; c < cols; ++c, d += drows, s += rows)
            std::transform(s, s + rows, d, [](S v) { return static_cast<D>(v); });
    }
}

// Writes block into rows fr.., columns fc.. of dst, converting the elements. The block must
// fit exactly into the given range; otherwise nothing is written and false is returned.
template <typename D, typename S>
bool writeRange(const Columns<D>& dst, const Matrix<S>& block, int fr, int lr, int fc, int lc)
{
    if (!rangeInside(dst, fr, lr, fc, lc))
        return false;
    const std::size_t rows = static_cast<std::size_t>(lr - fr + 1);
    const std::size_t cols = static_cast<std::size_t>(lc - fc + 1);
    if (block.size1() != rows || block.size2() != cols)
        return false;
    placeColumns(dst.p + static_cast<std::size_t>(fc) * dst.rows + static_cast<std::size_t>(fr), dst.rows,
                 &block.data()[0], rows, cols);
    return true;
}

template <typename D, typename S>
bool writeRange(Matrix<D>& dst, const Matrix<S>& block, int fr, int lr, int fc, int lc)
{
    return writeRange(columnsOf(dst), block, fr, lr, fc, lc);
}

// Sets every element of m to 1 after giving it rows x cols (the overlap is kept first).
inline void fillOnes(Matrix<float>& m, std::size_t rows, std::size_t cols)
{
    if (m.size1() != rows || m.size2() != cols)
        m.resize(rows, cols, true);
    std::fill(m.data().begin(), m.data().end(), 1.0f);
}

// Newest-cycle ranges of a three-dimensional description: the whole extent of every dimension
// but the time dimension. false for a time dimension other than -1 .. 2 (outputs unchanged).
inline bool matrixIndices3(const TimeSeriesInfo<3>& info, int& first0, int& last0, int& first1, int& last1,
                           int& first2, int& last2)
{
    const int t = info.timeDim;
    if (t < -1 || t > 2 || info.lBound.size() < 3 || info.uBound.size() < 3)
        return false;
    int* first[3] = {&first0, &first1, &first2};
    int* last[3] = {&last0, &last1, &last2};
    for (int d = 0; d < 3; ++d) {
        *first[d] = 0;
        *last[d] = info.uBound[d] - info.lBound[d];
    }
    if (t >= 0) {
        *first[t] = 1 - info.samplesPerCycle - info.lBound[t];
        *last[t] = -info.lBound[t];
    }
    return true;
}

// Copies the given range of every matrix of src into dst (one matrix per position).
template <typename D, typename S>
void copyRanges(boost::circular_buffer<Matrix<D>>& dst, const boost::circular_buffer<Matrix<S>>& src, int f0, int l0,
                int f1, int l1)
{
    setCount(dst, src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (rangeInside(src[i], f0, l0, f1, l1))
            copyRange(dst[i], src[i], f0, l0, f1, l1);
        else
            dst[i].resize(0, 0, false);
    }
}

// Copies whole matrices of src from position `from` to the end.
template <typename D, typename S>
void copyTail(boost::circular_buffer<Matrix<D>>& dst, const boost::circular_buffer<Matrix<S>>& src, int from)
{
    const std::size_t first = static_cast<std::size_t>(std::max(0, from));
    const std::size_t n = src.size() > first ? src.size() - first : 0;
    setCount(dst, n);
    for (std::size_t k = 0; k < n; ++k) {
        const Matrix<S>& s = src[first + k];
        Matrix<D>& d = dst[k];
        if (d.size1() != s.size1() || d.size2() != s.size2())
            d.resize(s.size1(), s.size2(), false);
        std::copy(s.data().begin(), s.data().end(), d.data().begin());
    }
}

// Writes each received matrix into the range of the own matrix at the same position.
template <typename D, typename S>
bool writeRanges(boost::circular_buffer<Matrix<D>>& own, const boost::circular_buffer<Matrix<S>>& rec, int f0, int l0,
                 int f1, int l1)
{
    bool ok = rec.size() >= own.size();
    const std::size_t n = std::min(own.size(), rec.size());
    for (std::size_t i = 0; i < n; ++i)
        ok = writeRange(own[i], rec[i], f0, l0, f1, l1) && ok;
    return ok;
}

// Replaces the own matrices at positions f2..l2 by the received ones from position 0.
template <typename D, typename S>
bool replaceMatrices(boost::circular_buffer<Matrix<D>>& own, const boost::circular_buffer<Matrix<S>>& rec, int f2, int l2)
{
    bool ok = f2 >= 0 && l2 < static_cast<int>(own.size()) && l2 - f2 + 1 <= static_cast<int>(rec.size());
    for (int k = std::max(0, f2); k <= l2 && k < static_cast<int>(own.size()); ++k) {
        const std::size_t r = static_cast<std::size_t>(k - f2);
        if (r >= rec.size())
            break;
        Matrix<D>& d = own[static_cast<std::size_t>(k)];
        const Matrix<S>& s = rec[r];
        if (d.size1() != s.size1() || d.size2() != s.size2())
            d.resize(s.size1(), s.size2(), false);
        std::transform(s.data().begin(), s.data().end(), d.data().begin(), [](S v) { return static_cast<D>(v); });
    }
    return ok;
}

} // namespace flowbase::detail
