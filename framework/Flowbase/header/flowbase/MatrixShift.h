#pragma once

#include <boost/numeric/ublas/matrix.hpp>

#include <algorithm>
#include <cstddef>

namespace flowbase::detail {

// Column-major matrix helpers of the cyclic shift: move the content by s rows (or columns)
// towards index 0 and fill the freed end with zeros. s never exceeds the extent.
template <typename T>
void shiftRowsUp(boost::numeric::ublas::matrix<T, boost::numeric::ublas::column_major>& m, std::size_t s)
{
    const std::size_t rows = m.size1();
    const std::size_t cols = m.size2();
    if (rows == 0 || cols == 0)
        return;
    T* p = &m.data()[0];
    if (s >= rows) { // nothing survives
        std::fill(p, p + rows * cols, T(0));
        return;
    }
    for (std::size_t c = 0; c < cols; ++c) {
        T* col = p + c * rows;
        std::copy(col + s, col + rows, col);
        std::fill(col + rows - s, col + rows, T(0));
    }
}

template <typename T>
void shiftColumnsLeft(boost::numeric::ublas::matrix<T, boost::numeric::ublas::column_major>& m, std::size_t s)
{
    const std::size_t rows = m.size1();
    const std::size_t cols = m.size2();
    if (rows == 0 || cols == 0)
        return;
    s = std::min(s, cols);
    T* p = &m.data()[0];
    std::copy(p + s * rows, p + cols * rows, p);
    std::fill(p + (cols - s) * rows, p + cols * rows, T(0));
}

// A column-major block seen through a pointer: rows x cols elements, column c from p + c * rows.
template <typename T>
struct Columns
{
    T* p = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
};

template <typename T>
Columns<T> columnsOf(boost::numeric::ublas::matrix<T, boost::numeric::ublas::column_major>& m)
{
    return {m.size1() && m.size2() ? &m.data()[0] : nullptr, m.size1(), m.size2()};
}

template <typename T>
void zeroMatrix(boost::numeric::ublas::matrix<T, boost::numeric::ublas::column_major>& m)
{
    std::fill(m.data().begin(), m.data().end(), T(0));
}

// Gives a circular buffer exactly n matrices (new ones empty), growing its capacity when needed.
template <typename Buffer>
void setCount(Buffer& buf, std::size_t n)
{
    if (buf.capacity() < n)
        buf.set_capacity(n);
    while (buf.size() > n)
        buf.pop_back();
    while (buf.size() < n)
        buf.push_back(typename Buffer::value_type());
}

} // namespace flowbase::detail
