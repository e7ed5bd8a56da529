/*
 * Cuts incoming matrices into blocks of size1 rows and hands them out in order of arrival; a
 * second, simpler queue holds byte arrays. Rows that do not fill a block wait in restData (and
 * restReliab) and begin the next one. lend() leaves whole blocks in the caller's arrays and copies
 * them when they are read or when further rows arrive. Reading order is therefore list_data, then
 * the lent cycles, then the rest, with data and reliability moved in step. The sizes can be set
 * only while the buffer is empty.
 */
#include <flowbase/InputBuffer.h>

#include <flowbase/Trace.h>

#include "ConnectorLogic.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

namespace {

// A column-major block of `rows` x `cols` floats seen through a pointer; null: every value 1.
struct Rows
{
    const float* p;
    size_t rows;
    size_t cols;
};

// Copies rows [first, last) of column c of `in` to `out`.
void copyColumn(const Rows& in, size_t c, size_t first, size_t last, float* out)
{
    if (in.p) {
        // Column c starts c * rows floats into the block: with 10 rows, row 3 of column 2 is float
        // 23.
        const float* src = in.p + c * in.rows;
        std::copy(src + first, src + last, out);
    } else {
        flowbase::detail::fillFloats(out, last - first, 1.0f);
    }
}

// Rows [first, last) of `in` appended below dst (same column count).
void appendRows(ublas_matrix_fc& dst, const Rows& in, size_t first, size_t last)
{
    const size_t old = dst.size1();
    // A preserving resize: the old elements keep their row and column, so only the new rows below
    // them are written.
    dst.resize(old + (last - first), in.cols, true);
    // An empty matrix has no first element whose address could be taken.
    if (dst.size1() == 0 || in.cols == 0)
        return;
    float* out = &dst.data()[0];
    // Every column is now size1() long, so the new part of column c begins old floats after its
    // start.
    for (size_t c = 0; c < in.cols; ++c)
        copyColumn(in, c, first, last, out + c * dst.size1() + old);
}

// Fills block with the rows of rest followed by rows [first, last) of `in`. block may be rest
// itself only when rest has no rows.
void fillBlock(ublas_matrix_fc& block, const ublas_matrix_fc& rest, const Rows& in, size_t first, size_t last)
{
    // Sizes are read before the resize, because block may be the same matrix as rest.
    const size_t restRows = rest.size1();
    const size_t rows = restRows + (last - first);
    const size_t cols = in.cols;
    // Nothing has to be preserved since every element is written below. A block that already has
    // the right shape keeps its storage.
    if (block.size1() != rows || block.size2() != cols)
        block.resize(rows, cols, false);
    if (rows == 0 || cols == 0)
        return;
    float* out = &block.data()[0];
    for (size_t c = 0; c < cols; ++c) {
        float* col = out + c * rows;
        if (restRows > 0) {
            const float* r0 = &rest.data()[0] + c * restRows;
            std::copy(r0, r0 + restRows, col);
        }
        copyColumn(in, c, first, last, col + restRows);
    }
}

// Appends a block to list, taking a node of spare when there is one (its storage is reused).
ublas_matrix_fc& nextBlock(std::list<ublas_matrix_fc>& list, std::list<ublas_matrix_fc>& spare)
{
    // A reused block still holds the values of its last use, so the caller must fill it. Splicing
    // moves the list node itself and copies no matrix.
    if (spare.empty())
        list.emplace_back();
    else
        list.splice(list.end(), spare, spare.begin());
    return list.back();
}

// Moves the oldest block of list to spare, keeping at most a few spare blocks.
void recycleFront(std::list<ublas_matrix_fc>& list, std::list<ublas_matrix_fc>& spare)
{
    constexpr size_t kSpareBlocks = 4;
    // With four spare blocks already kept, the next one is freed, which bounds the memory held
    // after a burst.
    if (spare.size() < kSpareBlocks)
        spare.splice(spare.end(), list, list.begin());
    else
        list.pop_front();
}

} // namespace

// Joins signal to signal: a sig_received of this object is emitted again by the controller. A null
// controller leaves the buffer unconnected, while a failed connection throws.
InputBufferTS::InputBufferTS(QObject* controller, bool reliabilityOn_) : InputBuffer(nullptr), reliabilityOn(reliabilityOn_)
{
    // Qt has to know the signal's argument types by name before a queued connection can carry
    // them.
    flowbase::registerMetaTypes();
    if (controller
        && !QObject::connect(this,
                             SIGNAL(sig_received(QString, ublas_matrix_fc, ublas_matrix_fc, bool, boost::posix_time::ptime)),
                             controller,
                             SIGNAL(sig_received(QString, ublas_matrix_fc, ublas_matrix_fc, bool, boost::posix_time::ptime))))
        throw std::logic_error("InputBufferTS constructor: connect() failed");
}

// Lent cycles and leftover rows count as data too, so a size cannot change while rows cut or
// collected under the old one are waiting.
bool InputBufferTS::holdsData() const
{
    return !list_data.empty() || lentCycles > 0 || restData.size1() > 0 || (reliabilityOn && restReliab.size1() > 0);
}

// Returns -1 and keeps the old size while rows are held. The value is not checked here; inserting
// and lending refuse a size1 below 1.
int InputBufferTS::setSize1(int s)
{
    if (holdsData()) {
        qCritical() << "InputBufferTS contains data. setSize1 not implemented in this case!";
        return -1;
    }
    size1 = s;
    return 0;
}

int InputBufferTS::setSize2(int s)
{
    if (holdsData()) {
        qCritical() << "InputBufferTS contains data. setSize2 not implemented in this case!";
        return -1;
    }
    size2 = s;
    // The empty rest gets its column count here; a negative size is taken as no columns.
    restData.resize(0, static_cast<size_t>(std::max(s, 0)), false);
    if (reliabilityOn)
        restReliab.resize(0, static_cast<size_t>(std::max(s, 0)), false);
    return 0;
}

// Returns -1 and stores nothing if a check fails. With reliability off, reliab is not looked at
// and may be empty.
int InputBufferTS::insert(const ublas_matrix_fc& data, const ublas_matrix_fc& reliab)
{
    if (data.size1() < 1 || data.size2() < 1) {
        qCritical() << "InputBufferTS: 'data' matrix seems to be corrupt";
        return -1;
    }
    if (reliabilityOn && (reliab.size1() < 1 || reliab.size2() < 1)) {
        qCritical() << "InputBufferTS: 'reliab' matrix seems to be corrupt";
        return -1;
    }
    if (static_cast<int>(data.size2()) != size2) {
        qCritical().noquote() << QStringLiteral("InputBufferTS: data.size2() not valid. data.size2(): %1, size2: %2. Exit!")
                                     .arg(data.size2())
                                     .arg(size2);
        return -1;
    }
    // A size1 below 1 (never set, or 0) cannot cut blocks.
    if (size1 < 1) {
        qCritical() << "InputBufferTS: size1 is not valid. Call setSize1(). Exit!";
        return -1;
    }
    if (reliabilityOn && (reliab.size1() != data.size1() || reliab.size2() != data.size2())) {
        qCritical() << "InputBufferTS: 'reliab' matrix seems to be corrupt";
        return -1;
    }
    return cut(&data.data()[0], reliabilityOn ? &reliab.data()[0] : nullptr, data.size1(), data.size2());
}

// The arrays are column-major. With unitReliab set, reliab may be null and is then read as ones.
int InputBufferTS::insert(const float* data, const float* reliab, size_t rows, size_t cols, bool unitReliab)
{
    if (checkArray(data, reliab, rows, cols, unitReliab) != 0)
        return -1;
    return cut(data, reliab, rows, cols);
}

int InputBufferTS::checkArray(const float* data, const float* reliab, size_t rows, size_t cols, bool unitReliab) const
{
    if (rows < 1 || cols < 1 || !data) {
        qCritical() << "InputBufferTS: 'data' matrix seems to be corrupt";
        return -1;
    }
    if (reliabilityOn && !reliab && !unitReliab) {
        qCritical() << "InputBufferTS: 'reliab' matrix seems to be corrupt";
        return -1;
    }
    if (static_cast<int>(cols) != size2) {
        qCritical().noquote() << QStringLiteral("InputBufferTS: data.size2() not valid. data.size2(): %1, size2: %2. Exit!")
                                     .arg(cols)
                                     .arg(size2);
        return -1;
    }
    if (size1 < 1) {
        qCritical() << "InputBufferTS: size1 is not valid. Call setSize1(). Exit!";
        return -1;
    }
    return 0;
}

// Takes rows but leaves whole cycles uncopied, so the arrays must stay valid and unchanged until
// those cycles are popped or keepLent() has copied them. With size1 = 4, one rest row and 10 new
// rows, rows 0 to 2 complete a copied block, rows 3 to 6 stay lent as one cycle and rows 7 to 9
// become the new rest.
int InputBufferTS::lend(const float* data, const float* reliab, size_t rows, size_t cols, bool unitReliab)
{
    if (checkArray(data, reliab, rows, cols, unitReliab) != 0)
        return -1;
    // Cycles of an earlier loan are older than these rows and must enter the lists first.
    keepLent();
    const size_t rest = restData.size1();
    const size_t s1 = static_cast<size_t>(size1);
    // Too few rows for a block: cut() adds them to the rest and nothing is lent.
    if (rows + rest < s1)
        return cut(data, reliab, rows, cols);
    const Rows in{data, rows, cols};
    const Rows inReliab{reliab, rows, cols};
    const ublas_matrix_fc none(0, cols);
    size_t first = 0;
    if (rest > 0) {
        first = s1 - rest;
        fillBlock(nextBlock(list_data, spare_data), restData, in, 0, first);
        if (reliabilityOn)
            fillBlock(nextBlock(list_reliab, spare_reliab), restReliab, inReliab, 0, first);
    }
    // This can be 0: with size1 = 4 and one rest row, 5 new rows give (5 - 3) / 4 = 0 cycles and a
    // rest of 2 rows.
    const size_t cycles = (rows - first) / s1;
    // The old rest went into the block above, so its matrix can now take the tail.
    fillBlock(restData, none, in, first + cycles * s1, rows);
    if (reliabilityOn)
        fillBlock(restReliab, none, inReliab, first + cycles * s1, rows);
    lentData = data;
    lentReliab = reliabilityOn ? reliab : nullptr;
    lentRows = rows;
    lentCols = cols;
    lentFirst = first;
    lentCycles = cycles;
    return 0;
}

// Ends a loan by copying the cycles not yet popped to the back of the lists. size1 is still that
// of the loan, since setSize1() refuses while cycles are lent. With no cycle left it just forgets
// the pointers.
void InputBufferTS::keepLent()
{
    const size_t s1 = static_cast<size_t>(size1);
    const Rows in{lentData, lentRows, lentCols};
    const Rows inReliab{lentReliab, lentRows, lentCols};
    const ublas_matrix_fc none(0, lentCols);
    for (; lentCycles > 0; --lentCycles, lentFirst += s1) {
        fillBlock(nextBlock(list_data, spare_data), none, in, lentFirst, lentFirst + s1);
        if (reliabilityOn)
            fillBlock(nextBlock(list_reliab, spare_reliab), none, inReliab, lentFirst, lentFirst + s1);
    }
    lentData = lentReliab = nullptr;
    lentRows = lentCols = lentFirst = 0;
}

// Copies the oldest lent cycle into m. Callers check first that lentCycles is above 0.
void InputBufferTS::copyLent(ublas_matrix_fc& m, bool reliab) const
{
    const size_t s1 = static_cast<size_t>(size1);
    if (m.size1() != s1 || m.size2() != lentCols)
        m.resize(s1, lentCols, false);
    const Rows in{reliab ? lentReliab : lentData, lentRows, lentCols};
    float* out = &m.data()[0];
    for (size_t c = 0; c < lentCols; ++c)
        copyColumn(in, c, lentFirst, lentFirst + s1, out + c * s1);
}

// Relies on checked input: size1 of at least 1 and cols equal to size2.
int InputBufferTS::cut(const float* data, const float* reliab, size_t rows, size_t cols)
{
    keepLent(); // its cycles come before these rows
    const Rows in{data, rows, cols};
    const Rows inReliab{reliab, rows, cols};
    const size_t rest = restData.size1();
    const size_t s1 = static_cast<size_t>(size1);
    // With size1 = 5, 2 rest rows and 14 new ones this is 16 / 5 = 3. Input rows 0 to 2 finish the
    // first block, rows 3 to 7 and 8 to 12 make the next two, and row 13 is the new rest.
    const size_t nbCycle = (rows + rest) / s1;
    VX_TRACE() << "nbElemToBeInserted" << rows << "oldRestDataSize" << rest << "NbCycle" << nbCycle;
    if (nbCycle == 0) {
        VX_TRACE() << "NbCycle is 0 -> everything in the restData/restReliab matrices";
        appendRows(restData, in, 0, rows);
        if (reliabilityOn)
            appendRows(restReliab, inReliab, 0, rows);
        return 0;
    }
    // The rest is always shorter than a block, so at least one input row goes in here.
    fillBlock(nextBlock(list_data, spare_data), restData, in, 0, s1 - rest);
    if (reliabilityOn)
        fillBlock(nextBlock(list_reliab, spare_reliab), restReliab, inReliab, 0, s1 - rest);
    const ublas_matrix_fc none(0, cols);
    for (size_t k = 1; k < nbCycle; ++k) {
        fillBlock(nextBlock(list_data, spare_data), none, in, k * s1 - rest, (k + 1) * s1 - rest);
        if (reliabilityOn)
            fillBlock(nextBlock(list_reliab, spare_reliab), none, inReliab, k * s1 - rest, (k + 1) * s1 - rest);
    }
    // The rest is overwritten last, after the first block has taken its old rows.
    fillBlock(restData, none, in, nbCycle * s1 - rest, rows);
    if (reliabilityOn)
        fillBlock(restReliab, none, inReliab, nbCycle * s1 - rest, rows);
    VX_TRACE().noquote() << QStringLiteral("restData.size %1, %2.").arg(restData.size1()).arg(restData.size2());
    return 0;
}

// Throws when no block is ready, even if rest rows are waiting. Do not use the reference after
// pop(): a list block may be refilled, and lentFront is rewritten when the next lent cycle is
// read.
const ublas_matrix_fc& InputBufferTS::frontData() const
{
    if (list_data.empty()) {
        if (lentCycles > 0) {
            copyLent(lentFront, false);
            return lentFront;
        }
        qCritical() << "InputBufferTS contains no data";
        throw std::length_error("InputBufferTS::frontData: list_data is empty");
    }
    return list_data.front();
}

const ublas_matrix_fc& InputBufferTS::frontReliab() const
{
    if (!reliabilityOn)
        throw std::length_error("InputBufferTS::frontReliab: list_reliab is empty because reliability is disabled.");
    if (list_reliab.empty()) {
        // A lent cycle is next only when list_data is empty as well; otherwise older blocks come
        // first.
        if (list_data.empty() && lentCycles > 0) {
            copyLent(lentFrontReliab, true);
            return lentFrontReliab;
        }
        qCritical() << "InputBufferTS contains no data";
        throw std::length_error("InputBufferTS::frontReliab: list_reliab is empty");
    }
    return list_reliab.front();
}

// Copies the front block into the caller's matrices. A lent cycle goes there directly, without a
// first copy into lentFront.
void InputBufferTS::copyFront(ublas_matrix_fc& data, ublas_matrix_fc* reliab) const
{
    if (!list_data.empty() || lentCycles == 0) {
        data = frontData();
        if (reliab)
            *reliab = frontReliab();
        return;
    }
    copyLent(data, false);
    if (reliab) {
        if (!reliabilityOn)
            frontReliab(); // throws
        copyLent(*reliab, true);
    }
}

int InputBufferTS::pop()
{
    if (list_data.empty() && lentCycles > 0) {
        // Popping a lent cycle just moves the start row on. After the last one keepLent() drops
        // the pointers, so the caller's arrays are no longer referred to.
        lentFirst += static_cast<size_t>(size1);
        if (--lentCycles == 0)
            keepLent();
        return 0;
    }
    if (list_data.empty()) {
        qCritical() << "InputBufferTS contains no data (list_data is empty)";
        return -1;
    }
    // Checked before anything is removed, so that a failure leaves both lists as they were.
    if (reliabilityOn && list_reliab.empty()) {
        qCritical() << "InputBufferTS contains no reliab (list_reliab is empty)";
        return -1;
    }
    recycleFront(list_data, spare_data);
    if (reliabilityOn)
        recycleFront(list_reliab, spare_reliab);
    return 0;
}

// Adds one entry per length, even an empty one. 10 bytes with lengths 4 and 8 give entries of 4
// and 6 bytes; an empty list of lengths adds nothing.
int InputBufferBF::insert(QByteArray dataBlocks, QList<int> blockLengths)
{
    // A single length is not looked at: the array is stored whole.
    if (blockLengths.size() == 1) {
        list_DataBlock.push_back(dataBlocks);
        return 0;
    }
    int pos = 0;
    for (int len : blockLengths) {
        // Lengths beyond the array's end are cut at its end rather than read past it.
        const int take = std::max(0, std::min(len, dataBlocks.size() - pos));
        list_DataBlock.push_back(dataBlocks.mid(pos, take));
        pos += take;
    }
    return 0;
}

const QByteArray& InputBufferBF::frontDataBlock() const
{
    if (list_DataBlock.empty()) {
        qCritical() << "InputBufferBF contains no data";
        throw std::length_error("list_DataBlock is empty");
    }
    return list_DataBlock.front();
}

// Throws on an empty queue, where InputBufferTS::pop() returns -1.
int InputBufferBF::pop()
{
    if (list_DataBlock.empty()) {
        qCritical() << "InputBufferBF contains no data";
        throw std::logic_error("list_CycleNum or list_DataBlock is empty");
    }
    list_DataBlock.pop_front();
    return 0;
}
