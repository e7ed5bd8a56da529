#include <flowbase/InputBuffer.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

ublas_matrix_fc rows(int n, int cols = 2, float start = 0.0f)
{
    ublas_matrix_fc m(n, cols);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = start + r;
    return m;
}

} // namespace

TEST(InputBufferTS, CutsBlocksAndKeepsTheRest)
{
    InputBufferTS b(nullptr, true);
    ASSERT_EQ(b.setSize1(125), 0);
    ASSERT_EQ(b.setSize2(2), 0);
    ASSERT_EQ(b.insert(rows(100), rows(100)), 0);
    EXPECT_FALSE(b.isDataAvailable());
    ASSERT_EQ(b.insert(rows(100, 2, 100.0f), rows(100, 2, 100.0f)), 0);
    ASSERT_TRUE(b.isDataAvailable());
    // The 100 old rows, then the first 25 new ones.
    EXPECT_FLOAT_EQ(b.frontData()(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(b.frontData()(124, 1), 124.0f);
    EXPECT_FLOAT_EQ(b.frontReliab()(99, 0), 99.0f);
    EXPECT_EQ(b.pop(), 0);
    EXPECT_FALSE(b.isDataAvailable());
    // 75 rest + 375 new = 3 blocks and 75 rows left.
    ASSERT_EQ(b.insert(rows(375, 2, 200.0f), rows(375, 2, 200.0f)), 0);
    int blocks = 0;
    float firstOfLast = 0.0f;
    while (b.isDataAvailable()) {
        firstOfLast = b.frontData()(0, 0);
        ASSERT_EQ(b.pop(), 0);
        ++blocks;
    }
    EXPECT_EQ(blocks, 3);
    EXPECT_FLOAT_EQ(firstOfLast, 200.0f + 175.0f);
    EXPECT_EQ(b.setSize1(10), -1); // rest rows left
}

TEST(InputBufferTS, RefusesBadBlocksAndLeavesItselfUnchanged)
{
    vx::test::LogCapture log;
    InputBufferTS b(nullptr, true);
    EXPECT_EQ(b.insert(rows(5), rows(5)), -1); // size2 not set
    ASSERT_EQ(b.setSize2(2), 0);
    EXPECT_EQ(b.insert(rows(5), rows(5)), -1); // size1 not set
    EXPECT_TRUE(log.contains(QStringLiteral("InputBufferTS: size1 is not valid. Call setSize1(). Exit!")));
    ASSERT_EQ(b.setSize1(4), 0);
    EXPECT_EQ(b.insert(rows(5, 3), rows(5, 3)), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("InputBufferTS: data.size2() not valid. data.size2(): 3, size2: 2. Exit!")));
    EXPECT_EQ(b.insert(ublas_matrix_fc(0, 2), ublas_matrix_fc(0, 2)), -1);
    EXPECT_EQ(b.insert(rows(5), ublas_matrix_fc()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("InputBufferTS: 'reliab' matrix seems to be corrupt")));
    EXPECT_FALSE(b.isDataAvailable());
    EXPECT_EQ(b.pop(), -1);
    EXPECT_THROW(b.frontData(), std::length_error);
    EXPECT_EQ(b.setSize1(8), 0); // still empty
}

TEST(InputBufferTS, WithoutReliabilityKeepsNone)
{
    InputBufferTS b(nullptr, false);
    b.setSize1(2);
    b.setSize2(2);
    ASSERT_EQ(b.insert(rows(4), ublas_matrix_fc()), 0);
    EXPECT_THROW(b.frontReliab(), std::length_error);
    EXPECT_EQ(b.pop(), 0);
    EXPECT_EQ(b.pop(), 0);
    EXPECT_FALSE(b.isDataAvailable());
}

TEST(InputBufferBF, SplitsByTheListedLengths)
{
    struct Case
    {
        QList<int> lengths;
        QList<QByteArray> blocks;
    };
    const QByteArray bytes("01234567");
    for (const Case& c : {Case{{3, 5}, {"012", "34567"}}, Case{{3}, {"01234567"}}, Case{{}, {}},
                          Case{{0, 8}, {"", "01234567"}}, Case{{6, 6}, {"012345", "67"}}}) {
        InputBufferBF b;
        EXPECT_EQ(b.insert(bytes, c.lengths), 0);
        QList<QByteArray> got;
        while (b.isDataAvailable()) {
            got << b.frontDataBlock();
            b.pop();
        }
        EXPECT_EQ(got, c.blocks);
    }
    InputBufferBF empty;
    EXPECT_THROW(empty.pop(), std::logic_error);
}

// Popped blocks are reused for later ones: over many inserts of changing sizes every block still
// holds exactly its own rows, also while several wait.
TEST(InputBufferTS, ReusedBlocksHoldOnlyTheirOwnRows)
{
    InputBufferTS b(nullptr, true);
    ASSERT_EQ(b.setSize1(4), 0);
    ASSERT_EQ(b.setSize2(2), 0);
    const int sizes[] = {4, 3, 9, 1, 4, 13, 2, 2, 8, 5, 4, 4};
    float next = 0.0f;     // first value of the next insert
    float expected = 0.0f; // first value of the next block out
    for (int round = 0; round < 3; ++round) {
        for (int n : sizes) {
            const ublas_matrix_fc data = rows(n, 2, next);
            const ublas_matrix_fc reliab = -data;
            ASSERT_EQ(b.insert(data, reliab), 0);
            next += float(n);
            // After the long insert only one block goes out, so that several wait for a while.
            for (int popped = 0; b.isDataAvailable() && !(n == 13 && popped == 1); ++popped) {
                const ublas_matrix_fc& d = b.frontData();
                const ublas_matrix_fc& r = b.frontReliab();
                ASSERT_EQ(d.size1(), 4u);
                ASSERT_EQ(d.size2(), 2u);
                for (int row = 0; row < 4; ++row)
                    for (int c = 0; c < 2; ++c) {
                        ASSERT_FLOAT_EQ(d(row, c), expected + float(row));
                        ASSERT_FLOAT_EQ(r(row, c), -(expected + float(row)));
                    }
                ASSERT_EQ(b.pop(), 0);
                expected += 4.0f;
            }
        }
    }
    EXPECT_EQ(expected, 4.0f * float(int(next) / 4));
}

// The pointer form cuts the same cycles as the matrix form: with its reliabilities, with 1 for
// each value (unit) across a rest, and refused without reliabilities when they are not unit.
TEST(InputBufferTS, PointerFormCutsTheSameCyclesAndTakesOnesWhenAsked)
{
    vx::test::LogCapture log;
    InputBufferTS b(nullptr, true);
    ASSERT_EQ(b.setSize1(4), 0);
    ASSERT_EQ(b.setSize2(2), 0);
    const ublas_matrix_fc data = rows(6, 2, 10.0f);
    const ublas_matrix_fc reliab = -data;
    ASSERT_EQ(b.insert(&data.data()[0], &reliab.data()[0], 6, 2, false), 0);
    EXPECT_EQ(b.insert(&data.data()[0], nullptr, 6, 2, false), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("InputBufferTS: 'reliab' matrix seems to be corrupt")));
    EXPECT_EQ(b.insert(&data.data()[0], nullptr, 0, 2, true), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("InputBufferTS: 'data' matrix seems to be corrupt")));
    ASSERT_EQ(b.insert(&data.data()[0], nullptr, 6, 2, true), 0);
    // 12 rows: the first insert's 6, then the unit one's 6 (2 of them joining the first's rest).
    for (int block = 0; block < 3; ++block) {
        ASSERT_TRUE(b.isDataAvailable());
        const ublas_matrix_fc& d = b.frontData();
        const ublas_matrix_fc& r = b.frontReliab();
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 2; ++c) {
                const int i = block * 4 + row;
                EXPECT_FLOAT_EQ(d(row, c), 10.0f + float(i % 6)) << i;
                EXPECT_FLOAT_EQ(r(row, c), i < 6 ? -(10.0f + float(i)) : 1.0f) << i;
            }
        ASSERT_EQ(b.pop(), 0);
    }
    EXPECT_FALSE(b.isDataAvailable());
}

// A lent block yields the same cycles as the copying insert, in order behind the blocks that
// wait, with its own, unit or no reliabilities: whether its cycles are taken while it is lent,
// kept when the caller takes it back (then overwritten here), or kept by an insert that comes
// while it is lent. The copies out of it (frontData, copyFront) agree.
TEST(InputBufferTS, LentBlockYieldsTheCyclesOfACopiedOne)
{
    enum class Rel { Own, Unit, None };
    struct Case
    {
        int size1;
        std::vector<int> lengths;
        Rel rel;
    };
    const Case cases[] = {{4, {9, 3, 4, 1, 13, 2, 8, 7}, Rel::Own},
                          {4, {9, 3, 4, 1, 13, 2, 8, 7}, Rel::Unit},
                          {4, {9, 3, 4, 1, 13, 2, 8, 7}, Rel::None},
                          {5, {5, 10, 2, 2, 1, 26, 4}, Rel::Own},
                          {1, {3, 1, 2}, Rel::Own}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size1);
        SCOPED_TRACE(int(c.rel));
        InputBufferTS b(nullptr, c.rel != Rel::None);
        ASSERT_EQ(b.setSize1(c.size1), 0);
        ASSERT_EQ(b.setSize2(2), 0);
        float next = 0.0f;     // first value of the next block in
        float expected = 0.0f; // first value of the next cycle out
        const auto takeCycle = [&](bool throughCopy) {
            ublas_matrix_fc d, r;
            if (throughCopy) {
                b.copyFront(d, c.rel == Rel::None ? nullptr : &r);
            } else {
                d = b.frontData();
                if (c.rel != Rel::None)
                    r = b.frontReliab();
            }
            ASSERT_EQ(d.size1(), std::size_t(c.size1));
            ASSERT_EQ(d.size2(), 2u);
            for (int row = 0; row < c.size1; ++row)
                for (int col = 0; col < 2; ++col) {
                    const float v = expected + float(row) + 1000.0f * float(col);
                    ASSERT_FLOAT_EQ(d(row, col), v);
                    if (c.rel != Rel::None)
                        ASSERT_FLOAT_EQ(r(row, col), c.rel == Rel::Own ? -v : 1.0f);
                }
            ASSERT_EQ(b.pop(), 0);
            expected += float(c.size1);
        };
        for (std::size_t k = 0; k < c.lengths.size(); ++k) {
            const int n = c.lengths[k];
            std::vector<float> data(std::size_t(2 * n)), reliab(data.size());
            for (int row = 0; row < n; ++row)
                for (int col = 0; col < 2; ++col) {
                    data[std::size_t(col * n + row)] = next + float(row) + 1000.0f * float(col);
                    reliab[std::size_t(col * n + row)] = -data[std::size_t(col * n + row)];
                }
            next += float(n);
            ASSERT_EQ(b.lend(data.data(), c.rel == Rel::Own ? reliab.data() : nullptr, std::size_t(n), 2,
                             c.rel == Rel::Unit),
                      0);
            switch (k % 3) {
            case 0: // every cycle while lent
                while (b.isDataAvailable())
                    takeCycle(k % 2 == 0);
                break;
            case 1: // one cycle, the rest kept
                if (b.isDataAvailable())
                    takeCycle(true);
                break;
            default: { // an insert while lent keeps what is lent first
                std::vector<float> more(2, 0.0f);
                more[0] = next;
                more[1] = next + 1000.0f;
                std::vector<float> moreReliab{-more[0], -more[1]};
                next += 1.0f;
                ASSERT_EQ(b.insert(more.data(), c.rel == Rel::Own ? moreReliab.data() : nullptr, 1, 2, c.rel == Rel::Unit),
                          0);
                break;
            }
            }
            b.keepLent();
            std::fill(data.begin(), data.end(), -7.0f);
            std::fill(reliab.begin(), reliab.end(), -7.0f);
        }
        while (b.isDataAvailable())
            takeCycle(false);
        EXPECT_FLOAT_EQ(expected, float(c.size1) * float(int(next) / c.size1));
    }
}
