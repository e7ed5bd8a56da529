#pragma once

// The markers of the open patient: the visible, not deleted rows of vireonix_markers of the
// patient's analysis sessions with their rhythmic-pattern records, plus the annotations of the
// host's events file beside the patient's first recording (ids -3, -4, ...). Reloads when the
// connection opens, when the marker types change and when the sessions watcher reports a new
// last-result time (reading again only the rows written since the last reload on Firebird, and
// the blocks of marker ids whose checksums changed on MariaDB); publishes under a mutex and
// signals only real changes. Writes, rates and deletes markers on request (queued into its
// thread) and runs the sleep-marker detector when sleep or seizure markers move. Getters run in
// any thread and return filtered copies.

#include <dbwatcher/DBWatcher.h>

#include <markerrecords/MarkerRecords.h>

#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

class QSqlQuery;

// pluginName of a patient's own session row of the viewer in vireonix_SessionsWorkedUp.
inline constexpr const char kViewerSessionPluginName[] = "CorvaneVireonix";

class DBMarkerTypesWatcher;
class DBPatientsWatcher;
class DBSessionsWorkedUpWatcher;


class DBMarkersWatcher : public DBWatcher
{
    Q_OBJECT

public:
    explicit DBMarkersWatcher(QObject* parent = nullptr);

    bool init(DBPatientsWatcher* patientsWatcher, DBMarkerTypesWatcher* markerTypesWatcher,
              DBSessionsWorkedUpWatcher* sessionsWatcher);

    MarkerVector getMarkers() const;
    // Markers of the listed types only, within the window (no window when either end is
    // not-a-date-time), through the rating and type filters of the viewer file unless ignored.
    MarkerVector getFilteredMarkers(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                    bool ignoreUserFilters, std::vector<QString> typeNames) const;
    // Markers of every allowed type but the listed ones, and not of the listed pattern classes
    // (-2: every marker with a pattern record).
    MarkerVector getFilteredMarkersWithSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                                 bool ignoreUserFilters, std::vector<QString> excludedTypeNames,
                                                 QList<int> excludedPatternClasses) const;
    MarkerTypeMap getMarkerTypes() const;
    MarkerTypeMap getMarkerTypesFiltered(int pluginTypes, int fileDefinedTypes, int userTypes) const;

    // Writes one marker: a one-element sig_setMarkers, queued into the watcher's thread; returns
    // at once (the change arrives as sig_markerListChanged).
    void setMarker(s_MarkerResult marker);

    // The host's events of a recording folder; 0 when the file is absent or was read, -1 when it
    // exists but cannot be opened or parsed (then the lists hold what was read before).
    // File name (in the program folder) of the sleep-marker detector the watcher starts;
    // "Noctiscan" unless a test points it at the stand-in. A plain file name only.
    static void setNoctiscanProgramName(const QString& fileName);
    static QString noctiscanProgramName();

    static int getAnnotationsFromHaldenEventFile(QList<QString>& beginTimes, QList<QString>& endTimes,
                                                 QList<QString>& comments, QList<QString>& types,
                                                 QString implantSerial, QString recordingPath);
    // Inserts the entries as annotation markers (ids -3, -4, ...) by begin time.
    static void addExternalAnnotations(MarkerVector& markers, const MarkerTypeMap& markerTypes,
                                       const QList<QString>& beginTimes, const QList<QString>& endTimes,
                                       const QList<QString>& comments, const QList<QString>& types);

    // The watchers given to init (null before); plain reads for the GUI thread after init.
    DBPatientsWatcher* getPatientsWatcher() const { return dbPatientsWatcher; }
    DBMarkerTypesWatcher* getMarkerTypesWatcher() const { return dbMarkerTypesWatcher; }
    DBSessionsWorkedUpWatcher* getSessionsWorkedUpWatcher() const { return dbSessionsWorkedUpWatcher; }

    // Read by the result reader; not owned.
    DBPatientsWatcher* dbPatientsWatcher = nullptr;
    DBMarkerTypesWatcher* dbMarkerTypesWatcher = nullptr;
    DBSessionsWorkedUpWatcher* dbSessionsWorkedUpWatcher = nullptr;

signals:
    void sig_markerTypesChanged() const;
    void sig_markerListChanged(int patientID) const;
    void sig_lastMarkerInserted(int markerID) const;
    void sig_lastMarkerChanged(s_MarkerResult marker) const;
    void sig_setMarkersProgress(int finished) const;
    void sig_setMarkers(MarkerVector markers);
    void sig_deleteMarkers(std::vector<int> markerIDs);
    void sig_setRatingForMarkers(int rating, std::vector<int> markerIDs);
    // Adds the seconds a marker was kept selected to its stored total.
    void sig_addSelectionTime(int markerID, float seconds);
    // A write was refused (after retries where another program held the rows); the reason in
    // words. Nothing of it reached the published list.
    void sig_writeFailed(QString reason) const;

private slots:
    void slot_resetValues();
    void slot_clearValues();
    void slot_updateValues();
    void slot_checkIfNewMarkerShown();
    void slot_setMarkers(MarkerVector markers);
    void slot_deleteMarkers(const std::vector<int>& markerIDs);
    void slot_setRatingForMarkers(int rating, const std::vector<int>& markerIDs);
    void slot_addSelectionTime(int markerID, float seconds);
    void slot_setPatientID(int patientID);

public:
    // What the watcher last read of a stored row: whether it has a pattern record and whether its
    // times could be read.
    struct StoredRow
    {
        bool pattern = false;
        bool readable = true;
    };
    // The stored rows by marker id: a sorted list of 8-byte entries (a hash of 100,000 rows took
    // 5 MB), with the rows a reload adds held apart until settle().
    class StoredRowSet
    {
    public:
        void clear();
        // A whole load's rows in any order; nothing but settle() reads them before it is called.
        void append(int id, StoredRow row);
        // False when the id is held.
        bool insert(int id, StoredRow row);
        void erase(int id);
        const StoredRow* find(int id) const;
        size_t size() const { return held; }
        // Sorts in what was appended or inserted and drops what was erased; false when an id
        // was appended twice.
        bool settle();
        // f(id, row) for every held row, in no particular order.
        template <class F>
        void forEach(F&& f) const
        {
            for (const Entry& e : sorted)
                if (!e.erased)
                    f(e.id, e.row);
            for (const auto& [id, row] : added)
                f(id, row);
        }
        // Erases the rows whose id meets pred(id).
        template <class P>
        void eraseIf(P&& pred)
        {
            for (Entry& e : sorted)
                if (!e.erased && pred(e.id)) {
                    e.erased = true;
                    --held;
                }
            for (auto it = added.begin(); it != added.end();) {
                if (pred(it->first)) {
                    it = added.erase(it);
                    --held;
                } else {
                    ++it;
                }
            }
        }

    private:
        struct Entry
        {
            qint32 id;
            StoredRow row;
            bool erased;
        };
        // The position of the held, sorted entry of the id; sorted.size() when there is none.
        size_t indexOf(int id) const;
        std::vector<Entry> sorted; // by id, unless appended to since the last settle()
        std::unordered_map<int, StoredRow> added;
        size_t held = 0;
    };
    // The rows and pattern records of the published kind in one bucket of marker ids.
    struct BucketCounts
    {
        qint64 rows = 0;
        qint64 patterns = 0;
        bool operator==(const BucketCounts& o) const { return rows == o.rows && patterns == o.patterns; }
    };
    using BucketMap = std::map<qint64, BucketCounts>;
    // MariaDB: the listed rows and the pattern records of one block of marker ids, each as a
    // count and a checksum of every column a load reads.
    struct BlockSums
    {
        qint64 rows = 0;
        quint64 rowSum = 0;
        qint64 patterns = 0;
        quint64 patternSum = 0;
        bool operator==(const BlockSums& o) const
        {
            return rows == o.rows && rowSum == o.rowSum && patterns == o.patterns && patternSum == o.patternSum;
        }
    };
    using BlockSumMap = std::map<qint64, BlockSums>;
    // MariaDB: the statements of the block sums, as (block, count, checksum) per row: of the
    // listed rows of the sessions of `sessionCondition` ("m.sessionWorkUpId = ? OR ... )", the
    // session ids bound), and of the pattern records of the ids between two bound values.
    static QString blockSumsQuery(const QString& sessionCondition);
    static QString patternSumsQuery();

private:
    // The marker types and sessions one reload works with.
    struct LoadContext
    {
        MarkerTypeMap types;
        std::map<int, std::pair<QString, const s_markerType*>> typeById; // into types
        std::map<int, boost::posix_time::ptime> processedBegins;
        QList<QVariant> sessionIds;
        QString sessionCondition; // "m.sessionWorkUpId = ? OR ... )"
    };
    bool readRow(const QSqlQuery& query, const LoadContext& context, s_MarkerResult& marker) const;
    // Runs `sql` with the context's session ids and then `values` bound; a failure is logged, and
    // signalled when `report`.
    bool selectForSessions(QSqlQuery& query, const QString& sql, const LoadContext& context,
                           const QList<QVariant>& values = {}, bool report = true);
    bool readChangeBound(quint64& bound);
    bool readBuckets(const LoadContext& context, BucketMap& buckets);
    int readRows(const LoadContext& context, const QString& condition, const QList<QVariant>& values,
                 StoredRowSet& rows, std::unordered_map<int, s_MarkerResult>& read);
    bool loadAllRows(const LoadContext& context, MarkerVector& fresh);
    bool loadChangedRows(const LoadContext& context, MarkerVector& fresh);
    bool beginSnapshot();
    bool readBlockSums(const LoadContext& context, BlockSumMap& sums);
    bool loadChangedBlocks(const LoadContext& context, MarkerVector& fresh);
    // A row this watcher wrote: its block is read again with the next reload.
    void noteWritten(int markerId);
    static void sortByBegin(MarkerVector& list);

    MarkerVector filter(boost::posix_time::ptime begin, boost::posix_time::ptime end, bool ignoreUserFilters,
                        const std::vector<QString>& typeNames, bool selection,
                        const QList<int>& excludedPatternClasses) const;
    void handleAnnonationFromExternalFile(MarkerVector& markers, const MarkerTypeMap& markerTypes);
    // The id of the type, inserted into the open transaction when it is new; -1 with the reason.
    int checkMarkerTypeTable(QString typeName, QString& error);
    // -1 for a type the database does not hold, or with the reason when the lookup failed.
    int getPrimKeyForMarkerTypeString(QString typeName, QString& error);
    bool runNoctiscan(boost::posix_time::ptime begin, boost::posix_time::ptime end, const QString& mode,
                      int markerID);
    // Puts the written stored markers into the published list in one pass (the lock is taken
    // here): the last form of each, in begin order.
    void publishWritten(const MarkerVector& written);
    // Logs the refused write and reports it with sig_writeFailed.
    void failWrite(const QString& logText, const QString& reason);

    int patientID = -1;
    boost::posix_time::ptime lastProcessedEnd{boost::posix_time::not_a_date_time};
    MarkerVector markers;
    mutable QMutex markersMutex;
    // Counts the changes of `markers` (under the lock): the time index below follows it.
    quint64 markersChanges = 0;
    // For a list in begin order, built on the first windowed read after a change: the latest
    // end among the markers up to each one, so that a window's read skips the markers before
    // it (the index of a list out of begin order is empty: every marker is looked at).
    struct TimeIndex
    {
        quint64 changes = ~quint64(0);
        bool beginOrdered = false;
        std::vector<boost::posix_time::ptime> latestEnds;
    };
    mutable TimeIndex timeIndex;
    void refreshTimeIndex() const;
    bool forceUpdate = false;
    // What a reload compares with (Firebird): the stored rows behind the published list as the
    // last load read them, the bound below which every transaction had ended before that load's
    // snapshot, and the types and sessions they were read with. Not kept for a list with a marker
    // of two pattern records (Firebird), after a cleared list or a failed write.
    bool loadedRowsValid = false;
    StoredRowSet loadedRows;
    quint64 changeBound = 0;
    MarkerTypeMap loadedTypes;
    QList<QVariant> loadedSessionIds;
    std::map<int, boost::posix_time::ptime> loadedProcessedBegins;
    // MariaDB: the block sums in the snapshot of the rows behind the published list, and the
    // blocks this watcher wrote to since.
    BlockSumMap loadedSums;
    std::set<qint64> writtenBlocks;
};
