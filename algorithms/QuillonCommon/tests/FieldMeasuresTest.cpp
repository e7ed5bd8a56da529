#include <quilloncommon/QuillonCommon.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Naive Pearson correlation of two columns.
double pearson(const Eigen::VectorXd& a, const Eigen::VectorXd& b)
{
    const double ma = a.mean(), mb = b.mean();
    double sab = 0, saa = 0, sbb = 0;
    for (Eigen::Index i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Distance matrix of points on a line.
Eigen::MatrixXd lineDistances(const std::vector<double>& x)
{
    const auto n = static_cast<Eigen::Index>(x.size());
    Eigen::MatrixXd d(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            d(i, j) = std::fabs(x[i] - x[j]);
    return d;
}

} // namespace

TEST(FieldMeasures, CorrelationAgainstNaiveReference)
{
    Eigen::MatrixXd data(4, 3);
    data << 1, 2, 4, 2, 4, 1, 3, 6, 3, 4, 8.5, 2;
    const Eigen::MatrixXd original = data;
    Eigen::MatrixXd r;
    correlationMatrix(data, r);
    ASSERT_EQ(r.rows(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r(i, i), 1.0);
        EXPECT_NEAR(data.col(i).sum(), 0.0, 1e-12); // mean removed in place
        for (int j = 0; j < 3; ++j) {
            if (i != j) {
                EXPECT_NEAR(r(i, j), pearson(original.col(i), original.col(j)), 1e-12);
            }
        }
    }
    Eigen::MatrixXd line(3, 2);
    line << 1, 3, 2, 2, 3, 1;
    correlationMatrix(line, r);
    EXPECT_EQ(r(0, 1), -1.0);
    line << 1, 2, 2, 4, 3, 6;
    correlationMatrix(line, r);
    EXPECT_LE(r(0, 1), 1.0);
    EXPECT_NEAR(r(0, 1), 1.0, 1e-15);
}

// The correlation as matrix expressions, in the order of operations the results are made by.
Eigen::MatrixXd correlationByExpressions(Eigen::MatrixXd data)
{
    const Eigen::Index rows = data.rows();
    const Eigen::RowVectorXd mean = data.colwise().sum() / static_cast<double>(rows);
    data.rowwise() -= mean;
    const Eigen::MatrixXd cov = (data.transpose() * data) / static_cast<double>(rows - 1);
    const Eigen::VectorXd s = cov.diagonal().array().sqrt();
    Eigen::MatrixXd r = cov.array() / (s * s.transpose()).array();
    for (Eigen::Index i = 0; i < r.rows(); ++i)
        for (Eigen::Index j = 0; j < r.cols(); ++j)
            r(i, j) = i == j ? (r(i, j) < 0 ? -1.0 : 1.0) : std::clamp(r(i, j), -1.0, 1.0);
    return r;
}

TEST(FieldMeasures, CorrelationHasTheBitsOfTheMatrixExpressions)
{
    // Shapes below and above the size at which the matrix product changes its method, and
    // depths of one, two and three of its blocks; one constant column gives NaNs.
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    // The same over a map into storage that one call after the other reuses, as a caller
    // keeps it between groups.
    Eigen::MatrixXd r, mapped;
    Eigen::VectorXd storage;
    for (int rows : {2, 3, 7, 14, 15, 16, 17, 40, 129, 301, 320, 321, 700})
        for (int cols : {1, 2, 3, 5, 9}) {
            Eigen::MatrixXd data(rows, cols);
            for (Eigen::Index i = 0; i < data.size(); ++i)
                data.data()[i] = 1e3 * next() + (i % rows) * 0.25;
            if (cols == 5)
                data.col(3).setConstant(7.0);
            const Eigen::MatrixXd expected = correlationByExpressions(data);
            if (storage.size() < data.size())
                storage.resize(data.size());
            Eigen::Map<Eigen::MatrixXd> view(storage.data(), rows, cols);
            view = data;
            correlationMatrix(data, r);
            correlationMatrix(view, mapped);
            ASSERT_EQ(r.rows(), expected.rows());
            ASSERT_EQ(r.cols(), expected.cols());
            EXPECT_EQ(std::memcmp(r.data(), expected.data(), sizeof(double) * r.size()), 0)
                << rows << "x" << cols;
            ASSERT_EQ(mapped.rows(), expected.rows());
            EXPECT_EQ(std::memcmp(mapped.data(), expected.data(), sizeof(double) * mapped.size()), 0)
                << rows << "x" << cols << " over a map";
            EXPECT_EQ(std::memcmp(view.data(), data.data(), sizeof(double) * data.size()), 0)
                << rows << "x" << cols << " centred over a map";
        }
}

TEST(FieldMeasures, ConstantColumnGivesNaNOffDiagonal)
{
    Eigen::MatrixXd data(3, 2);
    data << 5, 1, 5, 2, 5, 3;
    Eigen::MatrixXd r;
    correlationMatrix(data, r);
    EXPECT_EQ(r(0, 0), 1.0);
    EXPECT_EQ(r(1, 1), 1.0);
    EXPECT_TRUE(std::isnan(r(0, 1)));
    EXPECT_TRUE(std::isnan(r(1, 0)));
}

TEST(FieldMeasures, PoleExtentTable)
{
    struct Case {
        const char* what;
        std::vector<double> field;
        std::vector<double> x; // electrode positions on a line
        double positive;       // P
        double negative;       // N
    };
    const std::vector<Case> cases = {
        {"all equal", {2, 2, 2}, {0, 1, 2}, 0, 0},
        // min 0 max 10: hi 7.5, lo 2.5. Electrode 0 above hi, nearest other at 2 (value 5).
        // Negative pole: electrode 2 (0) below lo, nearest other at distance 2 -> 4.
        {"one peak", {10, 5, 0}, {0, 2, 4}, 4, 4},
        // Two peaks each with its own nearest electrode below hi at 1 and 3.
        {"two peaks", {10, 0, 10, 5}, {0, 1, 10, 13}, 1 + 9, 1},
        // A neighbour above hi extends the walk: peak 0, next 1 (above), stop at 2 (distance 2).
        {"wide pole", {10, 9, 0}, {0, 1, 2}, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double share = -1, size = -1;
        poleExtent(c.field, lineDistances(c.x), share, size);
        EXPECT_NEAR(share, c.positive / (c.negative + c.positive + 1e-10), 1e-12);
        EXPECT_NEAR(size, c.negative / 100.0, 1e-12);
    }
}

TEST(FieldMeasures, PoleExtentRefusesTooSmallDistanceMatrix)
{
    double share = -1, size = -1;
    poleExtent({1, 2, 3}, Eigen::MatrixXd::Zero(2, 2), share, size);
    EXPECT_EQ(share, 0);
    EXPECT_EQ(size, 0);
    poleExtent({}, Eigen::MatrixXd::Zero(2, 2), share, size);
    EXPECT_EQ(share, 0);
}
