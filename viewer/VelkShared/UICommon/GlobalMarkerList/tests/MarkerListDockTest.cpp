// The marker list dock with the form's children over the real watcher, table and model on
// Firebird: the set-up in the main window's order, the rating filter switches, the title, the
// relays, rating writes with their progress dialog, report images and the type filter menu.

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"

#include <globalmarkerlist/CustomWidget.h>
#include <globalmarkerlist/MarkerList.h>
#include <globalmarkerlist/MarkerListTableView.h>
#include <globalmarkerlist/MarkerRatingWidget.h>

#include <progressdialog/ProgressDialog.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <testsupport/LogCapture.h>
#include <vireonixviewereegwidget/TextEdit.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

namespace pt = boost::posix_time;
using namespace vx::test;

namespace {

// One name picks the settings file that setting() and settingValue() open and is also handed to
// connectToSessionDB, so a value stored by a test before it connects is the one the dock restores.
const QString kViewer = QString::fromLatin1(kViewerConfigName);

// Fixture for a dock built by hand. SetUp adds a viewer session for the patient, build() makes the
// dock with its named children, and open() starts the watchers, connects the dock to them and
// waits for the rows. Tests that need stored settings or a signal spy during the set-up write the
// setting and call build() themselves first, as open() builds a dock just when there is none.
class DockTest : public ModelDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up may skip or fail, and that ends its own function alone. Without the
        // check on the next line the session would be inserted although the base set-up did not
        // complete.
        ModelDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        db.addSession(patient, QString::fromLatin1(kViewerSessionPluginName), QStringLiteral("2026-01-01 08:00:00"),
                      QStringLiteral("2026-01-02 12:00:00"));
    }
    void TearDown() override
    {
        // The dock goes before the base class tears down, because its table and panel work on the
        // watchers and the database that the base fixture holds.
        dock.reset();
        ModelDatabaseTest::TearDown();
    }
    void setting(const QString& key, const QVariant& value)
    {
        // The temporary object and sync() put the value in the file before the dock opens it.
        // Settings therefore have to be written before open() to count as restored state.
        QSettings s(userSettingsFilePath(kViewer), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
    }
    QVariant settingValue(const QString& key)
    {
        // The settings are opened anew for each read, so a call from inside a slot sees what is
        // stored at that moment. Flags in an INI file are text, which is why tests compare
        // toString() with "true" or "false".
        return QSettings(userSettingsFilePath(kViewer), QSettings::IniFormat).value(key);
    }
    // The dock's children as the main window form gives them.
    void build(bool withRatingWidget = true)
    {
        dock = std::make_unique<MarkerList>(nullptr);
        dock->setObjectName(QStringLiteral("globalMarkerList"));
        // Everything below is parented to the dock, directly or through body and the rating panel,
        // so dock.reset() deletes the whole tree. The raw pointers kept by the fixture are valid
        // for just as long.
        auto* body = new QWidget(dock.get());
        auto* grid = new QGridLayout(body);
        filterBtn = new QToolButton(body);
        // The object names are a contract: the dock finds its children by name and not through
        // pointers. A renamed child counts as missing, which makes connectToSessionDB or
        // initMarkerList return -1.
        filterBtn->setObjectName(QStringLiteral("filterTypeToolBtn"));
        filterBtn->setPopupMode(QToolButton::MenuButtonPopup);
        filterBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        filterBtn->setMinimumWidth(130);
        grid->addWidget(filterBtn, 0, 0);
        auto* switches = new QHBoxLayout;
        // All five switches start pressed, so a switch found released after open() can only have
        // been restored from the settings; one without a stored value stays pressed.
        for (const char* name : {"createdRatingFilterBtn", "approvedRatingFilterBtn", "rejectedRatingFilterBtn",
                                 "uncertainRatingFilterBtn", "lockedRatingFilterBtn"}) {
            auto* b = new QToolButton(body);
            b->setObjectName(QString::fromLatin1(name));
            b->setCheckable(true);
            b->setChecked(true);
            b->setFixedSize(28, 28);
            switches->addWidget(b);
        }
        grid->addLayout(switches, 0, 1);
        table = new MarkerListTableView(body);
        table->setObjectName(QStringLiteral("markerListView"));
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        grid->addWidget(table, 1, 0, 1, 2);
        // Leaving the panel out still gives a dock with its filter button, switches and table.
        // That separates a failure in initMarkerList from one in connectToSessionDB, which needs
        // the table.
        if (withRatingWidget) {
            rating = new MarkerRatingWidget(body);
            rating->setObjectName(QStringLiteral("ratingWidget"));
            auto* row = new QHBoxLayout(rating);
            for (const char* name : {"ratingApproveBtn", "ratingRejectBtn", "ratingUncertainBtn",
                                     "selectPreviousMarkerBtn", "selectNextMarkerBtn"}) {
                auto* b = new QToolButton(rating);
                b->setObjectName(QString::fromLatin1(name));
                // The three rating buttons hold a state and are checkable; the two step buttons
                // are plain push buttons. The name decides: "ratingRejectBtn" gives true,
                // "selectNextMarkerBtn" gives false.
                b->setCheckable(QByteArray(name).startsWith("rating"));
                row->addWidget(b);
            }
            auto* comment = new TextEdit(rating);
            comment->setObjectName(QStringLiteral("ratingCommentTextEdit"));
            row->addWidget(comment);
            for (const char* name : {"addToReportCheckBox", "enableAutoSelectNextMarkerCheckBox"}) {
                auto* c = new QCheckBox(rating);
                c->setObjectName(QString::fromLatin1(name));
                row->addWidget(c);
            }
            grid->addWidget(rating, 2, 0, 1, 2);
        }
        dock->setWidget(body);
    }
    // The main window's order for opening a patient.
    void open(size_t expected, bool withRating = true)
    {
        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        // All three conditions are needed. With expected 0 the marker count already matches before
        // anything has loaded, so the valid connection and the non-empty type list show that the
        // watchers have really delivered.
        ASSERT_TRUE(waitUntil([&] {
            return watchers->markers()->getConnectionArgs().valid && watchers->markers()->getMarkers().size() == expected
                   && !watchers->markers()->getMarkerTypes().empty();
        }));
        if (!dock)
            build();
        // The format decides which file types the filter menu offers, so it is set before the dock
        // connects and builds that menu.
        dock->dataFormat = QStringLiteral("EDF");
        // A failed ASSERT leaves open() but not the test that called it. That is why callers check
        // HasFatalFailure() right after open() before they touch the dock.
        ASSERT_EQ(dock->connectToSessionDB(watchers->markers(), patient, -1, session, kViewer, withRating), 0);
        dock->resetMarkerListView();
        // The appendix has to be in place before initMarkerList, since the table later returns it
        // as its patient header text.
        dock->patientWindowTitleAppendix = QStringLiteral("__PATN__M");
        ASSERT_EQ(dock->initMarkerList(patient, -1, session, withRating), 0);
        dock->resize(700, 500);
        dock->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
        // The rows arrive through the event loop after the set-up calls have returned, so the
        // count is awaited; tests can then look up markers by id at once.
        ASSERT_TRUE(waitUntil([&] { return table->getModel()->rowCount() == static_cast<int>(expected); }));
    }
    QToolButton* button(const char* name) const { return dock->findChild<QToolButton*>(QString::fromLatin1(name)); }
    QStringList menuTexts() const
    {
        // Separators become "--" so that a test can compare the grouping along with the texts, for
        // example that the menu does not end on a separator.
        QStringList out;
        for (QAction* a : dock->getFilterMenu()->actions())
            out << (a->isSeparator() ? QStringLiteral("--") : a->text());
        return out;
    }
    CustomWidget* row(const QString& name) const
    {
        // The map holds a pair for each type name, whose second part is the row widget. An unknown
        // name gives nullptr, and the tests use the result without a check, so they ask for rows
        // the menu is expected to hold.
        const auto& rows = dock->getTypeFilterActions();
        const auto found = rows.find(name);
        return found == rows.end() ? nullptr : found->second.second;
    }
    int ratingOf(int id)
    {
        // Reads the table in the database and not the model, so a new rating shows up here once
        // the watcher has written it. Callers poll this through waitUntil.
        return db.value(QStringLiteral("SELECT rating FROM vireonix_markers WHERE markerid = ?"), {id}).toInt();
    }
    void selectIds(const QList<int>& ids)
    {
        // The ids are gathered into one selection and applied in one call, so the dock sees a
        // single change to the final set and no states in between. The Rows flag widens the cell
        // in column 0 to its whole row.
        QItemSelection selection;
        for (int id : ids) {
            const QModelIndex i = table->getModel()->indexForMarkerId(id, 0);
            selection.select(i, i);
        }
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    std::unique_ptr<MarkerList> dock;
    QToolButton* filterBtn = nullptr;
    MarkerListTableView* table = nullptr;
    // Stays null after build(false); the panel's controls must not be reached through it in that
    // case.
    MarkerRatingWidget* rating = nullptr;
};

TEST_P(DockTest, BeforeConnectingAndWithoutTheTable)
{
    build();
    // The children exist here but nothing is connected: the set-up still returns 0, no marker is
    // selected, and the reset and the rating key have to come back without a watcher to work on.
    EXPECT_EQ(dock->initMarkerList(patient, -1, session, true), 0);
    EXPECT_EQ(dock->selectedMarkerId(), -1);
    dock->resetMarkerListView();
    dock->rateByKey(Approved);
    // This dock has no children at all, so the search for the table fails. The result is -1 with a
    // critical log entry, even though the watcher pointer is null as well.
    MarkerList bare(nullptr);
    LogCapture log;
    EXPECT_EQ(bare.connectToSessionDB(nullptr, patient, -1, session, QString(), true), -1);
    EXPECT_EQ(bare.getConnectionName(), QStringLiteral("VelkViewer_V2_2"));
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerList::connectToSessionDB - marker list findChild returned with error."),
                             QtCriticalMsg));
}

TEST_P(DockTest, AMissingRatingControlFailsTheSetUp)
{
    build(false);
    watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
    watchers->connectAll(db.args());
    ASSERT_TRUE(waitUntil([&] { return watchers->markers()->getConnectionArgs().valid; }));
    // Connecting succeeds because the table is there. The rating controls are looked up later, in
    // initMarkerList, so the error is expected from the second call and the log is captured from
    // there.
    ASSERT_EQ(dock->connectToSessionDB(watchers->markers(), patient, -1, session, kViewer, true), 0);
    LogCapture log;
    EXPECT_EQ(dock->initMarkerList(patient, -1, session, true), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("MarkerList::initMarkerList -> unable to find childs widgets."), QtCriticalMsg));
}

TEST_P(DockTest, SwitchesAreRestoredSilentlyAndStoredBeforeEachSignal)
{
    // The application's defaults: only Rejected released.
    setting(QStringLiteral("UserSettings/RatingFilters/Rejected"), false);
    build();
    // The spy sits between build() and open() because the switches are restored while the dock
    // connects. Created later, it would miss a signal wrongly sent by the restore.
    QSignalSpy changed(dock.get(), SIGNAL(sig_ratingFilterChanged()));
    open(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(button("createdRatingFilterBtn")->isChecked());
    EXPECT_FALSE(button("rejectedRatingFilterBtn")->isChecked());
    EXPECT_TRUE(button("lockedRatingFilterBtn")->isChecked());
    QVariant seen;
    QObject::connect(dock.get(), &MarkerList::sig_ratingFilterChanged, [&] {
        // Reading the settings inside the slot proves the order: the new state is already stored
        // when the signal goes out, so a receiver may reload the filter from the settings. The
        // first click stores false and the second true again.
        seen = settingValue(QStringLiteral("UserSettings/RatingFilters/Approved"));
    });
    button("approvedRatingFilterBtn")->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(seen.toString(), QStringLiteral("false"));
    button("approvedRatingFilterBtn")->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(seen.toString(), QStringLiteral("true"));
}

TEST_P(DockTest, TitleRelaysAndClosing)
{
    const int a = addMarker(0);
    const int b = addMarker(3);
    build();
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Markerlist (0 markers selected)"));
    QSignalSpy jumps(dock.get(), SIGNAL(sig_jumpToEEG(QString)));
    QSignalSpy selected(dock.get(), SIGNAL(sig_selectMarker(int)));
    // Sent from outside, as a request to show a marker. It has to end in a real selection: title,
    // selected id, one jump and one selection signal all follow from this single emit.
    emit dock->sig_scrollToThisMarker(b);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Markerlist (1 markers selected)"));
    EXPECT_EQ(dock->selectedMarkerId(), b);
    EXPECT_EQ(jumps.count(), 1);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(table->getPatientHeaderText(), QStringLiteral("__PATN__M"));
    selectIds({a, b});
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Markerlist (2 markers selected)"));
    // The review page reads the selected marker by name.
    int id = 0;
    table->selectRow(table->getModel()->indexForMarkerId(a, 0).row());
    // A call by name compiles whatever the name is and returns false when the meta-object has no
    // such method, so the return value is asserted as well as the id.
    ASSERT_TRUE(QMetaObject::invokeMethod(dock.get(), "selectedMarkerId", Q_RETURN_ARG(int, id)));
    EXPECT_EQ(id, a);
    // ... and hands the recording's span over by name too.
    const pt::ptime begin = pt::time_from_string("2026-01-01 08:00:00"), end = pt::time_from_string("2026-01-02 12:00:00");
    // The types are spelled in full because a call by name compares type names; the local alias pt
    // would not serve as part of the name.
    ASSERT_TRUE(QMetaObject::invokeMethod(dock.get(), "updateFileInformations", Q_ARG(int, patient), Q_ARG(int, -1),
                                          Q_ARG(int, session), Q_ARG(boost::posix_time::ptime, begin),
                                          Q_ARG(boost::posix_time::ptime, end), Q_ARG(QString, QStringLiteral("Unknown"))));
    EXPECT_EQ(table->getRecordingEnd(), end);
    // The row is read right after the call, with no wait: the reference electrode has to be stored
    // by the time updateFileInformations returns.
    EXPECT_EQ(db.value(QStringLiteral("SELECT referenceElectrode FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                       {session})
                  .toString(),
              QStringLiteral("Unknown"));
    // The rating panel's step buttons move the table.
    dock->findChild<QToolButton*>(QStringLiteral("selectNextMarkerBtn"))->click();
    // Marker a was added at 0 and b at 3, and a was the selected row, so one step forward lands on
    // b.
    EXPECT_EQ(dock->selectedMarkerId(), b);
    // Closing hides and releases the window's toggle.
    QSignalSpy unchecked(dock.get(), SIGNAL(sig_setMarkerWindowUnchecked()));
    dock->close();
    EXPECT_EQ(unchecked.count(), 1);
    EXPECT_FALSE(dock->isVisible());
}

TEST_P(DockTest, RatingThroughThePanelAndByKey)
{
    const int a = addMarker(0, QStringLiteral("x"));
    const int b = addMarker(3);
    build();
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    selectIds({a});
    dock->rateByKey(Approved);
    ASSERT_TRUE(waitUntil([&] { return ratingOf(a) == Approved; }));
    // The comment is stored as typed, quotes and all; an unchanged comment writes nothing.
    auto* comment = dock->findChild<TextEdit*>(QStringLiteral("ratingCommentTextEdit"));
    // The comment field is usable once the panel has taken over the selected marker, so the test
    // waits for it before it types.
    ASSERT_TRUE(waitUntil([&] { return comment->isEnabled(); }));
    comment->setPlainText(QStringLiteral("it's 'fine'"));
    // Setting the text in code does not end an edit, so the signal is sent by hand. Its argument
    // tells whether the text was changed: true leads to a write, false to none.
    emit comment->sig_editingFinished(true);
    ASSERT_TRUE(waitUntil([&] {
        return db.value(QStringLiteral("SELECT comment FROM vireonix_markers WHERE markerid = ?"), {a}).toString()
               == QLatin1String("it's 'fine'");
    }));
    // Every write of markers ends with the watcher's last-changed notice: none for an unchanged comment.
    ASSERT_TRUE(waitUntil([&] { return mrec.lastChanged.comment == QLatin1String("it's 'fine'"); }));
    // The count is taken after the notice for the first comment has arrived; taken earlier, that
    // late notice would look like a second write.
    const int writes = mrec.count(QStringLiteral("changed"));
    emit comment->sig_editingFinished(false);
    // Nothing can be awaited for a write that must not happen, so the event loop runs for a while
    // to let an unwanted notice come in.
    settle(300);
    EXPECT_EQ(mrec.count(QStringLiteral("changed")), writes);
    // Two markers of different ratings (asked first) through the watcher's multi-marker write.
    selectIds({a, b});
    // The answerer has to exist before the click, because the question is a modal box and click()
    // does not return until it has been answered.
    BoxAnswerer yes(QMessageBox::Yes);
    dock->findChild<QToolButton*>(QStringLiteral("ratingRejectBtn"))->click();
    EXPECT_EQ(yes.titles, QStringList{QStringLiteral("Change marker rating")});
    ASSERT_TRUE(waitUntil([&] { return ratingOf(a) == Rejected && ratingOf(b) == Rejected; }));
    // The rating can be in the database before the dialog has closed, so its end is awaited too,
    // and no progress dialog is left open when the dock is destroyed.
    ASSERT_TRUE(waitUntil([&] { return table->getProgressDialog() == nullptr; }));
}

// A refresh of the list that lands while a rating is still on its way to the database (the
// watcher's thread held here) keeps the rating in the panel, so the comment written next does
// not carry the old one back; the same for a several-marker rating and then a single one.
TEST_P(DockTest, ARefreshBeforeTheRatingIsStoredKeepsItForTheNextWrite)
{
    const int a = addMarker(0);
    const int b = addMarker(3);
    // With the automatic step on, rating a would move the selection to b, and the panel would no
    // longer hold the marker whose pending rating is examined.
    setting(QStringLiteral("UserSettings/RatingAutoMove"), false);
    build();
    open(2);
    ASSERT_FALSE(HasFatalFailure());
    auto* comment = dock->findChild<TextEdit*>(QStringLiteral("ratingCommentTextEdit"));
    // The queued lambda blocks the watcher's own thread, so writes queued after it wait in line.
    // It gives up after 15 seconds, which lets a failing test still end. The semaphore is shared
    // by value: it lives until both the test and the lambda have let go of it.
    const auto holdWatcher = [&] {
        auto gate = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(watchers->markers(), [gate] { gate->tryAcquire(1, 15000); }, Qt::QueuedConnection);
        return gate;
    };
    // Another change of the patient's markers refreshes the list before the write is stored; the
    // panel then shows `expected` for the one selected marker, whose comment is written next.
    const auto refreshAndComment = [&](int expected, const QString& text) {
        // The change notice starts a timer instead of refreshing at once. An inactive timer
        // therefore means the refresh has run, while the database still holds the old rating.
        table->slot_markerListChanged(patient);
        EXPECT_TRUE(waitUntil([&] { return !table->getRefreshTimer()->isActive(); }));
        EXPECT_EQ(rating->getMarkersToRate().size(), 1);
        // value(0) gives a default marker for an empty list, so a failed size check above does not
        // turn into an access out of range.
        EXPECT_EQ(rating->getMarkersToRate().value(0).rating, expected);
        comment->setPlainText(text);
        emit comment->sig_editingFinished(true);
    };
    // Rating and comment are checked together, because the comment write also carries the panel's
    // rating. A stale rating in the panel would show up here as the right text beside the old
    // rating.
    const auto stored = [&](int id, int rating, const QString& text) {
        return waitUntil([&] {
            return ratingOf(id) == rating
                   && db.value(QStringLiteral("SELECT comment FROM vireonix_markers WHERE markerid = ?"), {id}).toString()
                          == text;
        });
    };

    selectIds({a});
    auto gate = holdWatcher();
    dock->rateByKey(Approved);
    refreshAndComment(Approved, QStringLiteral("late"));
    // Now the held writes run in the order they were queued: first the rating, then the comment
    // with the same rating.
    gate->release();
    EXPECT_TRUE(stored(a, Approved, QStringLiteral("late"))) << ratingOf(a);

    selectIds({a, b});
    // The pointer now holds a new semaphore. The first one was released above, and its lambda
    // keeps its own reference for as long as it needs it.
    gate = holdWatcher();
    {
        // a is Approved by now and b is not, so rating both brings up the question first; the
        // answerer is limited to this block.
        BoxAnswerer yes(QMessageBox::Yes);
        dock->rateByKey(Uncertain);
    }
    // The selection shrinks to b while the write for both is still held back, so the panel must
    // take Uncertain from the pending rating and not from the database.
    selectIds({b});
    refreshAndComment(Uncertain, QStringLiteral("after both"));
    gate->release();
    EXPECT_TRUE(stored(b, Uncertain, QStringLiteral("after both"))) << ratingOf(b);
    // a keeps its text "late": rating several markers at once changes their ratings and leaves
    // their comments alone.
    EXPECT_TRUE(stored(a, Uncertain, QStringLiteral("late"))) << ratingOf(a);
    // Once stored, the list and the panel show what the database holds.
    ASSERT_TRUE(waitUntil([&] { return table->getModel()->getMarkerById(b).comment == QLatin1String("after both"); }));
    EXPECT_EQ(table->getModel()->getMarkerById(a).rating, int(Uncertain));
    ASSERT_TRUE(waitUntil([&] { return table->getProgressDialog() == nullptr; }));
}

TEST_P(DockTest, ManyMarkersAreRatedUnderOneProgressDialogThatCloses)
{
    QStringList values;
    const int type = typeId(QStringLiteral("Seizure-Vireonix"));
    for (int i = 0; i < 1200; ++i)
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO vireonix_markers (markertypeid, montageid, sessionWorkUpId, "
                                           "beginTime, endTime, comment, visible, deleted, isFromFile, rating, "
                                           "creationtimeStamp, sleepStageAlgorithm, sleepStageUser) VALUES (?, 0, ?, ?, "
                                           "?, '', 1, 0, 0, 0, '2026-01-01 00:00:00', '', '')"),
                            {type, session, beginText(i), beginText(i + 1)}));
    // The rows went in by plain SQL before any watcher was running, so the 1200 markers arrive
    // with the first load and not as 1200 separate changes.
    build();
    open(1200);
    ASSERT_FALSE(HasFatalFailure());
    table->selectAll();
    QList<int> values_seen;
    QPointer<ProgressDialog> dialog;
    // The markers are copied from the panel, so comment, times and the other fields keep their
    // values and just the rating changes. Should the selection not have reached the panel, an
    // empty list is passed and the dialog check below fails.
    table->slot_updateMarkerRating(rating->getMarkersToRate().isEmpty() ? QList<s_marker>() : [&] {
        QList<s_marker> all = rating->getMarkersToRate();
        for (s_marker& m : all)
            m.rating = Uncertain;
        return all;
    }());
    // The dialog exists as soon as the call returns. QPointer turns null when the object is
    // deleted, so the wait below asks for its deletion and not merely for it to be hidden.
    dialog = table->getProgressDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->maximum(), 1200);
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Saving markers."));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Halden Vireonix Vovozede 2.2.0"));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }, 60000));
    // The last progress report comes before the watcher's commit.
    EXPECT_TRUE(waitUntil([&] {
        // Uncertain is stored as 3. The count goes from 0 to 1200, as the rows were inserted with
        // rating 0.
        return db.value(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers WHERE rating = 3")).toInt() == 1200;
    }));
}

TEST_P(DockTest, TwoWritesShareOneDialogAndAFailedWriteClosesIt)
{
    const int a = addMarker(0), b = addMarker(1), c = addMarker(2), d = addMarker(3);
    build();
    open(4);
    ASSERT_FALSE(HasFatalFailure());
    // Builds markers that carry an id and a rating and leave the rest at the defaults.
    const auto rated = [](QList<int> ids, int code) {
        QList<s_marker> out;
        for (int id : ids) {
            s_marker m;
            m.markerId = id;
            m.rating = code;
            out << m;
        }
        return out;
    };
    // A Locked group and the rest as two writes: one dialog, closed when both are done.
    table->slot_updateMarkerRating(rated({a, b}, Locked));
    QPointer<ProgressDialog> dialog = table->getProgressDialog();
    table->slot_updateMarkerRating(rated({c, d}, Created));
    EXPECT_EQ(table->getProgressDialog(), dialog.data());
    // The second write joins the running dialog and raises its maximum, 2 + 2 = 4. The dialog may
    // close only after the markers of both writes are counted.
    EXPECT_EQ(dialog->maximum(), 4);
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(ratingOf(a), Locked);
    EXPECT_EQ(ratingOf(d), Created);
    // The watcher reports a failed write: the dialog goes.
    table->slot_updateMarkerRating(rated({a, b}, Approved));
    dialog = table->getProgressDialog();
    ASSERT_TRUE(dialog);
    // As the watcher's thread reports it: queued.
    ASSERT_TRUE(QMetaObject::invokeMethod(watchers->markers(), "sig_dbError", Qt::QueuedConnection));
    // The table has to drop its pointer; the dialog itself may be deleted already or still exist
    // hidden, as deletion can come later.
    ASSERT_TRUE(waitUntil([&] { return !table->getProgressDialog() && (dialog.isNull() || !dialog->isVisible()); }));
}

TEST_P(DockTest, ReportImagesAreStoredAndACancelledGenerationKeepsNothing)
{
    const int a = addMarker(0);
    build();
    open(1);
    ASSERT_FALSE(HasFatalFailure());
    QPixmap page(64, 48);
    page.fill(Qt::darkGreen);
    s_EEGImageSeries series;
    series.markerID = a;
    series.images.insert(0, page);
    series.montageName = QStringLiteral("Implant");
    QPixmap spectrogram(80, 40);
    spectrogram.fill(Qt::blue);
    const QString images = QStringLiteral("SELECT COUNT(*) FROM vireonix_EEGImageInfos WHERE markerID = ?");
    const QString spectra = QStringLiteral("SELECT COUNT(*) FROM vireonix_spectrogramImages WHERE markerID = ?");
    {
        BoxAnswerer ok;
        emit dock->sig_eegImageSeriesResult(series);
        // The series alone is one of two results. The success box waits until the spectrogram has
        // arrived too, so there is no title yet here and one after the next emit.
        EXPECT_TRUE(ok.titles.isEmpty());
        emit dock->sig_spectrogramImageResult(a, spectrogram);
        EXPECT_EQ(ok.titles, QStringList{QStringLiteral("EEG Image generation")});
        EXPECT_EQ(ok.texts, QStringList{QStringLiteral("EEG images were successfully generated and added to report.")});
    }
    EXPECT_EQ(db.value(images, {a}).toInt(), 1);
    EXPECT_EQ(db.value(spectra, {a}).toInt(), 1);
    selectIds({a});
    auto* report = dock->findChild<QCheckBox*>(QStringLiteral("addToReportCheckBox"));
    // The tick is not set by the test: it follows from the images stored for the selected marker
    // and appears once the panel has loaded them.
    ASSERT_TRUE(waitUntil([&] { return report->isEnabled() && report->isChecked(); }));
    {
        BoxAnswerer yes(QMessageBox::Yes);
        // Clearing the tick asks first, and Yes removes the images as well as the spectrogram, so
        // both tables count 0 afterwards.
        report->click();
    }
    EXPECT_EQ(db.value(images, {a}).toInt(), 0);
    EXPECT_EQ(db.value(spectra, {a}).toInt(), 0);

    // Cancelled: stays cancelled until both results arrived, then both go; no success box.
    BoxAnswerer ok;
    emit dock->sig_currentEEGStorageCancelled();
    // The first result after the cancel must not clear the cancelled state. If it did, the
    // spectrogram that follows would be kept as though it belonged to a new generation.
    emit dock->sig_eegImageSeriesResult(series);
    emit dock->sig_spectrogramImageResult(a, spectrogram);
    settle(100);
    EXPECT_TRUE(ok.titles.isEmpty());
    EXPECT_EQ(db.value(images, {a}).toInt(), 0);
    EXPECT_EQ(db.value(spectra, {a}).toInt(), 0);
    // The next generation is not cancelled.
    emit dock->sig_spectrogramImageResult(a, spectrogram);
    // This time the spectrogram comes first and the images second, so the box must appear after
    // the second result whichever kind that is.
    emit dock->sig_eegImageSeriesResult(series);
    EXPECT_EQ(ok.titles.size(), 1);
    EXPECT_EQ(db.value(images, {a}).toInt(), 1);
}

TEST_P(DockTest, TypeFilterMenuGroupsIconsAndStoredChoice)
{
    // File-format types of the viewer's configuration, one of this recording's format.
    setting(QStringLiteral("MarkerTypes/EDF/EdfNote/Color"), QStringLiteral("0,128,0"));
    setting(QStringLiteral("MarkerTypes/EDF/EdfNote/SelectionType"), QStringLiteral("allChannels__;__E"));
    setting(QStringLiteral("MarkerTypes/XML/XmlNote/Color"), QStringLiteral("0,0,128"));
    // Alpha is inserted before Theta and also sorts before it, yet the menu is expected to list
    // Theta first. Neither insertion order nor the alphabet can produce that by chance.
    for (const char* type : {"Impedance", "Spike-Quillon", "Pattern-Rhythmic-Alpha", "Pattern-Rhythmic-Theta",
                             "Sleep-nocturnal", "Annotation"})
        db.insert(QStringLiteral("vireonix_markerTypes"), QStringLiteral("markertypeid"),
                  {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                  {QString::fromLatin1(type), 0, QStringLiteral("200,30,30"), QStringLiteral("allChannels__;__Q")});
    // The stored list holds a known type, an empty entry and a name without a type. The last two
    // have to disappear once the menu has been built.
    setting(QStringLiteral("UserSettings/TypeFilters"), QStringLiteral("Impedance,,Gone"));
    build();
    QSignalSpy filters(dock.get(), SIGNAL(sig_updateTypeFilter(QStringList, bool)));
    watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
    watchers->connectAll(db.args());
    emit watchers->base.sessions()->sig_setPatientID(patient);
    // The types come through their own watcher: the markers watcher's connection is awaited too.
    ASSERT_TRUE(waitUntil([&] {
        return watchers->markers()->getConnectionArgs().valid
               && watchers->markers()->getMarkerTypes().count(QStringLiteral("Annotation")) == 1;
    }));
    // Lower case on purpose: the settings group is spelled "EDF", so EdfNote appears in the menu
    // only if the format is compared without regard to case.
    dock->dataFormat = QStringLiteral("edf");
    ASSERT_EQ(dock->connectToSessionDB(watchers->markers(), patient, -1, session, kViewer, true), 0);
    ASSERT_EQ(dock->initMarkerList(patient, -1, session, true), 0);
    ASSERT_TRUE(dock->getFilterMenu());
    const QStringList texts = menuTexts();
    // Patterns in their own order, the sleep rows always, rowless seizure types left out, the
    // XML file type of another format left out, Impedance before the file types.
    const int alpha = texts.indexOf(QStringLiteral("Pattern-Rhythmic-Alpha"));
    EXPECT_EQ(texts.first(), QStringLiteral("All types"));
    EXPECT_LT(texts.indexOf(QStringLiteral("Seizure-Vireonix")), texts.indexOf(QStringLiteral("Pattern-Rhythmic-Theta")));
    EXPECT_LT(texts.indexOf(QStringLiteral("Pattern-Rhythmic-Theta")), alpha);
    EXPECT_LT(alpha, texts.indexOf(QStringLiteral("Spike-Quillon")));
    EXPECT_LT(texts.indexOf(QStringLiteral("Spike-Quillon")), texts.indexOf(QStringLiteral("Sleep")));
    EXPECT_EQ(texts.indexOf(QStringLiteral("Sleep-backup")), texts.indexOf(QStringLiteral("Sleep")) + 1);
    EXPECT_LT(texts.indexOf(QStringLiteral("Annotation")), texts.indexOf(QStringLiteral("Impedance")));
    EXPECT_EQ(texts.indexOf(QStringLiteral("EdfNote")), texts.indexOf(QStringLiteral("Impedance")) + 1);
    EXPECT_EQ(texts.indexOf(QStringLiteral("XmlNote")), -1);
    EXPECT_EQ(texts.indexOf(QStringLiteral("Seizure-tonic")), -1);
    EXPECT_NE(texts.last(), QStringLiteral("--"));
    // The rebuild sent the stored list, then what the rows express (only Impedance).
    ASSERT_GE(filters.count(), 2);
    // Splitting "Impedance,,Gone" at the commas keeps the empty middle part, which gives three
    // entries. The last signal then carries the one entry that has a row, and the shortened list
    // is written back to the settings.
    EXPECT_EQ(filters.at(filters.count() - 2).at(0).toStringList(), (QStringList{"Impedance", "", "Gone"}));
    EXPECT_EQ(filters.last().at(0).toStringList(), QStringList{QStringLiteral("Impedance")});
    EXPECT_FALSE(filters.last().at(1).toBool());
    EXPECT_EQ(settingValue(QStringLiteral("UserSettings/TypeFilters")).toString(), QStringLiteral("Impedance"));
    EXPECT_EQ(filterBtn->text(), QStringLiteral("Impedance"));
    // The button's icon: the impedance picture on the type's colour.
    const QImage icon = filterBtn->icon().pixmap(20, 20).toImage();
    // A pixel near the corner shows the type's colour, and the one in the middle must equal the
    // picture's own. Together they prove that the picture was painted over the colour.
    EXPECT_EQ(QColor(icon.pixel(1, 1)), QColor(200, 30, 30));
    EXPECT_EQ(icon.pixel(10, 10), QImage(QStringLiteral(":/file_/Resources/Viewer/impedanceIcon_20x20.png")).pixel(10, 10));
    // A label type: white label pixels on the colour square.
    const QImage label = row(QStringLiteral("Annotation"))->iconHolder->icon().pixmap(20, 20).toImage();
    int white = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            white += label.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
    // The exact shape of the label depends on the font, so a handful of pure white pixels is
    // enough.
    EXPECT_GT(white, 3);
    EXPECT_EQ(QColor(label.pixel(0, 0)), QColor(200, 30, 30));

    // Only "Sleep" ticked: two entries, "Types selected", reset asked for.
    row(QStringLiteral("Impedance"))->iconHolder->click();
    EXPECT_EQ(filterBtn->text(), QStringLiteral("No types"));
    row(QStringLiteral("Sleep"))->iconHolder->click();
    // One row stands for two types: "Sleep" is sent as the daytime and the nocturnal type. The
    // button shows "Types selected" because the list has two entries, although just one row is
    // ticked.
    EXPECT_EQ(filters.last().at(0).toStringList(), (QStringList{"Sleep-daytime", "Sleep-nocturnal"}));
    EXPECT_TRUE(filters.last().at(1).toBool());
    EXPECT_EQ(filterBtn->text(), QStringLiteral("Types selected"));
    // "All types" ticks every row; clearing one row clears it again.
    row(QStringLiteral("All types"))->typeCheckbox->click();
    // With every row ticked the list shrinks to the single entry "All types". Once a row is
    // cleared, the names of the ticked types are sent again, without the cleared one.
    EXPECT_EQ(filters.last().at(0).toStringList(), QStringList{QStringLiteral("All types")});
    EXPECT_TRUE(row(QStringLiteral("Annotation"))->typeCheckbox->isChecked());
    row(QStringLiteral("Annotation"))->iconHolder->click();
    EXPECT_FALSE(row(QStringLiteral("All types"))->typeCheckbox->isChecked());
    EXPECT_FALSE(filters.last().at(0).toStringList().contains(QStringLiteral("Annotation")));
    EXPECT_TRUE(filters.last().at(0).toStringList().contains(QStringLiteral("Sleep-daytime")));
    // The table's request ticks the row and the filter goes to the table.
    const int sent = filters.count();
    dock->slot_changeTypeToDisplayFromOutside({QStringLiteral("NoSuchType")});
    // A name without a row changes nothing, so no filter signal may go out.
    EXPECT_EQ(filters.count(), sent);
    dock->slot_changeTypeToDisplayFromOutside({QStringLiteral("Annotation")});
    EXPECT_TRUE(row(QStringLiteral("Annotation"))->typeCheckbox->isChecked());
    // Annotation was the one row still cleared, so ticking it completes the set and the filter
    // falls back to "All types".
    EXPECT_EQ(filters.last().at(0).toStringList(), QStringList{QStringLiteral("All types")});
    EXPECT_EQ(table->getTypesToDisplay(), QStringList{QStringLiteral("All types")});

    // The dock with its menu open, for a look.
    dock->resize(420, 500);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
    // The timer is set before the click because an open menu can run its own event loop and hold
    // the click back. The slot takes the pictures there and closes the popup; if none is open it
    // does nothing, so the test does not hang on it.
    QTimer::singleShot(300, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            saveScreenshot(popup, QStringLiteral("marker-type-filter-menu"));
            saveScreenshot(dock.get(), QStringLiteral("marker-list-dock"));
            popup->close();
        }
    });
    QTest::mouseClick(filterBtn, Qt::LeftButton);
    // 400 ms is longer than the timer's 300 ms, so the timer fires while the dock still exists.
    settle(400);
}

TEST_P(DockTest, WithoutTypesTheMenuHoldsTheSleepRowsOnly)
{
    // No watcher yet: no marker types, no stored filter.
    build();
    QSignalSpy filters(dock.get(), SIGNAL(sig_updateTypeFilter(QStringList, bool)));
    // Called directly, with no watcher connected, to rebuild the menu from an empty type list. The
    // sleep rows do not depend on the types in the database and stay.
    dock->slot_sendRuledMarkerTypes();
    ASSERT_TRUE(dock->getFilterMenu());
    EXPECT_EQ(menuTexts(), (QStringList{"All types", "--", "Sleep", "Sleep-backup"}));
    EXPECT_EQ(filterBtn->menu(), dock->getFilterMenu());
    EXPECT_EQ(filterBtn->text(), QStringLiteral("No types"));
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.last().at(0).toStringList().isEmpty());
    // The missing sleep types take a grey square.
    const QImage icon = row(QStringLiteral("Sleep-backup"))->iconHolder->icon().pixmap(20, 20).toImage();
    EXPECT_EQ(QColor(icon.pixel(10, 10)), QColor(190, 190, 190));
    // Without the filter button a rebuild terminates.
    delete filterBtn;
    // Deleting a child also takes it out of its parent, so the dock has no filter button left to
    // put a menu on. The fixture's own pointer is not used after this.
    QSignalSpy terminate(dock.get(), SIGNAL(sig_terminate()));
    LogCapture log;
    dock->slot_sendRuledMarkerTypes();
    EXPECT_EQ(terminate.count(), 1);
}

// The review page and the window connect to the dock by these signatures.
TEST(MarkerListSignatures, TheReviewPageAndTheWindowFindTheirSignals)
{
    registerMarkerMetaTypes();
    MarkerList dock(nullptr);
    const QMetaObject* meta = dock.metaObject();
    // The strings must be in Qt's normalised form, without spaces after the commas and with the
    // parameter types as declared. indexOfSignal returns -1 otherwise, and the loop then names the
    // signature that failed.
    for (const char* signal :
         {"sig_eegImageSeriesResult(s_EEGImageSeries)", "sig_spectrogramImageResult(int,QPixmap)",
          "sig_currentEEGStorageCancelled()", "sig_terminate()", "sig_closeRecording()",
          "sig_patientMarkers(viewerMarkerVector,QString)", "sig_ratingFilterChanged()",
          "sig_updateTypeFilter(QStringList,bool)", "sig_updateCompleterListInPlot(QStringList)",
          "sig_generateEEGImageSeries(s_marker,double,double,double)", "sig_scrollToThisMarker(int)",
          "sig_jumpToEEG(QString)", "sig_setMarkerWindowUnchecked()", "sig_sendUpdateInfoForSession(int,int,int,QString)"})
        EXPECT_GE(meta->indexOfSignal(signal), 0) << signal;
    // These are called by name and not connected to, so they are looked up among all invokable
    // methods of the class.
    for (const char* method : {"selectedMarkerId()",
                               "updateFileInformations(int,int,int,boost::posix_time::ptime,boost::posix_time::ptime,QString)",
                               "rateByKey(int)", "resetMarkerListView()"})
        EXPECT_GE(meta->indexOfMethod(method), 0) << method;
}

TEST(CustomWidgetRow, ClickTogglesOnceAndProgrammaticNoChangeIsSilent)
{
    CustomWidget row(nullptr);
    EXPECT_EQ(row.objectName(), QStringLiteral("customWidgetAction"));
    EXPECT_TRUE(row.typeCheckbox->isChecked());
    EXPECT_TRUE(row.iconHolder->isFlat());
    EXPECT_EQ(row.iconHolder->text(), QStringLiteral("Quillon"));
    QSignalSpy changed(&row, SIGNAL(sig_checkStateChanged()));
    // The click on the icon is passed on to the tick box, and the row must report this as one
    // change and not once for the button and once more for the box.
    row.iconHolder->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(row.typeCheckbox->isChecked());
    // The box is already cleared, so setting the same state is no change. The blocked call below
    // does change it but keeps the signal back, so the count stays at 1.
    row.typeCheckbox->setChecked(false);
    {
        const QSignalBlocker block(row.typeCheckbox);
        row.typeCheckbox->setChecked(true);
    }
    EXPECT_EQ(changed.count(), 1);
}

// The dock does not depend on the database kind: Firebird embedded.
INSTANTIATE_TEST_SUITE_P(Firebird, DockTest, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

// A clinician's session on each database: the detected seizures rated in a row by key with the
// automatic step to the next marker, each selection timed, and a comment with quotes on the last.
class RatingSessionTest : public DockTest
{
};

TEST_P(RatingSessionTest, RatingsInARowWithTheAutomaticStepAreAllStored)
{
    std::vector<int> ids;
    // The markers are added in time order, so the order of ids is also the row order, and the
    // automatic step runs from ids[0] to ids[3].
    for (int minute : {0, 3, 6, 9})
        ids.push_back(addMarker(minute));
    setting(QStringLiteral("UserSettings/RatingAutoMove"), true);
    build();
    open(ids.size());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(dock->findChild<QCheckBox*>(QStringLiteral("enableAutoSelectNextMarkerCheckBox"))->isChecked());
    table->selectRow(table->getModel()->indexForMarkerId(ids[0], 0).row());
    const MarkerRating keys[] = {Approved, Rejected, Uncertain};
    for (size_t i = 0; i < 3; ++i) {
        // The step to the next marker follows the rating through the event loop. Without this wait
        // a second key could rate the marker that is just being left.
        ASSERT_TRUE(waitUntil([&] { return table->getSelectedMarkerId() == ids[i]; })) << i;
        QTest::qWait(50); // a selection kept for a moment: its time is measured
        dock->rateByKey(keys[i]);
    }
    // Three ratings move the selection three times, so the fourth marker ends up selected without
    // a rating of its own and receives the comment.
    ASSERT_TRUE(waitUntil([&] { return table->getSelectedMarkerId() == ids[3]; }));
    auto* comment = dock->findChild<TextEdit*>(QStringLiteral("ratingCommentTextEdit"));
    ASSERT_TRUE(waitUntil([&] { return comment->isEnabled(); }));
    comment->setPlainText(QStringLiteral("it's the patient's \"usual\" one"));
    emit comment->sig_editingFinished(true);
    ASSERT_TRUE(waitUntil([&] {
        return ratingOf(ids[0]) == Approved && ratingOf(ids[1]) == Rejected && ratingOf(ids[2]) == Uncertain
               && db.value(QStringLiteral("SELECT comment FROM vireonix_markers WHERE markerid = ?"), {ids[3]}).toString()
                      == QLatin1String("it's the patient's \"usual\" one");
    })) << mrec.events.join(", ").toStdString();
    // The time of every marker left by the step is stored beside its rating.
    QMetaObject::invokeMethod(watchers->markers(), [] {}, Qt::BlockingQueuedConnection);
    // The empty blocking call above returns after the watcher's thread has worked through
    // everything queued before it, so the times are stored by now. The fourth marker is left out
    // because the selection never moved away from it.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_GT(db.value(QStringLiteral("SELECT selectionTimeDuration FROM vireonix_markers WHERE markerid = ?"),
                           {ids[i]})
                      .toDouble(),
                  0.0)
            << i;
    // Failure notices from the watcher's thread arrive as events of this thread. They are
    // delivered first, as a count of zero would otherwise prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(mrec.count(QStringLiteral("writeFailed")), 0) << mrec.lastFailure.toStdString();
    EXPECT_EQ(mrec.count(QStringLiteral("dbError")), 0);
    // The list shows what is stored: the comment is the last write, whose refresh may still be
    // on its way when the earlier ones have arrived.
    const auto shown = [&] { return table->getModel()->getMarkerById(ids[3]).comment; };
    ASSERT_TRUE(waitUntil([&] { return shown() == QLatin1String("it's the patient's \"usual\" one"); }))
        << shown().toStdString();
    EXPECT_EQ(table->getModel()->getMarkerById(ids[0]).rating, int(Approved));
    EXPECT_EQ(table->getModel()->getMarkerById(ids[1]).rating, int(Rejected));
    EXPECT_EQ(table->getModel()->getMarkerById(ids[2]).rating, int(Uncertain));
    // The file name carries the backend, so the run on one database does not overwrite the picture
    // of the other.
    dock->grab().save(picturePath(QStringLiteral("rating-session-%1.png").arg(backendName(GetParam()))));
}

INSTANTIATE_TEST_SUITE_P(Backends, RatingSessionTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
