/*
 * Fills the reader's public members with a patient's results for a time window. The aEEG,
 * frequency and hypnogram loads meet in loadTrend, which finds the session, has the series reader
 * fetch a range of samples and takes over the returned array. Marker and sleep loads copy filtered
 * lists out of the watchers and touch no connection here. Trend loads need a successful init
 * first, since it picks the connection and creates the series reader. A false result means a
 * failure or an absent watcher, whereas a patient without a matching session counts as success
 * with nothing loaded.
 */
#include <resultreader/ResultReader.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <QDebug>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace pt = boost::posix_time;

namespace {

// Marker loads pass this list as the types to leave out; loadPatternResultsForSelection passes an
// empty list instead.
const std::vector<QString> kPatternTypes{QStringLiteral("Pattern-Rhythmic-Delta-SW"),
                                         QStringLiteral("Pattern-Rhythmic-Theta"),
                                         QStringLiteral("Pattern-Rhythmic-Alpha")};

// Rejects unset times only. Infinite times pass, and so does an end that lies before the begin.
bool validWindow(const pt::ptime& begin, const pt::ptime& end)
{
    return !begin.is_not_a_date_time() && !end.is_not_a_date_time();
}

// Signed, with microsecond resolution: negative when `to` lies before `from`.
double secondsBetween(const pt::ptime& from, const pt::ptime& to)
{
    return static_cast<double>((to - from).total_microseconds()) / 1000000.0;
}

// Fractions are cut towards zero, so 59.9 adds 59 s. A special reference time or a non-finite
// offset returns the reference unchanged, because neither can be turned into a real time.
pt::ptime plusWholeSeconds(const pt::ptime& reference, double seconds)
{
    if (reference.is_special() || !std::isfinite(seconds))
        return reference;
    return reference + pt::seconds(static_cast<long>(std::trunc(seconds)));
}

// The connections that readers of this thread share (shareThreadConnection), one per set of
// connection arguments, with the number of readers holding each.
struct ThreadConnection
{
    // The key of the entry: a reader joins when its own arguments compare equal to these.
    DBConnectionArgs args;
    DatabaseConn connection;
    // Raised once by each reader that joins and lowered when it leaves; at zero the entry is
    // erased, and the connection goes with it.
    int readers = 0;
};
// Readers keep plain pointers to the connections inside. Holding the entries through unique_ptr
// keeps those addresses fixed while the vector grows or shrinks. The list exists once per thread
// and needs no lock, but a reader has to be destroyed on the thread where it connected, or its
// entry is not found.
thread_local std::vector<std::unique_ptr<ThreadConnection>> threadConnections;

// Opens `connection` under `name`; false, logged, when the database cannot be made or opened.
bool openReaderConnection(DatabaseConn& connection, const DBConnectionArgs& args, const QString& name)
{
    // The two calls report success differently: createDatabase with 0, openDatabase with true.
    if (connection.createDatabase(args, QString()) != 0) {
        qCritical() << "ResultReader::connectToDatabase: database create failed.";
        return false;
    }
    if (!connection.openDatabase(args, name, false)) {
        qCritical() << "ResultReader::connectToDatabase: Corvane database cannot be opened.";
        return false;
    }
    return true;
}

} // namespace

ResultReader::ResultReader() = default;

// Tears down in order of dependence: the series reader, then the connection it read on, then the
// arrays. A connection lent by the owner is left open, because it is not the reader's to close.
ResultReader::~ResultReader()
{
    // The series reader's statements go before the connection they were prepared on.
    delete timeSeriesReader;
    releaseThreadConnection();
    if (databaseConnection.isOpen)
        databaseConnection.closeDatabase();
    delete[] aEEGData;
    delete[] hypnogramData;
}

// May be called again: an open connection and an existing series reader are kept, and only the
// watchers are replaced. After a failed first call there is no series reader, so the trend loads
// refuse to run.
bool ResultReader::init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher)
{
    dbMarkersWatcher = markersWatcher;
    dbNocturnalSleepsWatcher = nocturnalSleepsWatcher;
    // The sessions watcher comes from the markers watcher. Without a markers watcher both are
    // null: trend loads then look up sessions themselves, and marker and nocturnal sleep loads
    // return false.
    dbSessionsWorkedUpWatcher = markersWatcher ? markersWatcher->dbSessionsWorkedUpWatcher : nullptr;
    if (!connectToDatabase()) {
        qCritical() << "ResultReader::init() - function connectToDatabase() returned with error.";
        return false;
    }
    // The nothrow form returns null when memory runs out, which is what makes the check below
    // meaningful.
    if (!timeSeriesReader)
        timeSeriesReader = new (std::nothrow) TimeSeriesDatabaseInterface(nullptr);
    if (!timeSeriesReader) {
        qCritical() << "ResultReader::init() - Unable to allocate object TimeSeriesDatabaseInterface()";
        return false;
    }
    // On the owner's connection the reads have to join whatever transaction the owner has open, so
    // the series reader must not start one. This is decided here, which is why sharedConnection
    // has to be set before init.
    timeSeriesReader->ownReadTransaction = !sharedConnection;
    return true;
}

// Gives up this reader's hold on the thread's connection. Clearing the pointer at the end means a
// second call does nothing and the count is lowered only once per reader.
void ResultReader::releaseThreadConnection()
{
    if (!threadConnection)
        return;
    // The entry is recognised by the address of its connection, not by the arguments, since the
    // owner may have changed dbConnectionArgs in the meantime.
    for (auto it = threadConnections.begin(); it != threadConnections.end(); ++it)
        if (&(*it)->connection == threadConnection) {
            if (--(*it)->readers == 0)
                threadConnections.erase(it); // closes it
            break;
        }
    threadConnection = nullptr;
}

// Chooses one of three sources in the same order as connection(): the owner's connection, the
// thread's shared one, the reader's own. Repeated calls succeed without opening anything twice.
bool ResultReader::connectToDatabase()
{
    if (sharedConnection) {
        // The reader does not open a lent connection itself; one that is closed is an error.
        if (sharedConnection->isOpen)
            return true;
        qCritical() << "ResultReader::connectToDatabase: Corvane database cannot be opened.";
        return false;
    }
    if (shareThreadConnection) {
        // A reader that already holds the shared connection must not be counted again, or the
        // count would never return to zero and the connection would stay open.
        if (threadConnection)
            return true;
        auto shared = std::find_if(threadConnections.begin(), threadConnections.end(),
                                   [&](const auto& c) { return c->args == dbConnectionArgs; });
        if (shared == threadConnections.end()) {
            auto opened = std::make_unique<ThreadConnection>();
            opened->args = dbConnectionArgs;
            // The connection is opened before the entry joins the list, so a failed open leaves no
            // dead entry for later readers to find. Qt identifies connections by name; the entry's
            // address in hex keeps the names of living entries apart.
            if (!openReaderConnection(opened->connection, dbConnectionArgs,
                                      QStringLiteral("DataReaderShared") + QString::number(reinterpret_cast<quintptr>(opened.get()), 16)))
                return false;
            // Inserting may move the vector's storage and invalidate the old iterator, so the one
            // returned by insert is used from here on.
            shared = threadConnections.insert(threadConnections.end(), std::move(opened));
        }
        ++(*shared)->readers;
        threadConnection = &(*shared)->connection;
        return true;
    }
    if (databaseConnection.isOpen)
        return true;
    // The name carries this reader's address, so that several readers can each have a connection
    // open at the same time.
    return openReaderConnection(databaseConnection, dbConnectionArgs,
                                QStringLiteral("DataReader") + QString::number(reinterpret_cast<quintptr>(this), 16));
}

// Returns -1 for a negative patient id, an empty plug-in name, a failed query and a patient
// without such a session. Only the failed query is logged, so callers cannot tell it from "no
// session" by the result. If several rows match, the first one returned counts.
int ResultReader::getSessionWorkeUpID(int patient, const QString& pluginName)
{
    if (patient < 0 || pluginName.isEmpty())
        return -1;
    QSqlQueryModel model;
    QString error;
    if (!connection().executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND pluginName = ?"),
            {patient, pluginName}, model, error)) {
        qCritical().noquote() << "ResultReader::getSessionWorkeUpID - Query failed. Error: " + error;
        return -1;
    }
    return model.rowCount() > 0 ? model.record(0).value(0).toInt() : -1;
}

// Without a sessions watcher the result is false and processedEnd keeps its former value;
// otherwise processedEnd is written whatever the result.
bool ResultReader::isProcessedEndInRange(pt::ptime begin, pt::ptime end, pt::ptime& processedEnd)
{
    if (!dbSessionsWorkedUpWatcher)
        return false;
    processedEnd = dbSessionsWorkedUpWatcher->getProcessedEndTime();
    // With no sessions at all the answer is true, even though processedEnd may then hold no real
    // time; callers have to check it before computing with it.
    if (dbSessionsWorkedUpWatcher->getSessionsWorkedUpInfos().empty())
        return true;
    // Both bounds are exclusive: a processed end exactly at begin or end is not in range.
    return !processedEnd.is_special() && begin < processedEnd && processedEnd < end;
}

// ignoreUserFilters reaches the sleep markers only. The two all-marker types fix that choice by
// their own value, false for AllMarkers and true for AllMarkersUnfiltered, and do not use the
// window.
bool ResultReader::loadResultsForSelection(int resultType, pt::ptime begin, pt::ptime end, bool ignoreUserFilters)
{
    switch (resultType) {
    case AllMarkers: return loadAllMarkerResults(false);
    case Markers: return loadMarkerResultsForSelection(begin, end);
    case Patterns: return loadPatternResultsForSelection(begin, end);
    case AEEG: return loadAEEGResultsForSelection(begin, end);
    case Freqtrend: return loadFreqtrendResultsForSelection(begin, end);
    case EEGMarkers: return loadEEGMarkerResultsForSelection(begin, end);
    case AllMarkersUnfiltered: return loadAllMarkerResults(true);
    case Hypnogram: return loadHypnogramResultsForSelection(begin, end);
    case SleepMarkers: return loadSleepMarkerResultsForSelection(begin, end, ignoreUserFilters);
    case NocturnalSleeps: return loadNocturnalSleepResultsForSelection(begin, end);
    default: return true;
    }
}

bool ResultReader::loadAEEGResultsForSelection(pt::ptime begin, pt::ptime end)
{
    return loadTrend(Trend::AEEG, begin, end);
}

bool ResultReader::loadFreqtrendResultsForSelection(pt::ptime begin, pt::ptime end)
{
    return loadTrend(Trend::Freqtrend, begin, end);
}

bool ResultReader::loadHypnogramResultsForSelection(pt::ptime begin, pt::ptime end)
{
    return loadTrend(Trend::Hypnogram, begin, end);
}

// Common path of the three trend loads. The trend selects plug-in, table and series kind, the
// session id is resolved, readWindow delivers the data, and the result replaces the former content
// of that trend's members. The other two trends keep their data, but samplingRate, loadedBegin and
// loadedEnd are shared and describe the last trend read.
bool ResultReader::loadTrend(Trend trend, pt::ptime begin, pt::ptime end)
{
    const bool aeeg = trend == Trend::AEEG;
    const bool hypnogram = trend == Trend::Hypnogram;
    const QString plugin = hypnogram ? QStringLiteral("Somnograph") : QStringLiteral("VireonixPlugin");
    const QString table = aeeg ? QStringLiteral("vireonix_aEEGResults")
                               : hypnogram ? QStringLiteral("vireonix_sleepResults") : QStringLiteral("vireonix_Freqtrend");
    const QString kind = aeeg ? QStringLiteral("aeeg") : hypnogram ? QStringLiteral("sleep") : QStringLiteral("bg");
    const QString where = aeeg ? QStringLiteral("ResultReader::loadAEEGResultsForSelection()")
                               : hypnogram ? QStringLiteral("ResultReader::loadHypnogramResultsForSelection()")
                                           : QStringLiteral("ResultReader::loadFreqtrendResultsForSelection()");
    if (!timeSeriesReader) {
        qCritical().noquote() << where + " - the reader is not initialised.";
        return false;
    }
    const auto known = knownSessionWorkUpIDs.constFind(plugin);
    // Three sources in falling priority: the sessions watcher, the ids the owner has handed over,
    // then a query. A known id of -1 is taken as "no session" and saves the query.
    const int session = dbSessionsWorkedUpWatcher
                            ? dbSessionsWorkedUpWatcher->getSessionInfoByPluginName(plugin).sessionWorkUpID
                            : known != knownSessionWorkUpIDs.cend() ? known.value() : getSessionWorkeUpID(patientID, plugin);
    // Leaves before any member is touched, so data and times of an earlier load remain as they
    // were.
    if (session == -1)
        return true;
    timeSeriesReader->setDatabaseInfo(&connection(), table, session, kind, true);

    // Sample indices of the window; a rate that is not positive gives an empty window at the
    // reference time.
    const auto sampleWindow = [&](double rate, qint64& beginIndex, qint64& requestedEnd) {
        beginIndex = requestedEnd = 0;
        // Written as a negated test so that NaN, for which every comparison is false, is refused
        // together with zero, negative and infinite rates.
        if (!(rate > 0 && std::isfinite(rate)))
            return false;
        const double period = 1.0 / rate;
        // Offsets are rounded to whole seconds first, so a window starting 60.4 s after the
        // reference counts as 60 s. A begin before the reference gives a negative index.
        const double t = std::round(secondsBetween(referenceBegin, begin));
        if (t != 0)
            beginIndex = static_cast<qint64>(std::floor(t / period));
        const double w = std::round(secondsBetween(referenceBegin, end));
        qint64 endIndex = 0;
        if (w != 0)
            endIndex = hypnogram ? static_cast<qint64>(std::floor(w / period)) : static_cast<qint64>(std::ceil(w / period));
        // The end differs by trend. At 0.5 Hz, a window ending 61 s after the reference falls on
        // 30.5 periods: the aEEG rounds up to 31, the hypnogram rounds down and adds one, also 31,
        // and the frequency trend rounds up and adds one, 32.
        requestedEnd = aeeg ? endIndex : endIndex + 1;
        return true;
    };
    // The indices depend on the stored sampling rate, which is known only once the metadata has
    // been read, so readWindow gets a function to compute them. Its result says whether the layout
    // is one this class can use; the checks after the call turn a wrong layout into a specific
    // message.
    const TimeSeriesDatabaseInterface::SampleWindow window =
        [&](const TimeSeriesDatabaseInterface::SeriesMetaData& m, qint64& b, qint64& e) {
            sampleWindow(m.samplingRate, b, e);
            return m.rowMajor == 0 && m.timeIsHorizontal == 1;
        };
    TimeSeriesDatabaseInterface::SeriesMetaData meta;
    TimeSeriesDatabaseInterface::ReadStep failed = TimeSeriesDatabaseInterface::ReadStep::None;
    QString error;
    double* data = nullptr;
    int first = 0, second = 0;
    // The returned array belongs to this function until a member takes it over, so each early exit
    // after a delivered array has to delete it. For the frequency trend, first and second are
    // channels and time points; for the other two, first is the number of values and second the
    // number of channels.
    timeSeriesReader->readWindow(window, !aeeg && !hypnogram, meta, &data, first, second, failed, error);
    // A session whose series is not stored yet (its plug-in has just created it, or the series
    // was deleted) has nothing to show: as without a session, not an error.
    if (failed == TimeSeriesDatabaseInterface::ReadStep::NoSeries)
        return true;
    samplingRate = meta.samplingRate;
    if (failed == TimeSeriesDatabaseInterface::ReadStep::MetaData) {
        qCritical().noquote() << where + " - Function timeSeriesReader->getMetaData() returned with error. Error: " + error;
        return false;
    }
    if (meta.rowMajor != 0) {
        qCritical().noquote() << where + " - Function timeSeriesReader->getMetaData() returned row major as data "
                                         "storage layout, but column major is awaited.";
        delete[] data;
        return false;
    }
    if (meta.timeIsHorizontal != 1) {
        qCritical().noquote() << where + " - Function timeSeriesReader->getMetaData() returned timeIsHorizontal as "
                                         "false, but true is awaited.";
        delete[] data;
        return false;
    }

    qint64 beginIndex = 0, requestedEnd = 0;
    // Computed again from the delivered rate, this time to report the window as times. They
    // describe the range asked for, not the number of values returned: an end index of 31 at 0.5
    // Hz gives the reference plus 62 s. An unusable rate leaves both at the reference time.
    loadedBegin = referenceBegin;
    loadedEnd = referenceBegin;
    if (sampleWindow(samplingRate, beginIndex, requestedEnd)) {
        const double period = 1.0 / samplingRate;
        // An index of zero or below keeps the reference time, so loadedBegin never lies before it.
        if (beginIndex >= 1)
            loadedBegin = plusWholeSeconds(referenceBegin, static_cast<double>(beginIndex) * period);
        loadedEnd = plusWholeSeconds(referenceBegin, static_cast<double>(requestedEnd) * period);
    }

    // The old data goes before the read failure is examined, so after a failed data read this
    // trend is empty and does not show values of a former window.
    if (aeeg) {
        delete[] aEEGData;
        aEEGData = nullptr;
        aEEGCount = 0;
    } else if (hypnogram) {
        delete[] hypnogramData;
        hypnogramData = nullptr;
        hypnogramCount = 0;
    } else {
        freqtrendData.clear();
        freqtrendChannels = freqtrendTimePoints = 0;
    }
    if (failed == TimeSeriesDatabaseInterface::ReadStep::Data) {
        qCritical().noquote() << where + " - Function timeSeriesReader->getDataFromTimeRange() returned with error.";
        return false;
    }
    if (!aeeg && !hypnogram) {
        // Multiplied in 64 bits, because the product of two int counts can exceed the int range.
        const qint64 values = static_cast<qint64>(first) * second;
        freqtrendData.reserve(static_cast<int>(values));
        // Values are copied in the order delivered, without rearranging; the array is then freed,
        // unlike in the other two trends, which keep it.
        for (qint64 i = 0; i < values; ++i)
            freqtrendData.append(data[i]);
        delete[] data;
        freqtrendChannels = first;
        freqtrendTimePoints = second;
        return true;
    }
    if (aeeg) {
        // The array passes to the member here; the next load of this trend, reset or the
        // destructor deletes it.
        aEEGData = data;
        aEEGCount = first;
    } else {
        hypnogramData = data;
        hypnogramCount = first;
    }
    // An empty load leaves the former figure standing.
    if (first >= 1)
        lastLoadedSampleCount = first;
    // Checked after the hand-over, so the array is already owned by the member and must not be
    // deleted here. The values stay readable although the load reports failure.
    if (second > 1) {
        qCritical().noquote() << where + " - Function timeSeriesReader->getDataFromTimeRange() returns more than one "
                                         "channel.";
        return false;
    }
    return true;
}

bool ResultReader::loadMarkerResultsForSelection(pt::ptime begin, pt::ptime end)
{
    if (!haveMarkerWatchers())
        return false;
    if (!validWindow(begin, end)) {
        qCritical() << "ResultReader::loadMarkerResultsForSelection() - this function must be called with proper set "
                       "begin and end time.";
        return false;
    }
    // Rhythmic patterns are left out here; they are loaded into a list of their own by
    // loadPatternResultsForSelection.
    markers = dbMarkersWatcher->getFilteredMarkersWithSelection(begin, end, false, kPatternTypes, {-2});
    return true;
}

bool ResultReader::loadPatternResultsForSelection(pt::ptime begin, pt::ptime end)
{
    if (!haveMarkerWatchers())
        return false;
    if (!validWindow(begin, end)) {
        qCritical() << "ResultReader::loadPatternResultsForSelection() - this function must be called with proper set "
                       "begin and end time.";
        return false;
    }
    patterns = dbMarkersWatcher->getFilteredMarkersWithSelection(begin, end, false, {}, {-1, 1});
    return true;
}

bool ResultReader::loadEEGMarkerResultsForSelection(pt::ptime begin, pt::ptime end)
{
    if (!haveMarkerWatchers())
        return false;
    // No check for unset times here, unlike in the marker and pattern loads above: they go to the
    // watcher as they are, as loadAllMarkerResults does on purpose.
    eegMarkers = dbMarkersWatcher->getFilteredMarkersWithSelection(begin, end, false, {}, {});
    return true;
}

bool ResultReader::loadSleepMarkerResultsForSelection(pt::ptime begin, pt::ptime end, bool ignoreUserFilters)
{
    if (!haveMarkerWatchers())
        return false;
    if (!validWindow(begin, end)) {
        qCritical() << "ResultReader::loadSleepMarkerResultsForSelection() - the window has no begin or no end.";
        return false;
    }
    // The same two types are on the exclusion list of loadAllMarkerResults when it ignores the
    // user's filters.
    sleepMarkers = dbMarkersWatcher->getFilteredMarkers(begin, end, ignoreUserFilters,
                                                        {QStringLiteral("Sleep-nocturnal"), QStringLiteral("Sleep-daytime")});
    return true;
}

bool ResultReader::loadAllMarkerResults(bool ignoreUserFilters)
{
    if (!haveMarkerWatchers())
        return false;
    // Success without touching allMarkers, so an earlier list stays until reset or the next full
    // load.
    if (dbSessionsWorkedUpWatcher->getSessionsWorkedUpInfos().empty())
        return true;
    // A copy, because the sleep types are added for this call only and the constant serves the
    // other loads too.
    std::vector<QString> excluded = kPatternTypes;
    if (ignoreUserFilters)
        excluded.insert(excluded.end(), {QStringLiteral("Sleep-nocturnal"), QStringLiteral("Sleep-daytime"),
                                         QStringLiteral("Sleep-backup")});
    // Both times are left unset on purpose: this load is not limited to a window.
    allMarkers = dbMarkersWatcher->getFilteredMarkersWithSelection(pt::ptime(pt::not_a_date_time),
                                                                   pt::ptime(pt::not_a_date_time), ignoreUserFilters,
                                                                   excluded, {-2});
    return true;
}

bool ResultReader::loadNocturnalSleepResultsForSelection(pt::ptime begin, pt::ptime end)
{
    // The sessions watcher is required as well, although only the sleeps watcher is read; so init
    // needs both of its arguments for this load.
    if (!dbSessionsWorkedUpWatcher || !dbNocturnalSleepsWatcher)
        return false;
    if (!validWindow(begin, end)) {
        qCritical() << "ResultReader::loadNocturnalSleepResultsForSelection() - the window has no begin or no end.";
        return false;
    }
    nocturnalSleeps = dbNocturnalSleepsWatcher->getNocturnalSleeps(begin, end, true);
    return true;
}

// Prepares for another patient. patientID becomes -1, so the owner sets the new id and any known
// session ids after this call, not before. Until then a trend load without a sessions watcher
// finds no session and succeeds with nothing.
bool ResultReader::reset()
{
    patientID = -1;
    // These ids belong to the former patient; if kept, the next trend load would read that
    // patient's series.
    knownSessionWorkUpIDs.clear();
    allMarkers.clear();
    markers.clear();
    sleepMarkers.clear();
    patterns.clear();
    eegMarkers.clear();
    nocturnalSleeps.clear();
    delete[] aEEGData;
    // The pointers must be nulled after the delete, because the next load and the destructor
    // delete them again.
    aEEGData = nullptr;
    aEEGCount = 0;
    delete[] hypnogramData;
    hypnogramData = nullptr;
    hypnogramCount = 0;
    freqtrendData.clear();
    freqtrendTimePoints = 0;
    return true;
}
