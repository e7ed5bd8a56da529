/*
 * Exercises the head model helper on a small hand-made model whose numbers can be worked out in
 * the head. helperWith() builds a helper with known labels, positions and lead field; the tests
 * then ask it for re-referencing matrices, lead-field rows, positions, distances and the electrode
 * centre. The last two tests cover unknown labels, a helper without a model and a model whose
 * matrices do not fit together. Distances depend on an earlier fillPositionMatrix() call, so the
 * order of calls matters there.
 */
#include <calccommon/HeadModelHelper.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

namespace {

// Stands in for a module: the helper's constructor takes a pointer to it, and the name turns up in
// the log lines as "Module scan".
struct FakeModule
{
    QString getName() const { return QStringLiteral("scan"); }
};

// Head model with the given labels; electrode k at (k, 2k, 0), lead-field row k = k+1 ... k+6.
HeadModelHelper helperWith(const std::vector<QString>& labels)
{
    // The module ends with this function while the returned helper lives on, so the helper has to
    // take the name during construction and must not go back to the pointer.
    const FakeModule module;
    HeadModelHelper helper(&module);
    const auto n = static_cast<Eigen::Index>(labels.size());
    Eigen::MatrixXd lead(n, 6), positions(n, 3);
    for (Eigen::Index k = 0; k < n; ++k) {
        for (int j = 0; j < 6; ++j)
            lead(k, j) = static_cast<double>(k + 1 + j);
        positions.row(k) << static_cast<double>(k), 2.0 * static_cast<double>(k), 0.0;
    }
    helper.setHeadModel(labels, lead, positions);
    return helper;
}

// Mixed case shows that lookups ignore it. C3 occurs twice, in rows 1 and 4, so that the tests can
// tell that the first match wins.
const std::vector<QString> kModel = {QStringLiteral("Fp1"), QStringLiteral("C3"), QStringLiteral("SP1"),
                                     QStringLiteral("a1"), QStringLiteral("c3")};

} // namespace

TEST(HeadModelHelper, RereferenceMatrixCases)
{
    struct Case {
        const char* what;
        QList<QString> channels;
        QString reference;
        QList<QString> used;
        Eigen::MatrixXd expected;
    };
    // Fills the matrix row by row and needs exactly n * n values; with fewer the iterator would
    // run past the list.
    auto matrix = [](int n, std::initializer_list<double> values) {
        Eigen::MatrixXd m(n, n);
        auto it = values.begin();
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                m(r, c) = *it++;
        return m;
    };
    const double t = 1.0 / 3.0;
    // Each listed reference entry has the weight 1 / (number of entries), subtracted in the column
    // of the channel it matches. An entry matching no channel still counts in the divisor:
    // "avg(fp1;c3;a2)" gives 1 - 1/3 and -1/3. In "avg(fp1; c3)" the second entry keeps its blank
    // and matches nothing, so only the fp1 column loses 0.5. Channels absent from the model, such
    // as x9, are left out of used and of every matrix.
    const std::vector<Case> cases = {
        {"average of two inputs", {"fp1", "c3", "x9"}, "avg(fp1;c3)", {"fp1", "c3"}, matrix(2, {0.5, -0.5, -0.5, 0.5})},
        {"single outside reference", {"fp1", "c3", "x9"}, "a2", {"fp1", "c3"}, Eigen::MatrixXd::Identity(2, 2)},
        {"three listed, two inputs", {"fp1", "c3"}, "avg(fp1;c3;a2)", {"fp1", "c3"}, matrix(2, {1 - t, -t, -t, 1 - t})},
        // "avg(" and ")" go whatever their case; the entries are compared exactly.
        {"upper-case entries match nothing", {"fp1", "c3"}, "AVG(FP1;C3)", {"fp1", "c3"}, Eigen::MatrixXd::Identity(2, 2)},
        {"blank after separator", {"fp1", "c3"}, "avg(fp1; c3)", {"fp1", "c3"}, matrix(2, {0.5, 0, -0.5, 1})},
        {"channel outside the average", {"fp1", "c3", "sp1"}, "avg(fp1;c3)", {"fp1", "c3", "sp1"},
         matrix(3, {0.5, -0.5, 0, -0.5, 0.5, 0, -0.5, -0.5, 1})},
        {"no reference label", {"fp1"}, QString(), {"fp1"}, Eigen::MatrixXd::Identity(1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadModelHelper helper = helperWith(kModel);
        Eigen::MatrixXd reref, lead, positions;
        QList<QString> used;
        helper.fillLeadFieldMatrix(c.channels, {c.reference}, reref, lead, used, positions, 1.0);
        EXPECT_EQ(used, c.used);
        EXPECT_TRUE(reref.isApprox(c.expected)) << reref;
        EXPECT_EQ(lead.rows(), static_cast<Eigen::Index>(c.used.size()));
        EXPECT_EQ(positions.rows(), static_cast<Eigen::Index>(c.used.size()));
    }
}

TEST(HeadModelHelper, LeadFieldRowsPositionsAndSpCorrection)
{
    HeadModelHelper helper = helperWith(kModel);
    Eigen::MatrixXd reref, lead, positions;
    QList<QString> used;
    // The last argument scales the rows of sp channels only: C3 keeps its 2.0 while SP1 goes from
    // 3.0 to 4.5.
    helper.fillLeadFieldMatrix({"c3", "sp1"}, {"a1"}, reref, lead, used, positions, 1.5);
    ASSERT_EQ(lead.rows(), 2);
    ASSERT_EQ(lead.cols(), 6);
    EXPECT_EQ(lead(0, 0), 2.0);       // first C3 row (row 1), not the later "c3"
    EXPECT_EQ(lead(1, 0), 3.0 * 1.5); // SP1 row scaled
    EXPECT_EQ(positions.row(1), Eigen::RowVector3d(2, 4, 0)); // never scaled
    // The same output objects are passed again and must shrink to the single channel. Row 2 ends
    // in 2 + 1 + 5 = 8, unscaled with a factor of 1.0.
    helper.fillLeadFieldMatrix({"sp1"}, {"a1"}, reref, lead, used, positions, 1.0);
    EXPECT_EQ(lead(0, 5), 8.0);
}

TEST(HeadModelHelper, PositionsDistancesAndCentre)
{
    HeadModelHelper helper = helperWith(kModel);
    // Rows follow the order of the request, not that of the model: SP1, model row 2, becomes row
    // 1, and c3 comes last.
    ASSERT_EQ(helper.fillPositionMatrix({"FP1", "sp1", "c3"}), 0);
    EXPECT_EQ(helper.inputPositions().row(1), Eigen::RowVector3d(2, 4, 0));
    EXPECT_EQ(helper.inputPositions().row(2), Eigen::RowVector3d(1, 2, 0));
    Eigen::MatrixXd d;
    helper.calcDistanceMatrix(d);
    ASSERT_EQ(d.rows(), 3);
    // The three positions are (0, 0, 0), (2, 4, 0) and (1, 2, 0), so the distances are sqrt(4 +
    // 16) and sqrt(1 + 4).
    EXPECT_DOUBLE_EQ(d(0, 1), std::sqrt(20.0));
    EXPECT_DOUBLE_EQ(d(1, 0), std::sqrt(20.0));
    EXPECT_DOUBLE_EQ(d(1, 2), std::sqrt(5.0));
    EXPECT_EQ(d.diagonal().sum(), 0.0);

    Eigen::MatrixXd centre;
    // The centre is the mean over all five model electrodes, k = 0 ... 4 with mean 2, not over the
    // three requested ones, which would give (1, 2, 0).
    helper.calcElectrodeCentre(centre);
    EXPECT_TRUE(centre.isApprox(Eigen::RowVector3d(2, 4, 0)));

    ASSERT_EQ(helper.fillPositionMatrix({"c3"}), 0);
    helper.calcDistanceMatrix(d);
    EXPECT_EQ(d, Eigen::MatrixXd::Zero(1, 1));
}

TEST(HeadModelHelper, UnknownLabelFailsBeforeAnyMatrixIsBuilt)
{
    HeadModelHelper helper = helperWith(kModel);
    // A successful fill first, so that the check for unchanged positions further down has two rows
    // to find.
    ASSERT_EQ(helper.fillPositionMatrix({"fp1", "c3"}), 0);
    vx::test::LogCapture log;
    EXPECT_EQ(helper.checkLabels({"fp1", "X9"}), -1);
    EXPECT_EQ(helper.fillPositionMatrix({"fp1", "X9"}), -1);
    // Both calls log the same text, the label in lower case, hence the count of 2.
    EXPECT_EQ(log.count(QStringLiteral(
                  "Module scan: fillPositionMatrix: label in input connector \"EEG\" not found in head-model. Label=x9")),
              2);
    EXPECT_EQ(helper.inputPositions().rows(), 2); // unchanged

    // Without a model no label can be found, but an empty request asks for nothing and succeeds.
    HeadModelHelper empty(QStringLiteral("scan"));
    EXPECT_EQ(empty.fillPositionMatrix({"fp1"}), -1);
    EXPECT_EQ(empty.fillPositionMatrix({}), 0);
    Eigen::MatrixXd reref, lead, positions, centre;
    // A leftover entry shows that the outputs are cleared even when no channel can be used.
    QList<QString> used{"stale"};
    empty.fillLeadFieldMatrix({"fp1"}, {"a1"}, reref, lead, used, positions, 1.0);
    EXPECT_TRUE(used.isEmpty());
    EXPECT_EQ(reref.size(), 0);
    empty.calcElectrodeCentre(centre);
    // With no electrodes the centre is a row of zeros instead of the result of a division by zero.
    EXPECT_EQ(centre, Eigen::MatrixXd::Zero(1, 3));
}

TEST(HeadModelHelper, InconsistentModelIsNotRead)
{
    HeadModelHelper helper(QStringLiteral("scan"));
    // Three labels but one lead-field row and positions with two columns.
    helper.setHeadModel({"fp1", "c3", "cz"}, Eigen::MatrixXd::Ones(1, 3), Eigen::MatrixXd::Ones(3, 2));
    vx::test::LogCapture log;
    // c3 is among the labels, yet the call fails: positions need three columns before any row is
    // read.
    EXPECT_EQ(helper.fillPositionMatrix({"c3"}), -1);
    Eigen::MatrixXd reref, lead, positions;
    QList<QString> used;
    helper.fillLeadFieldMatrix({"fp1", "c3"}, {"a1"}, reref, lead, used, positions, 1.0);
    EXPECT_TRUE(used.isEmpty());
    // Now only the lead field is too short. That costs just the channels beyond its last row, so
    // fp1, row 0, remains usable.
    helper.setHeadModel({"fp1", "c3", "cz"}, Eigen::MatrixXd::Ones(1, 3), Eigen::MatrixXd::Ones(3, 3));
    helper.fillLeadFieldMatrix({"fp1", "c3"}, {"a1"}, reref, lead, used, positions, 1.0);
    EXPECT_EQ(used, QList<QString>{"fp1"}); // c3 has no lead-field row
}
