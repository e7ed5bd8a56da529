/*
 * Controls the staging of one patient's recordings, from picking files to the final "not
 * calculating" mark. init finds or creates the database session, builds the three stages in
 * threads and fixes the origin of a grid of 3000-second blocks. start then plans one packet per
 * block and sends up to three to the loading stage; slot_dataSaved gets each packet back from the
 * saving stage, sends the next one and calls start again when the queue is empty. The packets list
 * is the shared state: its order must match the order in which packets return.
 */
#include "Somnograph.h"

#include "DeepSleepCalculateData.h"
#include "DeepSleepLoadData.h"
#include "DeepSleepSaveData.h"

#include <platform/Folders.h>
#include <vireonixservercommon/ConfigReader.h>

#include <QDateTime>
#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <set>

namespace pt = boost::posix_time;

namespace {

// Together with the patient this is the key by which init finds an existing session, so another
// value would open a new session instead of resuming.
const QString kPluginName = QStringLiteral("Somnograph");

QString localNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "yyyy-MM-dd HH:mm:ss", then "." and the first three fraction digits when there is a fraction.
QString timeText(const pt::ptime& time)
{
    QString text = QString::fromStdString(pt::to_iso_extended_string(time));
    text[10] = QLatin1Char(' ');
    // Digits beyond the third are cut, not rounded: "ss.123987" becomes "ss.123".
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text = text.left(dot + 4);
    return text;
}

// A time text split at the blank (or "T") into date and time of day; not-a-date-time otherwise.
pt::ptime parseTime(const QString& input)
{
    // An empty text from an unset column is shorter than the 19 characters of a full time and
    // therefore gives not-a-date-time. The same goes for a text that time_from_string rejects by
    // throwing.
    QString text = input.trimmed();
    if (text.size() < 19)
        return pt::ptime(pt::not_a_date_time);
    text[10] = QLatin1Char(' ');
    try {
        return pt::time_from_string(text.toStdString());
    } catch (...) {
        return pt::ptime(pt::not_a_date_time);
    }
}

} // namespace

Somnograph::Somnograph(QObject* parent)
    : QObject(parent)
{
}

Somnograph::~Somnograph()
{
    // Dependents first: loading uses calculation, calculation uses saving.
    delete loadThread;
    delete calculateThread;
    delete saveThread;
}

// True only when a transaction was really opened; the result decides later whether there is
// anything to commit or roll back.
bool Somnograph::beginTransaction()
{
    return database.driver && database.driver->hasFeature(QSqlDriver::Transactions) && database.database.transaction();
}

// Common exit for each failure in init. If a transaction is open, the rollback also removes a
// session row inserted a moment before, so a failed init leaves no half-made session behind.
bool Somnograph::failInit(int code, const QString& text, bool began)
{
    qCritical().noquote() << text;
    if (began)
        database.database.rollback();
    emit sig_error(code);
    return false;
}

// Everything from the session lookup to the checks of the stored series runs in one transaction,
// including the construction of the stages. initialized stays false until the very end, and start
// refuses to run before that.
bool Somnograph::init(int patient, const DBConnectionArgs& args)
{
    initialized = false;
    // Valid arguments from the caller win; otherwise the connection is read from the machine's
    // configuration file.
    if (args.valid) {
        connectionArgs = args;
    } else {
        ConfigReader reader(vx::machineDataFolder() + QStringLiteral("/Velk/VireonixCommonConfig_V2_2.ini"));
        if (!reader.loadConfigFile())
            return failInit(-1, QStringLiteral("Somnograph::init - Couldn't load the config file."), false);
        DBConnectionArgs read;
        // With the QIBASE driver the configured database location takes the place of the host
        // name.
        read.host = reader.getDatabaseDriver() == QLatin1String("QIBASE") ? reader.getDatabaseLocation()
                                                                           : reader.getDatabaseHostname();
        read.databaseName = reader.getDatabaseName();
        read.port = reader.getDatabasePort();
        read.user = reader.getDatabaseUser();
        read.password = reader.getDatabasePassword();
        read.trustServerCertificate = reader.getTrustServerCertificate();
        read.windowsAuthenticationFallback = reader.getUseWindowsAuthentication();
        read.valid = !read.host.isEmpty();
        connectionArgs = read;
    }
    // Closing first allows init to open the connection anew when it is called again.
    database.closeDatabase();
    if (!database.openDatabase(connectionArgs, QStringLiteral("Somnograph"), false))
        return failInit(-2, QStringLiteral("Somnograph::init - could not open the database."), false);
    if (database.checkDB() != 0)
        return failInit(-2, QStringLiteral("Somnograph::init - The database does not have the current schema version."), false);

    const bool began = beginTransaction();
    const QString queryFailed = QStringLiteral("Somnograph::init - Query failed. Error: ");
    QString error;
    QSqlQueryModel sessions;
    // An existing row means that earlier work is resumed; without one, a session and its series
    // description are created.
    if (!database.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT sessionWorkUpID, processedEnd FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND pluginName = ?"),
            {patient, kPluginName}, sessions, error))
        return failInit(-2, queryFailed + error, began);
    pt::ptime processedEnd(pt::not_a_date_time);
    int session = -1;
    if (sessions.rowCount() > 0) {
        session = sessions.record(0).value(0).toInt();
        const QString end = sessions.record(0).value(1).toString();
        // Without a stored end, processedEnd stays not-a-date-time, which further down triggers
        // the first writing of the start times.
        if (!end.isEmpty())
            processedEnd = parseTime(end);
        if (!database.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_SessionsWorkedUp"),
                                                      {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                                      {1, localNow()}, QStringLiteral("WHERE sessionWorkUpID = ?"), {session},
                                                      error))
            return failInit(-2, queryFailed + error, began);
    } else {
        const QVariant nullText{QString()};
        if (!database.executeInsertQuery(
                QStringLiteral("vireonix_SessionsWorkedUp"), true, QStringLiteral("sessionWorkUpID"),
                {QStringLiteral("patientID"), QStringLiteral("patientIDString"), QStringLiteral("pluginName"),
                 QStringLiteral("processedBegin"), QStringLiteral("processedEnd"), QStringLiteral("isCalculating"),
                 QStringLiteral("stillAliveTimeStamp"), QStringLiteral("lastResultTimeStamp"), QStringLiteral("referenceElectrode"),
                 QStringLiteral("pluginInfoVersionID"), QStringLiteral("parameterBlocks")},
                {patient, QString::number(patient), kPluginName, nullText, nullText, 1, localNow(), nullText, nullText,
                 QStringLiteral("2.2.0"), nullText},
                session, error))
            return failInit(-2, queryFailed + error, began);
        // The insert has to deliver the new key: the saving stage refuses a negative session id,
        // and the rows below refer to it.
        if (session < 0)
            return failInit(-2, QStringLiteral("Somnograph::init - sessionWorkUpID is not set."), began);
        int key = -1;
        // Describes the stored blocks: 100 samples at 1/30 per second make 3000 s, the block
        // length checked further down, and the bytes are int8 with -1 as default. The start time
        // stays empty until the loading stage knows it.
        if (!database.executeInsertQuery(
                QStringLiteral("vireonix_timeSeriesMetaData"), false, QString(),
                {QStringLiteral("sessionWorkUpID"), QStringLiteral("lastRecordIndex"), QStringLiteral("startTime"),
                 QStringLiteral("channelLabels"), QStringLiteral("samplingRate"), QStringLiteral("scaling"),
                 QStringLiteral("timeSeriesOffset"), QStringLiteral("defaultValue"), QStringLiteral("samplesPerRecord"),
                 QStringLiteral("storageDataType"), QStringLiteral("rowMajor"), QStringLiteral("timeIsHorizontal"),
                 QStringLiteral("appSpecificInfo")},
                {session, 0, nullText, QStringLiteral("sleep"), 1.0 / 30.0, 1, 0, -1, 100, QStringLiteral("int8"), 0, 1,
                 QStringLiteral("sleep")},
                key, error))
            return failInit(-2, queryFailed + error, began);
    }

    QSqlQueryModel implant;
    if (!database.executePreparedSelectQueryIntoModel(QStringLiteral("SELECT implantOrientation FROM vireonix_implants WHERE patientID = ?"),
                                                      {patient}, implant, error))
        return failInit(-2, queryFailed + error, began);
    bool isNumber = false;
    // Without a row isNumber stays false, so a missing orientation fails just like a text that is
    // no number or a negative one; 0 is accepted.
    const int orientation = implant.rowCount() > 0 ? implant.record(0).value(0).toString().toInt(&isNumber) : -1;
    if (!isNumber || orientation < 0)
        return failInit(-4, QStringLiteral("Somnograph::init - implant orientation for patient not found."), began);

    registerDeepSleepMetaTypes();
    // The stages are built against the direction of the data, because each one takes a pointer to
    // the stage it hands its packets to: calculation needs saving, loading needs calculation.
    saveThread = new ThreadObject<DeepSleepSaveData, int, const DBConnectionArgs&>(this, QStringLiteral("DeepSleepSaveData"),
                                                                                     session, connectionArgs);
    calculateThread = new ThreadObject<DeepSleepCalculateData, DeepSleepSaveData*, int>(
        this, QStringLiteral("DeepSleepCalculateData"), saveThread->getObject(), orientation);
    loadThread = new ThreadObject<DeepSleepLoadData, DeepSleepCalculateData*, int, const DBConnectionArgs&>(
        this, QStringLiteral("DeepSleepLoadData"), calculateThread->getObject(), patient, connectionArgs);
    // Reports the status of the first stage without an object, in the order they were built. A
    // status of 0 would mean success to the receiver, so it is replaced by -1.
    if (!saveThread->getObject() || !calculateThread->getObject() || !loadThread->getObject()) {
        const int status = !saveThread->getObject()        ? saveThread->getStatus()
                           : !calculateThread->getObject() ? calculateThread->getStatus()
                                                           : loadThread->getStatus();
        return failInit(status != 0 ? status : -1, QStringLiteral("Somnograph::init - Threads not able to init."), began);
    }

    // Queued, so that errors from the stages' threads are passed on in the controller's thread.
    bool ok = static_cast<bool>(connect(loadThread->getObject(), &DeepSleepLoadData::sig_error, this, &Somnograph::sig_error,
                                        Qt::QueuedConnection));
    ok = connect(calculateThread->getObject(), &DeepSleepCalculateData::sig_error, this, &Somnograph::sig_error,
                 Qt::QueuedConnection)
         && ok;
    ok = connect(saveThread->getObject(), &DeepSleepSaveData::sig_error, this, &Somnograph::sig_error, Qt::QueuedConnection) && ok;
    // Queued as well: slot_dataSaved changes packets, which has no lock, so it has to run in the
    // controller's thread and not in that of the saving stage.
    ok = connect(saveThread->getObject(), &DeepSleepSaveData::sig_finishedSavingData, this, &Somnograph::slot_dataSaved,
                 Qt::QueuedConnection)
         && ok;
    if (!ok)
        return failInit(-1, QStringLiteral("Somnograph::init - not all signal/slot connections successful."), began);

    // Valid only once the loading stage's init has completed, since that is where the start time
    // is stored.
    pt::ptime begin = loadThread->getObject()->getDataSetStartTime();
    // In the first run begin and end of the processed range are both set to the start, which
    // stands for no progress yet. A resumed session keeps its times.
    if (processedEnd.is_not_a_date_time()) {
        const QString text = timeText(begin);
        if (!database.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_SessionsWorkedUp"),
                                                      {QStringLiteral("processedBegin"), QStringLiteral("processedEnd")},
                                                      {text, text}, QStringLiteral("WHERE sessionWorkUpID = ?"), {session}, error))
            return failInit(-2, queryFailed + error, began);
        if (!database.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_timeSeriesMetaData"), {QStringLiteral("startTime")},
                                                      {text}, QStringLiteral("WHERE sessionWorkUpID = ?"), {session}, error))
            return failInit(-2, queryFailed + error, began);
    }

    QSqlQueryModel meta;
    if (!database.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT samplingRate, samplesPerRecord, storageDataType, startTime FROM vireonix_timeSeriesMetaData "
                           "WHERE sessionWorkUpID = ?"),
            {session}, meta, error))
        return failInit(-2, queryFailed + error, began);
    // A resumed session may lack this row, and without it neither block length nor origin is
    // known.
    if (meta.rowCount() < 1)
        return failInit(-2, QStringLiteral("Somnograph::init - missing vireonix_timeSeriesMetaData entry."), began);
    const QString type = meta.record(0).value(2).toString();
    if (type != QLatin1String("int8"))
        return failInit(-4, QStringLiteral("Somnograph::init - The previous calculation blocks use '") + type
                                + QStringLiteral("' as the data type, 'int8' is expected."),
                        began);
    const double rate = meta.record(0).value(0).toDouble();
    // 100 samples at 1/30 per second give 3000 s. A rate of zero gives length 0, which fails the
    // comparison below instead of dividing by zero.
    const double length = rate != 0.0 ? meta.record(0).value(1).toDouble() / rate : 0.0;
    // The bounds keep the conversion to int within range, and rounding absorbs the small error
    // that 1/30 has as a double.
    const int blockLength = std::isfinite(length) && std::fabs(length) < 2e9 ? static_cast<int>(std::lround(length)) : 0;
    if (blockLength != BlockSeconds)
        return failInit(-4, QStringLiteral("Somnograph::init - The previous calculation blocks have a ") + QString::number(blockLength)
                                + QStringLiteral(" second block length, a ") + QStringLiteral("3000")
                                + QStringLiteral(" second block length is expected."),
                        began);
    // The series' start is the grid's origin in every run once it is set.
    const pt::ptime seriesStart = parseTime(meta.record(0).value(3).toString());
    // Even the first run reads back the text it has just written, cut to milliseconds. All runs
    // thus share the same origin, and a block index means the same time span in each of them, even
    // if the loader's data set later starts elsewhere.
    if (!seriesStart.is_not_a_date_time())
        begin = seriesStart;

    // From here on the session is visible to other connections; the saving stage uses a connection
    // of its own and updates this row for every packet.
    if (began && !database.database.commit())
        return failInit(-2, queryFailed + database.database.lastError().text(), began);
    DeepSleepCalculateData* calculate = calculateThread->getObject();
    channelCount = calculate->getNumberOfChannels();
    // Context before and after a block is one model window each.
    preContextSamples = calculate->getModelWindowSamples();
    postContextSamples = calculate->getModelWindowSamples();
    samplingRate = calculate->getSampleRate();
    patientID = patient;
    sessionWorkUpID = session;
    patientBegin = begin;
    initialized = true;
    return true;
}

// Selects the recordings still to be staged and turns them into packets. When failed is set, 0
// means that the query failed and error holds the text, while -1 means that
// setFileToCalculationError failed and has already reported it. Otherwise the result is the number
// of recordings accepted.
int Somnograph::selectAndPlan(QString& error, bool& failed)
{
    failed = false;
    QSqlQueryModel files;
    // A sleep state below 2 leaves out recordings the saving stage has finished (2) and those
    // given up (4).
    if (!database.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT startTime, samplingRate, numberOfSamples, filepath, fileassocid FROM vireonix_fileassociations "
                           "WHERE cacheState = ? AND calculationState <> ? AND calculationStateSleep < ? AND patientID = ?"),
            {2, 3, 2, patientID}, files, error)) {
        failed = true;
        return 0;
    }
    // rowCount covers only the rows fetched so far, so the rest is fetched first.
    while (files.canFetchMore())
        files.fetchMore();
    // A set, because two recordings can touch the same block, which must be planned once; it also
    // delivers the indexes in ascending order.
    std::set<int> blocks;
    std::map<int, std::vector<int>> endingIn;
    int accepted = 0;
    for (int row = 0; row < files.rowCount(); ++row) {
        const QSqlRecord record = files.record(row);
        const int id = record.value(4).toInt();
        const QString path = record.value(3).toString();
        // Counts how often this object has selected the recording. It gets three attempts; the
        // fourth selection gives it up, which ends the repetition for a file whose detector run
        // keeps failing.
        const int count = ++fileSelectionCount[id];
        if (count >= 4) {
            qCritical().noquote() << QStringLiteral("Somnograph::start - Noctiscan could not calculate file: ") + path;
            if (!setFileToCalculationError(id)) {
                failed = true;
                return -1;
            }
            continue;
        }
        const pt::ptime start = parseTime(record.value(0).toString());
        // The rate is stored as a fraction: "400/2" means 200 samples per second.
        const QStringList rateParts = record.value(1).toString().split(QLatin1Char('/'));
        bool numOk = false, denOk = false;
        const double numerator = rateParts.size() == 2 ? rateParts[0].trimmed().toDouble(&numOk) : 0.0;
        const double denominator = rateParts.size() == 2 ? rateParts[1].trimmed().toDouble(&denOk) : 0.0;
        if (start.is_not_a_date_time() || !numOk || !denOk || denominator == 0.0) {
            qCritical().noquote() << QStringLiteral("Somnograph::start - The file '") + path
                                         + QStringLiteral("' has an unreadable start time or sampling rate ('")
                                         + record.value(0).toString() + QStringLiteral("', '") + record.value(1).toString()
                                         + QStringLiteral("').");
            // Skipped without changing its state, so the recording is selected again by later
            // starts until its count reaches four.
            continue;
        }
        const double rate = numerator / denominator;
        const long long offset = (start - patientBegin).total_microseconds();
        const double offsetSeconds = static_cast<double>(offset / 1000000) + static_cast<double>(offset % 1000000) / 1000000.0;
        const double samples = record.value(2).toDouble();
        // Blocks are numbered from 1. A recording that starts at 4500 s and lasts 3000 s has
        // firstValue 2.5, so firstBlock is 2; 1.0 + 2.5 rounded up gives endBlock 4, which is
        // exclusive. It touches blocks 2 and 3, that is 3000 to 9000 s. One that ends exactly on a
        // border does not take in the next block.
        const double firstValue = offsetSeconds / BlockSeconds + 1.0;
        const int firstBlock = static_cast<int>(firstValue);
        const int endBlock = static_cast<int>(std::ceil(samples / rate / BlockSeconds + firstValue));
        if (std::fabs(rate - samplingRate) > 0.01) {
            qCritical().noquote() << QStringLiteral("Somnograph::start - The file '") + path + QStringLiteral("' has a sampling rate of ")
                                         + QString::number(rate, 'g', 6) + QStringLiteral(", the expected sampling rate is ")
                                         + QString::number(samplingRate, 'g', 6) + QStringLiteral("; it is given up.");
            // No later run can stage it: given up once, not retried every minute.
            if (!setFileToCalculationError(id)) {
                failed = true;
                return -1;
            }
            continue;
        }
        // A value below 1 lies before the origin, which is fixed once blocks are stored; the grid
        // cannot grow backwards without changing the meaning of the indexes.
        if (firstValue < 1.0) {
            qCritical().noquote() << QStringLiteral("Somnograph::start - The file '") + path
                                         + QStringLiteral("' starts before the start of the patient's sleep series; it is given up.");
            if (!setFileToCalculationError(id)) {
                failed = true;
                return -1;
            }
            continue;
        }
        for (int k = firstBlock; k < endBlock; ++k)
            blocks.insert(k);
        // Kept under the last block the recording touches, since its stages are complete only when
        // that block is stored.
        endingIn[endBlock - 1].push_back(id);
        ++accepted;
    }
    if (blocks.empty())
        return accepted;
    const std::vector<int> sorted(blocks.begin(), blocks.end());
    // Remembers where this plan begins in packets, so that the search below looks at new packets
    // only.
    const size_t firstNew = packets.size();
    // Ascending order matters twice: the saving stage moves progress forward with each packet, and
    // slot_dataSaved expects packets back in the order of this list.
    for (int index : sorted) {
        auto data = std::make_shared<DeepSleepData>();
        data->firstBlockIndex = index;
        data->numberOfBlocks = 1;
        setupDataPacket(*data);
        packets.push_back(data);
    }
    // Finds runs of consecutive blocks. Blocks 2, 3, 4 and 7 form the runs 2 to 4 and 7 to 7. The
    // packet that holds the last block of a run gets the detector range for the whole run, here
    // 3000 s to 12000 s for the first one, and the ids of the recordings that end in it. Those
    // recordings are thus marked as finished only after the detector has seen the whole run.
    size_t runStart = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i + 1 < sorted.size() && sorted[i + 1] == sorted[i] + 1)
            continue;
        const int a = sorted[runStart], b = sorted[i];
        for (size_t p = firstNew; p < packets.size(); ++p) {
            DeepSleepData& packet = *packets[p];
            if (packet.firstBlockIndex <= b && b < packet.firstBlockIndex + packet.numberOfBlocks) {
                packet.detectorBegin = patientBegin + pt::seconds(static_cast<long>(a - 1) * BlockSeconds);
                packet.detectorEnd = patientBegin + pt::seconds(static_cast<long>(b) * BlockSeconds);
                for (int k = a; k <= b; ++k) {
                    const auto it = endingIn.find(k);
                    if (it != endingIn.end())
                        packet.finishedFileIds.insert(packet.finishedFileIds.end(), it->second.begin(), it->second.end());
                }
                break;
            }
        }
        runStart = i + 1;
    }
    return accepted;
}

// Begins a round of work. It returns true as well when nothing is left to do, and false after an
// error that has been emitted already.
bool Somnograph::start(bool reinitializeLoader)
{
    if (!initialized) {
        qCritical().noquote() << QStringLiteral("Somnograph::start - Somnograph is not initialized.");
        emit sig_error(-1);
        return false;
    }
    // packets holds what is under way, so a second plan on top of it would mix two rounds; the
    // list has to be empty first.
    if (!packets.empty()) {
        qCritical().noquote() << QStringLiteral("Somnograph::start - Somnograph is still running a calculation.");
        emit sig_error(-1);
        return false;
    }
    QString error;
    bool failed = false;
    const int accepted = selectAndPlan(error, failed);
    if (failed) {
        // Only a failed query is still unreported here; with -1 the failing update has emitted its
        // own error.
        if (accepted == 0) {
            qCritical().noquote() << QStringLiteral("Somnograph::start - Query failed. Error: ") + error;
            emit sig_error(-2);
        }
        return false;
    }
    // With no work left the session is released first, and then sig_error with code 0 tells the
    // receiver that the work is done.
    if (packets.empty()) {
        if (!setIsNotCalculating())
            return false;
        qInfo().noquote() << QStringLiteral("Somnograph - Finished. No more files to caclulate.");
        emit sig_error(0);
        return true;
    }
    DeepSleepLoadData* loader = loadThread->getObject();
    // Emitted before the packets. Both signals are queued to the same object, and Qt keeps their
    // order, so the loader is rebuilt with the current recordings before it reads the first
    // packet.
    if (reinitializeLoader)
        emit loader->sig_reinitializeEEGLoader(patientID, connectionArgs);
    qInfo().noquote() << QStringLiteral("Somnograph - Start calculating ") + QString::number(accepted) + QStringLiteral(" files.");
    // At most three packets are under way at a time, which bounds the sample memory while the
    // three stages can work in parallel.
    for (size_t i = 0; i < packets.size() && i < 3; ++i)
        emit loader->sig_loadData(packets[i]);
    return true;
}

void Somnograph::setupDataPacket(DeepSleepData& data)
{
    if (patientBegin.is_not_a_date_time()) {
        qCritical().noquote() << QStringLiteral("Somnograph::setupDataPacket - patient begin not set.");
        emit sig_error(-4);
        return;
    }
    planPacket(data, patientBegin, samplingRate, preContextSamples, postContextSamples, channelCount);
}

// Works out the time range and sample count of a packet from its arguments alone. Block k covers
// the minutes from 50 * (k - 1) to 50 * k after patientBegin.
void Somnograph::planPacket(DeepSleepData& data, const pt::ptime& patientBegin, double samplingRate, int preContextSamples,
                            int postContextSamples, int channelCount)
{
    // For block 3 alone this gives 100 min as the begin and 150 min as the end.
    data.dataBegin = patientBegin + pt::minutes(50L * data.firstBlockIndex - 50);
    data.dataEnd = patientBegin + pt::minutes(50L * (data.firstBlockIndex + data.numberOfBlocks) - 50);
    // At 200 samples per second and a window of 6000, one block asks for 600000 + 6000 samples;
    // the surplus is the context after the block.
    data.numberOfSamples = static_cast<int>(std::lround(samplingRate * BlockSeconds * data.numberOfBlocks)) + postContextSamples;
    // From the second block on, the context in front is read from the data set, so the read begins
    // earlier and gets longer. dataEnd stays on the grid, because progress and epoch flags are
    // derived from it.
    if (data.firstBlockIndex >= 2) {
        const double shift = (preContextSamples - 1) / samplingRate;
        // The shift is split into whole seconds and microseconds, as the duration types take
        // integers.
        const long whole = static_cast<long>(shift);
        const long micro = std::lround((shift - whole) * 1000000.0);
        data.dataBegin -= pt::seconds(whole) + pt::microseconds(micro);
        data.numberOfSamples += preContextSamples;
    } else {
        // Nothing precedes the first block, so its context is filled with zeros, one per sample
        // and channel. The loading stage appends the samples it reads behind them.
        data.eegData.reserve(static_cast<size_t>(preContextSamples) * channelCount);
        data.eegData.insert(data.eegData.end(), static_cast<size_t>(preContextSamples) * channelCount, 0.0f);
    }
}

// Takes a finished packet out of the queue and keeps the pipeline filled.
void Somnograph::slot_dataSaved(std::shared_ptr<DeepSleepData> data)
{
    // The packet must be the oldest one under way. A mismatch changes nothing in the queue and is
    // reported as -1.
    if (packets.empty() || !data || data->firstBlockIndex != packets.front()->firstBlockIndex) {
        qCritical().noquote() << QStringLiteral("Somnograph::slot_dataSaved - a packet was processed out of order.");
        emit sig_error(-1);
        return;
    }
    // Indexes 0 to 2 are under way, so 3 is the first packet not sent yet. With A, B, C under way
    // and D waiting, the return of A sends D, and then A is removed. The index is right only
    // because the send comes before the erase.
    if (packets.size() > 3)
        emit loadThread->getObject()->sig_loadData(packets[3]);
    packets.erase(packets.begin());
    // An empty queue starts another round with a rebuilt loader, which picks up recordings added
    // meanwhile and those whose detector run failed. The rounds end when start finds nothing to
    // plan.
    if (packets.empty() && !start(true))
        emit sig_error(-1);
}

// State 4 takes a recording out of both selections, the controller's and the loading stage's. On
// failure -2 is emitted here, so callers just pass the false on.
bool Somnograph::setFileToCalculationError(int fileAssocID)
{
    const bool began = beginTransaction();
    QString error;
    if (database.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_fileassociations"), {QStringLiteral("calculationStateSleep")},
                                                 {4}, QStringLiteral("WHERE fileassocid = ?"), {fileAssocID}, error)) {
        if (began)
            database.database.commit();
        return true;
    }
    qCritical().noquote() << QStringLiteral("Somnograph::setFileToCalculationError - Query failed. Error: ") + error;
    if (began)
        database.database.rollback();
    emit sig_error(-2);
    return false;
}

// Ends the session's activity by clearing the flag and the sign of life, the counterpart to what
// init and the saving stage set. If it fails, -2 is emitted and start returns false without
// announcing the end.
bool Somnograph::setIsNotCalculating()
{
    const bool began = beginTransaction();
    QString error;
    if (database.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_SessionsWorkedUp"),
                                                 {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                                 {0, QVariant(QString())}, QStringLiteral("WHERE sessionWorkUpID = ?"),
                                                 {sessionWorkUpID}, error)) {
        if (began)
            database.database.commit();
        return true;
    }
    qCritical().noquote() << QStringLiteral("Somnograph::setIsCalculating - Query failed. Error: ") + error;
    if (began)
        database.database.rollback();
    emit sig_error(-2);
    return false;
}
