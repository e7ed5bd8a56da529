/*
 * Reads the EEG samples a packet asks for and passes the packet on to the calculation stage. init
 * wires the object's own signals to its slots as queued connections, so an emit from another
 * thread runs the slot in the thread this object lives in, and then builds the loader directly.
 * slot_loadData needs that loader and refuses packets until init has succeeded. The loader can be
 * rebuilt later through the same slot, and the data set's start time is kept under a mutex for
 * readers in other threads.
 */
#include "DeepSleepLoadData.h"

#include "DeepSleepCalculateData.h"

#include <databaseconnector/DatabaseConn.h>
#include <eegloader/EEGLoader.h>

#include <QDebug>
#include <QFileInfo>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <new>

DeepSleepLoadData::DeepSleepLoadData(QObject* parent)
    : QObject(parent)
{
}

DeepSleepLoadData::~DeepSleepLoadData()
{
    delete eegLoader;
}

boost::posix_time::ptime DeepSleepLoadData::getDataSetStartTime() const
{
    std::lock_guard<std::mutex> lock(startMutex);
    return dataSetStartTime;
}

std::vector<bool> DeepSleepLoadData::epochsWithSamples(EEGLoader& loader, boost::posix_time::ptime epochsBegin, int epochs)
{
    // A negative number of epochs yields an empty vector. Flags start as false, so the early
    // return below reports no samples at all.
    std::vector<bool> has(static_cast<size_t>(std::max(epochs, 0)), false);
    const DataSet& dataSet = loader.getDataSet();
    // secondsPerCycle is the sampling interval, so its inverse is the rate; an interval of zero
    // becomes infinity here and is caught by the isfinite test.
    const double rate = 1.0 / dataSet.secondsPerCycle.toDouble();
    if (epochsBegin.is_special() || dataSet.referenceTime.is_special() || !(rate > 0.0) || !std::isfinite(rate))
        return has;
    const double offset = static_cast<double>((epochsBegin - dataSet.referenceTime).total_microseconds()) / 1e6;
    // The first data-set sample of the epoch that begins at a time: the loader places a
    // recording's first sample on the nearest sample of the grid.
    auto sampleAt = [&](double seconds) { return static_cast<long long>(std::ceil(seconds * rate - 0.5 - 1e-9)); };
    QStringList files, second;
    for (int e = 0; e < epochs; ++e) {
        // At 200 samples per second and offset 0, epoch 1 runs from 30 s to 60 s, that is from
        // sample 6000 to 11999: last is one below the next epoch's first, so no sample counts for
        // two epochs. The clamp to 0 is needed because the range is cast to an unsigned type.
        const long long first = std::max(sampleAt(offset + static_cast<double>(e) * DeepSleepData::EpochSeconds), 0LL);
        const long long last = sampleAt(offset + static_cast<double>(e + 1) * DeepSleepData::EpochSeconds) - 1;
        // An epoch that ends before sample 0 has first 0 and a negative last; it is skipped and
        // stays false.
        if (last < first)
            continue;
        loader.getFilesOfSampleRange(static_cast<quint64>(first), static_cast<quint64>(last), files, second);
        has[static_cast<size_t>(e)] = !files.isEmpty();
    }
    return has;
}

// Returns false so that a caller can report and leave in one statement. The code is stored before
// the signal goes out, so a receiver that asks errorCode() finds it set.
bool DeepSleepLoadData::fail(int code, const QString& text)
{
    qCritical().noquote() << text;
    m_errorCode.store(code);
    emit sig_error(code);
    return false;
}

bool DeepSleepLoadData::init(DeepSleepCalculateData* calculateStage, int patientID, const DBConnectionArgs& connectionArgs)
{
    registerDeepSleepMetaTypes();
    // Must be set before slot_reinitializeEEGLoader is called below, which refuses to work without
    // it.
    deepSleepCalculateData = calculateStage;
    if (!deepSleepCalculateData) {
        qCritical().noquote() << QStringLiteral("DeepSleepLoadData::init - deepSleepCalculateData is NULL.");
        m_errorCode.store(-1);
        return false;
    }
    bool ok = static_cast<bool>(connect(this, SIGNAL(sig_loadData(std::shared_ptr<DeepSleepData>)), this,
                                        SLOT(slot_loadData(std::shared_ptr<DeepSleepData>)), Qt::QueuedConnection));
    ok = ok && connect(this, SIGNAL(sig_reinitializeEEGLoader(int, DBConnectionArgs)), this,
                       SLOT(slot_reinitializeEEGLoader(int, DBConnectionArgs)), Qt::QueuedConnection);
    if (!ok) {
        qCritical().noquote() << QStringLiteral("DeepSleepLoadData::init - not all signal/slot connections successful.");
        m_errorCode.store(-1);
        return false;
    }
    // A direct call, not an emit: the loader and its start time have to be ready when init
    // returns, because the controller reads that time once the stages are built.
    if (!slot_reinitializeEEGLoader(patientID, connectionArgs)) {
        qCritical().noquote() << QStringLiteral("DeepSleepLoadData::init - slot_reinitializeEEGLoader returned with an error.");
        return false;
    }
    isInitialized = true;
    return true;
}

bool DeepSleepLoadData::slot_reinitializeEEGLoader(int patientID, const DBConnectionArgs& connectionArgs)
{
    const QString me = QStringLiteral("DeepSleepLoadData::slot_reinitializeEEGLoader - ");
    if (!deepSleepCalculateData)
        return fail(-1, me + QStringLiteral("deepSleepCalculateData is NULL."));
    delete eegLoader;
    eegLoader = new (std::nothrow) EEGLoader();
    if (!eegLoader)
        return fail(-1, me + QStringLiteral("unable to allocate memory."));

    QList<QString> files;
    std::vector<QString> channelNames;
    {
        DatabaseConn database;
        if (!database.openDatabase(connectionArgs, QStringLiteral("DeepSleepLoadData"), false))
            return fail(-2, me + QStringLiteral("could not open the database."));
        QSqlQueryModel model;
        QString error;
        // The sleep state limit of 3 admits recordings already set to 2 as finished, which the
        // controller no longer plans, so their samples stay readable as context for neighbouring
        // blocks. Recordings given up with state 4 drop out.
        if (!database.executePreparedSelectQueryIntoModel(
                QStringLiteral("SELECT filepath, channelLabels, referenceLabels, channelTypes FROM vireonix_fileassociations "
                               "WHERE cacheState = ? AND calculationState <> ? AND calculationStateSleep < ? AND patientID = ? "
                               "ORDER BY startTime ASC"),
                {2, 3, 3, patientID}, model, error)) {
            database.closeDatabase();
            return fail(-2, me + QStringLiteral("Query failed. Error: ") + error);
        }
        // QSqlQueryModel may fetch rows in batches, so without this loop rowCount could miss
        // recordings.
        while (model.canFetchMore())
            model.fetchMore();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QSqlRecord record = model.record(row);
            // The channel layout is taken from the earliest recording; later rows contribute just
            // their path.
            if (row == 0) {
                const QStringList labels = record.value(1).toString().split(QLatin1Char(','));
                const QStringList references = record.value(2).toString().split(QLatin1Char(','));
                const QStringList types = record.value(3).toString().split(QLatin1Char(','));
                if (labels.size() != references.size() || labels.size() != types.size()) {
                    database.closeDatabase();
                    return fail(-4, me + QStringLiteral("not the same size for channel labels, references or types."));
                }
                for (int i = 0; i < labels.size(); ++i) {
                    channelNames.push_back(labels[i] + QLatin1Char('-') + references[i]);
                    if (types[i] != QLatin1String("EEG")) {
                        database.closeDatabase();
                        return fail(-4, me + QStringLiteral("Channel type is ") + types[i] + QStringLiteral(", expected is EEG."));
                    }
                }
            }
            files.append(record.value(0).toString());
        }
        database.closeDatabase();
    }
    if (files.isEmpty())
        return fail(-4, me + QStringLiteral("no files to load."));
    for (const QString& path : files)
        if (!QFileInfo::exists(path))
            return fail(-3, me + QStringLiteral("The file '") + path + QStringLiteral("' does not exist."));
    const int expected = DeepSleepCalculateData::getNumberOfChannels();
    if (static_cast<int>(channelNames.size()) != expected)
        return fail(-4, me + QStringLiteral("channelLabels have size ") + QString::number(channelNames.size())
                            + QStringLiteral(", expected is size ") + QString::number(expected) + QStringLiteral("."));

    Rational::Rational<int> rate;
    std::vector<QString> labels, references;
    std::vector<ElecType> types;
    boost::posix_time::ptime start(boost::posix_time::not_a_date_time), end(boost::posix_time::not_a_date_time);
    QMap<QString, QString> montages;
    QString error, warning;
    // Of the variables handed in here, only start is used afterwards.
    if (eegLoader->initSources(files, s_viewerparams::DeepSleep, rate, labels, references, types, start, end, montages, true, 0,
                               false, error, warning, connectionArgs, -1, patientID, nullptr)
        < 0)
        return fail(-4, me + QStringLiteral("unable to initialize the EEGLoader."));
    {
        std::lock_guard<std::mutex> lock(startMutex);
        dataSetStartTime = start;
    }
    return true;
}

void DeepSleepLoadData::slot_loadData(std::shared_ptr<DeepSleepData> data)
{
    if (!isInitialized || !data) {
        fail(-1, QStringLiteral("DeepSleepLoadData::slot_loadData - DeepSleepLoadData is not initialized."));
        return;
    }
    ublas_matrix_fc samples, reliability;
    QString error;
    // A copy goes into getData, so the packet's own dataBegin keeps its planned value.
    boost::posix_time::ptime begin = data->dataBegin;
    if (eegLoader->getData(samples, reliability, begin, data->numberOfSamples, error) < 0) {
        fail(-3, QStringLiteral("DeepSleepLoadData::slot_loadData - error while getting data."));
        return;
    }
    const size_t rows = samples.size1(), columns = samples.size2();
    // The packet of the first block arrives with zeros as leading context, so the samples are
    // appended behind what is there.
    data->eegData.reserve(data->eegData.size() + rows * columns);
    // Two rows of three columns go out as (0,0), (0,1), (0,2), (1,0) and so on, which keeps the
    // values of one row next to each other.
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c)
            data->eegData.push_back(samples(r, c));
    // Epochs in a gap between recordings or after the last one hold no recorded sample.
    const int blockSeconds = data->numberOfBlocks * DeepSleepData::BlockSeconds;
    // dataBegin cannot serve as the start, since it is moved back by the context for later blocks;
    // dataEnd less the blocks' length is where the first block itself begins. One block of 3000 s
    // gives 100 epochs.
    data->epochHasSamples = epochsWithSamples(*eegLoader, data->dataEnd - boost::posix_time::seconds(blockSeconds),
                                              blockSeconds / DeepSleepData::EpochSeconds);
    // Reached only after a successful read: a packet that failed above goes no further, and
    // sig_error is its only trace.
    emit deepSleepCalculateData->sig_calculateData(data);
}
