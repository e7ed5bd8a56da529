/*
 * Provides the recorder and the watcher set for tests of the markers watcher. MarkerWatcherSet
 * builds the base watchers first, hands three of them to the markers watcher in its own thread and
 * connects the signals to a MarkerRecorder, which turns them into short texts in order of arrival.
 */
#pragma once

// The markers watcher on top of the viewer's four other watchers, with its signals recorded.

#include "WatcherTestSupport.h"

#include <dbwatcher/DBMarkersWatcher.h>

#include <QObject>
#include <QStringList>

#include <memory>

namespace vx::test {

// The viewer's user settings that show every rating and type, with the user marker type
// "User seizure marker" (blue, all channels).
inline constexpr const char* kAllMarkersVisibleSettings =
    "[MarkerTypes]\n"
    "UserMarkerTypes\\User%20seizure%20marker\\Color=0,0,255\n"
    "UserMarkerTypes\\User%20seizure%20marker\\SelectionType=allChannels\n"
    "[UserSettings]\n"
    "RatingFilters\\Created=true\nRatingFilters\\Approved=true\nRatingFilters\\Rejected=true\n"
    "RatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\n"
    "TypeFilters=All types\n";

// Stores signals as texts such as "list 5" or "inserted 12", so a test can compare order and
// arguments in one list. Payloads that do not fit into a text are kept beside it, with the latest
// one replacing the one before.
class MarkerRecorder : public QObject
{
    Q_OBJECT

public:
    QStringList events;
    s_MarkerResult lastChanged;
    // Matches by prefix: "changed" counts all marker changes, but "changed 1" also counts "changed
    // 12".
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& e : events)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }

public slots:
    void listChanged(int patientID) { events << QStringLiteral("list %1").arg(patientID); }
    void progress(int done) { events << QStringLiteral("progress %1").arg(done); }
    void markerChanged(s_MarkerResult marker)
    {
        lastChanged = marker;
        events << QStringLiteral("changed %1").arg(marker.markerId);
    }
    void markerInserted(int id) { events << QStringLiteral("inserted %1").arg(id); }
    void typesChanged() { events << QStringLiteral("types"); }
    void dbError() { events << QStringLiteral("dbError"); }
    void writeFailed(QString reason)
    {
        lastFailure = reason;
        events << QStringLiteral("writeFailed");
    }

public:
    QString lastFailure;
};

using MarkersThread = ThreadObject<DBMarkersWatcher, DBPatientsWatcher*, DBMarkerTypesWatcher*, DBSessionsWorkedUpWatcher*>;

// The five watchers in the viewer's order; the markers watcher goes first at the end.
class MarkerWatcherSet
{
public:
    // The base set must be complete before the thread is created, because the markers watcher
    // receives pointers to its watchers. Without a markers watcher nothing is connected, so a test
    // should check markers() before calling connectAll, which dereferences it.
    MarkerWatcherSet(Recorder& recorder, MarkerRecorder& markerRecorder)
        : base(recorder)
    {
        thread = std::make_unique<MarkersThread>(nullptr, QStringLiteral("DBMarkersWatcher"), base.patients(),
                                                 base.markerTypes(), base.sessions());
        DBMarkersWatcher* w = markers();
        if (!w)
            return;
        const auto q = Qt::QueuedConnection;
        // Signal and slot are matched by text at run time, so a changed signature still compiles
        // but no longer connects.
        QObject::connect(w, SIGNAL(sig_markerListChanged(int)), &markerRecorder, SLOT(listChanged(int)), q);
        QObject::connect(w, SIGNAL(sig_setMarkersProgress(int)), &markerRecorder, SLOT(progress(int)), q);
        QObject::connect(w, SIGNAL(sig_lastMarkerChanged(s_MarkerResult)), &markerRecorder,
                         SLOT(markerChanged(s_MarkerResult)), q);
        QObject::connect(w, SIGNAL(sig_lastMarkerInserted(int)), &markerRecorder, SLOT(markerInserted(int)), q);
        QObject::connect(w, SIGNAL(sig_markerTypesChanged()), &markerRecorder, SLOT(typesChanged()), q);
        QObject::connect(w, SIGNAL(sig_dbError()), &markerRecorder, SLOT(dbError()), q);
        QObject::connect(w, SIGNAL(sig_writeFailed(QString)), &markerRecorder, SLOT(writeFailed(QString)), q);
    }
    // The markers watcher holds pointers into the base set, so its thread has to end while those
    // watchers still exist.
    ~MarkerWatcherSet() { thread.reset(); }

    // Requests the connections without waiting for them; callers have to wait for the resulting
    // events.
    void connectAll(const DBConnectionArgs& args)
    {
        base.connectAll(args);
        emit markers()->sig_connectToDatabase(args);
    }
    DBMarkersWatcher* markers() const { return thread->getObject(); }

    // Keep this above the thread: members are built in this order and destroyed in reverse.
    WatcherSet base;
    std::unique_ptr<MarkersThread> thread;
};

} // namespace vx::test
