/*
 * Tests how marker rows are sorted and how MarkerListModel turns each new marker list into view
 * signals, on a real database. The two plain tests call sortMarkerRows on hand-built rows. The
 * parameterised ones mostly follow one path: add markers, call start, change data by SQL or
 * through the watcher, call refreshMarkers, then compare row order and recorded signals. The first
 * refresh resets the model and later ones with a false flag are incremental, so a spy's count
 * depends on when it was created or last cleared. The last tests cover cells, edits, lookups and a
 * failed connection.
 */
#include "ModelTestSupport.h"

#include <testsupport/LogCapture.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Sets only the id and the four values the sort tests use as keys. The id serves as the row's name
// in the expected lists; a begin that is left out is not_a_date_time.
s_MarkerResult row(int id, const QString& type = QString(), const QString& comment = QString(), int rating = 0,
                   pt::ptime begin = pt::ptime(pt::not_a_date_time))
{
    s_MarkerResult m;
    m.markerId = id;
    m.markerTypeName = type;
    m.comment = comment;
    m.rating = rating;
    m.beginTimePoint = begin;
    return m;
}

std::vector<int> idsOf(const MarkerVector& v)
{
    std::vector<int> out;
    for (const s_MarkerResult& m : v)
        out.push_back(m.markerId);
    return out;
}

// Reads first and last row from rowsRemoved or rowsInserted, whose argument 0 is the parent index.
// The pairs stay in the order of emission, and each uses the row numbers valid at that moment. For
// rowsMoved this would give the source range but not the destination, which is argument 4.
std::vector<std::pair<int, int>> ranges(const QSignalSpy& spy)
{
    std::vector<std::pair<int, int>> out;
    for (const QList<QVariant>& args : spy)
        out.emplace_back(args.at(1).toInt(), args.at(2).toInt());
    return out;
}

} // namespace

// Column 2 is the type and order 0 is ascending. A text sorts before any longer text that begins
// with it, so row 4 leads row 2, and row 2 leads row 6. Row 5 comes last only because of its
// lower-case "s"; ignoring case would put it first.
TEST(MarkerRowSortOrder, TextsByCodeUnitAndEmptyFirst)
{
    MarkerVector v{row(1, "Spike-Quillon"), row(2, "Seizure-rhythmic +"), row(3, "Sleep-nocturnal"),
                   row(4, "Seizure-rhythmic"), row(5, "seizure"), row(6, "Seizure-rhythmic +*"),
                   row(7, "Seizure-rhythmic*")};
    sortMarkerRows(v, 2, 0);
    // A blank sorts before "*", "+" after it; upper case before lower case.
    EXPECT_EQ(idsOf(v), (std::vector<int>{4, 2, 6, 7, 3, 1, 5}));

    MarkerVector c{row(1, "", "b"), row(2, "", ""), row(3, "", "a")};
    sortMarkerRows(c, 5, 0);
    EXPECT_EQ(idsOf(c), (std::vector<int>{2, 3, 1}));
    // Order 1 puts the empty comment last, so it has no fixed place at the top: descending is the
    // exact reverse of 2, 3, 1.
    sortMarkerRows(c, 5, 1);
    EXPECT_EQ(idsOf(c), (std::vector<int>{1, 3, 2}));
}

TEST(MarkerRowSortOrder, BeginsRatingsAndUnsortedColumns)
{
    const pt::ptime t = pt::time_from_string("2026-01-01 09:00:00");
    MarkerVector v{row(1, "", "", 0, pt::ptime(pt::not_a_date_time)), row(2, "", "", 0, t + pt::seconds(5)),
                   row(3, "", "", 0, pt::ptime(pt::pos_infin)), row(4, "", "", 0, pt::ptime(pt::neg_infin)),
                   row(5, "", "", 0, t)};
    // An unset begin sorts after every finite time but before positive infinity: neg_infin (4),
    // 09:00:00 (5), 09:00:05 (2), unset (1), pos_infin (3). It needs one definite place, because a
    // value that compared equal to every other time would not give a consistent sort order.
    sortMarkerRows(v, 3, 0);
    EXPECT_EQ(idsOf(v), (std::vector<int>{4, 5, 2, 1, 3}));
    sortMarkerRows(v, 3, 1);
    EXPECT_EQ(idsOf(v), (std::vector<int>{3, 1, 2, 5, 4}));

    // A negative rating is an ordinary number here: -1 sorts below 2 and 3 and is not treated as
    // missing.
    MarkerVector r{row(1, "", "", 3), row(2, "", "", -1), row(3, "", "", 2)};
    sortMarkerRows(r, 1, 0);
    EXPECT_EQ(idsOf(r), (std::vector<int>{2, 3, 1}));
    sortMarkerRows(r, 1, 1);
    EXPECT_EQ(idsOf(r), (std::vector<int>{1, 3, 2}));

    // The sleep stage, the id and an order that is neither 0 nor 1 keep the fetched order.
    for (const auto& [column, order] : std::vector<std::pair<int, int>>{{8, 0}, {8, 1}, {0, 0}, {2, 2}, {3, -1}}) {
        // The start order matches neither the ids nor the types, so a sort that wrongly took place
        // would show: by id it would give 1, 2, 3, by type 1, 3, 2 or its reverse 2, 3, 1.
        MarkerVector k{row(3, "b"), row(1, "a"), row(2, "c")};
        sortMarkerRows(k, column, order);
        EXPECT_EQ(idsOf(k), (std::vector<int>{3, 1, 2})) << column << " " << order;
    }
}

// Adds nothing to the base fixture; it gives the parameterised tests the suite name that the
// instantiation at the end refers to.
class MarkerListModelTest : public ModelDatabaseTest
{};

// The spies are never cleared here, so each expected count is a running total over all steps so
// far. A step added in between shifts the counts expected after it.
TEST_P(MarkerListModelTest, ResetThenRemovalsChangesAndInsertions)
{
    std::vector<int> marker;
    for (int i = 0; i < 10; ++i)
        marker.push_back(addMarker(i * 10, QStringLiteral("c%1").arg(i)));
    // An ASSERT that fails inside a helper only leaves that helper; this wrapper ends the test as
    // well. The argument equals the number of markers added beforehand, so both have to change
    // together.
    ASSERT_NO_FATAL_FAILURE(start(10));
    LogCapture log; // the model tester's complaints
    // In Warning mode the tester logs a broken model rule instead of failing the test. The search
    // of the log for "FAIL!" at the end turns such a message into a failure, so the capture has to
    // exist before the tester does.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QTableView view;
    view.setModel(model.get());
    view.resize(600, 300);
    view.show();
    QSignalSpy updates(model.get(), SIGNAL(sig_updateRows(std::vector<int>)));
    QSignalSpy resets(model.get(), SIGNAL(modelReset()));
    QSignalSpy removed(model.get(), SIGNAL(rowsRemoved(QModelIndex, int, int)));
    QSignalSpy inserted(model.get(), SIGNAL(rowsInserted(QModelIndex, int, int)));
    QSignalSpy moved(model.get(), SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)));

    // No patient: nothing happens.
    model->patientId = -1;
    // Even a forced reset is ignored while the patient id is -1: no rows and no modelReset.
    model->refreshMarkers(true);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
    model->patientId = patient;

    // The first refresh resets, whatever its flag.
    model->refreshMarkers(false);
    EXPECT_EQ(ids(), marker);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(updates.count(), 0);
    // Row 9 is marker[9], the last one. No step before the final delete touches it, so its
    // selected row shows the net shift: 9 - 3 = 6 after the removals, and 9 again after three
    // insertions.
    view.selectRow(9);

    // Markers 3, 4 and 7 go: two removals, the lower run last.
    ASSERT_NO_FATAL_FAILURE(changeUnderneath({QStringLiteral("DELETE FROM vireonix_markers WHERE markerid IN (%1, %2, %3)")
                                                  .arg(marker[3])
                                                  .arg(marker[4])
                                                  .arg(marker[7])}));
    model->refreshMarkers(false);
    // Removing from the bottom up keeps the numbers of the rows above valid. From the top down,
    // the same change would have been reported as 3 to 4 and then 5, as row 7 would have moved up
    // by two.
    EXPECT_EQ(ranges(removed), (std::vector<std::pair<int, int>>{{7, 7}, {3, 4}}));
    // The 1 is the reset of the first refresh, so this step caused no insertion, move or further
    // reset.
    EXPECT_EQ(inserted.count() + moved.count() + resets.count(), 1);
    EXPECT_EQ(ids(), (std::vector<int>{marker[0], marker[1], marker[2], marker[5], marker[6], marker[8], marker[9]}));
    ASSERT_EQ(updates.count(), 1);
    // The signal is sent even when its list is empty. It carries positions of changed rows that
    // are still there; removed rows are not in it.
    EXPECT_TRUE(qvariant_cast<std::vector<int>>(updates.at(0).at(0)).empty());
    // The selection followed its row.
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 6);

    // A changed comment keeps its row and is reported with its position.
    ASSERT_NO_FATAL_FAILURE(changeUnderneath(
        {QStringLiteral("UPDATE vireonix_markers SET comment = 'new' WHERE markerid = %1").arg(marker[5])}));
    model->refreshMarkers(false);
    ASSERT_EQ(updates.count(), 2);
    // With markers 3 and 4 gone, marker[5] sits at row 3: the position counts in the current list,
    // not in the original one.
    EXPECT_EQ(qvariant_cast<std::vector<int>>(updates.at(1).at(0)), std::vector<int>{3});
    EXPECT_EQ(model->data(model->index(3, 5)).toString(), "new");
    EXPECT_EQ(removed.count(), 2);

    // Nothing changed: an empty list.
    model->refreshMarkers(false);
    ASSERT_EQ(updates.count(), 3);
    EXPECT_TRUE(qvariant_cast<std::vector<int>>(updates.at(2).at(0)).empty());

    // Two new markers at the top and one between rows 3 and 4 come in as two insertions.
    const int top = addMarker(-20);
    const int second = addMarker(-10);
    const int middle = addMarker(55);
    ASSERT_NO_FATAL_FAILURE(changeUnderneath({}));
    model->refreshMarkers(false);
    // Insertions run from the top down, so each range already has its final row numbers. Two new
    // rows and markers 0, 1, 2 and 5 stand before the middle one, which makes it row 6.
    EXPECT_EQ(ranges(inserted), (std::vector<std::pair<int, int>>{{0, 1}, {6, 6}}));
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(ids(), (std::vector<int>{top, second, marker[0], marker[1], marker[2], marker[5], middle, marker[6],
                                       marker[8], marker[9]}));
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 9);

    // An empty list empties the model.
    ASSERT_NO_FATAL_FAILURE(changeUnderneath({QStringLiteral("DELETE FROM vireonix_markers")}));
    model->refreshMarkers(false);
    EXPECT_EQ(model->rowCount(), 0);
    model->clearRows();
    // One reset comes from the first refresh; emptying the list and calling clearRows on the empty
    // model add just one more between them.
    EXPECT_EQ(resets.count(), 2);
    EXPECT_FALSE(log.contains("FAIL!")) << log.joined().toStdString();
}

// Positions are filled from the top, each by fetching the row that belongs there. A marker that
// goes from first to last is therefore never moved itself; the others are moved up past it one at
// a time.
TEST_P(MarkerListModelTest, AMarkerMovedToTheEndTakesThreeSingleRowMoves)
{
    const int a = addMarker(0), b = addMarker(10), c = addMarker(20), d = addMarker(30);
    ASSERT_NO_FATAL_FAILURE(start(4));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    model->refreshMarkers(true);
    // Created after the first refresh, so the spies see only the incremental one.
    QSignalSpy updates(model.get(), SIGNAL(sig_updateRows(std::vector<int>)));
    QSignalSpy moved(model.get(), SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)));
    ASSERT_NO_FATAL_FAILURE(changeUnderneath({QStringLiteral("UPDATE vireonix_markers SET beginTime = '%1', endTime = '%2' "
                                                             "WHERE markerid = %3")
                                                  .arg(beginText(40), beginText(41))
                                                  .arg(a)}));
    model->refreshMarkers(false);
    std::vector<std::pair<int, int>> moves;
    // Arguments 1 and 4 of rowsMoved are the source row and the row in front of which it is
    // placed.
    for (const QList<QVariant>& args : moved)
        moves.emplace_back(args.at(1).toInt(), args.at(4).toInt());
    // Step by step: a b c d, then b a c d, then b c a d, then b c d a.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}}));
    EXPECT_EQ(ids(), (std::vector<int>{b, c, d, a}));
    ASSERT_EQ(updates.count(), 1);
    // Only the marker whose data changed is reported, at its new row. The three rows that were
    // moved past it are not.
    EXPECT_EQ(qvariant_cast<std::vector<int>>(updates.at(0).at(0)), std::vector<int>{3});
}

TEST_P(MarkerListModelTest, EverySortColumnInBothDirections)
{
    // Distinct keys in every sorted column, none in the order of the begins.
    const std::vector<int> m{addMarker(0, "delta", 2, "Seizure-tonic"), addMarker(10, "alpha", 4, "Sleep-daytime"),
                             addMarker(20, "", 1, "Seizure-rhythmic"), addMarker(30, "Gamma", 3, "Seizure-Vireonix")};
    ASSERT_NO_FATAL_FAILURE(start(4));
    LogCapture log;
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QTableView view;
    view.setModel(model.get());
    view.show();
    // Column and order go straight into the model's sortColumn and sortOrder; expected lists the
    // ids from the top row down.
    struct Case
    {
        int column, order;
        std::vector<int> expected;
    };
    // "Seizure-rhythmic" and "Seizure-tonic" are shown as "Seizure-Vireonix".
    const std::vector<Case> cases{
        {1, 0, {m[2], m[0], m[3], m[1]}}, {1, 1, {m[1], m[3], m[0], m[2]}},
        {3, 0, {m[0], m[1], m[2], m[3]}}, {3, 1, {m[3], m[2], m[1], m[0]}},
        {5, 0, {m[2], m[3], m[1], m[0]}}, {5, 1, {m[0], m[1], m[3], m[2]}},
        {8, 0, {m[0], m[1], m[2], m[3]}}, {8, 1, {m[0], m[1], m[2], m[3]}},
    };
    // The first pass rebuilds the rows for each case. The second starts every case from the order
    // the previous one left and gets there by incremental changes, so both ways must agree on the
    // same expected list.
    for (bool reset : {true, false})
        for (const Case& c : cases) {
            model->sortColumn = c.column;
            model->sortOrder = c.order;
            model->refreshMarkers(reset);
            EXPECT_EQ(ids(), c.expected) << c.column << " " << c.order << (reset ? " reset" : " incremental");
        }
    model->sortColumn = 2;
    model->sortOrder = 1;
    model->refreshMarkers(false);
    // Only the front row is compared, since the other three show the same type and so have equal
    // keys.
    EXPECT_EQ(ids().front(), m[1]); // "Sleep-daytime" after every "Seizure-Vireonix"
    EXPECT_FALSE(log.contains("FAIL!")) << log.joined().toStdString();
}

// The ratings repeat 0, 1, 2 over 60 markers, giving three blocks of 20 rows, each in begin order.
// Raising m[30] from 0 to 2 must leave every other marker's relative order alone.
TEST_P(MarkerListModelTest, ANewRatingMovesOnlyItsRowAmongEqualRatings)
{
    std::vector<int> m;
    for (int i = 0; i < 60; ++i)
        m.push_back(addMarker(i, QString(), i % 3));
    ASSERT_NO_FATAL_FAILURE(start(60));
    // sortOrder keeps its initial value, which the expected list requires to be ascending.
    model->sortColumn = 1;
    model->refreshMarkers(true);
    QSignalSpy moved(model.get(), SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)));
    emit watchers->markers()->sig_setRatingForMarkers(2, {m[30]});
    // A list still on its way from the start carries the old rating: wait for the new one.
    ASSERT_TRUE(waitUntil([&] {
        for (const s_MarkerResult& marker : watchers->markers()->getMarkers())
            if (marker.markerId == m[30])
                return marker.rating == 2;
        return false;
    }));
    model->refreshMarkers(false);
    // The marker goes from row 10 to row 49: each row that belongs in between moves up by one.
    EXPECT_EQ(moved.count(), 39);
    // Equal ratings keep the begin order.
    std::vector<int> expected;
    // Builds the order independently of the model: rating outside, begin inside, with marker 30
    // counted as a 2. It lands between markers 29 and 32.
    for (int rating = 0; rating < 3; ++rating)
        for (int i = 0; i < 60; ++i)
            if ((i == 30 ? 2 : i % 3) == rating)
                expected.push_back(m[static_cast<size_t>(i)]);
    EXPECT_EQ(ids(), expected);
}

// Every cell of a model, row by row.
std::vector<QStringList> cells(const MarkerListModel& m)
{
    // Cells are compared as text, id column included, so a wrong row order shows up as well as a
    // stale value.
    std::vector<QStringList> out;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m.columnCount(); ++c)
            row << m.data(m.index(r, c)).toString();
        out.push_back(row);
    }
    return out;
}

// A change of many scattered rows (a filter, a batch of ratings while sorted) reaches the view as
// one layout change: the rows equal a reset model's, the selection and the current row stay on
// their markers, and only a held marker that goes is removed with its own signal.
TEST_P(MarkerListModelTest, ManyScatteredChangesAreOneLayoutChangeThatKeepsSelectionAndCurrentMarker)
{
    std::vector<int> m;
    for (int i = 0; i < 400; ++i)
        m.push_back(addMarker(i, QStringLiteral("c%1").arg(i % 7), i % 3));
    ASSERT_NO_FATAL_FAILURE(start(400));
    LogCapture log;
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QTableView view;
    view.setModel(model.get());
    view.resize(600, 300);
    view.show();
    model->refreshMarkers(true);
    QSignalSpy updates(model.get(), SIGNAL(sig_updateRows(std::vector<int>)));
    QSignalSpy removed(model.get(), SIGNAL(rowsRemoved(QModelIndex, int, int)));
    QSignalSpy inserted(model.get(), SIGNAL(rowsInserted(QModelIndex, int, int)));
    QSignalSpy moved(model.get(), SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)));
    QSignalSpy resets(model.get(), SIGNAL(modelReset()));
    QSignalSpy selections(view.selectionModel(), SIGNAL(selectionChanged(QItemSelection, QItemSelection)));
    // Column 0 holds the marker id. selectedRows returns only rows selected in all their columns,
    // so a partly lost selection would be noticed. Sorting makes the result independent of the
    // order in which the selection model lists its ranges.
    const auto selectedIds = [&] {
        std::vector<int> out;
        for (const QModelIndex& index : view.selectionModel()->selectedRows(0))
            out.push_back(index.data().toInt());
        std::sort(out.begin(), out.end());
        return out;
    };
    // The first marker given also becomes the current one, in column 3; NoUpdate keeps that call
    // from altering the selection. The selection spy is cleared last, so afterwards it counts only
    // what the refresh causes.
    const auto select = [&](std::vector<int> markers) {
        view.selectionModel()->clearSelection();
        for (int id : markers)
            view.selectionModel()->select(model->indexForMarkerId(id, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.selectionModel()->setCurrentIndex(model->indexForMarkerId(markers.front(), 3), QItemSelectionModel::NoUpdate);
        selections.clear();
    };
    // The rows equal those a reset builds (which ends the step: it drops the selection).
    const auto sameAsReset = [&] {
        // The cells have to be copied before the reset overwrites them. The spies for updates and
        // insertions are not cleared here, so a later check on those would start from the totals
        // so far.
        const std::vector<QStringList> incremental = cells(*model);
        model->refreshMarkers(true);
        EXPECT_EQ(incremental, cells(*model));
        removed.clear();
        moved.clear();
        resets.clear();
    };

    // Every other marker goes (200 runs of one row); the two selected ones stay.
    select({m[101], m[251]});
    QStringList every;
    for (int i = 0; i < 400; i += 2)
        every << QString::number(m[static_cast<size_t>(i)]);
    ASSERT_NO_FATAL_FAILURE(changeUnderneath(
        {QStringLiteral("DELETE FROM vireonix_markers WHERE markerid IN (%1)").arg(every.join(QLatin1Char(',')))}));
    model->refreshMarkers(false);
    // None of the row signals nor a reset was sent, although 200 rows went: the whole change came
    // as a layout change.
    EXPECT_EQ(removed.count() + inserted.count() + moved.count() + resets.count(), 0);
    EXPECT_EQ(model->rowCount(), 200);
    EXPECT_EQ(selectedIds(), (std::vector<int>{m[101], m[251]}));
    // Of the odd indexes, 1 to 99 come before 101, which makes 50 rows above it. The column must
    // survive too, hence the check for 3.
    EXPECT_EQ(view.currentIndex().row(), 50);
    EXPECT_EQ(view.currentIndex().column(), 3);
    EXPECT_EQ(selections.count(), 0);
    ASSERT_EQ(updates.count(), 1);
    EXPECT_TRUE(qvariant_cast<std::vector<int>>(updates.at(0).at(0)).empty());
    sameAsReset();

    // Half of the rest goes (100 runs), the current marker among them: its row alone is removed
    // by a signal, so the view drops it from the selection and moves its current row.
    select({m[103], m[253]});
    every.clear();
    for (int i = 3; i < 400; i += 4)
        every << QString::number(m[static_cast<size_t>(i)]);
    ASSERT_NO_FATAL_FAILURE(changeUnderneath(
        {QStringLiteral("DELETE FROM vireonix_markers WHERE markerid IN (%1)").arg(every.join(QLatin1Char(',')))}));
    model->refreshMarkers(false);
    // 51 is the row of m[103] before the other 99 go, (103 - 1) / 2. Had its removal come after
    // the layout change, only the 26 survivors from m[1] to m[101] would stand above it and the
    // signal would say 26.
    EXPECT_EQ(ranges(removed), (std::vector<std::pair<int, int>>{{51, 51}}));
    EXPECT_EQ(model->rowCount(), 100);
    EXPECT_EQ(selectedIds(), std::vector<int>{m[253]});
    EXPECT_GE(selections.count(), 1);
    ASSERT_TRUE(view.currentIndex().isValid());
    EXPECT_EQ(view.currentIndex().siblingAtColumn(0).data().toInt(), m[101]); // the row before it
    sameAsReset();

    // Sorted by rating, two thirds of the rows get a new rating, the selected one among them:
    // many moves become one layout change too.
    model->sortColumn = 1;
    model->refreshMarkers(true);
    // The refresh that applied the new sorting was itself a reset, so its signal must not count in
    // the check below.
    resets.clear();
    select({m[201]});
    std::vector<int> rated;
    // Walks the 100 markers left and takes those not yet rated 2, m[201] among them. Afterwards
    // all have rating 2, so the three rating blocks merge into plain begin order.
    for (int i = 1; i < 400; i += 4)
        if (i % 3 != 2)
            rated.push_back(m[static_cast<size_t>(i)]);
    emit watchers->markers()->sig_setRatingForMarkers(2, rated);
    ASSERT_TRUE(waitUntil([&] {
        for (const s_MarkerResult& marker : watchers->markers()->getMarkers())
            if (marker.markerId == rated.back())
                return marker.rating == 2;
        return false;
    }));
    model->refreshMarkers(false);
    EXPECT_EQ(removed.count() + moved.count() + resets.count(), 0);
    EXPECT_EQ(selectedIds(), std::vector<int>{m[201]});
    EXPECT_EQ(view.currentIndex().siblingAtColumn(0).data().toInt(), m[201]);
    sameAsReset();
    EXPECT_FALSE(log.contains("FAIL!")) << log.joined().toStdString();
}

TEST_P(MarkerListModelTest, CellsFlagsEditsAndLookups)
{
    // The three rows differ on purpose: an ordinary marker, a sleep bout with the same comment,
    // and one from a file, whose cells are read-only. Their begins make them rows 0, 1 and 2.
    const int seizure = addMarker(0, "first", 2);
    const int night = addMarker(10, "first", 4, "Sleep-nocturnal");
    const int file = addMarker(20, "second", 4, "Seizure-Vireonix", 1);
    ASSERT_NO_FATAL_FAILURE(start(3));
    model->refreshMarkers(true);
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 9);
    // A cell has no rows or columns of its own.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    EXPECT_EQ(model->columnCount(model->index(0, 0)), 0);
    const QStringList headers{"", "", "Type", "Begin", "End", "Comment", "-", "-", "Sleep Stage"};
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), headers[c]) << c;
    EXPECT_FALSE(model->headerData(9, Qt::Horizontal).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    EXPECT_TRUE(model->setHeaderData(2, Qt::Horizontal, "Kind"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::EditRole).toString(), "Kind");
    EXPECT_FALSE(model->setHeaderData(9, Qt::Horizontal, "x"));

    EXPECT_EQ(model->data(model->index(0, 0)).toInt(), seizure);
    EXPECT_EQ(model->data(model->index(0, 1)).toInt(), 2);
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), "Seizure-Vireonix");
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), "2026-01-01 09:00:00");
    EXPECT_EQ(model->data(model->index(0, 4)).toString(), "2026-01-01 09:01:00");
    EXPECT_EQ(model->data(model->index(0, 5)).toString(), "first");
    EXPECT_EQ(model->data(model->index(0, 6)).toBool(), false);
    EXPECT_EQ(model->data(model->index(2, 7)).toBool(), true);
    EXPECT_EQ(model->data(model->index(0, 8)).toString(), "N2");  // the algorithm's stage
    EXPECT_EQ(model->data(model->index(1, 8)).toString(), "");    // a sleep bout has none
    EXPECT_FALSE(model->data(model->index(0, 5), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model->data(QModelIndex()).isValid());

    const auto ro = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const auto rw = ro | Qt::ItemIsEditable;
    for (int c : {1, 3, 4, 5, 6}) {
        EXPECT_EQ(model->flags(model->index(0, c)), rw) << c;
        EXPECT_EQ(model->flags(model->index(2, c)), ro) << c;
    }
    EXPECT_EQ(model->flags(model->index(2, 7)), ro);
    EXPECT_EQ(model->flags(model->index(0, 7)), ro);
    EXPECT_EQ(model->flags(model->index(0, 2)), ro);
    // An entry for the row's type in markerTypes does not make the type cell editable.
    model->markerTypes[QStringLiteral("Seizure-Vireonix")] = s_markerType();
    EXPECT_EQ(model->flags(model->index(0, 2)), ro);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);

    // "first" is used by two markers but listed once.
    EXPECT_EQ(model->getDistinctComments(), (QStringList{"first", "second"}));
    EXPECT_EQ(model->indexForMarkerId(night, 3), model->index(1, 3));
    EXPECT_FALSE(model->indexForMarkerId(99999, 0).isValid());
    EXPECT_EQ(model->indexForMarkerId(99999, 0).row(), -1);
    EXPECT_EQ(model->getMarkerById(file).comment, "second");
    // An unknown id gives a marker with id -1 and no error, so a caller has to test the id before
    // using the rest.
    EXPECT_EQ(model->getMarkerById(99999).markerId, -1);

    QList<s_marker> picked;
    // Two of the three indexes lie in row 0, and that marker is returned once. The picked marker
    // carries no end time, even though the row's End cell shows one.
    model->getMarkersForIndexes({model->index(0, 0), model->index(0, 3), model->index(2, 1)}, picked);
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0].markerId, seizure);
    EXPECT_EQ(picked[0].rating, 2);
    EXPECT_TRUE(picked[0].endTimePoint.is_not_a_date_time());
    EXPECT_TRUE(picked[1].isFromFile);

    // Refusals change nothing and write nothing.
    for (int c : {0, 1, 7})
        EXPECT_FALSE(model->setData(model->index(0, c), 1)) << c;
    // With three rows, index(5, 5) is invalid. Text that is no time and an empty end are refused
    // as well, and the cell keeps its old value.
    EXPECT_FALSE(model->setData(model->index(5, 5), "x"));
    EXPECT_FALSE(model->setData(model->index(0, 3), "yesterday"));
    EXPECT_FALSE(model->setData(model->index(0, 4), ""));
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), "2026-01-01 09:00:00");
    // There is no event to wait for when nothing should happen, so a pause gives an unwanted write
    // the chance to be recorded.
    settle(300);
    EXPECT_EQ(mrec.count("changed"), 0);

    // A new begin and comment are written through the watcher.
    const int before = mrec.count("list");
    EXPECT_TRUE(model->setData(model->index(0, 3), "2026-01-01 08:59:30.250"));
    // The cell shows the new begin at once, before the new list arrives and without a refresh.
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), "2026-01-01 08:59:30.250");
    ASSERT_TRUE(waitUntil([&] { return mrec.count("list") > before; }));
    EXPECT_TRUE(model->setData(model->index(0, 5), "edited"));
    ASSERT_TRUE(waitUntil([&] { return mrec.count("list") > before + 1; }));
    // 23 characters are the length of the text down to milliseconds; anything a backend appends is
    // cut off before comparing.
    EXPECT_EQ(db.value("SELECT beginTime FROM vireonix_markers WHERE markerid = ?", {seizure}).toString().left(23),
              "2026-01-01 08:59:30.250");
    EXPECT_EQ(db.value("SELECT comment FROM vireonix_markers WHERE markerid = ?", {seizure}).toString(), "edited");
    EXPECT_TRUE(model->setData(model->index(1, 8), "N3"));
    ASSERT_TRUE(waitUntil([&] { return mrec.count("list") > before + 2; }));
    // An edited stage is stored in sleepStageUser, and after a refresh the cell that was empty
    // shows it.
    EXPECT_EQ(db.value("SELECT sleepStageUser FROM vireonix_markers WHERE markerid = ?", {night}).toString(), "N3");
    model->refreshMarkers(false);
    EXPECT_EQ(model->data(model->index(1, 8)).toString(), "N3");

    // A second connect on the open connection only replaces the watcher and the name; without a
    // watcher nothing refreshes and nothing is written.
    EXPECT_EQ(model->connectToSessionDB(nullptr, QStringLiteral("Other")), 0);
    EXPECT_EQ(model->connectionName, "Other");
    EXPECT_TRUE(model->dbConn.isOpen);
    model->refreshMarkers(true);
    // Without a watcher even a forced refresh keeps the three old rows instead of clearing them.
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_FALSE(model->setData(model->index(0, 5), "again"));
}

TEST_P(MarkerListModelTest, WithoutConnectionArgumentsTheConnectionFails)
{
    // The watcher set is built from both recorders, so they are declared first and outlive it.
    Recorder r;
    MarkerRecorder m;
    MarkerWatcherSet idle(r, m); // never asked to connect
    MarkerListModel unconnected;
    LogCapture log;
    // The failure is returned as -1 and logged twice, by the database layer with the cause and by
    // the model with the step that failed. The connection stays closed.
    EXPECT_EQ(unconnected.connectToSessionDB(idle.markers(), QStringLiteral("MarkerListTableView")), -1);
    EXPECT_TRUE(log.contains("DatabaseConn::createDatabase() - Connection arguments missing", QtCriticalMsg));
    EXPECT_TRUE(log.contains("MarkerListModel::connectToSessionDB: database create failed.", QtCriticalMsg));
    EXPECT_FALSE(unconnected.dbConn.isOpen);
    // No patient yet: no refresh.
    unconnected.refreshMarkers(true);
    EXPECT_EQ(unconnected.rowCount(), 0);
}

// Runs each parameterised test once per backend, with the backend's name in the test name; the two
// plain sorting tests need no database and run once.
INSTANTIATE_TEST_SUITE_P(Backends, MarkerListModelTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
