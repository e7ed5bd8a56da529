#pragma once

// Loads one patient's results for a time window for a plot or a report: the aEEG trend, the
// background-frequency spectrum and the hypnogram from the stored result series (own connection,
// or the owner's open connection named in sharedConnection; own series reader), markers and
// nocturnal sleeps as filtered copies from the watchers. The owner fills in the connection
// arguments, patient and reference times, calls init, then loadResultsForSelection, and reads
// the loaded data from the members. Not a QObject; used in its owner's thread only.

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <markerrecords/MarkerRecords.h>

#include <QHash>
#include <QList>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class DBMarkersWatcher;
class DBSessionsWorkedUpWatcher;
class TimeSeriesDatabaseInterface;

class ResultReader
{
public:
    enum ResultType : int {
        AllMarkers = 0,
        Markers = 1,
        Patterns = 2,
        AEEG = 3,
        Freqtrend = 4,
        EEGMarkers = 5,
        AllMarkersUnfiltered = 6,
        Hypnogram = 7,
        SleepMarkers = 8,
        NocturnalSleeps = 9
    };

    ResultReader();
    ~ResultReader();
    ResultReader(const ResultReader&) = delete;
    ResultReader& operator=(const ResultReader&) = delete;

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher);
    bool connectToDatabase();
    int getSessionWorkeUpID(int patientID, const QString& pluginName);
    bool isProcessedEndInRange(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                               boost::posix_time::ptime& processedEnd);
    // Dispatches by ResultType; an unknown type loads nothing and succeeds.
    bool loadResultsForSelection(int resultType, boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                 bool ignoreUserFilters);
    bool loadAEEGResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool loadFreqtrendResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool loadHypnogramResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool loadMarkerResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool loadPatternResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool loadEEGMarkerResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool loadNocturnalSleepResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool loadSleepMarkerResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                            bool ignoreUserFilters);
    bool loadAllMarkerResults(bool ignoreUserFilters);
    // Empties the loaded data for a new patient; the connection, watchers and times stay.
    bool reset();

    DBConnectionArgs dbConnectionArgs;
    int patientID = -1;
    DatabaseConn databaseConnection;
    // An open connection of the owner that the reader reads on in place of its own (set before
    // init, not owned, open as long as the reader reads; its reads, the series reads included,
    // join the owner's transaction when one is open). Null: the reader opens databaseConnection.
    DatabaseConn* sharedConnection = nullptr;
    // Readers of one thread that set this (before init) and have no sharedConnection read on one
    // connection per set of connection arguments, opened by the first of them and closed with the
    // last: an embedded attachment holds megabytes of its own. Each load still reads in a
    // transaction of its own. False: the reader opens databaseConnection.
    bool shareThreadConnection = false;
    DBSessionsWorkedUpWatcher* dbSessionsWorkedUpWatcher = nullptr;
    // Session ids of patientID that the owner has read already (plug-in name to id, -1 for no
    // session), taken by the trend loads without a sessions watcher in place of looking them up
    // again; a plug-in not named here is looked up. Cleared by reset.
    QHash<QString, int> knownSessionWorkUpIDs;
    DBMarkersWatcher* dbMarkersWatcher = nullptr;
    DBNocturnalSleepsWatcher* dbNocturnalSleepsWatcher = nullptr;
    boost::posix_time::ptime referenceBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime referenceEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime loadedBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime loadedEnd{boost::posix_time::not_a_date_time};
    MarkerVector allMarkers;
    MarkerVector markers;
    MarkerVector sleepMarkers;
    MarkerVector patterns;
    MarkerVector eegMarkers;
    NocturnalSleepResults nocturnalSleeps;
    double* aEEGData = nullptr;
    int aEEGCount = 0;
    double* hypnogramData = nullptr;
    int hypnogramCount = 0;
    QList<double> freqtrendData;
    int freqtrendTimePoints = 0;
    int freqtrendChannels = 0;
    double samplingRate = 0;
    TimeSeriesDatabaseInterface* timeSeriesReader = nullptr;

    // Time points of the last aEEG or hypnogram load that returned values (process-wide).
    static inline qint64 lastLoadedSampleCount = 0;

private:
    enum class Trend { AEEG, Freqtrend, Hypnogram };
    bool loadTrend(Trend trend, boost::posix_time::ptime begin, boost::posix_time::ptime end);
    bool haveMarkerWatchers() const { return dbSessionsWorkedUpWatcher && dbMarkersWatcher; }
    DatabaseConn& connection()
    {
        return sharedConnection ? *sharedConnection : threadConnection ? *threadConnection : databaseConnection;
    }
    void releaseThreadConnection();
    DatabaseConn* threadConnection = nullptr; // the thread's shared one while this reader holds it
};
