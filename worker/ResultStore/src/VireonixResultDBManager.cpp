/*
 * Stores what a patient's analysis run yields: trend values, detected markers, the processed
 * period and the state of the recordings. Values reach the slots piecemeal, gather as bytes and
 * are written as blocks under rising indices; once both series have finished a block, the buffered
 * markers and the processed end follow. beginTime is the origin that turns block indices into
 * times, so init has to settle it before data arrives. Resumed runs and gap runs start one block
 * early where they can and discard that warm-up block. After errorFlag is set, the data slots drop
 * what they receive.
 */
#include <resultstore/VireonixResultDBManager.h>

#include <resultrecords/VireonixOutputConfigParser.h>

#include <databasetools/DatabasePreparation.h>
#include <markerstore/MarkerStore.h>
#include <platform/ChildProcess.h>
#include <platform/Folders.h>
#include <timeseriesdatabase/StoredTimeText.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn below hands this to the child, so the detector runs with the worker's own
// environment. POSIX leaves the declaration of the variable to the program.
extern char** environ;

namespace pt = boost::posix_time;
using vx::timetext::addSeconds;
using vx::timetext::fullTimeText;
using vx::timetext::parseTimeText;
using vx::timetext::sessionTimeText;

namespace {

const char* const kQueryFailed = "databaseError: Vireonix - Query failed. - DB Error: ";
const char* const kQueryFailedShort = "databaseError: Vireonix - Query failed. Error: ";
const char* const kSessions = "vireonix_SessionsWorkedUp";
const char* const kMetaData = "vireonix_timeSeriesMetaData";
const char* const kFiles = "vireonix_fileassociations";
const char* const kMarkers = "vireonix_markers";
const char* const kAcns = "vireonix_ACNSMarkers";
const char* const kSeizureType = "Seizure-Vireonix";
// The rows of the patient's recordings that are listed or counted.
const char* const kPendingFiles =
    " AND modality LIKE 'EEG' AND cacheState = 2 AND (calculationState = 1 OR calculationState = 0)";

// Keeps the name in a function-local static, so the setter, the getter and runNoctiscan share one
// value for the whole process, built on first use. No lock guards it: set the name before another
// thread can read it.
QString& noctiscanName()
{
    static QString name = QStringLiteral("Noctiscan");
    return name;
}

// Starts the detector without copying the worker's page tables (posix_spawn shares the memory
// until the exec): the program path as argv[0], the arguments in the local encoding, the given
// working folder, standard input a pipe of its own that the worker never writes to, standard
// output and error on the null device, SIGPIPE at its default (the worker ignores it), and no
// other descriptor of the worker (its protocol channel included).
class DetectorStart
{
public:
    // Both results are kept apart because the destructor may destroy just an object whose init
    // succeeded. Check ready() before run(), which uses both objects without testing them again.
    DetectorStart()
    {
        actionsReady = posix_spawn_file_actions_init(&actions) == 0;
        attributesReady = posix_spawnattr_init(&attributes) == 0;
    }
    ~DetectorStart()
    {
        // Closes the pipe but does not wait for the child: a child started by run() has to be
        // collected through wait(), otherwise it stays as a zombie until the worker ends.
        closeInput();
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            posix_spawnattr_destroy(&attributes);
    }
    // A copy would hold the same descriptors and spawn objects, and both destructors would release
    // them.
    DetectorStart(const DetectorStart&) = delete;
    DetectorStart& operator=(const DetectorStart&) = delete;

    bool ready() const { return actionsReady && attributesReady; }

    // The child's id, or -1 when it could not be started (the program missing included).
    pid_t run(const QString& program, const QStringList& arguments, const QString& folder)
    {
        const QByteArray path = QFile::encodeName(program);
        const QByteArray workingFolder = QFile::encodeName(folder);
        // The program path comes first, so it becomes argv[0] and the caller's arguments start at
        // argv[1].
        std::vector<QByteArray> texts{path};
        for (const QString& argument : arguments)
            texts.push_back(QFile::encodeName(argument));
        // argv holds raw pointers into the byte arrays of `texts`, which therefore has to live
        // until posix_spawn has returned. data() gives the writable pointer that the argv
        // parameter asks for.
        std::vector<char*> argv;
        for (QByteArray& text : texts)
            argv.push_back(text.data());
        // The argument vector must end with a null pointer; exec finds its length by it.
        argv.push_back(nullptr);

        // O_CLOEXEC keeps both ends out of children that another thread starts at the same moment.
        // The copy that dup2 makes on standard input does not carry the flag, so it survives the
        // exec.
        if (pipe2(input, O_CLOEXEC) != 0) {
            // With -1 in both places closeInput has nothing to close after a failed pipe2.
            input[0] = input[1] = -1;
            return -1;
        }
        // The worker ignores SIGPIPE, and an ignored signal stays ignored across exec. The set
        // names the signals to be put back to their default in the child; it takes effect together
        // with the POSIX_SPAWN_SETSIGDEF flag.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        // File actions run in the child in the order they are added. The closefrom action has to
        // stay last: it also closes the pipe's original read end, which dup2 must have copied to
        // standard input by then.
        const char* const nullDevice = "/dev/null";
        // These functions return an error number instead of setting errno, hence the comparisons
        // with 0. setflags replaces the whole flag word, so it stands before
        // restoreStopSignalsOnSpawn, which works on the same attributes. The first failure ends
        // the chain with -1, and the destructor closes the pipe.
        if (posix_spawnattr_setsigdefault(&attributes, &defaults) != 0
            || posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) != 0
            || !vx::restoreStopSignalsOnSpawn(&attributes)
            || posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO) != 0
            || posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, nullDevice, O_WRONLY | O_CREAT | O_TRUNC, 0666)
                   != 0
            || posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, nullDevice, O_WRONLY | O_CREAT | O_TRUNC, 0666)
                   != 0
            || (!workingFolder.isEmpty()
                && posix_spawn_file_actions_addchdir_np(&actions, workingFolder.constData()) != 0)
            || posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0)
            return -1;
        // posix_spawn takes the path as given and does not search PATH (posix_spawnp would), so
        // the caller has to pass a complete one.
        pid_t pid = -1;
        if (posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ) != 0)
            return -1;
        // The child holds its end; the worker's end stays open, unwritten, until the child has ended.
        close(input[0]);
        // Marked as closed, so that closeInput cannot close the same number again after the system
        // has given it to another file.
        input[0] = -1;
        return pid;
    }

    // Waits for the child's end: its exit code, or for a child ended by a signal that signal's number.
    bool wait(pid_t pid, int& exitCode)
    {
        // A signal handled in the worker can interrupt waitpid, which then returns -1 with EINTR
        // while the child still runs; the loop simply waits again. Any other failure, such as a
        // child that is already collected, leaves the loop and gives false.
        int status = 0;
        pid_t done;
        do
            done = waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        // Closed after the child is gone: closing the write end sooner would let the child read an
        // end of file on its standard input.
        closeInput();
        if (done != pid)
            return false;
        // A child that ends with exit(3) gives 3, one killed by SIGKILL gives 9. The caller cannot
        // tell signal 9 from an exit code of 9; what it can rely on is that 0 means a normal,
        // successful end.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        return true;
    }

private:
    // May be called repeatedly: a closed end is set to -1 and passed over the next time. wait()
    // and the destructor both call it.
    void closeInput()
    {
        for (int& fd : input)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;
    // Index 0 is the read end that becomes the child's standard input, index 1 the write end the
    // worker holds; -1 means not open.
    int input[2] = {-1, -1};
};

QString queryFailed(const QString& driverText)
{
    return QLatin1String(kQueryFailed) + driverText;
}

QString resultTable(const QString& kind)
{
    // A kind other than "bg" leads to the aEEG table, so a misspelt kind would be stored among the
    // aEEG blocks without an error.
    return kind == QLatin1String("bg") ? QStringLiteral("vireonix_Freqtrend") : QStringLiteral("vireonix_aEEGResults");
}

QString nowText()
{
    return sessionTimeText(pt::second_clock::local_time());
}

// Marker times: the session time text, with ".000" when it holds no fraction.
QString markerTimeText(const pt::ptime& time)
{
    QString text = sessionTimeText(time);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".000");
    return text;
}

// A detected marker's row: visible, not rated, in no montage.
MarkerRow detectedMarkerRow(int typeKey, int session, const pt::ptime& begin, const pt::ptime& end,
                            const QString& comment, const QString& creation)
{
    MarkerRow row;
    row.markerTypeId = typeKey;
    row.sessionWorkUpId = session;
    row.beginTime = markerTimeText(begin);
    row.endTime = markerTimeText(end);
    row.comment = comment;
    row.creationTimeStamp = creation;
    row.rating = Created;
    return row;
}

bool finitePositive(double value)
{
    return std::isfinite(value) && value > 0;
}

// Seconds from the processing begin, formed as the ACNS table stores them (single precision).
double acnsSeconds(const pt::ptime& begin, const pt::ptime& time)
{
    // Splits the distance into whole seconds and remaining microseconds, both cut towards zero, so
    // the two parts have the same sign: -1.5 s becomes -1 and -500000. The int for the whole
    // seconds holds a span of about 68 years.
    const long long d = (time - begin).total_microseconds();
    const int whole = static_cast<int>(d / 1000000LL);
    const int rest = static_cast<int>(d - static_cast<long long>(whole) * 1000000LL);
    // Single precision coarsens late times: near 100000 s neighbouring floats lie 1/128 s apart,
    // so 100000.123 is stored as 100000.125. Compare stored ACNS times with that tolerance in
    // mind.
    const float value = static_cast<float>(whole) + static_cast<float>(rest) / 1000000.0f;
    return static_cast<double>(value);
}

// Number of an ACNS code, -1 for a code outside the table.
int acnsCodeNumber(const QString& code)
{
    // The position in this array is the number written to the ACNSMT2 column: "RTA" gives 0,
    // "RDA+S" gives 2. Reordering or inserting entries would change the meaning of rows already
    // stored, and a new code also needs a larger loop limit.
    static const char* const codes[] = {"RTA", "RDA", "RDA+S", "RAA"};
    for (int i = 0; i < 4; ++i)
        if (code.compare(QLatin1String(codes[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void appendCode(QByteArray& bytes, quint16 code)
{
    // Low byte first, independent of the machine's own byte order: 1000 (0x03E8) is appended as
    // E8, then 03.
    bytes.append(static_cast<char>(code & 0xFF));
    bytes.append(static_cast<char>((code >> 8) & 0xFF));
}

// A stored marker from the first five columns of a row: markerid, beginTime, endTime, comment,
// rating.
s_oldMarker storedMarker(const QSqlQuery& query)
{
    // Reads by position, so both selects that use it, in gatherResumedMarkers and
    // gatherMarkersGapFillingMode, have to begin with these five columns in this order. The time
    // texts are parsed but not checked here; the callers test for special values.
    s_oldMarker marker;
    marker.markerID = query.value(0).toInt();
    marker.begin = parseTimeText(query.value(1).toString());
    marker.end = parseTimeText(query.value(2).toString());
    marker.comment = query.value(3).toString();
    marker.rating = query.value(4).toInt();
    return marker;
}

QString idList(const QList<qint64>& ids, int from, int count)
{
    // Gives one batch of ids as SQL text. With ids 7, 8, 9 and count 2, from = 0 gives "7,8" and
    // from = 2 gives "9", because the second condition stops at the end of the list. The parts are
    // formatted integers, so no quoting is needed.
    QStringList parts;
    for (int i = from; i < from + count && i < ids.size(); ++i)
        parts << QString::number(ids.at(i));
    return parts.join(QLatin1Char(','));
}

} // namespace

VireonixResultDBManager::VireonixResultDBManager()
{
    registerResultMetaTypes();
    // A starting value of 4 per second, until slot_retrieveAEEGConfig or a parsed parameter block
    // puts other settings into outConfAEEG.
    outConfAEEG.samplesPerSecond = Rational::Rational<int>(4, 1);
}

VireonixResultDBManager::~VireonixResultDBManager()
{
    database.closeDatabase();
}

void VireonixResultDBManager::setNoctiscanProgramName(const QString& fileName)
{
    noctiscanName() = fileName;
}

QString VireonixResultDBManager::noctiscanProgramName()
{
    return noctiscanName();
}

// ---------------------------------------------------------------------------------------------
// Helpers

bool VireonixResultDBManager::transactionsUsable() const
{
    // With a driver that has no transactions, begin, commit and rollback below do nothing; each
    // statement then stands by itself and a rollback takes nothing back.
    return database.isOpen && database.driver && database.driver->hasFeature(QSqlDriver::Transactions);
}

void VireonixResultDBManager::beginTransaction()
{
    if (transactionsUsable())
        database.database.transaction();
}

void VireonixResultDBManager::commitTransaction()
{
    if (transactionsUsable())
        database.database.commit();
}

void VireonixResultDBManager::rollbackTransaction()
{
    if (transactionsUsable())
        database.database.rollback();
}

void VireonixResultDBManager::report(const QString& text)
{
    // Logs the text and passes it on to whoever listens. It does not set errorFlag: a caller that
    // wants the later slots to stop working has to set the flag itself.
    qCritical().noquote() << text;
    emit sig_sendError(text);
}

bool VireonixResultDBManager::selectAll(const QString& statement, const QList<QVariant>& values,
                                        QSqlQueryModel& model, QString& error)
{
    // Statements with values go through the prepared path and need one "?" per value, in the same
    // order. An empty list means the statement text is complete as it stands.
    const bool ok = values.isEmpty() ? database.executeSelectQueryIntoModel(statement, model, error)
                                     : database.executePreparedSelectQueryIntoModel(statement, values, model, error);
    if (!ok)
        return false;
    // QSqlQueryModel loads rows in portions when the driver cannot tell the size of a result.
    // Without this loop rowCount() could give just the first portion, and the callers that loop up
    // to it would miss rows.
    while (model.canFetchMore())
        model.fetchMore();
    return true;
}

QString VireonixResultDBManager::sessionCondition() const
{
    // Begins with WHERE, so further conditions are appended with " AND ...". It uses the current
    // sessionWorkUpID, which is why init sets that member before the first statement built with
    // this text.
    return QStringLiteral("WHERE sessionWorkUpID = ") + QString::number(sessionWorkUpID);
}

bool VireonixResultDBManager::blockDurations(double& aeegDuration, double& bgDuration) const
{
    // 3000 and 200 are the record counts per block that init registers. With the rates from init
    // both durations come out as 6000 times secondsPerCycle: at 1 second per cycle, 3000 / 0.5 and
    // 200 / (1/30) are both 6000 s. The restart code relies on this when it uses one index for
    // both series.
    aeegDuration = 3000.0 / aeegSamplingRate;
    bgDuration = 200.0 / bgSamplingRate;
    // The check comes after the division: a rate of 0 gives an infinite duration, which is refused
    // here. Both output values are written even when the result is false.
    return finitePositive(aeegSamplingRate) && finitePositive(bgSamplingRate) && finitePositive(aeegDuration)
           && finitePositive(bgDuration);
}

bool VireonixResultDBManager::selectIds(const QString& statement, QList<qint64>& ids, QString& error)
{
    // The list is emptied first, so one list can serve several selects in a row, as
    // slot_deleteResults does. After a failure it is empty and `error` holds the driver's text.
    ids.clear();
    QSqlQuery query(database.database);
    if (!database.executeSelectQuery(statement, query, error))
        return false;
    while (query.next())
        ids << query.value(0).toLongLong();
    return true;
}

bool VireonixResultDBManager::deleteByIds(const QString& table, const QString& idColumn, const QList<qint64>& ids,
                                          QString& error)
{
    // Deletes in portions of MaxIdsPerDelete, which keeps the IN list of a single statement
    // bounded. It opens no transaction: the caller does, so that a failure in a later portion can
    // also take back the earlier ones. An empty list runs no statement and counts as success.
    for (int from = 0; from < ids.size(); from += MaxIdsPerDelete) {
        QSqlQuery query(database.database);
        if (!database.executeDeleteQuery(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + idColumn
                                             + QStringLiteral(" IN (") + idList(ids, from, MaxIdsPerDelete)
                                             + QLatin1Char(')'),
                                         query, error))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void VireonixResultDBManager::slot_initDatabaseAndPatient(QString product, QString patientIDCaller,
                                                          const DBConnectionArgs& _connectionArgs,
                                                          pt::ptime begin, pt::ptime processedEndTime, int source,
                                                          int target, double _spc_Vireonix)
{
    // These three are kept even when the begin time is refused below.
    secondsPerCycle = _spc_Vireonix;
    sourceID = source;
    targetID = target;
    if (begin.is_not_a_date_time()) {
        report(QStringLiteral("undefinedError: VireonixResultDBManager::slot_initDatabaseAndPatient - overgiven "
                              "begintime or processed enttime is invalid."));
        // From here on the data slots return at once, so no block or marker is written for a run
        // without an origin in time.
        errorFlag = true;
        return;
    }
    patientIDText = patientIDCaller;
    productName = product;
    beginTime = begin;
    processedEnd = processedEndTime;
    // connectToDB has reported the cause already, so this adds just a log line. init() needs the
    // open connection as well as the patient, product and times stored above.
    if (connectToDB(patientIDText, _connectionArgs) != 0) {
        qCritical().noquote() << "databaseError: VireonixResultDBManager::slot_initDatabaseAndPatient - connectToDB "
                                 "failed.";
        return;
    }
    // init() has no return value: problems inside it show through report() and errorFlag, and the
    // signal below follows in either case.
    init();
    emit sig_databaseAndPatientInitialized();
}

int VireonixResultDBManager::connectToDB(QString, const DBConnectionArgs& args)
{
    connectionArgs = args;
    QHostAddress address;
    // The default database name applies when no name was given and the host is not a literal IP
    // address. With an address as host, the name stays empty and is passed on like that.
    if (!address.setAddress(connectionArgs.host.trimmed()) && connectionArgs.databaseName.isEmpty())
        connectionArgs.databaseName = QStringLiteral("VelkDatabase.FDB");
    QString versionFound;
    // The return code selects the message: 1 not reachable, 2 wrong version, 3 certificate
    // refused. Other values go on to opening the database. versionFound is used in the message for
    // code 2.
    const int prepared = DatabasePreparation::prepareAndVerifyDatabase(connectionArgs, QString(), versionFound, false);
    if (prepared == 1) {
        report(QStringLiteral("databaseError: VireonixResultDBManager::connectToDB: "
                              "DatabasePreparation::prepareAndVerifyDatabase returned with return code 'Database not "
                              "reachable'"));
        return -1;
    }
    if (prepared == 2) {
        report(QStringLiteral("undefinedError: VireonixResultDBManager::connectToDB: The database you tried to open is "
                              "not compatible. Vireonix requires database version ")
               + QStringLiteral("2.2") + QStringLiteral(". The version of the database you tried to open is ")
               + versionFound
               + QStringLiteral(". Please configure a new database name, Vireonix will create it for you."));
        return -1;
    }
    if (prepared == 3) {
        report(QStringLiteral("sslError: VireonixResultDBManager::connectToDB: "
                              "DatabasePreparation::prepareAndVerifyDatabase returned with return code 'Untrusted or "
                              "self-signed server certificate'"));
        return -1;
    }
    // The connection name carries the local time in whole seconds, for example 20240501T102030, to
    // tell connections opened at different times apart.
    const QString name = QStringLiteral("VireonixPluginDBManager")
                         + QString::fromStdString(pt::to_iso_string(pt::second_clock::local_time()));
    database.readOnly = false;
    if (database.openDatabase(connectionArgs, name, false))
        return 0;
    report(QStringLiteral("databaseError: VireonixResultDBManager::connectToDB: open database failed.")
           + database.lastErrorText());
    // Unlike the three refusals above, a failed open also sets errorFlag, so later data slots
    // return without touching the closed database.
    errorFlag = true;
    return -1;
}

void VireonixResultDBManager::init()
{
    {
        // Writes the block size in seconds to a machine-wide settings file, also when errorFlag is
        // set, since the check comes after it. sync() puts the value on disk at once instead of at
        // some later point.
        QSettings settings(vx::machineDataFolder() + QStringLiteral("/Velk/VireonixSettings.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Vireonix/DataStorage/BlocksizeInSeconds"), BlockSizeInSeconds);
        settings.sync();
    }
    if (errorFlag)
        return;

    // The patient text and the plugin name together identify a session. The column order matters,
    // because the values are read by position further down.
    QSqlQueryModel model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT sessionWorkUpID, isCalculating, processedBegin, processedEnd, "
                                  "stillAliveTimeStamp, parameterBlocks FROM ")
                       + QLatin1String(kSessions) + QStringLiteral(" WHERE patientIDString = ? AND pluginName = ?"),
                   {patientIDText, productName}, model, error)) {
        report(QLatin1String(kQueryFailedShort) + error);
        return;
    }

    // No session yet: a row is inserted and its generated key becomes sessionWorkUpID, the key
    // under which blocks, markers and series descriptions are filed.
    if (model.rowCount() == 0) {
        beginTransaction();
        int key = -1;
        if (!database.executeInsertQuery(QLatin1String(kSessions), true, QStringLiteral("sessionWorkUpID"),
                                         {QStringLiteral("patientIDString"), QStringLiteral("pluginName"),
                                          QStringLiteral("processedBegin"), QStringLiteral("pluginInfoVersionID")},
                                         {patientIDText, productName, sessionTimeText(beginTime),
                                          QStringLiteral("2.2.0")},
                                         key, error)) {
            rollbackTransaction();
            report(queryFailed(error));
            return;
        }
        commitTransaction();
        sessionWorkUpID = key;
        // A result without a ResultInfo element tells the receiver that nothing has been processed
        // so far.
        emit sig_sendResultInfo(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult "
                                               "plugin=\"Vireonix\"></getResult>"));
        // Permits slot_storeParameterBlock to write the parameters. updateActProcEnd takes the
        // permission back as soon as some time has been processed.
        startsFresh = true;
        // Has to follow the insert, because it updates the row that the insert has just created.
        if (!updatePatientID())
            return;
    } else {
        const QSqlRecord row = model.record(0);
        // Runs before sessionWorkUpID is set in this branch; that works because updatePatientID
        // finds the row by patient text and plugin name instead of by key.
        if (!updatePatientID())
            return;
        // The column may be empty, hold the text "NULL" or hold a number; the first two count as
        // not calculating, just like 0.
        const QString calculatingText = row.value(1).toString().trimmed();
        const bool notCalculating = calculatingText.isEmpty() || calculatingText == QLatin1String("NULL")
                                    || calculatingText.toInt() == 0;
        const QString beginText = row.value(2).toString();
        const QString endText = row.value(3).toString();
        const QString aliveText = row.value(4).toString();
        const QString parameterBlocks = row.value(5).toString();
        // A row without parameters is treated like a new session, so the parameters of this run
        // can still be stored.
        if (parameterBlocks.isEmpty())
            startsFresh = true;
        const int rowSession = row.value(0).toInt();
        // A worker that ended without slot_exit leaves its busy mark behind. The mark is taken
        // back when the last sign of life is older than DeadWorkerSeconds; with an empty or
        // unreadable time it is left alone.
        if (!notCalculating && !aliveText.isEmpty()) {
            const pt::ptime alive = parseTimeText(aliveText);
            if (!alive.is_special()
                && (pt::second_clock::local_time() - alive) > pt::seconds(DeadWorkerSeconds)) {
                beginTransaction();
                // The condition is built from rowSession, because the member that
                // sessionCondition() reads is set further down.
                if (!database.executeUpdateQuery(QLatin1String(kSessions),
                                                 {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                                 {0, QString(QLatin1String(""))},
                                                 QStringLiteral("WHERE sessionWorkUpID = ") + QString::number(rowSession),
                                                 error)) {
                    rollbackTransaction();
                    report(queryFailed(error));
                    return;
                }
                commitTransaction();
            }
        }
        // From here on sessionCondition() points to the continued session.
        sessionWorkUpID = rowSession;
        // A continued session keeps its processedBegin: the next run reads it as the origin of
        // the block indices. Only a row without a readable one gets this run's begin.
        const pt::ptime storedBegin = parseTimeText(beginText);
        // The plugin name is written in either case, so the update has at least one column; the
        // begin joins it just when the stored one could not be read.
        QList<QString> fields{QStringLiteral("pluginName")};
        QList<QVariant> values{productName};
        if (storedBegin.is_special()) {
            fields << QStringLiteral("processedBegin");
            values << sessionTimeText(beginTime);
        }
        beginTransaction();
        if (!database.executeUpdateQuery(QLatin1String(kSessions), fields, values, sessionCondition(), error)) {
            rollbackTransaction();
            report(queryFailed(error));
            return;
        }
        qInfo().noquote() << "VireonixResultDBManager::init - beginTime = "
                                 + QString::fromStdString(pt::to_iso_string(beginTime));
        commitTransaction();
        isMarkedCalculating = calculatingText.toInt() == 1;

        if (storedBegin.is_special()) {
            // The row now holds a begin for a later run, but blocks it may already have were
            // counted from an origin nobody can read. This run therefore ends here.
            report(QStringLiteral("databaseError: VireonixResultDBManager::init - error on retrieving begin time of "
                                  "actual recording."));
            errorFlag = true;
            return;
        }
        // Takes the origin of the earlier run instead of the one passed in. With 6000 s blocks,
        // block 6 means 30000 to 36000 s after this time; another origin would shift what the
        // stored indices mean.
        beginTime = storedBegin;
        const pt::ptime storedEnd = parseTimeText(endText);
        if (!storedEnd.is_special())
            processedEnd = storedEnd;
        const QString begin = beginText;
        // Without a readable end the end text equals the begin text, and the comparison below then
        // leaves the ResultInfo element out.
        const QString end = storedEnd.is_special() ? begin : fullTimeText(storedEnd);
        QString info = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Vireonix\">");
        // The begin is raw text from the database and is escaped for the XML attribute; the end
        // was formatted by fullTimeText from a parsed time.
        if (begin != end)
            info += QStringLiteral("<ResultInfo><PeriodProcessed Begin=\"") + begin.toHtmlEscaped()
                    + QStringLiteral("\" End=\"") + end + QStringLiteral("\"/><IsCurrentlyAnalyzing>")
                    + (isMarkedCalculating ? QStringLiteral("true") : QStringLiteral("false"))
                    + QStringLiteral("</IsCurrentlyAnalyzing></ResultInfo>");
        info += QStringLiteral("</getResult>");
        emit sig_sendResultInfo(info);

        if (!parameterBlocks.isEmpty()) {
            // The parameter text consists of parts joined by "__SEP__", and the first part holds
            // the aEEG output settings. A resumed session takes them from here, since
            // slot_storeParameterBlock does nothing unless startsFresh is set.
            VireonixOutputConfigParser parser;
            if (parser.parseOutputConfigAEEG(parameterBlocks.split(QStringLiteral("__SEP__")).value(0), outConfAEEG)
                != 0) {
                report(QStringLiteral("databaseError: VireonixResultDBManager::slot_storeParameterBlock - "
                                      "parseOutputConfigAEEG returned with error."));
                errorFlag = true;
                return;
            }
        }
    }

    // The two series descriptions; a resumed session keeps the rows it has.
    aeegSeries.configure(&database, QLatin1String(kMetaData), sessionWorkUpID, QStringLiteral("aeeg"), true);
    if (!aeegSeries.checkConfiguration(error)) {
        report(QStringLiteral("undefinedError: ") + error);
        return;
    }
    // Both rates below are divided by this value, so zero, negative and non-finite numbers are
    // stopped here.
    if (!finitePositive(secondsPerCycle)) {
        report(QStringLiteral("calculationError: VireonixResultDBManager::init - invalid seconds per cycle: ")
               + QString::number(secondsPerCycle));
        return;
    }
    // One value pair per 2 cycles: at 1 second per cycle the rate is 0.5 per second, and 3000
    // records span 6000 s.
    aeegSamplingRate = 0.5 / secondsPerCycle;
    // 30.0 / 65535.0 is the inverse of the factor in aeegCode: code 43690 times it gives 20.
    // Change both together, or stored codes would be read on another scale.
    if (!aeegSeries.addMetaData(beginTime, QStringLiteral("aeeg"), aeegSamplingRate, 30.0 / 65535.0, 0, 0, 3000,
                                QStringLiteral("unsigned short"), 0, 1, QStringLiteral("aeeg"), error)) {
        report(QStringLiteral("databaseError: ") + error);
        return;
    }
    bgSeries.configure(&database, QLatin1String(kMetaData), sessionWorkUpID, QStringLiteral("bg"), true);
    if (!bgSeries.checkConfiguration(error)) {
        report(QStringLiteral("undefinedError: ") + error);
        return;
    }
    // One record per 30 cycles: at 1 second per cycle, 200 records also span 6000 s, so aEEG and
    // background blocks with the same index cover the same period.
    bgSamplingRate = (1.0 / 30.0) / secondsPerCycle;
    QStringList labels;
    // Builds 20 labels, "0-5", "5-10" up to "95-100", one for each 5 percent cell that
    // backgroundRecord fills.
    for (int i = 0; i < 20; ++i)
        labels << QString::number(5 * i) + QLatin1Char('-') + QString::number(5 * (i + 1));
    if (!bgSeries.addMetaData(beginTime, labels.join(QLatin1Char(',')), bgSamplingRate, 1, 0, 0, 200,
                              QStringLiteral("uint8"), 0, 1, QStringLiteral("bg"), error))
        report(QStringLiteral("databaseError: ") + error);
}

bool VireonixResultDBManager::updatePatientID()
{
    bool isNumber = false;
    // The caller's patient text counts as a database id just when it is a whole decimal number:
    // "42" is looked up, "A42" is not.
    patientDatabaseID = patientIDText.toInt(&isNumber, 10);
    if (!isNumber)
        patientDatabaseID = 0;
    int value = -1;
    QString error;
    if (isNumber) {
        QSqlQueryModel model;
        if (!selectAll(QStringLiteral("SELECT patientID FROM vireonix_patients WHERE patientID = ")
                           + QString::number(patientDatabaseID),
                       {}, model, error)) {
            report(QLatin1String(kQueryFailedShort) + error);
            return false;
        }
        // The id is accepted when the patient table has such a row; otherwise `value` stays -1.
        // slot_requestFileListForPatient later refuses ids of 0 or below.
        if (model.rowCount() > 0)
            value = patientDatabaseID;
    }
    // Finds the session row by patient text and plugin name, because init calls this in the resume
    // branch before sessionWorkUpID is known.
    beginTransaction();
    if (!database.executeFullyPreparedUpdateQuery(QLatin1String(kSessions), {QStringLiteral("patientID")}, {value},
                                                  QStringLiteral("WHERE patientIDString = ? AND pluginName = ?"),
                                                  {patientIDText, productName}, error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return false;
    }
    commitTransaction();
    // The member changes after the commit, so it then agrees with the patientID stored in the
    // session row.
    patientDatabaseID = value;
    return true;
}

int VireonixResultDBManager::getPrimKeyForMarkerTypeString(QString markerTypeName)
{
    bool create = false;
    QString error;
    // The name is passed by reference and comes back without its stars, so a newly created type is
    // stored under the cleaned name.
    const int key = lookUpMarkerType(markerTypeName, create, error);
    if (!error.isEmpty())
        report(error);
    // `create` is set for the seizure type alone; another unknown name gives -1. The new type gets
    // the colour text "210,0,0".
    return create ? insertNewMarkerType(markerTypeName, QStringLiteral("210,0,0"), QStringLiteral("1")) : key;
}

// The key of a type name (its stars removed), -1 without one; `create` tells that the name is
// the seizure type, which is created on first use, and `error` receives the text to report
// when the select fails.
int VireonixResultDBManager::lookUpMarkerType(QString& markerTypeName, bool& create, QString& error)
{
    create = false;
    error.clear();
    // Stars are dropped before the lookup, so "*Name" and "Name" share one key. resumeMarkerIsNew
    // cleans names in the same way, so both sides compare alike.
    markerTypeName.remove(QLatin1Char('*'));
    QSqlQuery query(database.database);
    QString failure;
    if (!database.executePreparedSelectQuery(
            QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"), {markerTypeName},
            query, failure)) {
        error = queryFailed(failure);
        return -1;
    }
    // The first row decides; the order is not specified should a name occur more than once.
    if (query.next())
        return query.value(0).toInt();
    create = markerTypeName == QLatin1String(kSeizureType);
    return -1;
}

// The key of a type for a writer whose transaction is open and holds no row yet: the select
// reads in that transaction (outside it, it would be a transaction of its own). A failed
// select is reported, and a missing seizure type created, with that transaction ended first,
// as when the key is read before it begins.
int VireonixResultDBManager::markerTypeKeyInTransaction(QString markerTypeName)
{
    bool create = false;
    QString error;
    int key = lookUpMarkerType(markerTypeName, create, error);
    // The usual path: the type is known, or unknown and not to be created, and the caller's
    // transaction has stayed open.
    if (error.isEmpty() && !create)
        return key;
    // insertNewMarkerType begins a transaction of its own, so the current one is ended first. That
    // loses nothing as long as the caller has written no row, which is the condition for calling
    // this method.
    commitTransaction();
    if (!error.isEmpty())
        report(error);
    if (create)
        key = insertNewMarkerType(markerTypeName, QStringLiteral("210,0,0"), QStringLiteral("1"));
    // Begins again, so the caller can go on writing and commit as if its transaction had never
    // been interrupted.
    beginTransaction();
    return key;
}

int VireonixResultDBManager::insertNewMarkerType(QString markerTypeName, QString color, QString isDefaultUndefined)
{
    // Needs to be called with no transaction open, since it begins and ends its own. A failure is
    // reported and gives -1 as key.
    beginTransaction();
    int key = -1;
    QString error;
    if (!database.executeInsertQuery(QStringLiteral("vireonix_markerTypes"), true, QStringLiteral("markerTypeId"),
                                     {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                                      QStringLiteral("color"), QStringLiteral("selectionType")},
                                     {markerTypeName, isDefaultUndefined, color, QStringLiteral("allChannels")}, key,
                                     error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return -1;
    }
    commitTransaction();
    return key;
}

void VireonixResultDBManager::slot_updatePluginIsCalculatingState(bool calculating, pt::ptime stillAliveTimeStamp,
                                                                  uint, uint)
{
    // Can be reached after the database was closed, for example by a late tick; then there is
    // nothing to update.
    if (!database.isOpen)
        return;
    if (calculating && m_calculatingCleared)
        return; // no recording is left: a later tick must not mark the session busy again
    // A session that is not calculating gets an empty time, so init will not mistake an old sign
    // of life for that of a dead worker.
    const QString text = calculating && !stillAliveTimeStamp.is_special() ? sessionTimeText(stillAliveTimeStamp)
                                                                         : QString(QLatin1String(""));
    beginTransaction();
    QString error;
    if (!database.executeUpdateQuery(QLatin1String(kSessions),
                                     {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                     {calculating ? 1 : 0, text}, sessionCondition(), error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return;
    }
    commitTransaction();
    // The members follow the database: after a failed write both keep their old state, and
    // slot_exit will still try to clear the mark.
    isCalculating = calculating;
    // One-way within this object: once the cleared state has been written, later calls with
    // `calculating` true return at the top.
    if (!calculating)
        m_calculatingCleared = true;
}

void VireonixResultDBManager::slot_exit()
{
    qInfo().noquote() << "VireonixResultDBManager::slot_exit() is called.";
    // Has to come before the database is closed, because the slot returns without writing when the
    // connection is not open. A session left marked as busy would have to wait for the dead-worker
    // check in init.
    if (isCalculating)
        slot_updatePluginIsCalculatingState(false, pt::ptime(pt::not_a_date_time), sourceID, targetID);
    database.closeDatabase();
}

// ---------------------------------------------------------------------------------------------
// Trend series

quint16 VireonixResultDBManager::aeegCode(double amplitude)
{
    // NaN is caught before min and max: comparisons with NaN are false, so their result would
    // depend on the order of the arguments.
    if (std::isnan(amplitude))
        return 0;
    // Linear up to 10, logarithmic above; both parts meet at 10, since 10 * log10(10) is 10. An
    // amplitude of 100 becomes 20, and 1000 reaches the upper end of 30.
    double v = amplitude > 10 ? 10.0 * std::log10(amplitude) : amplitude;
    v = std::min(30.0, std::max(0.0, v));
    // Spreads 0 to 30 over the 16-bit range and cuts the fraction: 10 gives 21845, 20 gives 43690,
    // 30 gives 65535. Thanks to the clamp above the cast cannot overflow.
    return static_cast<quint16>(std::trunc(v * 65535.0 / 30.0));
}

QByteArray VireonixResultDBManager::backgroundRecord(const s_BGEEGMarker& epoch)
{
    QByteArray record;
    record.reserve(BGRecordBytes);
    // The shares are percentages laid end to end, one cell for each 5 percent. Four zero shares
    // mean an epoch without content, stored as a record of zero bytes, which no band class from 0
    // upwards produces.
    const float* p = epoch.bandShares;
    if (p[0] == 0.f && p[1] == 0.f && p[2] == 0.f && p[3] == 0.f)
        return QByteArray(BGRecordBytes, '\0');
    // Each band starts where the one before it ends. Shares of 12, 30 and 8 give the ranges 0 to
    // 12, 12 to 42 and 42 to 50; the fourth band has no range of its own and takes the rest.
    const float starts[3] = {0.f, p[0], p[0] + p[1]};
    const float ends[3] = {p[0], p[0] + p[1], p[0] + p[1] + p[2]};
    // Gives each band its own group of codes: classes 0 to 4 become 1 to 5, 6 to 10, 11 to 15 and
    // 16 to 20, so a cell tells both its band and its class.
    const int offsets[4] = {1, 6, 11, 16};
    for (int band = 0; band < 3; ++band) {
        // The mask keeps the low byte, because a cell is one byte wide.
        const char cell = static_cast<char>((epoch.bandClasses[band] + offsets[band]) & 0xFF);
        // The first 20 cells are kept when the rounded-up bands overflow the record.
        for (float boundary = starts[band]; boundary < ends[band] && record.size() < BGRecordBytes; boundary += 5.f)
            record.append(cell);
    }
    // The fourth band fills up to the fixed record length. With shares of 12, 30 and 8 the first
    // three take 3, 6 and 2 cells (steps 0, 5, 10, then 12 to 37, then 42 and 47), which leaves 9
    // of 20. Its own share is not read, so rounding cannot change the length.
    const char fourth = static_cast<char>((epoch.bandClasses[3] + offsets[3]) & 0xFF);
    while (record.size() < BGRecordBytes)
        record.append(fourth);
    return record;
}

void VireonixResultDBManager::slot_retrieveAEEGConfig(s_OutputConfig _outConfAEEG)
{
    // Replaces the whole set of output settings, including those that init may have parsed from
    // the session row.
    outConfAEEG = _outConfAEEG;
}

void VireonixResultDBManager::slot_sendAEEGMarkerToInsert(const vigilarAEEGMap& aEEGMarkers)
{
    if (errorFlag)
        return;
    // Just the entry with key 0 is stored; entries under other keys are not looked at.
    const auto entry = aEEGMarkers.find(0);
    if (entry != aEEGMarkers.end()) {
        const auto& values = entry->second.values;
        if (values.size1() > 0 && values.size2() < 2)
            qWarning().noquote() << "VireonixResultDBManager::slot_sendAEEGMarkerToInsert - aEEG rows without a "
                                    "lower and an upper value are ignored.";
        for (std::size_t row = 0; row < values.size1() && values.size2() >= 2; ++row) {
            // Four rows make one stored pair. The group is closed when the next row arrives, so up
            // to four rows wait here between calls. The smallest lower value and the largest upper
            // value are kept: lower 3, 5, 4, 6 and upper 9, 12, 10, 11 become 3 and 12.
            if (lowerValues.size() >= 4) {
                std::sort(lowerValues.begin(), lowerValues.end());
                std::sort(upperValues.begin(), upperValues.end());
                // The lower code comes first, then the upper one; a pair therefore takes 4 bytes
                // in the pending block.
                appendCode(aeegPendingBytes, aeegCode(lowerValues.first()));
                appendCode(aeegPendingBytes, aeegCode(upperValues.last()));
                lowerValues.clear();
                upperValues.clear();
            }
            lowerValues.append(values(row, 0));
            upperValues.append(values(row, 1));
        }
    }
    // False means that no block is complete yet or that storing it failed. In both cases the bytes
    // stay pending and there is nothing to flush.
    if (!cutAndStoreBlock(QStringLiteral("aeeg"), aeegPendingBytes, aeegBlockIndex, aeegBlockDone))
        return;
    flushMarkersAfterBlockPair();
    // Runs after the flush, which may already have written the markers of this block pair.
    if (gapFillingMode)
        checkExitConditionGapFillingMode(aeegBlockIndex);
}

void VireonixResultDBManager::slot_sendBGEEGMarkerToInsert(const vigilarBGEEGMap& bgEEGMarkers)
{
    if (errorFlag)
        return;
    // One record of fixed length per epoch, appended in the order of the map.
    for (const auto& entry : bgEEGMarkers)
        bgPendingBytes.append(backgroundRecord(entry.second));
    if (!cutAndStoreBlock(QStringLiteral("bg"), bgPendingBytes, bgBlockIndex, bgBlockDone))
        return;
    flushMarkersAfterBlockPair();
    if (gapFillingMode)
        checkExitConditionGapFillingMode(bgBlockIndex);
}

// Cuts at most one complete block off `pending` and stores it under the next index; the
// counter advances only once the row is written. True when a block was stored or skipped.
bool VireonixResultDBManager::cutAndStoreBlock(const QString& kind, QByteArray& pending, qint64& counter,
                                               bool& doneFlag)
{
    // Both lengths are in bytes. A shorter rest stays pending until more data arrives or
    // slot_isFinishedArrived stores it as the final block.
    const int length = kind == QLatin1String("bg") ? BGBlockBytes : AEEGBlockBytes;
    if (pending.size() < length)
        return false;
    const QByteArray block = pending.left(length);
    const QString slot = kind == QLatin1String("bg") ? QStringLiteral("slot_sendBGEEGMarkerToInsert")
                                                     : QStringLiteral("slot_sendAEEGMarkerToInsert");
    // The first block after a jump back just brings the algorithms up to date. It is cut off
    // without being stored and without moving the counter, but it still counts as done, so that
    // flushMarkersAfterBlockPair runs and ends the warm-up.
    if (!skipNextBlock) {
        // The counter holds the index of the last stored block: after a counter of 5, the next
        // block becomes 6. A gap run replaces the row of that index, a normal run adds a row.
        const qint64 index = counter + 1;
        const bool stored = kind == QLatin1String("bg")
                                ? (gapFillingMode ? updateOneBGBlockIntoDB(block, index) : writeOneBGBlockIntoDB(block, index))
                                : (gapFillingMode ? updateOneAEEGBlockIntoDB(block, index)
                                                  : writeOneAEEGBlockIntoDB(block, index));
        if (!stored) {
            qCritical().noquote() << "VireonixResultDBManager::" + slot + " - storing the block " + QString::number(index)
                                         + " returned with error.";
            // Counter and pending bytes are unchanged here, so the next call tries the same block
            // under the same index.
            return false;
        }
        counter = index;
        // The block is stored: it leaves the pending bytes even when its index cannot be written
        // (the next block's index write catches up).
        if (!updateLastRecordIndex(counter, kind))
            qCritical().noquote() << "VireonixResultDBManager::" + slot
                                         + " - updateLastRecordIndex returned with error.";
    }
    pending.remove(0, length);
    // Each series has its own flag; flushMarkersAfterBlockPair waits for both and then resets
    // them.
    doneFlag = true;
    return true;
}

bool VireonixResultDBManager::storeBlock(const QString& kind, bool replace, const QByteArray& block, qint64 timeIdx)
{
    const QString table = resultTable(kind);
    QString error;
    // The count and the following write share one transaction, so the choice between insert and
    // update rests on what that transaction sees.
    beginTransaction();
    bool insert = !replace;
    if (replace) {
        // A replacement past the stored end touches no row: the block is added instead.
        QSqlQuery count(database.database);
        if (!database.executeSelectQuery(QStringLiteral("SELECT COUNT(*) FROM ") + table + QLatin1Char(' ')
                                             + sessionCondition() + QStringLiteral(" AND timeIdx = ")
                                             + QString::number(timeIdx),
                                         count, error)) {
            rollbackTransaction();
            report(queryFailed(error));
            return false;
        }
        // Insert when no row has this index. Should the count give no row at all, the update path
        // is taken.
        insert = count.next() && count.value(0).toLongLong() == 0;
    }
    bool ok = false;
    if (insert) {
        int key = -1;
        ok = database.executeInsertQuery(table, true, QStringLiteral("resultID"),
                                         {QStringLiteral("sessionWorkUpID"), QStringLiteral("timeIdx"),
                                          QStringLiteral("result")},
                                         {sessionWorkUpID, timeIdx, block}, key, error);
    } else {
        // The update writes session and index back unchanged; what really changes is the result
        // column.
        ok = database.executeUpdateQuery(table, {QStringLiteral("sessionWorkUpID"), QStringLiteral("timeIdx"), QStringLiteral("result")},
                                         {sessionWorkUpID, timeIdx, block},
                                         sessionCondition() + QStringLiteral(" AND timeIdx = ") + QString::number(timeIdx),
                                         error);
    }
    if (!ok) {
        rollbackTransaction();
        report(queryFailed(error));
        return false;
    }
    commitTransaction();
    return true;
}

bool VireonixResultDBManager::writeOneAEEGBlockIntoDB(const QByteArray& block, qint64 timeIdx)
{
    return storeBlock(QStringLiteral("aeeg"), false, block, timeIdx);
}

bool VireonixResultDBManager::writeOneBGBlockIntoDB(const QByteArray& block, qint64 timeIdx)
{
    return storeBlock(QStringLiteral("bg"), false, block, timeIdx);
}

bool VireonixResultDBManager::updateOneAEEGBlockIntoDB(const QByteArray& block, qint64 timeIdx)
{
    return storeBlock(QStringLiteral("aeeg"), true, block, timeIdx);
}

bool VireonixResultDBManager::updateOneBGBlockIntoDB(const QByteArray& block, qint64 timeIdx)
{
    return storeBlock(QStringLiteral("bg"), true, block, timeIdx);
}

bool VireonixResultDBManager::updateLastRecordIndex(qint64 index, QString kind)
{
    // In a gap run the stored index may not go back: with 40 as the index read at the start,
    // replacing block 12 writes nothing here. That still counts as success.
    if (gapFillingMode && gapLastRecordIndex > index)
        return true;
    QString where = sessionCondition();
    QList<QVariant> whereValues;
    // With a kind, one series row is updated. With an empty kind all series rows of the session
    // get the index, which slot_deleteResults uses to reset them together.
    if (!kind.isEmpty()) {
        where += QStringLiteral(" AND appSpecificInfo = ?");
        whereValues << kind;
    }
    beginTransaction();
    QString error;
    if (!database.executeFullyPreparedUpdateQuery(QLatin1String(kMetaData), {QStringLiteral("lastRecordIndex")},
                                                  {index}, where, whereValues, error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return false;
    }
    commitTransaction();
    return true;
}

bool VireonixResultDBManager::fetchLastRecordIndex()
{
    QSqlQueryModel model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT lastRecordIndex FROM ") + QLatin1String(kMetaData) + QLatin1Char(' ')
                       + sessionCondition(),
                   {}, model, error)) {
        report(queryFailed(error));
        return false;
    }
    if (model.rowCount() == 0) {
        report(QStringLiteral("databaseError: VireonixResultDBManager::fetchLastRecordIndex() - unable to fetch "
                              "lastRecordIndex from database."));
        return false;
    }
    // Takes the first row, whichever series it describes. The value serves updateLastRecordIndex
    // as the lower limit during a gap run.
    gapLastRecordIndex = model.record(0).value(0).toLongLong();
    return true;
}

void VireonixResultDBManager::flushMarkersAfterBlockPair()
{
    // Waits until both series have finished a block, because the processed end written below has
    // to hold for both of them.
    if (!aeegBlockDone || !bgBlockDone)
        return;
    // The order matters: writeSeizureMarkerBuffer clears skipNextBlock at its end, and
    // writePatternMarkerBuffer must still see it to know that this was the warm-up block. Both
    // also tick off stored markers that were found again, which resolveResumedMarkers needs to
    // have happened.
    writePatternMarkerBuffer();
    writeSeizureMarkerBuffer();
    aeegBlockDone = false;
    bgBlockDone = false;
    // The index of the last stored block times the block duration: at 1 second per cycle, index 6
    // gives 36000 s. The horizon below then lies at 33000 s, half a block earlier.
    const double end = static_cast<double>(bgBlockIndex) * 200.0 / bgSamplingRate;
    // Every marker that ends half a block before the stored end has reached the store by now.
    resolveResumedMarkers(addSeconds(beginTime, end - 100.0 / bgSamplingRate));
    updateActProcEnd(end);
}

void VireonixResultDBManager::slot_storeParameterBlock(QString parameterBlock)
{
    // The parameters belong to the whole session; one that already has processed data keeps those
    // it was calculated with.
    if (!startsFresh)
        return;
    beginTransaction();
    QString error;
    if (!database.executeUpdateQuery(QLatin1String(kSessions), {QStringLiteral("parameterBlocks")}, {parameterBlock},
                                     sessionCondition(), error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return;
    }
    commitTransaction();
    VireonixOutputConfigParser parser;
    // The first "__SEP__" part is the one init reads when the session is resumed, so a fresh and a
    // resumed run work with the same aEEG settings.
    if (parser.parseOutputConfigAEEG(parameterBlock.split(QStringLiteral("__SEP__")).value(0), outConfAEEG) != 0) {
        report(QStringLiteral("undefinedError: VireonixResultDBManager::slot_storeParameterBlock - "
                              "parseOutputConfigAEEG returned with error."));
        errorFlag = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Restart

void VireonixResultDBManager::slot_updateTimeSeriesBlockIndices(double seconds)
{
    double da = 0;
    double db = 0;
    // Also refuses a non-finite number of seconds, which could not be turned into a block index.
    if (!blockDurations(da, db) || !std::isfinite(seconds)) {
        report(QStringLiteral("calculationError: VireonixResultDBManager::slot_updateTimeSeriesBlockIndices - invalid "
                              "block duration or time difference."));
        return;
    }
    // Clamps before the cast, since converting a double outside the range of qint64 is undefined.
    // At this size a double still represents whole numbers exactly.
    const double limit = 9.0e15;
    // Number of whole blocks before the requested time. With 6000 s blocks, 31000 s gives 5:
    // blocks 1 to 5 stay and calculation goes on with 6. Negative times become 0.
    const qint64 eA = static_cast<qint64>(std::max(0.0, std::min(limit, std::trunc(seconds / da))));
    const qint64 eB = static_cast<qint64>(std::max(0.0, std::min(limit, std::trunc(seconds / db))));
    // The smaller count is used for both, so that the two series continue with the same index.
    qint64 e = std::min(eA, eB);
    // A boundary in time without recording moves back to the block of the last recorded data
    // before it: the algorithms keep their state over a gap, so the warm-up must end in the
    // recording, as it does in one run.
    qint64 recorded = e;
    // `recorded` starts out as e and may be lowered by the call, which is why the minimum is taken
    // afterwards.
    if (!blocksBeforeRecordedEnd(addSeconds(beginTime, static_cast<double>(e) * da), da, recorded))
        return;
    e = std::min(e, recorded);
    // Both counters are set before anything is stored, so the next block kept gets the index e +
    // 1.
    aeegBlockIndex = e;
    bgBlockIndex = e;
    const double boundary = static_cast<double>(e) * da;
    QString error;

    const QString tables[2] = {QStringLiteral("vireonix_Freqtrend"), QStringLiteral("vireonix_aEEGResults")};
    const QString kinds[2] = {QStringLiteral("bg"), QStringLiteral("aeeg")};
    for (int i = 0; i < 2; ++i) {
        // The transaction is committed before updateLastRecordIndex is called, because that method
        // begins one of its own.
        beginTransaction();
        QSqlQuery query(database.database);
        // Every block after the boundary is calculated again: none may stay to be stored twice.
        if (!database.executeDeleteQuery(QStringLiteral("DELETE FROM ") + tables[i] + QLatin1Char(' ')
                                             + sessionCondition() + QStringLiteral(" AND timeIdx > ")
                                             + QString::number(e),
                                         query, error)) {
            rollbackTransaction();
            report(QLatin1String(kQueryFailedShort) + error);
            return;
        }
        commitTransaction();
        if (!updateLastRecordIndex(e, kinds[i])) {
            qCritical().noquote() << "VireonixResultDBManager::slot_updateTimeSeriesBlockIndices() - error while "
                                     "updating lastRecordIndex in database.";
            return;
        }
    }

    // The markers from half a block before the boundary on are kept and weighed against the
    // ones the resumed run finds there (its warm-up block begins one block before it): a marker
    // found again keeps its row, rating and comment; one that is not is resolved once the run
    // has passed it.
    const pt::ptime windowBegin = std::max(beginTime, addSeconds(beginTime, boundary - da / 2.0));
    if (!gatherResumedMarkers(windowBegin))
        return;

    // Goes back one block further than the boundary. For e = 5 the signal carries 4 * 6000 = 24000
    // s; the stretch from 24000 to 30000 s is calculated as warm-up and dropped, and block 6 is
    // the first one stored. For e = 0 there is no earlier block, so the run starts at 0 without a
    // warm-up.
    skipNextBlock = true;
    qint64 restart = e - 1;
    if (restart < 0) {
        restart = 0;
        skipNextBlock = false;
    }
    // The two undefined times mark a plain restart; slot_adaptBeginTimeToFillGap sends real begin
    // and end times with the same signal.
    emit sig_goBackToBeginOfLastBlock(static_cast<double>(restart) * da, pt::ptime(pt::not_a_date_time),
                                      pt::ptime(pt::not_a_date_time));
}

// `blocks` becomes the number of whole blocks before the end of the last recording that begins
// before `cut`; unchanged when the cut lies inside a recording or no recording is known.
bool VireonixResultDBManager::blocksBeforeRecordedEnd(const pt::ptime& cut, double blockSeconds, qint64& blocks)
{
    QSqlQueryModel model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT startTime, samplingRate, numberOfSamples FROM ") + QLatin1String(kFiles)
                       + QStringLiteral(" WHERE patientID = ? AND modality LIKE 'EEG'"),
                   {QString::number(patientDatabaseID)}, model, error)) {
        report(queryFailed(error));
        return false;
    }
    // Keeps the latest end among the recordings that finish before the cut.
    pt::ptime lastEnd(pt::not_a_date_time);
    for (int row = 0; row < model.rowCount(); ++row) {
        // A row without a readable start, rate or length tells nothing here; it is passed over.
        const QSqlRecord record = model.record(row);
        // The rate is stored as a fraction, for example "256/1". Text in another form gives 0,
        // which the check below sorts out, as it does the result of a division by zero.
        const QStringList rate = record.value(1).toString().split(QLatin1Char('/'));
        const double perSecond = rate.size() == 2 ? rate.at(0).toDouble() / rate.at(1).toDouble() : 0.0;
        const pt::ptime begin = parseTimeText(record.value(0).toString());
        if (!finitePositive(perSecond) || begin.is_special())
            continue;
        const pt::ptime end = addSeconds(begin, record.value(2).toDouble() / perSecond);
        // A recording that begins at or after the cut has no data before the boundary and tells
        // nothing about where to move it.
        if (end.is_special() || begin >= cut)
            continue;
        // The cut lies inside this recording or at its end, so the warm-up ends in recorded data
        // and the boundary may stay. The search can stop at the first such recording.
        if (end >= cut)
            return true;
        if (lastEnd.is_special() || end > lastEnd)
            lastEnd = end;
    }
    if (lastEnd.is_special() || beginTime.is_special() || !(blockSeconds > 0))
        return true;
    const double seconds = (lastEnd - beginTime).total_microseconds() / 1e6;
    // Whole blocks that fit before the last recorded end: an end at 20000 s with 6000 s blocks
    // gives 3. An end before the session's begin gives 0.
    blocks = std::max<qint64>(0, static_cast<qint64>(std::trunc(seconds / blockSeconds)));
    qInfo().noquote() << "VireonixResultDBManager::blocksBeforeRecordedEnd - the restart boundary lies after the "
                         "recordings' end " + fullTimeText(lastEnd) + "; the run resumes after block "
                             + QString::number(blocks) + ".";
    return true;
}

bool VireonixResultDBManager::gatherResumedMarkers(const pt::ptime& from)
{
    // Begins with an empty list, so markers gathered by an earlier call are not weighed twice.
    resumedMarkers.clear();
    QSqlQuery query(database.database);
    QString error;
    // The left join keeps markers whose type row is missing; their type name comes back empty.
    // Deleted markers are selected as well, so that one a user has removed can still match and is
    // not inserted anew.
    if (!database.executeSelectQuery(QStringLiteral("SELECT m.markerid, m.beginTime, m.endTime, m.comment, m.rating, "
                                                    "m.deleted, t.markerTypeName FROM ")
                                         + QLatin1String(kMarkers)
                                         + QStringLiteral(" m LEFT JOIN vireonix_markerTypes t ON t.markertypeid = "
                                                          "m.markertypeid WHERE m.sessionWorkUpId = ")
                                         + QString::number(sessionWorkUpID),
                                     query, error)) {
        report(queryFailed(error));
        return false;
    }
    while (query.next()) {
        s_oldMarker marker = storedMarker(query);
        // Touched means that a person has worked on the marker: its rating is no longer Created,
        // it has a comment or it is marked as deleted. resolveResumedMarkers does not remove such
        // rows.
        marker.touched = marker.rating != Created || !marker.comment.isEmpty() || query.value(5).toInt() != 0;
        marker.typeName = query.value(6).toString();
        // Left out of the list, the marker can neither match nor be removed, so its row stays as
        // it is.
        if (marker.begin.is_special() || marker.end.is_special()) {
            qWarning().noquote() << "VireonixResultDBManager::gatherResumedMarkers - marker "
                                        + QString::number(marker.markerID) + " has an unreadable time and is kept.";
            continue;
        }
        // The end decides: with a window from 27000 s on, a marker from 26000 to 27500 s is
        // gathered, one that ends at 26900 s is not. resumeMarkerIsNew draws the same line for new
        // markers.
        if (marker.end >= from)
            resumedMarkers << marker;
    }
    // Stays set for the rest of the run, so later markers are also compared with the stored ones
    // before they are written.
    resumeMode = true;
    resumeWindowBegin = from;
    qInfo().noquote() << "VireonixResultDBManager::gatherResumedMarkers - " + QString::number(resumedMarkers.size())
                             + " stored markers from " + fullTimeText(from) + " on are weighed against the resumed run.";
    return true;
}

// In a resumed run: false for a marker of the warm-up (it ends before the window, where the
// stored markers stand) and for one that a stored marker of the same type matches within a
// sample period (the stored row stays with its id, rating and comment).
bool VireonixResultDBManager::resumeMarkerIsNew(const QString& typeName, const pt::ptime& begin, const pt::ptime& end,
                                                int markerID)
{
    if (!resumeMode)
        return true;
    // The counterpart of the test in gatherResumedMarkers: what ends before the window is already
    // covered by stored rows that were not gathered, so inserting it would double them.
    if (end < resumeWindowBegin)
        return false;
    // Within a sample period; the stored times are cut to milliseconds.
    const double period = samplingRate.numerator() > 0
                              ? std::max(0.001, static_cast<double>(samplingRate.denominator()) / samplingRate.numerator())
                              : 1.0;
    QString name = typeName;
    name.remove(QLatin1Char('*'));
    bool found = false;
    // The loop goes on after a match, so that several stored rows with the same type and times are
    // all ticked off and none of them is taken for lost.
    for (s_oldMarker& old : resumedMarkers) {
        const double d1 = std::fabs((begin - old.begin).total_microseconds() / 1e6);
        const double d2 = std::fabs((end - old.end).total_microseconds() / 1e6);
        // The type has to agree as well as both ends; two types may mark the same stretch side by
        // side.
        if (old.typeName == name && d1 < period && d2 < period) {
            old.notDetectedAgain = false;
            found = true;
        }
    }
    if (found)
        qInfo().noquote() << "VireonixResultDBManager::resumeMarkerIsNew - marker " + QString::number(markerID)
                                 + " is stored already.";
    return !found;
}

// Stored markers of a resumed run that end by `horizon` and were not found again: deleted
// unless a clinician rated, commented or deleted them; those found again stay as they are.
void VireonixResultDBManager::resolveResumedMarkers(const pt::ptime& horizon)
{
    if (!resumeMode || resumedMarkers.isEmpty())
        return;
    // `gone` collects the rows to delete, `open` those whose end lies beyond the horizon and which
    // the run may still find. Rows in neither list are settled and leave the watch list.
    QList<qint64> gone;
    QList<s_oldMarker> open;
    for (const s_oldMarker& old : qAsConst(resumedMarkers)) {
        // A special horizon, such as the positive infinity passed at the end of a run, leaves
        // nothing open, so the remaining markers are decided then.
        if (!horizon.is_special() && old.end > horizon)
            open << old;
        else if (old.notDetectedAgain && !old.touched)
            gone << old.markerID;
        else if (old.notDetectedAgain)
            qInfo().noquote() << "VireonixResultDBManager::resolveResumedMarkers - marker "
                                     + QString::number(old.markerID)
                                     + " was not found again and is kept: a clinician has reviewed it.";
    }
    if (gone.isEmpty()) {
        resumedMarkers = open;
        return;
    }
    // MarkerStore takes the marker ids as int, while the id list for deleteByIds holds 64-bit
    // values.
    const std::vector<int> markerIds(gone.begin(), gone.end());
    MarkerStore store(database);
    QString error;
    if (!store.begin(error)) {
        report(queryFailed(error));
        return;
    }
    // The ACNS rows refer to the markers through textmarkerID and go first, in the same
    // transaction. After a failure neither part is removed.
    if (!deleteByIds(QLatin1String(kAcns), QStringLiteral("textmarkerID"), gone, error) || !store.remove(markerIds, error)
        || !store.commit(error)) {
        store.rollback();
        report(queryFailed(error));
        return;
    }
    // Replaced after the commit. The error paths above return with the old list, so the next flush
    // tries the same markers again.
    resumedMarkers = open;
}

// ---------------------------------------------------------------------------------------------
// Markers

void VireonixResultDBManager::slot_sendACNSMarkerToInsert(const vigilarMarkerMap& acnsMarker)
{
    if (errorFlag)
        return;
    // Markers wait here until a block pair is complete or the run finishes;
    // writePatternMarkerBuffer then stores them.
    for (const auto& entry : acnsMarker)
        pendingPatternMarkers.insert(entry); // a pending key keeps its marker
}

void VireonixResultDBManager::slot_sendSeizureMarkerToInsert(const vigilarSeizureMap& seizureMarkers)
{
    if (errorFlag)
        return;
    for (const auto& entry : seizureMarkers)
        pendingSeizureMarkers.insert(entry);
}

void VireonixResultDBManager::writePatternMarkerBuffer()
{
    // The warm-up of a gap run: its markers lie before the part being recalculated and are
    // dropped. In a resumed run they are kept and weighed instead, since they can confirm stored
    // markers in the window.
    if (skipNextBlock && !resumeMode) {
        pendingPatternMarkers.clear();
        return;
    }
    if (pendingPatternMarkers.empty())
        return; // nothing to write: no transaction
    // Type keys first, read in the flush's transaction; in gap-filling mode, where weighing the
    // markers may report, they are read and weighed before it begins.
    MarkerStore store(database);
    QString error;
    if (!gapFillingMode && !store.begin(error)) {
        report(queryFailed(error));
        return;
    }
    // Looks up each type name once per flush, however many markers carry it. This has to happen
    // before a row is written, because markerTypeKeyInTransaction may commit and begin again.
    std::map<QString, int> typeKeys;
    for (const auto& entry : pendingPatternMarkers)
        if (typeKeys.find(entry.second.markerTypeName) == typeKeys.end())
            typeKeys[entry.second.markerTypeName] = gapFillingMode
                                                        ? getPrimKeyForMarkerTypeString(entry.second.markerTypeName)
                                                        : markerTypeKeyInTransaction(entry.second.markerTypeName);

    // The marker rows of the whole flush first, then their ACNS rows with the markers' new keys.
    const QString creation = nowText();
    QList<MarkerRow> markerRows;
    // Points into pendingPatternMarkers, so that map must not change before the ACNS rows are
    // built. The entries run parallel to markerRows.
    std::vector<const s_VigilarMarker*> stored;
    for (const auto& entry : pendingPatternMarkers) {
        const s_VigilarMarker& marker = entry.second;
        // beginTime is checked too, because the ACNS times are offsets from it.
        if (marker.beginTime.is_special() || marker.endTime.is_special() || beginTime.is_special()) {
            qCritical().noquote() << "VireonixResultDBManager::writePatternMarkerBuffer - marker "
                                         + QString::number(marker.id) + " has no valid time and is not stored.";
            continue;
        }
        // Both checks do more than answer: they tick off the stored marker that matches, so that
        // it is not later removed or downgraded as lost.
        if (gapFillingMode && !handleOneMarkerGapFillingMode(marker.beginTime, marker.endTime, marker.id))
            continue;
        if (!resumeMarkerIsNew(marker.markerTypeName, marker.beginTime, marker.endTime, marker.id))
            continue;
        markerRows.append(detectedMarkerRow(typeKeys[marker.markerTypeName], sessionWorkUpID, marker.beginTime,
                                            marker.endTime, QString(), creation));
        stored.push_back(&marker);
    }
    QList<int> markerIDs;
    // In a gap run the transaction starts here, after the lookups and comparisons, which may
    // report or open transactions of their own.
    if (gapFillingMode && !store.begin(error)) {
        report(queryFailed(error));
        return;
    }
    // With nothing to insert the key list stays empty, which also fits an empty `stored`, and the
    // transaction is simply committed.
    bool ok = markerRows.isEmpty() || store.insertRows(markerRows, &markerIDs, error);
    // The ACNS rows are tied to their markers by position, so a differing number of keys would
    // link them wrongly. It is treated as an error and the flush is rolled back.
    if (ok && markerIDs.size() != int(stored.size())) {
        ok = false;
        error = QStringLiteral("The keys of the inserted rows are not known.");
    }
    QList<QList<QVariant>> acnsRows;
    for (size_t i = 0; ok && i < stored.size(); ++i) {
        const s_VigilarMarker& marker = *stored[i];
        const int code = acnsCodeNumber(marker.patternTerm);
        // The marker itself is stored even when its code is not in the table; what is missing then
        // is the ACNS row.
        if (code >= 0)
            acnsRows.append({sessionWorkUpID, markerIDs[int(i)], acnsSeconds(beginTime, marker.beginTime),
                             acnsSeconds(beginTime, marker.endTime), code});
        else
            qWarning().noquote() << "VireonixResultDBManager::writePatternMarkerBuffer - marker "
                                        + QString::number(marker.id) + " has the ACNS code '" + marker.patternTerm
                                        + "' outside the table; no ACNS row is written.";
    }
    if (ok && !acnsRows.isEmpty())
        ok = database.executeInsertRows(QLatin1String(kAcns),
                                        {QStringLiteral("sessionWorkUpID"), QStringLiteral("textmarkerID"),
                                         QStringLiteral("beginTime"), QStringLiteral("endTime"),
                                         QStringLiteral("ACNSMT2")},
                                        acnsRows, QString(), nullptr, error);
    // Marker rows and ACNS rows become visible together or not at all.
    if (!ok || !store.commit(error)) {
        store.rollback();
        report(queryFailed(error)); // the buffer keeps the markers that were not stored
        return;
    }
    // Empties the buffer including the markers passed over above: those without a valid time and
    // those already stored.
    pendingPatternMarkers.clear();
}

void VireonixResultDBManager::writeSeizureMarkerBuffer()
{
    // One creation time for the whole flush, so markers written together carry the same stamp.
    const QString creation = nowText();
    MarkerStore store(database);
    QString error;
    for (auto it = pendingSeizureMarkers.begin(); it != pendingSeizureMarkers.end();) {
        const s_SeizureMarker& marker = it->second;
        // Markers of a gap run's warm-up and markers that match a stored one are passed over here
        // and removed by the clear() after the loop.
        if ((skipNextBlock && !resumeMode)
            || (gapFillingMode && !handleOneMarkerGapFillingMode(marker.beginTime, marker.endTime, marker.id))) {
            ++it;
            continue;
        }
        if (marker.beginTime.is_special() || marker.endTime.is_special()) {
            qCritical().noquote() << "VireonixResultDBManager::writeSeizureMarkerBuffer - marker "
                                         + QString::number(marker.id) + " has no valid time and is not stored.";
            ++it;
            continue;
        }
        // Erased at once, so that a later failure, which leaves the buffer as it is, does not
        // bring the marker up again.
        if (!resumeMarkerIsNew(marker.markerTypeName, marker.beginTime, marker.endTime, marker.id)) {
            it = pendingSeizureMarkers.erase(it);
            continue;
        }
        // One transaction per marker: the row has to be committed before the detector is started
        // for it, and a failure costs just this marker and those after it, which stay in the
        // buffer.
        if (!store.begin(error)) {
            report(queryFailed(error));
            return;
        }
        const int typeKey = markerTypeKeyInTransaction(marker.markerTypeName);
        // The texts are made before the erase below, because `marker` refers into the element that
        // the erase destroys.
        const QString beginText = markerTimeText(marker.beginTime);
        const QString endText = markerTimeText(marker.endTime);
        int unused = -1;
        if (!store.insert(detectedMarkerRow(typeKey, sessionWorkUpID, marker.beginTime, marker.endTime, marker.comment,
                                            creation),
                          unused, error)
            || !store.commit(error)) {
            store.rollback();
            report(queryFailed(error));
            return;
        }
        // A committed marker leaves the buffer at once: a later failure cannot store it twice.
        it = pendingSeizureMarkers.erase(it);
        // Waits for the program to end, so the flush and the slot that caused it stand still
        // meanwhile. A failure in there is logged and does not affect the stored marker.
        runNoctiscan(beginText, endText);
    }
    // What is left are the markers passed over in the loop. The error paths return earlier and
    // keep the buffer for another try.
    pendingSeizureMarkers.clear();
    updateLastResultTimeStamp(pt::second_clock::local_time());
    // The warm-up ends here, after both marker buffers have dealt with it. The next block of each
    // series is stored again.
    skipNextBlock = false;
}

void VireonixResultDBManager::slot_deleteResults()
{
    QString error;
    QList<qint64> ids;
    struct Group
    {
        const char* table;
        const char* idColumn;
    };
    const Group groups[2] = {{"vireonix_Freqtrend", "resultID"}, {"vireonix_aEEGResults", "resultID"}};
    for (const Group& group : groups) {
        const QString table = QLatin1String(group.table);
        const QString idColumn = QLatin1String(group.idColumn);
        // One transaction per table: the ids are selected and then deleted in portions, and a
        // failure in a later portion restores the rows of that table.
        beginTransaction();
        if (!selectIds(QStringLiteral("SELECT ") + idColumn + QStringLiteral(" FROM ") + table + QLatin1Char(' ')
                           + sessionCondition(),
                       ids, error)
            || !deleteByIds(table, idColumn, ids, error)) {
            rollbackTransaction();
            report(QLatin1String(kQueryFailedShort) + error);
            return;
        }
        commitTransaction();
    }
    // The markers stay and are weighed against the new run's, as in a resumed run: what a
    // clinician rated or commented is not deleted by an analysis, and a marker found again keeps
    // its row.
    if (!gatherResumedMarkers(beginTime))
        return;
    // An empty kind addresses the rows of both series, and -1 stands below every block index.
    if (!updateLastRecordIndex(-1, QString())) {
        qCritical().noquote() << "VireonixResultDBManager::slot_deleteResults() - error while updating lastRecordIndex "
                                 "in database.";
        return;
    }
    // Emptying the processed end makes init report no processed period and
    // checkIfAnyFileLiesBeforeEndOfRecording find no gap.
    if (updateProcessedEnd(QString(QLatin1String(""))))
        updateLastResultTimeStamp(pt::second_clock::local_time());
    else
        qCritical().noquote() << "VireonixResultDBManager::slot_deleteResults() - error while updating processedEnd in "
                                 "database.";
}

// ---------------------------------------------------------------------------------------------
// Processed period and finishing

void VireonixResultDBManager::slot_updateAbsoluteProcBegin(pt::ptime newBeginTime)
{
    qInfo().noquote() << "VireonixResultDBManager::slot_updateAbsoluteProcBegin - newBeginTime = "
                             + fullTimeText(newBeginTime);
    if (errorFlag)
        return;
    if (newBeginTime.is_special()) {
        report(QStringLiteral("undefinedError: VireonixResultDBManager::slot_updateAbsoluteProcBegin - overgiven "
                              "begintime is invalid."));
        return;
    }
    // Moves the origin from which block times, marker offsets and the processed end are counted,
    // in memory as well as in the session row, so both have to stay alike.
    beginTime = newBeginTime;
    beginTransaction();
    QString error;
    if (!database.executeUpdateQuery(QLatin1String(kSessions),
                                     {QStringLiteral("pluginName"), QStringLiteral("processedBegin")},
                                     {productName, sessionTimeText(newBeginTime)}, sessionCondition(), error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return;
    }
    commitTransaction();
}

void VireonixResultDBManager::updateActProcEnd(double seconds)
{
    if (errorFlag)
        return;
    // Data has been processed, so slot_storeParameterBlock may no longer change the parameters of
    // the session.
    if (seconds > 0)
        startsFresh = false;
    if (beginTime.is_not_a_date_time())
        return;
    const pt::ptime newEnd = addSeconds(beginTime, seconds);
    // A gap lies before the stored end. The end may grow in a gap run but not shrink: with a
    // stored end at 200000 s, finishing a block at 36000 s writes nothing.
    if (gapFillingMode && !newEnd.is_special()) {
        const pt::ptime stored = parseTimeText(storedProcessedEnd);
        if (!stored.is_special() && newEnd < stored)
            return;
    }
    processedEnd = newEnd;
    // The calculated time cannot be represented; errorFlag then stops the slots that would build
    // on it.
    if (newEnd.is_special()) {
        report(QStringLiteral("calculationError: VireonixResultDBManager::updateActProcEnd - processed time not "
                              "updated as calculated processedEntime would be invalid."));
        errorFlag = true;
        return;
    }
    if (!updateProcessedEnd(fullTimeText(newEnd)))
        qCritical().noquote() << "VireonixResultDBManager::updateActProcEnd() - error while updating processedEnd in "
                                 "database.";
}

bool VireonixResultDBManager::updateProcessedEnd(QString endText)
{
    beginTransaction();
    QString error;
    if (!database.executeUpdateQuery(QLatin1String(kSessions), {QStringLiteral("processedEnd")},
                                     {endText.isNull() ? QString(QLatin1String("")) : endText}, sessionCondition(),
                                     error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return false;
    }
    commitTransaction();
    return true;
}

void VireonixResultDBManager::updateLastResultTimeStamp(pt::ptime time)
{
    if (!database.isOpen)
        return;
    beginTransaction();
    QString error;
    if (!database.executeUpdateQuery(QLatin1String(kSessions), {QStringLiteral("lastResultTimeStamp")},
                                     {sessionTimeText(time)}, sessionCondition(), error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return;
    }
    commitTransaction();
}

void VireonixResultDBManager::slot_isFinishedArrived(double calculatedSeconds)
{
    const pt::ptime calculatedEnd = addSeconds(beginTime, calculatedSeconds);
    qInfo().noquote() << "VireonixResultDBManager::slot_isFinishedArrived - calculatedSeconds = "
                             + QString::number(calculatedSeconds, 'g', 6) + "; calculatedEndString = "
                             + fullTimeText(calculatedEnd);
    // A gap run ends on its own path: the recording is marked as finished, and the processed end
    // is left as the block flushes have set it.
    if (gapFillingMode) {
        if (!setActualFileToFinishedGapFilling(gapFillingFile)) {
            qCritical().noquote() << "databaseError: VireonixResultDBManager::checkExitConditionGapFillingMode - an "
                                     "error occured while setting the actual file to 'finished' in database. Filename: "
                                         + gapFillingFile;
            return;
        }
        qint64 lastBG = 0;
        qint64 lastAEEG = 0;
        // Gives 0 for a series that has no block in this session.
        if (!fetchLastBGTimeIdxGapFillingMode(lastBG) || !fetchLastAEEGTimeIdxGapFillingMode(lastAEEG)) {
            qCritical().noquote() << "VireonixResultDBManager::slot_isFinishedArrived() - error while reading timeIdx-s "
                                     "from database.";
            return;
        }
        // The incomplete rest is written just when the gap reaches the last stored aEEG block.
        // With later blocks present, the row it would replace holds a full block, and the shorter
        // rest would cut that short.
        if (lastAEEG == gapEndBlockIndex) {
            if (!updateDataInDB(QStringLiteral("aeeg"), false, aeegPendingBytes, aeegBlockIndex)
                || !updateDataInDB(QStringLiteral("bg"), false, bgPendingBytes, bgBlockIndex))
                return;
        }
        // Pattern markers first, for the same reason as in flushMarkersAfterBlockPair: the seizure
        // writer clears skipNextBlock.
        writePatternMarkerBuffer();
        writeSeizureMarkerBuffer();
        return;
    }
    // A rest made up of zero codes carries no amplitude, so no final block is written for it. The
    // background rest depends on the same test, which keeps both series at the same number of
    // blocks.
    const bool onlyZeros = std::all_of(aeegPendingBytes.cbegin(), aeegPendingBytes.cend(),
                                       [](char byte) { return byte == 0; });
    if (!aeegPendingBytes.isEmpty() && !onlyZeros) {
        // Stores the rest of each series as a last, possibly shorter block. A failure leaves the
        // slot here, with the markers still buffered.
        if (!updateDataInDB(QStringLiteral("aeeg"), true, aeegPendingBytes, aeegBlockIndex)
            || !updateDataInDB(QStringLiteral("bg"), true, bgPendingBytes, bgBlockIndex))
            return;
    }
    // Also without final blocks: the markers still pending and the processed end are not lost.
    updateActProcEnd(calculatedSeconds);
    qInfo().noquote() << "VireonixResultDBManager::slot_isFinishedArrived - endTimeStr = "
                             + sessionTimeText(calculatedEnd);
    writePatternMarkerBuffer();
    writeSeizureMarkerBuffer();
    // Infinity as horizon: no more data will come, so a stored marker that has not been found
    // again by now is decided.
    resolveResumedMarkers(pt::ptime(pt::pos_infin));
}

bool VireonixResultDBManager::updateDataInDB(QString kind, bool insertNew, QByteArray& pending, qint64& blockCounter)
{
    // Nothing left over is a success; no empty block is stored and the counter stays.
    if (pending.isEmpty())
        return true;
    const qint64 index = blockCounter + 1;
    // insertNew false asks for a replacement, which storeBlock turns into an insert when the index
    // has no row yet.
    if (!storeBlock(kind, !insertNew, pending, index))
        return false; // the counter stays: a retry stores the block under the same index
    blockCounter = index;
    // Cleared as soon as the block is stored, so that the error return below cannot lead to the
    // same bytes being stored twice.
    pending.clear();
    if (!updateLastRecordIndex(blockCounter, kind)) {
        qCritical().noquote() << "VireonixResultDBManager::updateDataInDB() - error while updating lastRecordIndex in "
                                 "database.";
        return false;
    }
    return true;
}

void VireonixResultDBManager::runNoctiscan(QString beginText, QString endText)
{
    // Lives until the end of this method, so each early return also closes the pipe and releases
    // the spawn objects.
    DetectorStart start;
    if (!start.ready()) {
        qCritical().noquote() << "PluginBase::runNoctiscan - memory allocation error.";
        return;
    }
    const QString name = noctiscanName();
    // The name must be a plain file name, because it is combined with the program folder. A slash,
    // "." or ".." would lead to another place or to a folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
        || name == QLatin1String(".")) {
        qCritical().noquote() << "VireonixResultDBManager::runNoctiscan - Noctiscan process cannot be started.";
        return;
    }
    // Hands over the patient text, the two marker times and the word "seizure", and uses the
    // program folder as working folder.
    const pid_t pid = start.run(vx::programFilePath(name), {patientIDText, beginText, endText, QStringLiteral("seizure")},
                                vx::programFolder());
    if (pid <= 0) {
        qDebug() << "VireonixResultDBManager::runNoctiscan - process state" << QProcess::NotRunning;
        qCritical().noquote() << "VireonixResultDBManager::runNoctiscan - Starting of Noctiscan process timeouted.";
        return;
    }
    int exitCode = 0;
    // Blocks until the detector has ended; there is no time limit.
    if (!start.wait(pid, exitCode)) {
        qDebug() << "VireonixResultDBManager::runNoctiscan - process state" << QProcess::NotRunning;
        qCritical().noquote() << "VireonixResultDBManager::runNoctiscan - Noctiscan process finished with error.";
        return;
    }
    // The exit code is just logged. It can also be a signal's number, as wait() returns both in
    // the same value.
    if (exitCode == 0)
        qInfo().noquote() << "VireonixResultDBManager::runNoctiscan - Noctiscan process has been succesfully finished "
                             "for range: "
                                 + beginText + " - " + endText;
    else
        qCritical().noquote() << "VireonixResultDBManager::runNoctiscan - Noctiscan process has been finished with "
                                 "error code: "
                                     + QString::number(exitCode);
}

// ---------------------------------------------------------------------------------------------
// Recordings

void VireonixResultDBManager::slot_requestFileListForPatient()
{
    // updatePatientID sets -1 when the caller's patient text matches no patient. The receiver gets
    // an empty list with code -1 and the reason as text.
    if (patientDatabaseID <= 0) {
        emit sig_sendFileListInformation(QStringList(), -1,
                                         QStringLiteral("No valid patient ID found within Corvane database. Patient ID "
                                                        "provided by caller: ")
                                             + patientIDText);
        return;
    }
    QSqlQueryModel model;
    QString error;
    // Reads finished recordings (state 2) along with the open ones (0 and 1), since the answer
    // holds the complete list; a state of 3 or more is left out.
    if (!selectAll(QStringLiteral("SELECT filepath, calculationState FROM ") + QLatin1String(kFiles)
                       + QStringLiteral(" WHERE patientID = ") + QString::number(patientDatabaseID)
                       + QStringLiteral(" AND modality LIKE 'EEG' AND cacheState = 2 AND calculationState < 3 ORDER BY "
                                        "filepath ASC"),
                   {}, model, error)) {
        report(queryFailed(error));
        return;
    }
    QStringList files;
    QStringList pending;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QSqlRecord record = model.record(row);
        const QString path = record.value(0).toString();
        files << path;
        // States 0 and 1 are still to be calculated; these paths decide whether a list is sent and
        // appear in the log.
        if (record.value(1).toInt() < 2)
            pending << path;
    }
    const QString prefix = QStringLiteral("VireonixResultDBManager::slot_requestFileListForPatient - "
                                          "filesStillNotAnalysedList = ");
    QString text;
    for (const QString& path : pending)
        text += path + QStringLiteral("; ");
    // Up to 100000 bytes go into one log line. The size is measured in UTF-8, because a path with
    // non-ASCII letters takes more bytes than characters.
    if (text.toUtf8().size() <= 100000) {
        qInfo().noquote() << prefix + text;
    } else {
        QString line;
        int lineBytes = 0;
        for (const QString& path : pending) {
            const QString entry = path + QStringLiteral("; ");
            const int bytes = entry.toUtf8().size();
            // Starts a new line before the entry that would exceed the limit. The test for an
            // empty line lets a single oversized entry through on its own instead of first logging
            // a line without paths.
            if (!line.isEmpty() && lineBytes + bytes > 100000) {
                qInfo().noquote() << prefix + line;
                line.clear();
                lineBytes = 0;
            }
            line += entry;
            lineBytes += bytes;
        }
        qInfo().noquote() << prefix + line;
    }
    // With nothing left to calculate, an empty list is sent, although finished recordings exist;
    // the code is still 0.
    if (pending.isEmpty())
        files.clear();
    emit sig_sendFileListInformation(files, 0, QStringLiteral("Success"));
}

void VireonixResultDBManager::slot_setFilesToRange(QStringList entered, QStringList left)
{
    const QString id = QString::number(patientDatabaseID);
    QString error;
    // Captures `error` by reference, so it reports the text of the statement that has just failed.
    // It has to be called with the transaction still open.
    auto fail = [&] {
        rollbackTransaction();
        report(queryFailed(error));
    };
    beginTransaction();
    // Sets the recordings entered to 1 whatever state they had, so a finished one (2) becomes open
    // again. One failure takes back the whole group.
    for (const QString& path : entered)
        if (!database.executeFullyPreparedUpdateQuery(QLatin1String(kFiles), {QStringLiteral("calculationState")}, {1},
                                                      QStringLiteral("WHERE patientID = ? AND filepath = ?"),
                                                      {id, path}, error))
            return fail();
    commitTransaction();
    beginTransaction();
    // Marks the recordings left behind as finished, but just from state 0 or 1; a row in another
    // state keeps it. The group above is already committed and stays if this one fails.
    for (const QString& path : left)
        if (!database.executeFullyPreparedUpdateQuery(
                QLatin1String(kFiles), {QStringLiteral("calculationState")}, {2},
                QStringLiteral("WHERE patientID = ? AND filepath = ? AND (calculationState = ? OR calculationState = ?)"),
                {id, path, QStringLiteral("1"), QStringLiteral("0")}, error))
            return fail();
    commitTransaction();
    // The patient's time stamp is renewed when there was something to change; a call with two
    // empty lists does not touch it.
    if (!entered.isEmpty() || !left.isEmpty()) {
        beginTransaction();
        if (!database.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_patients"),
                                                      {QStringLiteral("updateTimeStamp")}, {nowText()},
                                                      QStringLiteral("WHERE patientID = ?"), {id}, error))
            return fail();
        commitTransaction();
    }
    beginTransaction();
    int count = 0;
    if (!fetchFileCntForPatient(count)) {
        rollbackTransaction();
        return;
    }
    commitTransaction();
    // No recording with state 0 or 1 is left. Clearing the mark also sets m_calculatingCleared, so
    // a later sign of life cannot set it again.
    if (count == 0) {
        qInfo().noquote() << "VireonixResultDBManager::slot_setFilesToRange - there are no remaining files to be "
                             "calculated, 'isCalculating' flag is cleared.";
        slot_updatePluginIsCalculatingState(false, pt::ptime(pt::not_a_date_time), sourceID, targetID);
    }
}

bool VireonixResultDBManager::fetchFilesForPatient(QList<QPair<QString, QString>>& files, bool ordered)
{
    files.clear();
    QString statement = QStringLiteral("SELECT filepath, startTime FROM ") + QLatin1String(kFiles)
                        + QStringLiteral(" WHERE patientID = ") + QString::number(patientDatabaseID)
                        + QLatin1String(kPendingFiles);
    // The start times are text, so they are converted for sorting. The first 23 characters cover
    // "2024-05-01 10:20:30.123" down to the milliseconds, and each database has its own way of
    // converting them.
    if (ordered) {
        if (database.isFirebird)
            statement += QStringLiteral(" ORDER BY CAST(left(startTime, 23) AS TIMESTAMP) ASC");
        else if (database.isSqlServer)
            statement += QStringLiteral(" ORDER BY CONVERT(datetime, left(startTime,23), 121) ASC");
        else
            statement += QStringLiteral(" ORDER BY CONVERT(left(startTime, 23), DATETIME) ASC");
    }
    QSqlQueryModel model;
    QString error;
    // Logged but not reported; slot_checkGapFillingMode reports its own message when this returns
    // false.
    if (!selectAll(statement, {}, model, error)) {
        qCritical().noquote() << queryFailed(error);
        return false;
    }
    for (int row = 0; row < model.rowCount(); ++row) {
        const QSqlRecord record = model.record(row);
        files.append(qMakePair(record.value(0).toString(), record.value(1).toString()));
    }
    return true;
}

bool VireonixResultDBManager::fetchFileCntForPatient(int& count)
{
    // Set first, so the caller gets 0 along with a false result. The condition is the same as in
    // fetchFilesForPatient, which keeps count and list consistent.
    count = 0;
    QSqlQuery query(database.database);
    QString error;
    if (!database.executeSelectQuery(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(kFiles)
                                         + QStringLiteral(" WHERE patientID = ") + QString::number(patientDatabaseID)
                                         + QLatin1String(kPendingFiles),
                                     query, error)) {
        qCritical().noquote() << queryFailed(error);
        return false;
    }
    if (query.next())
        count = query.value(0).toInt();
    return true;
}

bool VireonixResultDBManager::determineTimesOfFile(const QString& filePath, pt::ptime& begin, pt::ptime& end)
{
    QSqlQueryModel model;
    QString error;
    if (!selectAll(QStringLiteral("SELECT startTime, samplingRate, numberOfSamples FROM ") + QLatin1String(kFiles)
                       + QStringLiteral(" WHERE patientID = ? AND filepath = ?"),
                   {QString::number(patientDatabaseID), filePath}, model, error)) {
        report(queryFailed(error));
        return false;
    }
    // An unknown file counts as success and leaves begin and end untouched, so the caller has to
    // check the times it passed in.
    if (model.rowCount() == 0)
        return true;
    const QSqlRecord record = model.record(0);
    const QString rateText = record.value(1).toString();
    const QStringList parts = rateText.split(QLatin1Char('/'));
    bool numOk = false;
    bool denOk = false;
    // The rate has the form "numerator/denominator". A denominator of 0 gives no finite number and
    // is refused below together with text that is not numeric.
    const double rate = parts.size() == 2 ? parts.at(0).trimmed().toDouble(&numOk) / parts.at(1).trimmed().toDouble(&denOk)
                                          : 0.0;
    if (rateText.isEmpty() || !numOk || !denOk || !finitePositive(rate)) {
        report(QStringLiteral("databaseError: VireonixResultDBManager::determineTimesOfFile - parsing of samplingRate "
                              "failed for file ")
               + filePath);
        return false;
    }
    const pt::ptime start = parseTimeText(record.value(0).toString());
    // Length in seconds: 25600 samples at "256/1" last 100 s.
    const double duration = record.value(2).toDouble() / rate;
    const pt::ptime stop = addSeconds(start, duration);
    if (start.is_special() || stop.is_special()) {
        qCritical().noquote() << "calculationError: Exception cought in VireonixResultDBManager::determineTimesOfFile().";
        return false;
    }
    // Assigned last, so the caller's values do not change when an error occurs.
    begin = start;
    end = stop;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Gap filling

void VireonixResultDBManager::slot_checkGapFillingMode()
{
    QList<QPair<QString, QString>> files;
    if (!fetchFilesForPatient(files, true)) {
        report(QStringLiteral("databaseError: VireonixResultDBManager::slot_checkGapFillingMode() - unable to fetch "
                              "files for the current patient."));
        return;
    }
    // Without open recordings no answer is sent at all, neither for nor against a gap run.
    if (files.isEmpty())
        return;
    // An empty text as answer means that there is no gap to fill. This call also loads
    // storedProcessedEnd, which the comparison below needs.
    if (!checkIfAnyFileLiesBeforeEndOfRecording(files)) {
        emit sig_answerGapFillingMode(QString());
        return;
    }
    // The list was fetched in order of start time, so the first entry is the earliest open
    // recording. One gap run deals with this single file.
    const QString path = files.first().first;
    if (!determineTimesOfFile(path, gapFileBegin, gapFileEnd)) {
        report(QStringLiteral("databaseError: VireonixResultDBManager::slot_checkGapFillingMode() - unable to read file "
                              "times from database for file ")
               + path);
        return;
    }
    const pt::ptime stored = parseTimeText(storedProcessedEnd);
    // A gap needs a recording that lies completely inside the processed period. If it ends after
    // the stored end, as with 34000 s against 32000 s, normal processing continues.
    if (stored.is_special() || gapFileEnd.is_special() || stored < gapFileEnd) {
        emit sig_answerGapFillingMode(QString());
        return;
    }
    // Switches block storage to replacing rows and the marker writers to comparing with stored
    // markers.
    gapFillingMode = true;
    gapFillingFile = path;
    if (!setActualFileToInprogressGapFilling(path)) {
        report(QStringLiteral("databaseError: VireonixResultDBManager::slot_checkGapFillingMode() - unable to set the "
                              "file in progress in database. Filename: ")
               + path);
        return;
    }
    // The index has to be read before the first block is replaced, because updateLastRecordIndex
    // uses it to keep the stored one from going back.
    if (fetchLastRecordIndex())
        emit sig_answerGapFillingMode(gapFillingFile);
    else
        report(QStringLiteral("databaseError: VireonixResultDBManager::slot_checkGapFillingMode() - an error occured "
                              "while fetching 'lastRecordIndex' from database. Filename: ")
               + path);
}

bool VireonixResultDBManager::checkIfAnyFileLiesBeforeEndOfRecording(const QList<QPair<QString, QString>>& files)
{
    QSqlQueryModel model;
    QString error;
    // Searches by the numeric patient id, which updatePatientID wrote into the session row.
    if (!selectAll(QStringLiteral("SELECT processedEnd FROM ") + QLatin1String(kSessions)
                       + QStringLiteral(" WHERE patientID = ? AND pluginName = ?"),
                   {patientDatabaseID, productName}, model, error)) {
        report(QLatin1String(kQueryFailedShort) + error);
        return false;
    }
    if (model.rowCount() == 0)
        return false;
    // Kept as text in a member: slot_checkGapFillingMode and updateActProcEnd parse it again
    // later. An empty end means that nothing has been processed, so there can be no gap.
    storedProcessedEnd = model.record(0).value(0).toString();
    if (storedProcessedEnd.isEmpty())
        return false;
    return compareFilesStartTimeWithEndOfRecording(files, storedProcessedEnd);
}

bool VireonixResultDBManager::compareFilesStartTimeWithEndOfRecording(const QList<QPair<QString, QString>>& files,
                                                                      QString processedEndText)
{
    const pt::ptime end = parseTimeText(processedEndText);
    if (end.is_special()) {
        qCritical().noquote() << "Exception cought in VireonixResultDBManager::compareFilesStartTimeWithEndOfRecording().";
        return false;
    }
    // One open recording that starts before the processed end is enough. An unreadable start time
    // met before that ends the search with false.
    for (const auto& file : files) {
        const pt::ptime start = parseTimeText(file.second);
        if (start.is_special()) {
            qCritical().noquote()
                << "Exception cought in VireonixResultDBManager::compareFilesStartTimeWithEndOfRecording().";
            return false;
        }
        if (start < end)
            return true;
    }
    return false;
}

void VireonixResultDBManager::slot_adaptBeginTimeToFillGap()
{
    double da = 0;
    double db = 0;
    const QString failure = QStringLiteral("calculationError: Exception cought in "
                                           "VireonixResultDBManager::slot_adaptBeginTimeToFillGap().");
    // gapFileBegin and gapFileEnd come from slot_checkGapFillingMode, so that slot has to have run
    // first.
    if (!blockDurations(da, db) || gapFileBegin.is_special() || gapFileEnd.is_special() || beginTime.is_special()) {
        report(failure);
        return;
    }
    // Offsets of the recording from the session's begin. The end is moved back by 1080 s, so the
    // recalculation runs on past the recording: with 6000 s blocks, an end at 34000 s gives 35080
    // s and still block 6, an end at 35500 s gives 36580 s and block 7.
    const double s = static_cast<double>((gapFileBegin - beginTime).total_microseconds()) / 1e6;
    const double e = static_cast<double>((gapFileEnd - beginTime).total_microseconds()) / 1e6 + 1080.0;
    const qint64 ea = static_cast<qint64>(std::trunc(e / da)) + 1;
    const qint64 eb = static_cast<qint64>(std::trunc(e / db)) + 1;
    // Index of the last block to replace; checkExitConditionGapFillingMode ends the run when a
    // series reaches it.
    gapEndBlockIndex = std::max(ea, eb);
    // One block before the one in which the recording begins. With 6000 s blocks, a begin at 31000
    // s lies after 5 whole blocks, which gives 4 and a restart at 24000 s.
    qint64 sa = static_cast<qint64>(std::trunc(s / da)) - 1;
    qint64 sb = static_cast<qint64>(std::trunc(s / db)) - 1;
    // Without a full block ahead of the recording the run starts at the session's begin.
    sa = sa < 1 ? 0 : sa;
    sb = sb < 1 ? 0 : sb;
    const qint64 start = std::min(sa, sb);
    // The block at the restart position is the warm-up and keeps its stored row. For start = 4 it
    // is block 5, from 24000 to 30000 s; the counters stand at 5, so block 6 is the first to be
    // replaced.
    if (start > 0) {
        aeegBlockIndex = start + 1;
        bgBlockIndex = start + 1;
        skipNextBlock = true;
    }
    const double restart = static_cast<double>(start) * da;
    // Sent with the signal so that the receiver knows the stretch to calculate: in the example
    // from 24000 to 36000 s after the begin.
    const pt::ptime newStart = addSeconds(beginTime, restart);
    const pt::ptime newEnd = addSeconds(beginTime, static_cast<double>(gapEndBlockIndex) * da);
    if (newStart.is_special() || newEnd.is_special()) {
        report(failure);
        return;
    }
    emit sig_goBackToBeginOfLastBlock(restart, newStart, newEnd);
    // Reads the stored markers for the range that the counters and gapEndBlockIndex now describe,
    // so both have to be set before.
    if (!handleMarkersGapFillingMode())
        report(QStringLiteral("databaseError: VireonixResultDBManager::slot_adaptBeginTimeToFillGap() - an error "
                              "occured while collecting markers from database. Filename: ")
               + gapFillingFile);
}

bool VireonixResultDBManager::handleMarkersGapFillingMode()
{
    computeMarkersRangeGapFillingMode();
    if (!gatherMarkersGapFillingMode())
        return false;
    QList<s_oldMarker> inRange;
    // Keeps markers that lie completely within the recalculated range. One that crosses its edge
    // can neither be confirmed nor downgraded by this run.
    for (const s_oldMarker& marker : qAsConst(oldMarkers))
        if (marker.begin >= oldMarkersBegin && marker.end <= oldMarkersEnd)
            inRange << marker;
    oldMarkers = inRange;
    return true;
}

bool VireonixResultDBManager::computeMarkersRangeGapFillingMode()
{
    double da = 0;
    double db = 0;
    blockDurations(da, db);
    // From the end of the warm-up block to the end of the last block to replace: with counters at
    // 5, a last block 6 and 6000 s blocks, 30000 to 36000 s.
    oldMarkersBegin = addSeconds(beginTime, static_cast<double>(aeegBlockIndex) * da);
    oldMarkersEnd = addSeconds(beginTime, static_cast<double>(gapEndBlockIndex) * da);
    return true;
}

bool VireonixResultDBManager::gatherMarkersGapFillingMode()
{
    oldMarkers.clear();
    QSqlQuery query(database.database);
    QString error;
    if (!database.executeSelectQuery(QStringLiteral("SELECT markerid, beginTime, endTime, comment, rating FROM ")
                                         + QLatin1String(kMarkers) + QStringLiteral(" WHERE sessionWorkUpId = ")
                                         + QString::number(sessionWorkUpID),
                                     query, error)) {
        qCritical().noquote() << queryFailed(error);
        return false;
    }
    while (query.next()) {
        const s_oldMarker marker = storedMarker(query);
        // Stricter than gatherResumedMarkers, which passes over a row with an unreadable time:
        // here one such row ends the gathering.
        if (marker.begin.is_special() || marker.end.is_special()) {
            qCritical().noquote() << "Exception cought in VireonixResultDBManager::gatherMarkersGapFillingMode().";
            oldMarkers.clear(); // nothing half-gathered is weighed
            return false;
        }
        oldMarkers << marker;
    }
    return true;
}

bool VireonixResultDBManager::matchOldMarkers(const pt::ptime& begin, const pt::ptime& end)
{
    // Without a positive rate there is no tolerance to compare with, so nothing matches and the
    // new marker is stored.
    if (samplingRate.numerator() <= 0 || begin.is_special() || end.is_special())
        return false;
    const double period = static_cast<double>(samplingRate.denominator()) / samplingRate.numerator();
    bool matched = false;
    for (s_oldMarker& old : oldMarkers) {
        // The differences are taken in whole seconds, with the fraction dropped: 0.9 s counts as 0
        // and 1.2 s as 1. At 200 samples per second the tolerance is 0.005 s, so both ends have to
        // lie less than 1 s from the stored ones. The marker type is not compared.
        const double d1 = std::fabs(static_cast<double>((begin - old.begin).total_seconds()));
        const double d2 = std::fabs(static_cast<double>((end - old.end).total_seconds()));
        if (period > d1 && period > d2) {
            old.notDetectedAgain = false;
            matched = true;
        }
    }
    return matched;
}

bool VireonixResultDBManager::handleOneMarkerGapFillingMode(const pt::ptime& begin, const pt::ptime& end, int markerID)
{
    if (samplingRate.numerator() <= 0)
        report(QStringLiteral("calculationError: VireonixResultDBManager::handleOneMarkerGapFillingMode() - the "
                              "sampling rate is not positive; the marker is stored."));
    // Besides the answer, the call ticks off the stored marker that matches, which
    // handleOldMarkersGapFillingMode relies on.
    const bool result = !matchOldMarkers(begin, end);
    qInfo().noquote() << "VireonixResultDBManager::handleOneMarkerGapFillingMode() - markerID "
                             + QString::number(markerID) + " shall be inserted into db: " + (result ? "1" : "0");
    return result;
}

bool VireonixResultDBManager::handleOldMarkersGapFillingMode()
{
    const QString notice = tr("This marker has been set to UNCERTAIN, because it cannot be detected anymore. ");
    MarkerStore store(database);
    for (const s_oldMarker& marker : qAsConst(oldMarkers)) {
        // Concerns markers that were not found again and that are rated Approved or Uncertain.
        // Other ratings stay as they are, and no marker is deleted in a gap run.
        if (!marker.notDetectedAgain || (marker.rating != Approved && marker.rating != Uncertain))
            continue;
        QString error;
        // Each marker has its own transaction, so those already changed stay changed when a later
        // one fails. The notice is put in front of the existing comment, which is kept.
        if (!store.transact(
                [&](QString& e) { return store.setRatingAndComment(marker.markerID, Uncertain, notice + marker.comment, e); },
                error)) {
            qCritical().noquote() << queryFailed(error);
            return false;
        }
    }
    return true;
}

void VireonixResultDBManager::checkExitConditionGapFillingMode(qint64 blockIndex)
{
    // Called after a finished block with the index of that series, so whichever series gets to the
    // last block first ends the run.
    if (blockIndex < gapEndBlockIndex)
        return;
    if (!setActualFileToFinishedGapFilling(gapFillingFile))
        report(QStringLiteral("databaseError: VireonixResultDBManager::checkExitConditionGapFillingMode - an error "
                              "occured while setting the actual file to 'finished' in database. Filename: ")
               + gapFillingFile);
    // Markers still buffered count as found again before stored ones are downgraded.
    if (!skipNextBlock) {
        // The series that arrives first gets here before the block pair is flushed, so new markers
        // may still wait in the buffers. Comparing them now keeps their stored counterparts from
        // being marked as no longer detectable; slot_isFinishedArrived writes the buffers later.
        for (const auto& entry : pendingPatternMarkers)
            matchOldMarkers(entry.second.beginTime, entry.second.endTime);
        for (const auto& entry : pendingSeizureMarkers)
            matchOldMarkers(entry.second.beginTime, entry.second.endTime);
    }
    if (!handleOldMarkersGapFillingMode())
        report(QStringLiteral("databaseError: VireonixResultDBManager::checkExitConditionGapFillingMode - an error "
                              "occured while inserting newly detected markers into the database. Filename: ")
               + gapFillingFile);
    // Sent even if one of the steps above failed, so that the run does not go on past the gap.
    emit sig_doImmediateExitAfterGapFilling();
}

bool VireonixResultDBManager::setActualFileToInprogressGapFilling(const QString& filePath)
{
    beginTransaction();
    QString error;
    // State 1 still counts as open in the pending-files condition, so a gap run that breaks off
    // leaves the recording to be found again.
    if (!database.executeFullyPreparedUpdateQuery(QLatin1String(kFiles), {QStringLiteral("calculationState")}, {1},
                                                  QStringLiteral("WHERE patientID = ? AND filepath = ?"),
                                                  {QString::number(patientDatabaseID), filePath}, error)) {
        qCritical().noquote() << queryFailed(error);
        rollbackTransaction();
        return false;
    }
    commitTransaction();
    return true;
}

bool VireonixResultDBManager::setActualFileToFinishedGapFilling(const QString& filePath)
{
    beginTransaction();
    QString error;
    // State 2 takes the recording out of the pending files, so the next gap check turns to another
    // one. Setting it twice does no harm: both the exit check and slot_isFinishedArrived do so.
    if (!database.executeFullyPreparedUpdateQuery(QLatin1String(kFiles), {QStringLiteral("calculationState")}, {2},
                                                  QStringLiteral("WHERE patientID = ? AND filepath = ?"),
                                                  {QString::number(patientDatabaseID), filePath}, error)) {
        rollbackTransaction();
        report(queryFailed(error));
        return false;
    }
    commitTransaction();
    return true;
}

namespace {

bool largestTimeIdx(DatabaseConn& database, const QString& table, int session, qint64& timeIdx, QString& error)
{
    QSqlQuery query(database.database);
    if (!database.executeSelectQuery(QStringLiteral("SELECT timeIdx FROM ") + table
                                         + QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(session),
                                     query, error))
        return false;
    // Reads the indices of the session and takes the largest after sorting; the order in which the
    // database returns the rows does not matter.
    QList<qint64> values;
    while (query.next())
        values << query.value(0).toLongLong();
    std::sort(values.begin(), values.end());
    timeIdx = values.isEmpty() ? 0 : values.last(); // 0: the session has no block
    return true;
}

} // namespace

bool VireonixResultDBManager::fetchLastAEEGTimeIdxGapFillingMode(qint64& timeIdx)
{
    QString error;
    // The background counterpart below works the same way on its own table. On failure the text is
    // reported here and timeIdx keeps the caller's value.
    if (largestTimeIdx(database, QStringLiteral("vireonix_aEEGResults"), sessionWorkUpID, timeIdx, error))
        return true;
    report(queryFailed(error));
    return false;
}

bool VireonixResultDBManager::fetchLastBGTimeIdxGapFillingMode(qint64& timeIdx)
{
    QString error;
    if (largestTimeIdx(database, QStringLiteral("vireonix_Freqtrend"), sessionWorkUpID, timeIdx, error))
        return true;
    report(queryFailed(error));
    return false;
}
