// The marker table offscreen over the real markers watcher, model and delegates: set-up in the
// dock's order, the deferred refresh, menu and keys, the edit dialog's placement, selection
// timing, jumps, the nearest-marker query, deletion, the clipboard, recording markers and the
// session row.

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"

#include <globalmarkerlist/ImpedanceDialog.h>
#include <globalmarkerlist/MarkerEditDialog.h>
#include <globalmarkerlist/MarkerListDelegates.h>
#include <globalmarkerlist/MarkerListTableView.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <functional>

namespace pt = boost::posix_time;
using namespace vx::test;

namespace {

const char* kViewer = "Vireonix_Viewer_V2_2";

// Keeps the order of the actions, so comparing the result with a fixed list checks the order of
// the entries as well as their wording.
QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        out << a->text();
    return out;
}

// While it lives, polls for the marker edit dialog (or another dialog) and closes it once seen,
// after the given reader looked at it; message boxes the dialog opens are answered with OK.
class DialogCloser
{
public:
    // The reader runs while the dialog is still visible and before it is rejected, so it can look
    // up child widgets and take their texts. Both functions are copied into the timer's lambda,
    // but whatever they capture by reference has to outlive this object.
    DialogCloser(std::function<QDialog*()> find, std::function<void(QDialog*)> read)
    {
        // The lambda keeps a raw this pointer. That holds because the timer is a member: when the
        // object goes, the timer and its connection go with it.
        QObject::connect(&m_timer, &QTimer::timeout, [this, find, read] {
            // The dialog is looked up afresh on each tick, so the object can be created before the
            // dialog exists; a null result just means waiting for the next tick.
            QDialog* d = find();
            if (!d || !d->isVisible())
                return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                    return; // the answerer first
            // Counted once per opening: reject() hides the dialog, so the next tick returns at the
            // visibility check. Tests use the count both ways, 1 for "it opened" and 0 for "it
            // stayed shut".
            ++shown;
            read(d);
            d->reject();
        });
        // The timer also runs inside the nested event loop of a modal dialog. That is what lets a
        // test close a dialog whose opening call has not returned yet.
        m_timer.start(20);
    }
    int shown = 0;

private:
    // Declared before the timer and therefore destroyed after it, so boxes are still being
    // answered for as long as ticks can arrive.
    BoxAnswerer m_boxes{QMessageBox::Ok};
    QTimer m_timer;
};

// Fixture for the tests that need a real database. SetUp() seeds types and a session, a test adds
// its markers, and open() then starts the watchers and brings the table up until its rows match.
// The helpers below find markers by id, since a row number depends on the sorting and on what was
// deleted in between.
class TableTest : public ModelDatabaseTest
{
protected:
    void SetUp() override
    {
        ModelDatabaseTest::SetUp();
        // A skip or a fatal failure in the base class leaves just the base function, so it has to
        // be asked for here. Without this the inserts below would run on a database that was not
        // set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // open() waits until the watcher reports marker types, so at least one must exist before
        // it runs. The lower-case "seizure-tonic" is the type that the context menu test uses for
        // its protected marker.
        for (const char* type : {"User seizure marker", "Annotation", "Impedance", "seizure-tonic"})
            db.insert(QStringLiteral("vireonix_markerTypes"), QStringLiteral("markertypeid"),
                      {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                      {QString::fromLatin1(type), 0, QStringLiteral("10,120,200"), QStringLiteral("allChannels")});
        // The viewer's own session takes the markers it inserts.
        db.addSession(patient, QString::fromLatin1(kViewerSessionPluginName), QStringLiteral("2026-01-01 08:00:00"),
                      QStringLiteral("2026-01-02 12:00:00"));
    }
    void TearDown() override
    {
        // The table was given a plain pointer to the markers watcher, so it is destroyed while the
        // inherited watchers still exist.
        table.reset();
        ModelDatabaseTest::TearDown();
    }

    // The watchers as the main window starts them, then the table in the dock's order.
    void open(size_t expected, bool rating = true)
    {
        // A failing ASSERT below leaves open() but not the test that called it. That is why the
        // calls to open() are followed by a HasFatalFailure() check: going on would use a table
        // that is null or half set up.
        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        // The count alone would not do. With expected == 0 it is right before anything was loaded,
        // and then the valid connection arguments are what the wait really depends on.
        ASSERT_TRUE(waitUntil([&] {
            return watchers->markers()->getConnectionArgs().valid && watchers->markers()->getMarkers().size() == expected;
        }));
        // The types are waited for on their own, because the type delegate is expected to have
        // them once the table is set up.
        ASSERT_TRUE(waitUntil([&] { return !watchers->markers()->getMarkerTypes().empty(); }));
        table = std::make_unique<MarkerListTableView>(nullptr);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        // Set before the table is connected, because the mode decides which delegate column 1
        // gets: the type delegate with the rating on, the delete/restore button with it off. It
        // also chooses between the prefixed and the plain table names in the SQL.
        table->setRatingMode(rating);
        ASSERT_EQ(table->init(watchers->markers()), 0);
        ASSERT_EQ(table->connectToSessionDB(patient, -1, session, QString::fromLatin1(kViewer)), 0);
        ASSERT_EQ(table->initTableFromDB(patient, -1, session, QStringLiteral("EDF")), 0);
        // The dock hands its type filter over (an empty list would question every write).
        table->slot_typeToDisplayChanged({QStringLiteral("All types")}, false);
        // Clicks and cell rectangles need a laid-out window, so the table gets a fixed size and
        // the helper waits until it is exposed before a test may ask for positions.
        table->resize(900, 400);
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
        // The model is filled by a deferred refresh, not by the calls above, so the rows have to
        // be waited for although the watcher already holds the markers.
        ASSERT_TRUE(waitUntil([&] { return rows() == static_cast<int>(expected); }));
    }
    int rows() const { return table->getModel()->rowCount(); }
    // A press before the double click, as a real one has.
    void doubleClick(QPoint at)
    {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // An unknown id gives an invalid index, whose row is -1. Tests rely on this:
    // EXPECT_GE(rowOf(id), 0) means that the marker is still listed.
    int rowOf(int id) const { return table->getModel()->indexForMarkerId(id, 0).row(); }
    QString cell(int row, int column) const
    {
        return table->getModel()->data(table->getModel()->index(row, column)).toString();
    }
    QPoint cellCentre(int row, int column) const
    {
        // The point is in viewport coordinates, as mouse events and the context menu need it. For
        // a pixel of the whole table the viewport's own position has to be added.
        return table->visualRect(table->getModel()->index(row, column)).center();
    }
    // Selects whole rows in one step, so the table sees a single change from the old to the new
    // selection instead of one per row. An empty list clears the selection. The current index
    // stays where it was, and tests that depend on it set it themselves.
    void selectRows(const QList<int>& ids)
    {
        QItemSelection selection;
        for (int id : ids)
            selection.select(table->getModel()->index(rowOf(id), 0), table->getModel()->index(rowOf(id), 0));
        // The Rows flag widens the single cells in column 0 to full rows, so it does not matter
        // that this column is hidden.
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The entries of the context menu at a cell (or point), read from the real menu.
    QStringList menuAt(QPoint at)
    {
        QStringList shown;
        bool opened = false;
        // Armed before the event is sent, because an open menu may hold sendEvent() until it is
        // closed.
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened = true;
                shown = actionTexts(menu->actions());
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
        // The 80 ms exceed the timer's 50 ms, so the lambda has run before this function returns
        // even if no menu came up. It writes to local variables by reference, which would
        // otherwise be gone by then.
        settle(80);
        // The marker text keeps "no menu at all" apart from a menu without entries.
        return opened ? shown : QStringList{QStringLiteral("<none>")};
    }
    void changeAndWait(const QStringList& statements, int expectedRows)
    {
        changeUnderneath(statements);
        ASSERT_TRUE(waitUntil([&] { return rows() == expectedRows; }));
    }
    // Reads the database rather than the model, so it shows what was really written. The value is
    // in seconds: a wait of 300 ms is checked against 0.29.
    double selectionTime(int id)
    {
        return db.value(QStringLiteral("SELECT selectionTimeDuration FROM vireonix_markers WHERE markerid = ?"), {id})
            .toDouble();
    }

    // Reset it before the watchers whenever a test opens the table a second time, as the context
    // menu test does.
    std::unique_ptr<MarkerListTableView> table;
};

// Goes through the set-up by hand instead of using open(), so the state after each step can be
// checked, and leaves rating mode off. The second half repeats the same calls on the connected
// view, which must reuse its model and dialog.
TEST_P(TableTest, SetUpInTheDocksOrder)
{
    const int a = addMarker(0, QStringLiteral("b"));
    addMarker(1, QStringLiteral("a"));
    addMarker(2, QStringLiteral("b"));
    watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
    watchers->connectAll(db.args());
    emit watchers->base.sessions()->sig_setPatientID(patient);
    ASSERT_TRUE(waitUntil([&] { return watchers->markers()->getMarkers().size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return !watchers->markers()->getMarkerTypes().empty(); }));

    MarkerListTableView view(nullptr);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.getSelectedMarkerId(), -1);
    ASSERT_EQ(view.init(watchers->markers()), 0);
    EXPECT_EQ(actionTexts(view.contextActions()),
              (QStringList{"Copy to Clipboard", "Edit", "Delete selected", "Delete all", "Show Impedance Measurement"}));
    EXPECT_EQ(view.contextActions().at(3)->statusTip(), QStringLiteral("Marks all markers visible in list as deleted."));
    ASSERT_TRUE(view.getRefreshTimer());
    EXPECT_TRUE(view.getRefreshTimer()->isSingleShot());
    // A single-shot timer with interval 0 fires once the events already queued are handled. This
    // is what lets several change signals share one refresh.
    EXPECT_EQ(view.getRefreshTimer()->interval(), 0);

    ASSERT_EQ(view.connectToSessionDB(patient, -1, session, QString()), 0);
    EXPECT_EQ(view.getConnectionName(), QStringLiteral("VelkViewer_V2_2"));
    MarkerListModel* model = view.getModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->patientId, patient);
    // Column 0 holds the marker id, 2 the type, 3 the begin, 4 the end and 5 the comment. Hidden
    // columns stay readable through the model, so the tests still take ids from column 0 and end
    // times from column 4.
    for (int c : {0, 4, 6, 7})
        EXPECT_TRUE(view.isColumnHidden(c)) << c;
    for (int c : {1, 2, 3, 5, 8})
        EXPECT_FALSE(view.isColumnHidden(c)) << c;
    QHeaderView* header = view.horizontalHeader();
    EXPECT_EQ(header->minimumSectionSize(), 30);
    EXPECT_EQ(header->sectionSize(1), 35);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Fixed);
    EXPECT_EQ(header->sectionResizeMode(5), QHeaderView::Stretch);
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_TRUE(view.isSortingEnabled());
    // Rating mode off: the delete/restore button on column 1.
    EXPECT_TRUE(qobject_cast<ButtonDelegate*>(view.itemDelegateForColumn(1)));
    EXPECT_TRUE(qobject_cast<ButtonMarkerTypeDelegate*>(view.itemDelegateForColumn(2)));
    EXPECT_TRUE(qobject_cast<LineEditDelegate*>(view.itemDelegateForColumn(3)));
    EXPECT_TRUE(qobject_cast<ButtonDelegate*>(view.itemDelegateForColumn(6)));

    // The spies are created before initTableFromDB(), so they also catch what it emits while it is
    // still running.
    QSignalSpy completer(&view, SIGNAL(sig_updateCompleterListInPlot(QStringList)));
    QSignalSpy shown(&view, SIGNAL(sig_shownRows(int)));
    ASSERT_EQ(view.initTableFromDB(patient, -1, session, QStringLiteral("EDF")), 0);
    EXPECT_EQ(view.getCurrentDataFormat(), QStringLiteral("EDF"));
    ASSERT_TRUE(view.getMarkerEditDialog());
    ASSERT_GE(completer.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 3; }));
    // The three markers carry the comments "b", "a" and "b"; the dialog gets them sorted and
    // without the duplicate.
    EXPECT_EQ(view.getMarkerEditDialog()->commentList, (QStringList{"a", "b"}));

    // Again: the same model and dialog, the ids updated, no comment list, one refresh.
    view.selectRow(0);
    // From here on the counts belong to the second pass alone, which must send no new comment
    // list.
    completer.clear();
    shown.clear();
    ASSERT_EQ(view.connectToSessionDB(patient, 5, session, QString::fromLatin1(kViewer)), 0);
    EXPECT_EQ(view.getModel(), model);
    EXPECT_EQ(model->sessionId, 5);
    // Connecting again does not refresh at once, it just starts the timer; the rows come when the
    // event loop runs.
    EXPECT_TRUE(view.getRefreshTimer()->isActive());
    MarkerEditDialog* dialog = view.getMarkerEditDialog();
    ASSERT_EQ(view.initTableFromDB(patient, 5, session, QStringLiteral("BDF")), 0);
    EXPECT_EQ(view.getMarkerEditDialog(), dialog);
    EXPECT_EQ(view.getCurrentDataFormat(), QStringLiteral("BDF"));
    EXPECT_EQ(completer.count(), 0);
    // The first number reported is 0: the table announces that it is empty before the refresh
    // fills it again.
    ASSERT_GE(shown.count(), 1);
    EXPECT_EQ(shown.first().at(0).toInt(), 0);
    // The row count could be met while a refresh is still due, so the idle timer is part of the
    // condition.
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 3 && !view.getRefreshTimer()->isActive(); }));
    // Sorted by begin time, the marker added with minute 0 is in the first row.
    EXPECT_EQ(model->data(model->index(0, 0)).toInt(), a);
}

// The counterpart to the set-up test: open() switches rating mode on, and column 1 must then have
// the type delegate instead of the button.
TEST_P(TableTest, RatingModeShowsTheRatingThroughTheTypeDelegate)
{
    addMarker(0);
    open(1);
    ASSERT_FALSE(HasFatalFailure());
    auto* rating = qobject_cast<ButtonMarkerTypeDelegate*>(table->itemDelegateForColumn(1));
    ASSERT_TRUE(rating);
    EXPECT_TRUE(rating->withRating);
    EXPECT_TRUE(qobject_cast<LineEditDelegate*>(table->itemDelegateForColumn(3))->withRating);
    // Of the two time columns, the begin column's delegate carries the rating flag and the end
    // column's does not, although both are of the same class.
    EXPECT_FALSE(qobject_cast<LineEditDelegate*>(table->itemDelegateForColumn(4))->withRating);
    // The type delegate has the watcher's types.
    EXPECT_FALSE(qobject_cast<ButtonMarkerTypeDelegate*>(table->itemDelegateForColumn(2))->markerTypes.empty());
}

TEST_P(TableTest, WatcherSignalsOfOneTurnMakeOneRefresh)
{
    addMarker(0);
    open(1);
    ASSERT_FALSE(HasFatalFailure());
    // Lets a refresh left over from open() run out first, so that the spies created next count
    // nothing of it.
    settle(50);
    QSignalSpy rated(table.get(), SIGNAL(sig_markersToBeRated(QList<s_marker>)));
    QSignalSpy resets(table->getModel(), SIGNAL(modelReset()));
    // Delivered in one turn: the three slots run, the timer fires once.
    QMetaObject::invokeMethod(table.get(), "slot_markerListChanged", Qt::QueuedConnection, Q_ARG(int, patient));
    // Queued calls are delivered one after the other before the zero timer gets its turn, so all
    // three slots find the same pending refresh. Direct calls would not show this path through the
    // event queue.
    QMetaObject::invokeMethod(table.get(), "slot_markerListChanged", Qt::QueuedConnection, Q_ARG(int, patient));
    QMetaObject::invokeMethod(table.get(), "slot_markerListChanged", Qt::QueuedConnection, Q_ARG(int, patient));
    settle(100);
    EXPECT_EQ(rated.count(), 1); // one refresh re-sends the selection once
    // A plain refresh updates the model in place. A reset would drop the selection, so it is
    // reserved for the rebuild below.
    EXPECT_EQ(resets.count(), 0);
    // A rating filter change in the same turn rebuilds from scratch, once.
    QMetaObject::invokeMethod(table.get(), "slot_ratingFilterChanged", Qt::QueuedConnection);
    // The plain change sits between two filter changes on purpose: it must neither turn the
    // pending rebuild back into a simple refresh nor add a second one.
    QMetaObject::invokeMethod(table.get(), "slot_markerListChanged", Qt::QueuedConnection, Q_ARG(int, patient));
    QMetaObject::invokeMethod(table.get(), "slot_ratingFilterChanged", Qt::QueuedConnection);
    settle(100);
    EXPECT_EQ(resets.count(), 1);

    // Another patient's change closes the recording instead of refreshing.
    QSignalSpy closing(table.get(), SIGNAL(sig_closeRecording()));
    rated.clear();
    LogCapture log;
    // Called directly, as one call is enough here. The id is shifted by 100 so that it differs
    // from the open patient, and the table must then leave its rows alone, which the empty spy for
    // re-sent selections confirms.
    table->slot_markerListChanged(patient + 100);
    settle(50);
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(rated.count(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerListTableView::slot_markerListChanged - It seems that the patient "
                                            "of the watcher (id %1) changed while the patient (id %2) was open.")
                                 .arg(patient + 100)
                                 .arg(patient),
                             QtCriticalMsg));
}

// One row of the menu table. The numbers in selected and clicked are positions in the test's list
// of ids, not marker ids and not table rows; the test translates them with rowOf().
struct MenuCase
{
    const char* name;
    QList<int> selected; // marker indexes selected
    int clicked;         // marker index clicked, -1 for the empty area
    // Set apart from the selection because the menu depends on it: with the current cell in column
    // 1 the "Edit" entry is gone, while the entries for copying and deleting remain.
    int currentColumn;
    bool rating;
    QStringList expected;
};

// Runs the cases on one open table and builds a new one just when the rating mode changes. The
// case without rating mode comes last, so that happens once.
TEST_P(TableTest, ContextMenuOffersWhatTheRowAllows)
{
    const QString copy = QStringLiteral("Copy to Clipboard"), edit = QStringLiteral("Edit"),
                  del = QStringLiteral("Delete selected"), all = QStringLiteral("Delete all"),
                  imp = QStringLiteral("Show Impedance Measurement"), none = QStringLiteral("<none>");
    // 0 user marker, 1 second user marker, 2 file marker, 3 impedance marker from a file,
    // 4 protected type in lower case.
    const QList<int> ids{addMarker(0, {}, 0, QStringLiteral("User seizure marker")),
                         addMarker(1, {}, 0, QStringLiteral("User seizure marker")),
                         addMarker(2, {}, 4, QStringLiteral("User seizure marker"), 1),
                         addMarker(3, {}, 4, QStringLiteral("Impedance"), 1),
                         addMarker(4, {}, 0, QStringLiteral("seizure-tonic"))};
    // The cases show three separate rules. "Edit" needs exactly one selected row. A marker from a
    // file offers neither editing nor deleting, and an impedance marker adds its own entry to the
    // copy entry. A protected type loses both delete entries in rating mode, however its name is
    // capitalised, and gets them back when the mode is off.
    const std::vector<MenuCase> cases{
        {"nothing selected", {}, 0, 3, true, {none}},
        {"empty area", {0}, -1, 3, true, {none}},
        {"one row", {0}, 0, 3, true, {copy, edit, del, all}},
        {"two rows", {0, 1}, 0, 3, true, {copy, del, all}},
        {"current cell in column 1", {0}, 0, 1, true, {copy, del, all}},
        {"file marker", {2}, 2, 3, true, {copy}},
        {"impedance file marker", {3}, 3, 3, true, {copy, imp}},
        {"protected type in lower case", {4}, 4, 3, true, {copy, edit}},
        {"protected type, rating mode off", {4}, 4, 3, false, {copy, edit, del, all}},
    };
    bool rating = true;
    open(5, rating);
    ASSERT_FALSE(HasFatalFailure());
    table->resize(900, 300);
    for (const MenuCase& c : cases) {
        if (c.rating != rating) {
            // The table goes first, since it still points into the watchers destroyed on the next
            // line.
            table.reset();
            watchers.reset();
            rating = c.rating;
            open(5, rating);
            ASSERT_FALSE(HasFatalFailure());
        }
        QList<int> selected;
        for (int i : c.selected)
            selected << ids[i];
        selectRows(selected);
        // NoUpdate moves the current cell without touching the selection made just before. A plain
        // change of the current cell could reduce two selected rows to one.
        if (!c.selected.isEmpty())
            table->selectionModel()->setCurrentIndex(table->getModel()->index(rowOf(selected.first()), c.currentColumn),
                                                     QItemSelectionModel::NoUpdate);
        // Five pixels above the lower edge lies below the five rows in a table 300 pixels high, so
        // this point hits no cell.
        const QPoint at = c.clicked < 0 ? QPoint(20, table->viewport()->height() - 5) : cellCentre(rowOf(ids[c.clicked]), 3);
        EXPECT_EQ(menuAt(at), c.expected) << c.name;
    }
}

// One pass over the keys with 40 markers, each a minute after the one before. The steps build on
// each other: the scrolling must leave the selection alone, and the deletion comes last because it
// changes the rows.
TEST_P(TableTest, PageKeysScrollCopyDeleteAndF2)
{
    QList<int> ids;
    for (int i = 0; i < 40; ++i)
        ids << addMarker(i, QStringLiteral("c%1").arg(i), 0, QStringLiteral("User seizure marker"));
    open(40);
    ASSERT_FALSE(HasFatalFailure());
    const int section = table->verticalHeader()->defaultSectionSize();
    // Sized for ten rows plus the header and both frame edges.
    table->resize(900, section * 10 + table->horizontalHeader()->height() + 2 * table->frameWidth());
    settle(20);
    // Taken from the real viewport instead of assuming ten, since a scroll bar may take some of
    // the height.
    const int perPage = table->viewport()->height() / section;
    table->selectRow(20);
    const QModelIndex current = table->currentIndex();

    // Page Up with row 12 on top targets row 12 - perPage - 1; the selection stays.
    table->scrollTo(table->getModel()->index(12, 3), QAbstractItemView::PositionAtTop);
    QTest::keyClick(table.get(), Qt::Key_PageUp);
    // With ten rows to a page this is 12 - 10 - 1 = row 1. The point (5, 1) lies in the topmost
    // visible row.
    EXPECT_EQ(table->indexAt(QPoint(5, 1)).row(), std::max(0, 12 - perPage - 1));
    table->scrollTo(table->getModel()->index(5, 3), QAbstractItemView::PositionAtTop);
    QTest::keyClick(table.get(), Qt::Key_PageUp);
    // From row 5 the target would be 5 - 10 - 1 = -6, which has to stop at the first row.
    EXPECT_EQ(table->indexAt(QPoint(5, 1)).row(), 0);
    QTest::keyClick(table.get(), Qt::Key_PageDown);
    const int bottom = table->indexAt(table->viewport()->rect().bottomLeft()).row();
    EXPECT_GE(bottom, perPage);
    // Ten pages are more than the 40 rows need, so the last presses check that the view stops at
    // row 39.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(table.get(), Qt::Key_PageDown);
    EXPECT_EQ(table->indexAt(table->viewport()->rect().bottomLeft()).row(), 39);
    EXPECT_EQ(table->currentIndex(), current);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);

    // A default section size of 0 swallows the keys.
    const int value = table->verticalScrollBar()->value();
    // Paging divides the viewport height by the section size, as perPage does above, so a size of
    // 0 needs handling of its own. The minimum is lowered first so that it does not stand in the
    // way of that size.
    table->verticalHeader()->setMinimumSectionSize(0);
    table->verticalHeader()->setDefaultSectionSize(0);
    // The check depends on the header having really taken the 0; if it did not, there is nothing
    // to test.
    if (table->verticalHeader()->defaultSectionSize() == 0) {
        QTest::keyClick(table.get(), Qt::Key_PageUp);
        EXPECT_EQ(table->verticalScrollBar()->value(), value);
    }
    table->verticalHeader()->setDefaultSectionSize(section);

    // Ctrl+C copies the selection.
    QGuiApplication::clipboard()->clear();
    selectRows({ids[3]});
    QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("c3")));

    // F2 opens the edit dialog for the selected marker.
    QString opened;
    {
        // The block ends the closer before the deletion step. Its own answerer replies OK to
        // message boxes and must not compete with the one that has to say Yes.
        DialogCloser closer([&]() -> QDialog* { return table->getMarkerEditDialog(); },
                            [&](QDialog* d) { opened = d->findChild<QLineEdit*>(QStringLiteral("beginTimeLineEdit"))->text(); });
        QTest::keyClick(table.get(), Qt::Key_F2);
    }
    // selectRows() left the current index in row 20, so the time 09:03 of the marker with number 3
    // shows that F2 takes the selected marker and not the current cell.
    EXPECT_TRUE(opened.startsWith(QStringLiteral("2026-01-01 09:03:00"))) << opened.toStdString();

    // Delete asks, then the watcher deletes.
    BoxAnswerer yes(QMessageBox::Yes);
    selectRows({ids[3], ids[4]});
    QTest::keyClick(table.get(), Qt::Key_Delete);
    ASSERT_EQ(yes.titles, QStringList{QStringLiteral("Delete selected markers")});
    EXPECT_EQ(yes.texts.first(),
              QStringLiteral("Are you sure you want to delete the 2 selected and deletable markers permanently?"));
    ASSERT_TRUE(waitUntil([&] { return rows() == 38; }));
    // The row count could also drop because rows are hidden; the query proves that both markers
    // are gone from the database.
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers WHERE markerid = ? OR markerid = ?"),
                       {ids[3], ids[4]})
                  .toInt(),
              0);
}

// Four markers, two of them deletable: the one of type "Seizure-Vireonix" is protected by its type
// and the last one because it comes from a file. The same set goes through a selection without
// deletable markers, a refusal and "Delete all".
TEST_P(TableTest, DeletionSkipsProtectedAndFileMarkersAndNoKeepsAll)
{
    const int user = addMarker(0, {}, 0, QStringLiteral("User seizure marker"));
    const int detected = addMarker(1, {}, 0, QStringLiteral("Seizure-Vireonix"));
    const int other = addMarker(2, {}, 0, QStringLiteral("User seizure marker"));
    const int file = addMarker(3, {}, 4, QStringLiteral("User seizure marker"), 1);
    open(4);
    ASSERT_FALSE(HasFatalFailure());
    BoxAnswerer answer(QMessageBox::No);
    // Only protected and file markers: no question.
    selectRows({detected, file});
    table->slot_changeVisibilityToFalseForSelection();
    EXPECT_TRUE(answer.titles.isEmpty());
    // No (Escape too) deletes nothing.
    selectRows({user, detected, other});
    table->slot_changeVisibilityToFalseForSelection();
    ASSERT_EQ(answer.texts.size(), 1);
    // Three rows are selected but one is protected, so the question counts two. The leading space
    // keeps a number such as 12 from matching.
    EXPECT_TRUE(answer.texts.first().contains(QStringLiteral(" 2 selected")));
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // deletion the time to show up in the rows.
    settle(200);
    EXPECT_EQ(rows(), 4);
    // "Delete all" selects every row and deletes the deletable ones.
    answer.setAnswer(QMessageBox::Yes);
    table->slot_changeVisibilityToFalseForAll();
    ASSERT_TRUE(waitUntil([&] { return rows() == 2; }));
    EXPECT_GE(rowOf(detected), 0);
    EXPECT_GE(rowOf(file), 0);

    // Without a watcher: the critical log and nothing else.
    MarkerListTableView bare(nullptr);
    // A view without init() has no watcher. The three slots must return after logging, without
    // asking the user anything and without taking over the data format passed in.
    LogCapture log;
    answer.clear();
    bare.slot_changeVisibilityToFalseForSelection();
    bare.slot_patientMarkers({}, QStringLiteral("EDF"));
    bare.slot_updateMarkerRating({s_marker()});
    settle(30);
    EXPECT_TRUE(answer.titles.isEmpty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("MarkerListTableView::slot_changeVisibilityToFalseForSelection - dbMarkersWatcher is NULL."),
        QtCriticalMsg));
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerListTableView::slot_patientMarkers - dbMarkersWatcher is NULL."),
                             QtCriticalMsg));
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerListTableView::slot_updateMarkerRating - dbMarkersWatcher is NULL."),
                             QtCriticalMsg));
    EXPECT_EQ(bare.getCurrentDataFormat(), QString());
}

// Checks the two clipboard formats side by side, first for a single cell and then for two full
// rows with the patient header.
TEST_P(TableTest, ClipboardHtmlAndPlainText)
{
    // The two markers differ in rating so that both words appear in the copied text: 2 is written
    // as "Approved" and 1 as "Rejected".
    const int a = addMarker(0, QStringLiteral("first line\nsecond line"), 2, QStringLiteral("User seizure marker"));
    const int b = addMarker(1, QStringLiteral("a<b & c"), 1, QStringLiteral("Seizure-Vireonix"));
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    QClipboard* clip = QGuiApplication::clipboard();
    // The style rule makes spreadsheet programs that know it keep a line break inside the cell;
    // without it a comment of two lines would be spread over two rows when pasted.
    const QString head = QStringLiteral("<html><style>br{mso-data-placement:same-cell;}</style>");

    // One cell of column 5, without a header.
    table->selectionModel()->select(table->getModel()->index(rowOf(a), 5), QItemSelectionModel::ClearAndSelect);
    table->slot_copySelectedToClipboard();
    EXPECT_EQ(clip->mimeData()->html(),
              head + QStringLiteral("<table><tr><td>first line<br>second line</td></tr>"));
    // The plain text keeps the real line break where the HTML has a br tag.
    EXPECT_EQ(clip->text(), QStringLiteral("first line\nsecond line"));

    // Two whole rows with the patient header; markup is escaped in the HTML only.
    table->setPatientHeaderText(QStringLiteral("__PATN__Doe <J> __PATID__7"));
    selectRows({a, b});
    table->slot_copySelectedToClipboard();
    // The two placeholders are replaced by their labels when the text is set. The angle brackets
    // stay as they are, because escaping is left to the HTML output.
    EXPECT_EQ(table->getPatientHeaderText(), QStringLiteral("Patient: Doe <J> Patient ID: 7"));
    // The times are taken from the model, so the expected texts follow whatever format the cells
    // show.
    const QString aBegin = cell(rowOf(a), 3), aEnd = cell(rowOf(a), 4), bBegin = cell(rowOf(b), 3),
                  bEnd = cell(rowOf(b), 4);
    // Escaping has to come before line breaks become br tags, otherwise the tags would be escaped
    // too. The comment "a<b & c" must arrive as "a&lt;b &amp; c".
    EXPECT_EQ(clip->mimeData()->html(),
              head + QStringLiteral("<p>Patient: Doe &lt;J&gt; Patient ID: 7</p><table><tr><td>Approved</td><td>User "
                                    "seizure marker</td><td>%1</td><td>%2</td><td>first line<br>second "
                                    "line</td><td>N2</td></tr><tr><td>Rejected</td><td>Seizure-Vireonix</td><td>%3</"
                                    "td><td>%4</td><td>a&lt;b &amp; c</td><td>N2</td></tr>")
                         .arg(aBegin, aEnd, bBegin, bEnd));
    // Tabs separate the columns and line breaks the rows. The id in column 0 does not appear
    // although the whole row is selected.
    EXPECT_EQ(clip->text(), QStringLiteral("Patient: Doe <J> Patient ID: 7\nApproved\tUser seizure marker\t%1\t%2\tfirst "
                                           "line\nsecond line\tN2\nRejected\tSeizure-Vireonix\t%3\t%4\ta<b & c\tN2")
                                .arg(aBegin, aEnd, bBegin, bEnd));
}

// Works on the free function with a small item model, so it needs neither a database nor a window.
TEST(MarkerClipboardTexts, SleepTypesAndLeftOutColumnsAtTheRowEnd)
{
    QStandardItemModel model(1, 8);
    model.setItem(0, 2, new QStandardItem(QStringLiteral("Sleep-daytime")));
    model.setItem(0, 5, new QStandardItem(QStringLiteral("x")));
    model.setItem(0, 6, new QStandardItem(QStringLiteral("0")));
    // Column 6 is left out of the copy, yet as the last index of the row it still ends the line
    // with an empty cell. The texts "Sleep-daytime", "x" and "0" therefore give "Sleep", "x" and
    // nothing, with two tabs between them.
    const vx::markerlist::ClipboardTexts t =
        vx::markerlist::clipboardTexts({model.index(0, 2), model.index(0, 5), model.index(0, 6)}, QString());
    EXPECT_TRUE(t.html.endsWith(QStringLiteral("<table><tr><td>Sleep</td><td>x</td><td></td></tr>")));
    EXPECT_EQ(t.plain, QStringLiteral("Sleep\tx\t"));
    // The shortening to "Sleep" depends on the capital letter, so the same name in lower case is
    // copied unchanged.
    model.setItem(0, 2, new QStandardItem(QStringLiteral("sleep-daytime")));
    EXPECT_EQ(vx::markerlist::clipboardTexts({model.index(0, 2)}, QString()).plain, QStringLiteral("sleep-daytime"));
}

// A marker's time runs while it is the single selected one and is written to the database when the
// selection changes. The test goes from A to B to both and then to none, and reads the stored
// values at the end.
TEST_P(TableTest, SelectionTimeOfAThenBThenBoth)
{
    const int a = addMarker(0);
    const int b = addMarker(1);
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    selectRows({a});
    QTest::qWait(300);
    selectRows({b});
    QTest::qWait(600);
    selectRows({a, b});
    QTest::qWait(300);
    table->clearSelection();
    const double ta = selectionTime(a), tb = selectionTime(b);
    // A until B was selected, B until both were (waits are lower bounds on a loaded machine).
    EXPECT_GE(ta, 0.29);
    // B was selected alone for 600 ms; the 10 ms of slack allow for timer granularity.
    EXPECT_GE(tb, 0.59);
    // Nothing is timed after both were selected.
    QTest::qWait(100);
    // Compared exactly: any further write after the selection was cleared would change the stored
    // number.
    EXPECT_DOUBLE_EQ(selectionTime(a), ta);
    EXPECT_DOUBLE_EQ(selectionTime(b), tb);
}

// Follows the id of the selected marker through its changes: one row jumps to it, two rows clear
// it, scrolling to a marker sets it, and a rebuild clears it again. The spies count the signals,
// since sending one twice would be as wrong as not sending it.
TEST_P(TableTest, JumpsClearAndTheReAnnouncedMarker)
{
    const int a = addMarker(0);
    const int b = addMarker(5);
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy jumps(table.get(), SIGNAL(sig_jumpToEEG(QString)));
    QSignalSpy selected(table.get(), SIGNAL(sig_selectMarker(int)));
    selectRows({a});
    selectRows({a});
    // Selecting the same row a second time must not jump again, or the plot would move back
    // although the user selected nothing new.
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.at(0).at(0).toString(), cell(rowOf(a), 3));
    EXPECT_EQ(table->getSelectedMarkerId(), a);
    // A window of not-a-date-time re-announces the jumped-to marker once.
    table->slot_markerUpdateRequested(0, pt::ptime(), pt::ptime());
    // The second request finds nothing left to announce, so the count below stays at 1.
    table->slot_markerUpdateRequested(0, pt::ptime(), pt::ptime());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), a);
    // Two rows clear once.
    selectRows({a, b});
    selectRows({a, b});
    // The one jump from before plus a single "clear" for the two identical selections of both
    // rows.
    ASSERT_EQ(jumps.count(), 2);
    EXPECT_EQ(jumps.at(1).at(0).toString(), QStringLiteral("clear"));
    EXPECT_EQ(table->getSelectedMarkerId(), -1);
    table->slot_requestCurrentSelectedMarker();
    // An explicit request is answered even without a selected marker, with -1.
    EXPECT_EQ(selected.last().at(0).toInt(), -1);

    // Scroll to a marker: selected, announced.
    selected.clear();
    table->slot_scrollToThisMarker(b);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), b);
    EXPECT_EQ(table->getSelectedMarkerId(), b);
    // No marker has this id, so the selection stays on b and nothing is announced.
    table->slot_scrollToThisMarker(9999);
    EXPECT_EQ(selected.count(), 1);
    // A rebuild clears the selected marker.
    jumps.clear();
    table->slot_ratingFilterChanged();
    ASSERT_TRUE(waitUntil([&] { return jumps.count() == 1; }));
    EXPECT_EQ(jumps.at(0).at(0).toString(), QStringLiteral("clear"));
}

// Follows a new marker's id from "pending" to "selected", and then the case in which the type
// filter would hide the new marker and the user is asked first.
TEST_P(TableTest, InsertedMarkerIsSelectedOnceItsRowExistsUnlessTheFilterNoticeIsAnsweredNo)
{
    addMarker(0, {}, 0, QStringLiteral("User seizure marker"));
    open(1);
    ASSERT_FALSE(HasFatalFailure());
    table->slot_typeToDisplayChanged({QStringLiteral("All types")}, false);
    // Not yet in the model: pending.
    table->slot_markerInserted(4242);
    settle(50);
    // No row has this id yet, so it is kept until a refresh brings the row.
    EXPECT_EQ(table->getMarkerIdToSelect(), 4242);
    // The watcher's write: the row comes, then it is selected.
    s_MarkerResult m;
    // The marker goes in with the id -2, so its real id has to be read from the selected row
    // further down.
    m.markerId = -2;
    m.markerTypeName = QStringLiteral("User seizure marker");
    m.beginTimePoint = pt::time_from_string("2026-01-01 10:00:00");
    m.endTimePoint = pt::time_from_string("2026-01-01 10:00:05");
    m.rating = 0;
    watchers->markers()->setMarker(m);
    ASSERT_TRUE(waitUntil([&] { return table->selectionModel()->selectedRows().size() == 1 && rows() == 2; }));
    const int inserted = table->selectionModel()->selectedRows().first().data().toInt();
    EXPECT_EQ(cell(rowOf(inserted), 3), QStringLiteral("2026-01-01 10:00:00"));

    // The filter notice: plain text, "No" drops the pending selection.
    table->slot_typeToDisplayChanged({QStringLiteral("Seizure-Vireonix")}, false);
    table->slot_markerInserted(777);
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
    // Arms a timer that answers the next message box by the text of its button, and has to be
    // called before the slot that opens the box, because the slot returns only after the answer.
    // The choice is copied, since this lambda has already returned when the timer fires; the
    // results are written by reference.
    const auto answer = [&](const QString& choice) {
        QTimer::singleShot(100, [&, choice] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    title = box->windowTitle();
                    text = box->text();
                    format = box->textFormat();
                    buttons.clear();
                    for (QAbstractButton* b : box->buttons())
                        buttons << b->text();
                    // Compared by the beginning of the text, because the filter button carries the
                    // type name after the words "Set filter".
                    for (QAbstractButton* b : box->buttons())
                        if (b->text().startsWith(choice))
                            b->click();
                }
        });
    };
    s_MarkerResult typed = m;
    typed.markerTypeName = QStringLiteral("A<b>");
    answer(QStringLiteral("No"));
    table->slot_markerChanged(typed);
    EXPECT_EQ(title, QStringLiteral("Add marker"));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nDo you want to set the filter to type \"A<b>\"?")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Set filter to type \"A<b>\"")));
    EXPECT_EQ(format, Qt::PlainText); // the type name is not markup
    // The 777 set before the notice is dropped: with the filter unchanged its row would not
    // appear, and the id would stay pending.
    EXPECT_EQ(table->getMarkerIdToSelect(), -1);
    // "Set filter" asks the dock for the list plus the type, sorted.
    QSignalSpy change(table.get(), SIGNAL(sig_changeTypeToDisplayFromOutside(QStringList)));
    answer(QStringLiteral("Set filter"));
    table->slot_markerChanged(typed);
    ASSERT_EQ(change.count(), 1);
    // The slot just sends the request and leaves its own filter as it is. The list is therefore
    // still the one with "Seizure-Vireonix" when the next type is checked.
    EXPECT_EQ(change.at(0).at(0).toStringList(), (QStringList{"A<b>", "Seizure-Vireonix"}));
    // No notice for a listed type, in another case or with "*".
    title.clear();
    typed.markerTypeName = QStringLiteral("seizure-vireonix");
    table->slot_markerChanged(typed);
    table->slot_typeToDisplayChanged({QStringLiteral("Annot*")}, false);
    typed.markerTypeName = QStringLiteral("annot");
    table->slot_markerChanged(typed);
    settle(150);
    EXPECT_TRUE(title.isEmpty());
}

// The argument is a pattern for LIKE and not a time, so "2026-01-01 09:00%" finds the marker at
// 09:00:00 and passes over the one at 09:05. The finish signal carries the pattern back on a hit
// and an empty text when nothing matched.
TEST_P(TableTest, NearestMarkerAtATimePoint)
{
    const int first = addMarker(0);
    addMarker(5);
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy finished(table.get(), SIGNAL(sig_nearestMarkerAtTimePointFinished(QString)));
    QSignalSpy selected(table.get(), SIGNAL(sig_selectMarker(int)));
    table->slot_selectNearestMarkerAtTimePoint(QStringLiteral("2026-01-01 09:00%"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("2026-01-01 09:00%"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), first);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    // The id column is used to find the row and has to be hidden again, or still, afterwards.
    EXPECT_TRUE(table->isColumnHidden(0));
    table->slot_selectNearestMarkerAtTimePoint(QStringLiteral("1999%"));
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(1).at(0).toString(), QString());

    // A failing query (the unprefixed table does not exist here): logged, the recording
    // closed, no finish.
    QSignalSpy closing(table.get(), SIGNAL(sig_closeRecording()));
    // Switches the statements to the plain table names, which this database does not have; the
    // table on screen is not touched.
    table->setRatingMode(false);
    LogCapture log;
    table->slot_selectNearestMarkerAtTimePoint(QStringLiteral("2026%"));
    EXPECT_EQ(finished.count(), 2);
    EXPECT_GE(closing.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Viewer - Query failed. - DB Error: "), QtCriticalMsg));
}

// Pins the SQL texts, in which the mode changes nothing but the table prefix. The placeholders are
// bound by position: four session ids first and then the time pattern.
TEST(MarkerTableStatements, RatingModeChoosesTheTableNames)
{
    using namespace vx::markerlist;
    EXPECT_EQ(nearestMarkerStatement(false),
              QStringLiteral("SELECT markerid FROM markers WHERE (sessionWorkUpID = ? OR sessionWorkUpID = ? OR "
                             "sessionWorkUpID = ? OR sessionWorkUpID = ?) AND beginTime LIKE ?"));
    EXPECT_TRUE(nearestMarkerStatement(true).startsWith(QStringLiteral("SELECT markerid FROM vireonix_markers WHERE")));
    EXPECT_EQ(fileMarkersStatement(false),
              QStringLiteral("SELECT markerid, markertypeid, beginTime, endTime FROM markers WHERE sessionWorkUpID = ? "
                             "AND isFromFile = 1"));
    EXPECT_EQ(sessionsTableName(false), QStringLiteral("SessionsWorkedUp"));
    EXPECT_EQ(sessionsTableName(true), QStringLiteral("vireonix_SessionsWorkedUp"));
}

// One case for the placement function. The lists full and available run in parallel, one entry per
// screen, and the click, the table and the screens share one global coordinate system.
struct PlaceCase
{
    const char* name;
    QPoint click;
    QRect table;
    QList<QRect> full;
    QList<QRect> available;
    QPoint expected;
    bool ok;
};

TEST(MarkerEditDialogPlacement, ClickPointMovedIntoTableAndScreen)
{
    const QSize dialog(300, 200);
    const QRect screen(0, 0, 1920, 1080), avail(0, 0, 1920, 1040), second(1920, 0, 1280, 1024);
    // The dialog is 300 by 200. The table at 100 with a width of 800 ends at 900, so a click at x
    // = 800 moves to 900 - 300 = 600. In the task bar case 900 + 200 just fits the table's end at
    // 1100 but not the usable height of 1040, which gives y = 840. On the second screen the table
    // ends at 950, so y becomes 750.
    const std::vector<PlaceCase> cases{
        {"fits at the click", {200, 200}, {100, 100, 800, 800}, {screen}, {avail}, {200, 200}, true},
        {"past the table's right edge", {800, 200}, {100, 100, 800, 800}, {screen}, {avail}, {600, 200}, true},
        {"then past the screen's right edge", {1800, 200}, {1700, 100, 800, 800}, {screen}, {avail}, {1620, 200}, true},
        {"past the table's bottom", {200, 850}, {100, 100, 800, 800}, {screen}, {avail}, {200, 700}, true},
        {"task bar below", {200, 900}, {100, 100, 800, 1000}, {screen}, {avail}, {200, 840}, true},
        {"second screen", {2000, 900}, {1950, 50, 600, 900}, {screen, second}, {avail, second}, {2000, 750}, true},
        {"no screen", {5000, 5000}, {0, 0, 10, 10}, {screen}, {avail}, {5000, 5000}, false},
    };
    for (const PlaceCase& c : cases) {
        // Starts with the opposite of the expected value, so a function that does not set the flag
        // fails the case.
        bool ok = !c.ok;
        const QPoint at = vx::markerlist::markerEditDialogPosition(c.click, dialog, c.table, c.full, c.available, ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(at, c.expected) << c.name;
    }
}

// A marker whose type row is missing is not opened for editing: the error is raised once and no
// time is written.
TEST_P(TableTest, AMarkerWithoutItsTypeIsNotOpenedForEditing)
{
    const int orphan = addMarker(3, QStringLiteral("orphan"), 0, QStringLiteral("No such type"));
    // The marker is still listed as a row although its type is missing; it is the editing that has
    // to be refused.
    open(1);
    ASSERT_FALSE(HasFatalFailure());
    QString ref = QStringLiteral("KX_C");
    // Tells the table the period of the recording before a marker is edited, as the other dialog
    // test does too.
    table->updateFileInformations(patient, -1, session, pt::time_from_string("2026-01-01 08:00:00"),
                                  pt::time_from_string("2026-01-02 12:00:00"), ref);
    QSignalSpy terminate(table.get(), SIGNAL(sig_terminate()));
    // Not expected to act. If the dialog did open, it would be counted and closed instead of
    // holding up the test.
    DialogCloser closer([&]() -> QDialog* { return table->getMarkerEditDialog(); }, [](QDialog*) {});
    doubleClick(cellCentre(rowOf(orphan), 5));
    settle(300);
    EXPECT_EQ(closer.shown, 0);
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_EQ(db.value(QStringLiteral("SELECT beginTime FROM vireonix_markers WHERE markerid = ?"), {orphan}).toString(),
              beginText(3));
}

// Covers both halves of editing: the double click that opens the dialog, and slot_editMarker(),
// which takes over the result. The slot is called directly, so the values do not have to be typed
// into the dialog.
TEST_P(TableTest, EditDialogOpensAtTheDoubleClickAndWritesTheEdit)
{
    const int a = addMarker(0, QStringLiteral("old"), 0, QStringLiteral("User seizure marker"));
    const int file = addMarker(1, QStringLiteral("file"), 4, QStringLiteral("User seizure marker"), 1);
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    QString ref = QStringLiteral("KX_C");
    table->updateFileInformations(patient, -1, session, pt::time_from_string("2026-01-01 08:00:00"),
                                  pt::time_from_string("2026-01-02 12:00:00"), ref);
    QString begin;
    QRect geometry;
    auto closer = std::make_unique<DialogCloser>(
        [&]() -> QDialog* { return table->getMarkerEditDialog(); },
        [&](QDialog* d) {
            geometry = d->geometry();
            begin = d->findChild<QLineEdit*>(QStringLiteral("beginTimeLineEdit"))->text();
        });
    const QPoint at = cellCentre(rowOf(a), 5);
    doubleClick(at);
    // Checked without waiting: the dialog runs inside the handling of the double click, so it has
    // been opened, read and closed when doubleClick() returns.
    ASSERT_EQ(closer->shown, 1);
    EXPECT_TRUE(begin.startsWith(QStringLiteral("2026-01-01 09:00:00")));
    EXPECT_EQ(table->getLastClickPos(), at);
    // The dialog stays inside the table's rectangle and the screen.
    const QRect tableRect(table->mapToGlobal(QPoint(0, 0)), table->size());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is one less than left plus width, hence the + 1. The second value covers a
    // dialog that is wider than the space up to the table's right edge.
    EXPECT_LE(geometry.x() + geometry.width(), std::max(tableRect.right() + 1, geometry.width()));
    EXPECT_LE(geometry.y() + geometry.height(), screen.bottom() + 1);
    // A double click on a file marker or on the rating column opens nothing.
    doubleClick(cellCentre(rowOf(file), 5));
    doubleClick(cellCentre(rowOf(a), 1));
    // More than ten ticks of the closer, enough for a dialog opened by mistake to be seen and
    // counted.
    settle(250);
    EXPECT_EQ(closer->shown, 1);
    closer.reset();

    // The dialog's result is written through the watcher.
    table->slot_editMarker(a, QStringLiteral("User seizure marker"), QStringLiteral("new"),
                           QStringLiteral("2026-01-01 09:00:10.000"), QStringLiteral("2026-01-01 09:00:20.000"),
                           QStringLiteral("N3"));
    // The write goes to the database and comes back through the watcher, so the new text appears
    // in the cell with a delay.
    ASSERT_TRUE(waitUntil([&] { return cell(rowOf(a), 5) == QLatin1String("new"); }));
    EXPECT_EQ(db.value(QStringLiteral("SELECT sleepStageUser FROM vireonix_markers WHERE markerid = ?"), {a}).toString(),
              QStringLiteral("N3"));
    // A text that does not read writes nothing.
    LogCapture log;
    table->slot_editMarker(a, QStringLiteral("User seizure marker"), QStringLiteral("bad"), QStringLiteral("soon"),
                           QStringLiteral("2026-01-01 09:00:20.000"), QString());
    settle(300);
    // The begin "soon" is not a time, and the whole edit is dropped with it: the comment "bad"
    // does not arrive either.
    EXPECT_EQ(cell(rowOf(a), 5), QStringLiteral("new"));
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerListTableView::slot_editMarker"), QtWarningMsg));
}

// Opens the same recording several times with changing marker lists. Stored markers are recognised
// by type and begin time, not by their comment, so the user's changes to them survive, and nothing
// is deleted because a later list lacks it.
TEST_P(TableTest, RecordingMarkersAreStoredLockedAndKeptWithTheirWorkOnReopening)
{
    const int user = addMarker(0, QStringLiteral("mine"), 0, QStringLiteral("User seizure marker"));
    open(1);
    ASSERT_FALSE(HasFatalFailure());
    // Builds a marker as the file reader would deliver it: flagged as coming from the file, with
    // no rating set and with -2 as the id, since it has no row yet.
    const auto fileMarker = [](const QString& type, const QString& begin, const QString& comment, int seconds = 0) {
        s_marker m;
        m.markerId = -2;
        m.markerTypeName = type;
        m.beginTimePoint = pt::time_from_string(begin.toStdString());
        m.endTimePoint = m.beginTimePoint + pt::seconds(seconds);
        m.comment = comment;
        m.isFromFile = true;
        return m;
    };
    // Begins within a millisecond: stored to the millisecond, it is still the same annotation.
    const s_marker a1 = fileMarker(QStringLiteral("Annotation"), QStringLiteral("2026-01-01 09:10:00.123456"), "a1", 4);
    const s_marker impedance = fileMarker(QStringLiteral("Impedance"), QStringLiteral("2026-01-01 09:20:00"), "Impedance");
    QSignalSpy ruled(table.get(), SIGNAL(sig_sendRuledMarkerTypes()));
    table->slot_patientMarkers({a1, impedance}, QStringLiteral("EDF+"));
    EXPECT_EQ(table->getCurrentDataFormat(), QStringLiteral("EDF+"));
    EXPECT_EQ(ruled.count(), 1);
    // The user's own marker plus the two from the file.
    ASSERT_TRUE(waitUntil([&] { return rows() == 3; }));
    const QString fromFile = QStringLiteral("SELECT markerid, rating, comment FROM vireonix_markers WHERE "
                                            "sessionWorkUpID = ? AND isFromFile = 1 ORDER BY markerid");
    // Returns one line per stored file marker in the form "id rating comment", ordered by id and
    // so by insertion. If the query fails, the list holds the error text, and the failing check
    // then prints it.
    const auto stored = [&] {
        QStringList out;
        QSqlQuery query(db.connection().database);
        query.prepare(fromFile);
        query.addBindValue(session);
        if (!query.exec())
            return QStringList{query.lastError().text()};
        while (query.next())
            out << QStringLiteral("%1 %2 %3").arg(query.value(0).toInt()).arg(query.value(1).toInt()).arg(query.value(2).toString());
        return out;
    };
    const QStringList first = stored();
    ASSERT_EQ(first.size(), 2);
    // The markers were passed without a rating and are stored with 4, the value the other tests
    // give to their file markers.
    EXPECT_TRUE(first[0].endsWith(QStringLiteral(" 4 a1")) && first[1].endsWith(QStringLiteral(" 4 Impedance")))
        << first.join("; ").toStdString();
    const int a1Id = first[0].section(' ', 0, 0).toInt();
    const int impedanceId = first[1].section(' ', 0, 0).toInt();
    // The clinician rejects the annotation and comments on it.
    db.exec(QStringLiteral("UPDATE vireonix_markers SET rating = 2, comment = 'checked' WHERE markerid = ?"), {a1Id});

    // Reopening the recording, which now also holds a2 (and a1 with a different text): a1 keeps its
    // row and the work on it, a2 is stored, the impedance marker the file no longer holds stays.
    const s_marker a2 = fileMarker(QStringLiteral("Annotation"), QStringLiteral("2026-01-01 09:30:00"), "a2");
    s_marker a1Again = a1;
    a1Again.comment = QStringLiteral("a1 from the file");
    table->slot_patientMarkers({a1Again, a2}, QStringLiteral("EDF+"));
    ASSERT_TRUE(waitUntil([&] { return stored().size() == 3; })) << stored().join("; ").toStdString();
    const QStringList second = stored();
    // The id, the rating 2 and the comment are those from the update above; the differing text in
    // the file has overwritten nothing.
    EXPECT_EQ(second[0], QStringLiteral("%1 2 checked").arg(a1Id));
    EXPECT_EQ(second[1], QStringLiteral("%1 4 Impedance").arg(impedanceId));
    EXPECT_TRUE(second[2].endsWith(QStringLiteral(" 4 a2"))) << second[2].toStdString();
    ASSERT_TRUE(waitUntil([&] { return rows() == 4; }));
    EXPECT_GE(rowOf(user), 0);
    EXPECT_GE(rowOf(a1Id), 0);

    // The same recording once more, and an empty list, change nothing.
    table->slot_patientMarkers({a1, a2, impedance}, QStringLiteral("EDF+"));
    // An empty list means that there is nothing to add. It must not be taken as a reason to remove
    // the stored markers.
    table->slot_patientMarkers({}, QStringLiteral("EDF+"));
    settle(500);
    EXPECT_EQ(stored(), second);
    EXPECT_EQ(rows(), 4);

    // Two equal annotations in a file are two markers: one is stored already, the other is added.
    table->slot_patientMarkers({a2, a2}, QStringLiteral("EDF+"));
    // A stored marker can answer for one marker of the list. The first a2 uses up the stored row,
    // the second finds none left and is inserted, so three become four.
    ASSERT_TRUE(waitUntil([&] { return stored().size() == 4; })) << stored().join("; ").toStdString();
}

// The markers begin at 09:20 and 09:30, and the measurements are matched to them by time. The
// double clicks then show that a marker without a measurement opens no dialog.
TEST_P(TableTest, ImpedanceMeasurementsJoinTheirMarkersAndTheDialogShowsTheLastOfOneTime)
{
    const int imp = addMarker(20, QStringLiteral("Impedance"), 4, QStringLiteral("Impedance"), 1);
    const int other = addMarker(30, QStringLiteral("Impedance"), 4, QStringLiteral("Impedance"), 1);
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    const auto measurement = [](const char* time, double value) {
        s_impedanceMeasurement m;
        m.electrodes = QStringList{QStringLiteral("KX_P")};
        m.numericValues = {value};
        m.values = QStringList{QString::number(value)};
        m.time = pt::time_from_string(time);
        return m;
    };
    // Two measurements share 09:20, where the later one in the list wins, so 7.0 remains. The one
    // at 11:00 has no marker and is dropped, which leaves a single entry.
    table->slot_impedanceMeasurements({measurement("2026-01-01 09:20:00", 5.0), measurement("2026-01-01 09:20:00", 7.0),
                                       measurement("2026-01-01 11:00:00", 9.0)});
    const auto& map = table->getImpedanceByBeginTime();
    ASSERT_EQ(map.size(), 1u);
    // The key is the begin time as text, in the same form as the cell in column 3.
    EXPECT_EQ(map.begin()->first, cell(rowOf(imp), 3));
    EXPECT_EQ(map.begin()->second.numericValues, QList<double>{7.0});

    // A double click on the impedance row (from a file) opens the dialog; the other row none.
    QString shownValue;
    {
        // The dialog is searched for among the table's children on each tick, so it does not
        // matter that it does not exist before the double click.
        DialogCloser closer([&]() -> QDialog* { return table->findChild<ImpedanceDialog*>(); },
                            [&](QDialog* d) {
                                for (QLabel* l : d->findChildren<QLabel*>())
                                    shownValue += l->text() + QLatin1Char('|');
                            });
        doubleClick(cellCentre(rowOf(imp), 5));
        EXPECT_EQ(closer.shown, 1);
        doubleClick(cellCentre(rowOf(other), 5));
        settle(200);
        EXPECT_EQ(closer.shown, 1);
    }
    // Clears the measurements together with the rows; leftovers could otherwise be matched to the
    // markers of the next recording by their time.
    table->clearMarkerView();
    EXPECT_TRUE(table->getImpedanceByBeginTime().empty());
    EXPECT_EQ(rows(), 0);
}

// Writes the recording's data to its session row, first with success and then against tables that
// do not exist. No markers are needed, so the table is opened empty.
TEST_P(TableTest, SessionRowGetsTheProcessedPeriodAndReferenceElectrode)
{
    open(0);
    ASSERT_FALSE(HasFatalFailure());
    QString ref = QStringLiteral("KX_C");
    QSignalSpy closing(table.get(), SIGNAL(sig_closeRecording()));
    table->updateFileInformations(patient, 3, session, pt::time_from_string("2026-01-01 08:00:00"),
                                  pt::time_from_string("2026-01-02 11:30:00.250"), ref);
    EXPECT_EQ(table->getRecordingBegin(), pt::time_from_string("2026-01-01 08:00:00"));
    // The end of the recording also becomes the limit in the delegate for the end column, so the
    // table and the database work with the same period.
    EXPECT_EQ(qobject_cast<LineEditDelegate*>(table->itemDelegateForColumn(4))->validEndTime,
              pt::time_from_string("2026-01-02 11:30:00.250"));
    const QString row = QStringLiteral("SELECT processedBegin, processedEnd, referenceElectrode FROM "
                                       "vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?");
    // The begin has no fraction of a second and is stored without one, while the end below keeps
    // its .250.
    EXPECT_EQ(db.value(row, {session}).toString(), QStringLiteral("2026-01-01 08:00:00"));
    EXPECT_EQ(db.value(QStringLiteral("SELECT processedEnd FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                       {session})
                  .toString(),
              QStringLiteral("2026-01-02 11:30:00.250"));
    table->slot_sendUpdateInfoForSession(patient, 3, session, QStringLiteral("BIPOLAR"));
    EXPECT_EQ(db.value(QStringLiteral("SELECT referenceElectrode FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                       {session})
                  .toString(),
              QStringLiteral("BIPOLAR"));
    EXPECT_EQ(closing.count(), 0);

    // A failing update (the unprefixed table does not exist here): logged, rolled back, the
    // recording closed, nothing written.
    table->setRatingMode(false);
    LogCapture log;
    table->slot_sendUpdateInfoForSession(patient, 3, session, QStringLiteral("KX_D"));
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Query failed. - DB Error: "), QtCriticalMsg));
    // Still the value from the successful call: the failed update left nothing behind.
    EXPECT_EQ(db.value(QStringLiteral("SELECT referenceElectrode FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                       {session})
                  .toString(),
              QStringLiteral("BIPOLAR"));

    // A failing file-marker query writes nothing and keeps the data format.
    table->slot_patientMarkers({}, QStringLiteral("BDF"));
    // One close for the failed update and one more for the failed marker query.
    EXPECT_EQ(closing.count(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Query failed. Error: "), QtCriticalMsg));
    // "EDF" was set by open(). The new format is not taken over, because the query failed before
    // the markers could be handled.
    EXPECT_EQ(table->getCurrentDataFormat(), QStringLiteral("EDF"));
}

// Fills the table with differing ratings, an empty comment and a file marker, saves the picture
// and checks one pixel of it.
TEST_P(TableTest, FilledTableScreenshot)
{
    addMarker(0, QStringLiteral("onset left"), 2, QStringLiteral("Seizure-Vireonix"));
    addMarker(3, QStringLiteral("check"), 3, QStringLiteral("User seizure marker"));
    addMarker(7, QString(), 1, QStringLiteral("Seizure-Vireonix"));
    addMarker(9, QStringLiteral("annotation"), 4, QStringLiteral("User seizure marker"), 1);
    open(4);
    ASSERT_FALSE(HasFatalFailure());
    table->setStyleSheet(QStringLiteral("QTableView\n{\n\tselection-background-color: #55aaff;\n}"));
    table->setAlternatingRowColors(true);
    table->selectRow(1);
    settle(50);
    const QImage image = grabImage(table.get());
    saveScreenshot(table.get(), QStringLiteral("marker-table"));
    // The selected row is drawn in the selection colour.
    const QPoint inRow = cellCentre(1, 8) + table->viewport()->pos();
    // The same colour as #55aaff in the style sheet. The exact comparison also shows that the
    // alternating row colour does not cover the selection.
    EXPECT_EQ(QColor(image.pixel(inRow.x() + 20, inRow.y())), QColor(0x55, 0xaa, 0xff));
}

// Runs the TEST_P cases once for each of the two databases; the plain TEST cases need none and run
// once. The returned name becomes part of the test name, so it has to consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, TableTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
