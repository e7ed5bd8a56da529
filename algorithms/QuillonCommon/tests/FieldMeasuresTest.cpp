#include <quilloncommon/QuillonCommon.h>

#include <gtest/gtest.h>
#include <cmath>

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
