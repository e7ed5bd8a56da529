/*
 * Opens a set of EEG recordings as one continuous data set and serves sample blocks, annotations,
 * impedances and video information from it. initSources collects one entry per recording in the
 * shared map files, taken from a patients watcher, from a database query or, when those give no
 * complete picture, from the files themselves. buildDataSet then merges the channels and places
 * the recordings on a common sample axis in dataSet, which the handler behind getData works on.
 * For a Moberg recording that has not finished, two further data interfaces hold the file open so
 * that checkForPaused and getCurrentDataSetEndTime can poll it. initSources has to succeed before
 * getData delivers samples, and each new call begins by discarding the earlier state through
 * reset.
 */
#include <eegloader/EEGLoader.h>

#include <eegloader/DataSetHandlerViewer.h>
#include <eegloader/SamplePosition.h>

#include <dbwatcher/DBPatientsWatcher.h>
#include <portselect/DataIF.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <new>
#include <sstream>

namespace {

namespace pt = boost::posix_time;

// Message heads shared by several methods: the open text serves the direct read and both helper
// interfaces, while each allocation text is used at open time and again in the matching polling
// method.
const char* const OpenLine = "EEGLoader::initSourcesCore: Could not open file. Error message from dataIF: ";
const char* const PausedAllocLine = "EEGLoader::initSourcesCore: Object for Moberg data interface could not be allocated.";
const char* const EndTimeAllocLine = "EEGLoader::initSourcesCore: Allocation of data interface moberg failed.";

// Puts the path on a line of its own, below the head and the text that the data interface
// returned.
QString fileLine(const QString& head, const QString& text, const QString& path)
{
    return head + text + QStringLiteral("\nFile: ") + path;
}

// Without noquote the debug stream would wrap the string in quotes and escape the line break that
// fileLine inserts.
void logCritical(const QString& text)
{
    qCritical().noquote() << text;
}

// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
qint64 roundHalfAway(double v)
{
    return static_cast<qint64>(std::round(v));
}

// Seconds (whole seconds plus microseconds) as a duration.
pt::time_duration secondsDuration(double seconds)
{
    // Both parts are cut toward zero and so carry the same sign: 1.25 gives 1 s plus 250000 us,
    // -1.25 gives -1 s plus -250000 us. Fractions of a microsecond are dropped, not rounded.
    const double whole = std::trunc(seconds);
    const double micros = std::trunc((seconds - whole) * 1e6);
    return pt::seconds(static_cast<long>(whole)) + pt::microseconds(static_cast<qint64>(micros));
}

// "yyyy-mm-dd hh:mm:ss[.fff]": the part before the first blank a date, the rest a time of day.
pt::ptime parseDatabaseTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    const int blank = trimmed.indexOf(QLatin1Char(' '));
    // With the text trimmed, a missing blank gives -1, which means there is no time of day to
    // parse.
    if (blank <= 0)
        return pt::ptime(pt::not_a_date_time);
    // The Boost parsers throw on malformed text. Every failure becomes not_a_date_time, which
    // databaseInformationComplete rejects, so a bad time in a row leads to reading the files
    // directly instead of an exception.
    try {
        const boost::gregorian::date day = boost::gregorian::from_simple_string(trimmed.left(blank).toStdString());
        const pt::time_duration time = pt::duration_from_string(trimmed.mid(blank + 1).trimmed().toStdString());
        if (day.is_special() || time.is_special())
            return pt::ptime(pt::not_a_date_time);
        return pt::ptime(day, time);
    } catch (...) {
        return pt::ptime(pt::not_a_date_time);
    }
}

// "<numerator>/<denominator>"; false for any other form or a zero denominator.
bool parseRate(const QString& text, Rational::Rational<int>& rate)
{
    // "256/1" gives two parts and is accepted; a plain "256" gives one part and is refused.
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool okN = false;
    bool okD = false;
    const int n = parts[0].trimmed().toInt(&okN);
    const int d = parts[1].trimmed().toInt(&okD);
    // The zero test has to come before the Rational is built. The rate passed in stays untouched
    // on failure, and a zero or negative numerator is let through here because
    // databaseInformationComplete checks it.
    if (!okN || !okD || d == 0)
        return false;
    rate = Rational::Rational<int>(n, d);
    return true;
}

// Splits at commas and keeps empty fields, so that labels, references and types still match by
// position: "Fp1,,C3" gives three entries. An empty text gives one empty entry, not an empty list.
std::vector<QString> splitKeep(const QString& text)
{
    std::vector<QString> out;
    const QStringList parts = text.split(QLatin1Char(','));
    out.reserve(static_cast<size_t>(parts.size()));
    for (const QString& p : parts)
        out.push_back(p);
    return out;
}

// Just the number of comma-separated fields matters, not their text: a list of three names gives
// three times ELEC_EEG.
std::vector<ElecType> eegTypesFor(const QString& typesText)
{
    return std::vector<ElecType>(static_cast<size_t>(typesText.split(QLatin1Char(',')).size()), ELEC_EEG);
}

// Samples per second as a floating-point number. The caller has to make sure that the denominator
// is not zero.
double rateValue(const Rational::Rational<int>& r)
{
    return static_cast<double>(r.numerator()) / static_cast<double>(r.denominator());
}

} // namespace

EEGLoader::EEGLoader() = default;

// Shares the cleanup with reset, so a resource added to the class has to be released there.
EEGLoader::~EEGLoader()
{
    reset();
}

// Returns the loader to its unopened state. The file lists from setFileMetaData, the watcher
// pointer and the connection arguments are left as they are, which is why initSources can set the
// watcher before it calls this.
void EEGLoader::reset()
{
    // Messages from closing are collected and dropped, since the state is being thrown away in any
    // case.
    QString ignored;
    if (pauseCheckDataIF)
        pauseCheckDataIF->closeFile(ignored);
    if (endTimeDataIF)
        endTimeDataIF->closeFile(ignored);
    if (database.isOpen)
        database.closeDatabase();
    // The handler was built on the address of dataSet, so it goes before dataSet is replaced
    // further down.
    delete dataSetHandler;
    dataSetHandler = nullptr;
    delete dataIF;
    dataIF = nullptr;
    delete pauseCheckDataIF;
    pauseCheckDataIF = nullptr;
    delete endTimeDataIF;
    endTimeDataIF = nullptr;
    gain.resize(0);
    offset.resize(0);
    int16Scratch.resize(0, 0);
    floatScratch.resize(0, 0);
    channelCount = 0;
    syntheticLabels = false;
    files.clear();
    channelLabels.clear();
    referenceLabels.clear();
    channelIndex.clear();
    channelTypes.clear();
    montages.clear();
    interfaceType.clear();
    dataSet = DataSet();
    patientFinished = false;
    // A countdown of zero makes the next checkForPaused fetch the sample count at once.
    pauseCheckCountdown = 0;
    pauseCheckSampleCount = 0;
    // -1 stands for no session and no patient; initSourcesCore tests for this value before it
    // considers the database.
    sessionID = -1;
    patientID = -1;
}

// Keeps both lists for later: readFilesDirectly sends them to the data interface before each open,
// and initSources hands them to the handler. They have to be set before initSources to have an
// effect on that load.
void EEGLoader::setFileMetaData(QList<QString> all, QList<QString> mods)
{
    allFiles = all;
    modalities = mods;
}

// Returns true when a database of the expected layout is open. False is not fatal for loading,
// because initSourcesCore then reads the metadata from the files.
bool EEGLoader::connectToDatabase()
{
    if (database.isOpen)
        return true;
    if (!dbConnectionArgs.valid) {
        qWarning() << "EEGLoader::connectToDatabase: database create failed. Proceed data opening with reading meta data from EEG files directly.";
        return false;
    }
    // The object's address makes the connection name differ between loaders that exist at the same
    // time.
    std::ostringstream address;
    address << static_cast<const void*>(this);
    const QString name = QStringLiteral("EEGLoader") + QString::fromStdString(address.str());
    if (!database.openDatabase(dbConnectionArgs, name, false)) {
        qCritical() << "EEGLoader::connectToDatabase: Corvane database cannot be opened. Proceed data opening with reading meta data from EEG files directly.";
        return false;
    }
    // Reading never creates a layout: a database without layout 2.2 is not used.
    if (database.checkDB() != DatabaseConn::CheckCurrent) {
        database.closeDatabase();
        qWarning() << "EEGLoader::connectToDatabase: database create failed. Proceed data opening with reading meta data from EEG files directly.";
        return false;
    }
    return true;
}

// Loads the recordings of one session, one patient or a plain file list and fills the output
// arguments. A negative result means failure; otherwise the handler is ready for getData. Texts
// from the core are appended to error, so the caller's earlier content is kept.
int EEGLoader::initSources(QList<QString> fileList, s_viewerparams::PluginType pluginType,
                           Rational::Rational<int>& samplingRate, std::vector<QString>& labelsOut,
                           std::vector<QString>& refsOut, std::vector<ElecType>& typesOut,
                           pt::ptime& startTime, pt::ptime& endTime, QMap<QString, QString>& montagesOut,
                           bool keepOpen, int retryCount, bool followGrowing, QString& error,
                           QString& warning, const DBConnectionArgs& connection, int session, int patient,
                           DBPatientsWatcher* watcher)
{
    // The watcher is borrowed: the loader stores the pointer and does not delete it.
    patientsWatcher = watcher;
    reset();
    // At most one of the two ids may be positive, because the query is built for either a session
    // or a patient. The test follows reset, so even a refused call leaves the loader empty.
    if (session > 0 && patient > 0) {
        logCritical(QStringLiteral("EEGLoader::initSources - initSourcesCore returned with error. ret=%1, err: %2")
                        .arg(-1)
                        .arg(QStringLiteral("Function was called with patientID and sessionID bigger 0, which is invalid.")));
        return Failure;
    }
    // The open options are stored because getData passes them on to the handler with every init
    // call.
    dbConnectionArgs = connection;
    sessionID = session;
    patientID = patient;
    keepFileOpen = keepOpen;
    retries = retryCount;
    followGrowingFile = followGrowing;
    syntheticLabels = false;
    // The nothrow form returns null instead of throwing, which is what makes the test below
    // meaningful. The object belongs to the loader and is freed in reset.
    dataIF = new (std::nothrow) DataIF;
    if (!dataIF) {
        logCritical(QStringLiteral("EEGLoader::initSources - unable to allocate DataIF object."));
        return Failure;
    }

    if (fileList.isEmpty()) {
        logCritical(QStringLiteral("EEGLoader::initSources - initSourcesCore returned with error. ret=-1, err: %1")
                        .arg(QStringLiteral("No file was given.")));
        return Failure;
    }
    // If the first file's folder holds .erd files, they replace the whole list that was given.
    // They come in no particular order; orderAndDropDuplicates sorts them by start time later. The
    // list matters just for direct reading, not for entries from the database.
    const QDir folder = QFileInfo(fileList.first()).absoluteDir();
    const QStringList erd = folder.entryList(QStringList{QStringLiteral("*.erd")}, QDir::Files, QDir::NoSort);
    if (!erd.isEmpty()) {
        fileList.clear();
        for (const QString& name : erd)
            fileList.append(folder.absolutePath() + QLatin1Char('/') + name);
    }

    QString coreError;
    int rc = initSourcesCore(dataIF, true, fileList, pluginType, samplingRate, labelsOut, refsOut, typesOut,
                             startTime, endTime, montagesOut, coreError, warning);
    error += coreError;
    if (rc < 0) {
        // The core returns SyntheticLabels when basic metadata cannot be read, while the last line
        // of this method returns the same code for a load that worked with synthetic labels.
        // Mapping the failure to FailureForUser keeps the two apart for the caller.
        if (rc == SyntheticLabels)
            rc = FailureForUser;
        logCritical(QStringLiteral("EEGLoader::initSources - initSourcesCore returned with error. ret=%1, err: %2")
                        .arg(rc)
                        .arg(error));
        return rc;
    }

    // The handler gets the address of the member, not a data set of its own, so it has to be built
    // after buildDataSet has filled dataSet and must not outlive the loader.
    dataSetHandler = new (std::nothrow) Handler(&dataSet);
    if (!dataSetHandler) {
        error = QStringLiteral("EEGLoader::initSources - unable to allocate DataSetHandlerViewer<> object.");
        logCritical(error);
        return Failure;
    }
    FileMetaData meta;
    meta.allFiles = allFiles;
    meta.modalities = modalities;
    if (dataSetHandler->setMetaData(meta) != 0) {
        logCritical(QStringLiteral("EEGLoader::initSources - Function dsHandler->setMetaData() returned with error."));
        // Dropping the handler makes a later getData return 0 instead of working with one that was
        // not set up.
        delete dataSetHandler;
        dataSetHandler = nullptr;
        return Failure;
    }
    // Synthetic labels take precedence over a warning result from the core.
    return syntheticLabels ? SyntheticLabels : rc;
}

// Turns the watcher's list into entries with keys from 0 upward, skipping other modalities without
// leaving gaps in the keys. The watcher's order is kept, since the later sort applies to directly
// read files alone.
bool EEGLoader::readFilesFromWatcher()
{
    const std::vector<s_fileInfo> list = patientsWatcher->getPatientFileList(patientID, false, true);
    int key = 0;
    for (const s_fileInfo& f : list) {
        if (f.modality != QLatin1String("EEG"))
            continue;
        s_fileEntry e;
        e.filePath = f.filepath;
        e.startTime = f.startTime;
        e.numberOfSamples = f.numberOfSamples;
        // A zero denominator is not passed on; the entry then keeps its default rate.
        if (f.samplingRate.denominator() != 0)
            e.samplingRate = Rational::Rational<int>(f.samplingRate.numerator(), f.samplingRate.denominator());
        e.channelLabels = splitKeep(f.channelLabels);
        e.referenceLabels = splitKeep(f.referenceLabels);
        e.channelTypes = eegTypesFor(f.channelTypes);
        e.usable = f.calculationState != 3;
        files[key++] = e;
    }
    return true;
}

// Reads the entries with one query and returns 0 or Failure. An empty result is no error here:
// databaseInformationComplete turns it down and the files are read instead.
int EEGLoader::readFilesFromDatabase(s_viewerparams::PluginType pluginType, QString& error)
{
    QString select;
    // A session id of 1 or more selects the session query, any other value the patient query.
    const bool patientQuery = sessionID < 1;
    if (!patientQuery) {
        select = QStringLiteral("SELECT filepath, startTime, numberOfSamples, samplingRate, channelLabels, "
                                "referenceLabels, channelTypes FROM fileassociations WHERE sessionid = %1 "
                                "AND modality LIKE 'EEG'")
                     .arg(sessionID);
    } else {
        // The patient query adds columns 7 to 9, which decide about usability. Its ORDER BY
        // supplies the time order that buildDataSet expects, because database entries are not
        // sorted afterwards.
        select = QStringLiteral("SELECT filepath, startTime, numberOfSamples, samplingRate, channelLabels, "
                                "referenceLabels, channelTypes, cacheState, calculationState, "
                                "calculationStateSleep FROM vireonix_fileassociations WHERE patientID = %1 "
                                "AND modality LIKE 'EEG' ORDER BY startTime ASC")
                     .arg(patientID);
    }
    QSqlQuery query(database.database);
    QString dbError;
    if (!database.executeSelectQuery(select, query, dbError)) {
        const QString text = QStringLiteral("Query failed. Error: ") + dbError;
        error += text;
        logCritical(text);
        return Failure;
    }
    int key = 0;
    while (query.next()) {
        s_fileEntry e;
        e.filePath = query.value(0).toString();
        e.startTime = parseDatabaseTime(query.value(1).toString());
        e.numberOfSamples = query.value(2).toLongLong();
        Rational::Rational<int> rate;
        // An unreadable rate is stored as 0/1. Its numerator of 0 fails the completeness test, so
        // such a row sends the load to direct reading.
        if (parseRate(query.value(3).toString(), rate))
            e.samplingRate = rate;
        else
            e.samplingRate = Rational::Rational<int>(0, 1);
        e.channelLabels = splitKeep(query.value(4).toString());
        e.referenceLabels = splitKeep(query.value(5).toString());
        e.channelTypes = eegTypesFor(query.value(6).toString());
        // Columns 7 to 9 exist in the patient query alone; entries of a session keep the default
        // of usable.
        if (patientQuery) {
            const int cacheState = query.value(7).toInt();
            const int calculationState = query.value(8).toInt();
            const int calculationStateSleep = query.value(9).toInt();
            // The general condition comes first and the plugin type can narrow it further. With
            // cacheState 2, calculationState 4 and calculationStateSleep 1 a file is usable for
            // DeepSleep but not for SeizureAnalysis.
            bool usable = cacheState == 2 && calculationState != 3;
            if (pluginType == s_viewerparams::SeizureAnalysis && calculationState > 2)
                usable = false;
            if (pluginType == s_viewerparams::DeepSleep && calculationStateSleep > 2)
                usable = false;
            e.usable = usable;
        }
        files[key++] = e;
    }
    return 0;
}

// All or nothing: one incomplete entry makes initSourcesCore drop the whole set and read the
// files. Entries marked as not usable are tested as well, because they are filtered out later.
bool EEGLoader::databaseInformationComplete() const
{
    if (files.empty())
        return false;
    for (const auto& kv : files) {
        const s_fileEntry& e = kv.second;
        // splitKeep turns an empty column into one empty label, so a test for an empty vector
        // would not notice missing labels.
        const bool labelsOk = !e.channelLabels.empty() && !(e.channelLabels.size() == 1 && e.channelLabels[0].isEmpty());
        const bool refsOk = !e.referenceLabels.empty() && !(e.referenceLabels.size() == 1 && e.referenceLabels[0].isEmpty());
        // Labels, references and types are matched by position later on, hence the demand for
        // equal counts. The numerator has to be positive because lengths are divided by the rate.
        if (e.filePath.isEmpty() || e.startTime.is_special() || e.numberOfSamples < 1
            || e.samplingRate.numerator() <= 0 || !labelsOk || !refsOk
            || e.channelLabels.size() != e.referenceLabels.size() || e.channelTypes.size() != e.channelLabels.size())
            return false;
    }
    return true;
}

// Probes the last entry for data beyond its known end and returns Paused, 0 or Failure. It needs
// at least one entry in files. The probe has its own interface because the caller still has the
// same recording open in another, and it leaves its file open for checkForPaused, which does not
// open one.
int EEGLoader::checkPausedAtOpen(QString& error)
{
    const s_fileEntry& last = files.rbegin()->second;
    if (!pauseCheckDataIF) {
        pauseCheckDataIF = new (std::nothrow) DataIF;
        if (!pauseCheckDataIF) {
            logCritical(QString::fromLatin1(PausedAllocLine));
            return Failure;
        }
    }
    dataif::GainVector g;
    dataif::GainVector o;
    QString warn;
    QString text;
    // The interface may still hold a file from an earlier round of the caller's loop.
    pauseCheckDataIF->closeFile(text);
    if (pauseCheckDataIF->configureDatabase(last.filePath, dbConnectionArgs, text) < 0
        || pauseCheckDataIF->openFile(last.filePath, g, o, text, warn) < 0) {
        logCritical(fileLine(QString::fromLatin1(OpenLine), text, last.filePath));
        error = text;
        return Failure;
    }
    int n = 0;
    pauseCheckDataIF->getNumberOfChannels(n, text);
    // Contents need not survive the resize, as the buffer is scratch space shared with
    // checkForPaused. qMax keeps a negative count from turning into a huge unsigned size.
    floatScratch.resize(10, static_cast<size_t>(qMax(0, n)), false);
    dataif::ReliabilityMatrix rel(10, static_cast<size_t>(qMax(0, n)));
    // The probe starts ten seconds behind the known end, with the rate cut to whole samples:
    // 256000 samples at 256/1 give 256000 + 2560 = 258560.
    const qint64 first = last.numberOfSamples + 10 * static_cast<qint64>(rateValue(last.samplingRate));
    const qint64 got = pauseCheckDataIF->getData(first, 10, floatScratch, rel, text);
    if (got > 0)
        return Paused;
    return 0;
}

// Opens each path in turn with the same interface and stores its metadata under the path's index.
// It returns 0 or the code to pass on, and stops at the first problem. A warning that does not
// prevent loading is reported through result instead of the return value.
int EEGLoader::readFilesDirectly(DataIF* io, const QList<QString>& paths, QString& error, QString& warning,
                                 int& result)
{
    files.clear();
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths[i];
        QString text;
        FileMetaData meta;
        meta.allFiles = allFiles;
        meta.modalities = modalities;
        // The metadata goes to the interface ahead of the open of each file.
        if (io->sendMetaData(meta, text) != 0) {
            logCritical(QStringLiteral("EEGLoader::initSourcesCore - function sendMetaData() from DataIF returned with error. Error message from DataIF: ")
                        + text);
            error = text;
            return Failure;
        }
        // The entry is created before the file is opened. As the index grows with each round,
        // files.rbegin() is the current file, which checkPausedAtOpen relies on; a reference into
        // a map also stays valid when more entries are added.
        s_fileEntry& e = files[i];
        e.filePath = path;
        if (io->configureDatabase(path, dbConnectionArgs, text) < 0) {
            logCritical(fileLine(QString::fromLatin1(OpenLine), text, path));
            error = text;
            return FailureForUser;
        }
        // Both vectors are emptied so that no values of the previous file are left when the next
        // one is opened.
        gain.resize(0);
        offset.resize(0);
        QString openWarning;
        const int opened = io->openFile(path, gain, offset, text, openWarning);
        if (opened < 0) {
            logCritical(fileLine(QString::fromLatin1(OpenLine), text, path));
            error = text;
            QString ignored;
            io->closeFile(ignored);
            return FailureForUser;
        }
        // A positive result with a text stops the load and gives the text to the caller; a
        // positive result without a text is treated like success.
        if (opened > 0 && !openWarning.isEmpty()) {
            warning = openWarning;
            QString ignored;
            io->closeFile(ignored);
            return BlockingWarning;
        }
        interfaceType = io->getInterfaceType();

        // text is captured by reference, so the log shows what the failing call wrote just before.
        auto metadataFailure = [&](const QString& item, int code) {
            logCritical(fileLine(QStringLiteral("EEGLoader::initSourcesCore: ") + item
                                     + QStringLiteral(" Error message from dataIF: "),
                                 text, path));
            error = text;
            if (code == SyntheticLabels) {
                QString ignored;
                io->closeFile(ignored);
            }
            return code;
        };

        int n = 0;
        if (io->getNumberOfChannels(n, text) != 0 || n < 1) {
            logCritical(fileLine(QStringLiteral("EEGLoader::initSourcesCore: Could not get Number of Channels. Error message from dataIF: "),
                                 text, path));
            error = text;
            QString ignored;
            io->closeFile(ignored);
            return SyntheticLabels;
        }
        // A file with exactly MaximumChannels channels is still accepted.
        if (n > MaximumChannels) {
            logCritical(QStringLiteral("EEGLoader::initSourcesCore: This file has more than 256 channels. ChannelCount: %1").arg(n));
            error = QStringLiteral("This file has more than 256 channels. ChannelCount: %1").arg(n);
            QString ignored;
            io->closeFile(ignored);
            return TooManyChannels;
        }
        // A preliminary value: buildDataSet replaces it with the number of merged channels.
        channelCount = n;
        qint64 samples = 0;
        if (io->getNumberOfSamples(samples, text) != 0)
            return metadataFailure(QStringLiteral("Could not get Number of Samples in file."), SyntheticLabels);
        e.numberOfSamples = samples;
        if (io->getSamplesPerSecond(e.samplingRate, text) != 0)
            return metadataFailure(QStringLiteral("Could not get SamplesPe Second from file."), SyntheticLabels);
        e.channelLabels.clear();
        const int labelsRc = io->getChannelLabels(e.channelLabels, text);
        // For BSF a result of 1 means that the labels are synthetic, which is remembered for the
        // return value of initSources. For the other interfaces anything but 0 is a failure.
        if (interfaceType == QLatin1String("BSF")) {
            if (labelsRc < 0)
                return metadataFailure(QStringLiteral("Could not get ChannelLabels from File."), SyntheticLabels);
            if (labelsRc == 1)
                syntheticLabels = true;
        } else if (labelsRc != 0) {
            return metadataFailure(QStringLiteral("Could not get ChannelLabels from File."), SyntheticLabels);
        }
        e.channelTypes.clear();
        if (io->getChannelTypes(e.channelTypes, text) != 0)
            return metadataFailure(QStringLiteral("Could not get ChannelTypes from File."), SyntheticLabels);
        if (io->getStartTime(e.startTime, text) != 0)
            return metadataFailure(QStringLiteral("Could not get StartType from File."), SyntheticLabels);
        e.referenceLabels.clear();
        // Unlike most calls around it, this one fails on negative results alone; positive ones are
        // accepted.
        if (io->getReferenceElectrodes(e.referenceLabels, text) < 0)
            return metadataFailure(QStringLiteral("Could not get ReferenceElectrode from File."), SyntheticLabels);
        // Labels and references form pairs by position, so unequal counts would join a label with
        // the wrong reference.
        if (e.referenceLabels.size() != e.channelLabels.size()) {
            logCritical(QStringLiteral("EEGLoader::initSourcesCore: Size of retrieved referenceElectrodes is unequal to size of retrieved channelLabels.\nFile: ")
                        + path);
            QString ignored;
            io->closeFile(ignored);
            return SyntheticLabels;
        }
        // Only Moberg recordings can still be in progress here. If the patient is not finished, a
        // paused recording ends the load with Paused.
        if (interfaceType == QLatin1String("MOBERG")) {
            if (io->getPatientFinished(patientFinished, text) < 0)
                return metadataFailure(QStringLiteral("Could not get ReferenceElectrode from File."), SyntheticLabels);
            if (!patientFinished) {
                const int paused = checkPausedAtOpen(error);
                if (paused != 0)
                    return paused;
            }
        }
        if (io->getIsDiscontinous(e.isDiscontinuous, text) != 0)
            return metadataFailure(QStringLiteral("Could not obtain if file is discontinous."), Failure);
        if (io->getMontages(e.montages, text) != 0)
            return metadataFailure(QStringLiteral("Could not obtain montages available in file."), Failure);
        // text is searched for a warning after the next call, so a message left by an earlier call
        // must not remain in it.
        text.clear();
        if (io->getAnnotations(e.annotations, text) != 0)
            return metadataFailure(QStringLiteral("Could not obtain annotations available in file."), Failure);
        // The annotations can be read successfully and still come with a message. The word is
        // matched in any case, and the load goes on with SuccessWithWarning as its result.
        if (text.contains(QLatin1String("warning"), Qt::CaseInsensitive)) {
            warning = text;
            result = SuccessWithWarning;
        }
        if (io->getVideoInformation(e.videoInformation, text) != 0)
            return metadataFailure(QStringLiteral("Could not obtain associated video information available in file."), Failure);
        if (io->getImpedance(e.impedances, text) != 0)
            return metadataFailure(QStringLiteral("Could not obtain impedance measurements in file."), Failure);
        // The next round reuses the interface, so the file has to be closed first.
        if (io->closeFile(text) != 0) {
            logCritical(fileLine(QStringLiteral("EEGLoader::initSourcesCore: Could not close file. Error message from dataIF: "),
                                 text, path));
            error = text;
            return Failure;
        }
        // For a recording still in progress the second helper interface opens the file and keeps
        // it open; getCurrentDataSetEndTime asks it for the growing sample count. The interface is
        // reused for each path, so it is closed before every open.
        if (interfaceType == QLatin1String("MOBERG") && !patientFinished) {
            if (!endTimeDataIF) {
                endTimeDataIF = new (std::nothrow) DataIF;
                if (!endTimeDataIF) {
                    logCritical(QString::fromLatin1(EndTimeAllocLine));
                    return Failure;
                }
            }
            const QString lastPath = files.rbegin()->second.filePath;
            dataif::GainVector g;
            dataif::GainVector o;
            QString warn;
            QString ignored;
            endTimeDataIF->closeFile(ignored);
            if (endTimeDataIF->configureDatabase(lastPath, dbConnectionArgs, text) < 0
                || endTimeDataIF->openFile(lastPath, g, o, text, warn) < 0) {
                logCritical(fileLine(QString::fromLatin1(OpenLine), text, lastPath));
                error = text;
                return Failure;
            }
        }
    }
    return 0;
}

// Sorts the entries by start time, keeps one entry per start time and numbers the result from 0
// without gaps. With a single entry there is nothing to do.
void EEGLoader::orderAndDropDuplicates()
{
    if (files.size() > 1) {
        std::map<int, s_fileEntry> ordered;
        std::map<int, s_fileEntry> rest = files;
        int key = 0;
        while (!rest.empty()) {
            auto best = rest.begin();
            // Takes the earliest remaining entry in each round. The strict comparison lets the
            // lower key win on equal start times, so such entries keep their order.
            for (auto it = rest.begin(); it != rest.end(); ++it)
                if (it->second.startTime < best->second.startTime)
                    best = it;
            ordered[key++] = best->second;
            rest.erase(best);
        }
        std::vector<s_fileEntry> list;
        for (auto& kv : ordered)
            list.push_back(kv.second);
        // After the sort, duplicates are neighbours. Erasing shifts the positions, so the scan
        // starts again after each removal until a full pass finds none.
        bool removed = true;
        while (removed) {
            removed = false;
            for (size_t i = 0; i + 1 < list.size(); ++i) {
                if (list[i].startTime == list[i + 1].startTime) {
                    // The longer recording survives, and on equal length the first. Three entries
                    // with one start time and 100, 300 and 200 samples first lose the 100, then
                    // the 200.
                    const size_t drop = list[i + 1].numberOfSamples > list[i].numberOfSamples ? i : i + 1;
                    list.erase(list.begin() + static_cast<long>(drop));
                    removed = true;
                    break;
                }
            }
        }
        files.clear();
        for (size_t i = 0; i < list.size(); ++i)
            files[static_cast<int>(i)] = list[i];
    }
}

// Identity of a channel across files: label "C3 " with reference "A1" gives "C3-A1", and without a
// reference the label stands alone with no dash.
QString EEGLoader::channelKey(const QString& label, const QString& reference)
{
    QString key = label.trimmed();
    if (!reference.isEmpty())
        key += QLatin1Char('-') + reference.trimmed();
    return key;
}

// Adds the channels of one file that are not known yet. channelIndex holds the position in the
// three parallel vectors: a file with C3-A1 and C4-A1 followed by one with C4-A1 and O1-A1 gives
// positions 0, 1 and 2. The first file to bring a channel decides its type.
void EEGLoader::mergeChannels(const s_fileEntry& entry)
{
    for (size_t c = 0; c < entry.channelLabels.size(); ++c) {
        const QString ref = c < entry.referenceLabels.size() ? entry.referenceLabels[c] : QString();
        const QString key = channelKey(entry.channelLabels[c], ref);
        if (channelIndex.contains(key))
            continue;
        // The size is read before the label is appended, so it is the position the new channel is
        // about to get.
        channelIndex.insert(key, static_cast<int>(channelLabels.size()));
        channelLabels.push_back(entry.channelLabels[c]);
        referenceLabels.push_back(ref);
        channelTypes.push_back(c < entry.channelTypes.size() ? entry.channelTypes[c] : ELEC_EEG);
    }
}

// Builds the merged channel list, the sample axis and the data set information from files, which
// must be in order of start time. All earlier results are cleared first, so it can run again. It
// returns 0 or Failure.
int EEGLoader::buildDataSet()
{
    channelLabels.clear();
    referenceLabels.clear();
    channelTypes.clear();
    channelIndex.clear();
    montages.clear();
    dataSet = DataSet();
    if (files.empty())
        return Failure;

    std::vector<const s_fileEntry*> list;
    for (const auto& kv : files)
        list.push_back(&kv.second);
    if (list.size() == 1) {
        mergeChannels(*list[0]);
    } else {
        // Files are merged in neighbouring pairs, the one with more channels first, so that its
        // channel order leads. With 19, 21 and 20 channels the second file comes first. Inner
        // files are visited twice, which is harmless because known channels are skipped.
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            const s_fileEntry* a = list[i];
            const s_fileEntry* b = list[i + 1];
            // This exchanges the two local pointers; the order of list stays as it is.
            if (b->channelLabels.size() > a->channelLabels.size())
                std::swap(a, b);
            mergeChannels(*a);
            mergeChannels(*b);
        }
    }
    // If two files have a montage of the same name, the later file's version remains.
    for (const s_fileEntry* e : list)
        for (auto it = e->montages.constBegin(); it != e->montages.constEnd(); ++it)
            montages.insert(it.key(), it.value());

    // The first file's rate stands for the whole data set; initSourcesCore has already made sure
    // that neighbouring files agree.
    const Rational::Rational<int> rate0 = list[0]->samplingRate;
    // The rate is inverted and used as a divisor below, so zero must not get past this point.
    if (rate0.numerator() <= 0) {
        logCritical(QStringLiteral("EEGLoader::initSourcesCore: the sampling rate of the files is not positive."));
        return Failure;
    }
    std::vector<s_File> dsFiles;
    // total is the running position in samples including gaps, and overlapTotal sums the overlaps.
    // Both are kept as fractions so that rounding errors do not add up over many files.
    double total = 0;
    double overlapTotal = 0;
    int k = 0;
    for (const auto& kv : files) {
        const s_fileEntry& e = kv.second;
        s_File f;
        f.index = kv.first;
        f.path = QFileInfo(e.filePath).absoluteFilePath();
        f.numCycles = e.numberOfSamples;
        f.sampleOffset = 0;
        for (size_t c = 0; c < e.channelLabels.size(); ++c) {
            const QString ref = c < e.referenceLabels.size() ? e.referenceLabels[c] : QString();
            // Channel numbers start at 1. The key must be built exactly as in mergeChannels,
            // because an unknown key would yield 0 and point to channel 1 without any error.
            f.channels.push_back(channelIndex.value(channelKey(e.channelLabels[c], ref)) + 1);
        }
        if (k == 0) {
            f.firstCycle = 0;
            f.overlapSamples = 0;
        } else {
            const s_fileEntry& prev = std::prev(files.find(kv.first))->second;
            const s_File& prevFile = dsFiles.back();
            const double r = rateValue(e.samplingRate);
            const double prevEnd = static_cast<double>(prev.numberOfSamples) / r;
            // Time from start to start. Subtracting the previous file's length leaves the gap if
            // positive, or the overlap if negative; for example, a start 12 s after that of a 10 s
            // file is a gap of 2 s.
            const double offset = static_cast<double>((e.startTime - prev.startTime).total_microseconds()) / 1e6;
            const double delta = offset - prevEnd; // seconds from the previous file's end
            // An overlap does not move firstCycle back; it is recorded separately and subtracted
            // by those who need the real position. At 256 samples per second, a file starting 9 s
            // after a 10 s file gets firstCycle 2560 and overlapSamples 256.
            if (delta < -0.5e-6) {
                f.overlapSamples = -delta * r;
                f.firstCycle = prevFile.firstCycle + prevFile.numCycles;
            } else if (delta <= 0.5e-6) {
                f.overlapSamples = 0;
                f.firstCycle = prevFile.firstCycle + prevFile.numCycles;
            } else {
                f.overlapSamples = 0;
                // The gap enters total before the position is rounded. At 256 samples per second,
                // 2560 samples followed by a gap of 2 s put the next file at 2560 + 512 = 3072.
                total += delta * r;
                f.firstCycle = roundHalfAway(total);
            }
        }
        total += static_cast<double>(e.numberOfSamples);
        overlapTotal += f.overlapSamples;
        dsFiles.push_back(f);
        ++k;
    }

    dataSet.name = QStringLiteral("Patient");
    dataSet.folder.clear();
    dataSet.interfaceType = interfaceType;
    // The inverse of the rate: 256/1 becomes 1/256 s per cycle.
    const Rational::Rational<int> secondsPerCycle(rate0.denominator(), rate0.numerator());
    // One sample per cycle, both cycle lengths set together (set one by one, the first
    // would meet the other's default and fail the timing update).
    dataSet.samplesPerCycle = 1;
    dataSet.secondsPerCycle = secondsPerCycle;
    dataSet.outSecondsPerCycle = secondsPerCycle;
    dataSet.referenceTime = list[0]->startTime;
    if (dataSet.addFiles(dsFiles) != 0)
        return Failure;

    s_DataSetInfo info;
    info.name = QStringLiteral("Patient");
    info.startTime = list[0]->startTime;
    const s_File& lastFile = dsFiles.back();
    // firstCycle ignores overlaps, so their sum is taken off here. Two 10 s files at 256 samples
    // per second that overlap by 1 s give 2560 + 2560 - 256 = 4864 samples, or 19 s.
    const double lengthSamples = static_cast<double>(lastFile.numCycles + lastFile.firstCycle) - overlapTotal;
    info.endTime = info.startTime + secondsDuration(lengthSamples / rateValue(rate0));
    // Channels are numbered from 1, in line with the numbers stored for each file.
    for (int c = 1; c <= static_cast<int>(channelLabels.size()); ++c)
        info.channels.push_back(c);
    dataSet.setDataSetInfo(info);
    dataSet.setOutputInfo(info);
    // getData sizes its blocks with this count, so it has to match the channels of the output
    // information.
    channelCount = static_cast<int>(channelLabels.size());
    return 0;
}

// Gathers the entries, checks and orders them, and builds the data set. The output arguments for
// rate, labels, references, types, times and montages are written at the very end, so a failure
// leaves them unchanged.
int EEGLoader::initSourcesCore(DataIF* io, bool useDatabase, QList<QString> fileList,
                               s_viewerparams::PluginType pluginType, Rational::Rational<int>& samplingRate,
                               std::vector<QString>& labelsOut, std::vector<QString>& refsOut,
                               std::vector<ElecType>& typesOut, pt::ptime& startTime, pt::ptime& endTime,
                               QMap<QString, QString>& montagesOut, QString& error, QString& warning)
{
    int result = 0;
    bool fromDatabase = false;
    files.clear();
    // The database is considered when a session or patient was given together with a host or a
    // database name.
    if (useDatabase && (sessionID != -1 || patientID != -1)
        && (!dbConnectionArgs.host.isEmpty() || !dbConnectionArgs.databaseName.isEmpty())) {
        if (connectToDatabase() && (sessionID > 0 || patientID > 0)) {
            // A watcher takes the place of the query, though the connection is required in both
            // cases. A failed query ends the load, whereas a missing connection or incomplete
            // entries lead to direct reading.
            if (patientsWatcher) {
                readFilesFromWatcher();
            } else if (readFilesFromDatabase(pluginType, error) < 0) {
                return Failure;
            }
            fromDatabase = databaseInformationComplete();
            // Incomplete entries must go, so that direct reading starts from an empty map.
            if (!fromDatabase)
                files.clear();
        }
    }
    if (!fromDatabase) {
        if (fileList.isEmpty())
            return Failure;
        const int rc = readFilesDirectly(io, fileList, error, warning, result);
        if (rc != 0)
            return rc;
    }

    // std::next needs at least one entry. That holds here: an empty set from the database is
    // refused, and direct reading works on a list that is not empty.
    for (auto it = std::next(files.begin()); it != files.end(); ++it) {
        // Rates are compared as numbers and not as fractions, so 256/1 and 512/2 agree.
        if (std::fabs(rateValue(it->second.samplingRate) - rateValue(std::prev(it)->second.samplingRate)) > 0.0001) {
            const QString text = QStringLiteral("EEGLoader::initSourcesCore(): Files which should be loaded for this patient have different sampling rates. Consistency Check failed. File cannot be opened.");
            error += text;
            logCritical(text);
            return DifferentRates;
        }
    }
    if (!fromDatabase)
        orderAndDropDuplicates();

    // Drops entries marked as not usable for a patient load and renumbers the rest. This comes
    // after the completeness and rate checks, so those cover the dropped files too.
    if (fromDatabase && patientID > 0) {
        std::map<int, s_fileEntry> kept;
        int key = 0;
        for (const auto& kv : files)
            if (kv.second.usable)
                kept[key++] = kv.second;
        files.swap(kept);
        if (files.empty()) {
            const QString text = QStringLiteral("EEGLoader::initSourcesCore: none of the patient's recording files can be used.");
            error += text;
            logCritical(text);
            return Failure;
        }
    }
    if (buildDataSet() != 0) {
        const QString text = QStringLiteral("EEGLoader::initSourcesCore: the data set could not be built.");
        error += text;
        logCritical(text);
        return Failure;
    }
    // Taken from the first entry, which is the earliest recording once the files are in time
    // order.
    samplingRate = files.begin()->second.samplingRate;
    startTime = files.begin()->second.startTime;
    endTime = dataSet.dataSetInfo.endTime;
    labelsOut = channelLabels;
    refsOut = referenceLabels;
    typesOut = channelTypes;
    montagesOut = montages;
    return result;
}

pt::ptime EEGLoader::dataSetEndTime() const
{
    return dataSet.dataSetInfo.endTime;
}

// Fills data with one row per sample and one column per merged channel, starting at begin. It
// distinguishes blocks wholly before the data set, blocks that touch it and blocks at or after its
// end. Without a handler it returns 0 and leaves the matrices alone.
int EEGLoader::getData(ublas_matrix_fc& data, ublas_matrix_fc& reliability, pt::ptime& begin, int numberOfSamples,
                       QString& error)
{
    if (!dataSetHandler)
        return 0;
    if (numberOfSamples < 0) {
        logCritical(QStringLiteral("Error in EEGLoader::getData"));
        return Failure;
    }
    const size_t rows = static_cast<size_t>(numberOfSamples);
    const size_t cols = static_cast<size_t>(channelCount);
    // The block is built here and handed over by exchanging storage: the caller's matrices
    // change only on success, and no copy of the block is made. The handler clears the
    // reliability itself; only the paths without a read clear it here.
    ublas_matrix_fc block(rows, cols);
    ublas_matrix_fc rel(rows, cols);
    block.clear();
    const pt::ptime dsStart = dataSet.dataSetInfo.startTime;
    const pt::ptime dsEnd = dataSetEndTime();

    if (begin < dsEnd) {
        // Time of the last row, hence numberOfSamples - 1 steps after begin.
        const pt::ptime last = begin + eegloader::sampleOffset(numberOfSamples - 1, dataSet.secondsPerCycle);
        // The block ends before the data set starts or just at its first sample: the caller gets
        // zeros with zero reliability, and the full count is returned.
        if (dsStart >= last) {
            rel.clear();
            data.swap(block);
            reliability.swap(rel);
            return numberOfSamples;
        }
        // The block begins early and reaches into the data. The first sample of the data set is
        // read on its own and copied to all rows, so rows that the main read does not write hold
        // that value instead of zero.
        if (begin < dsStart) {
            ublas_matrix_fc first(1, cols);
            ublas_matrix_fc firstRel(1, cols);
            first.clear();
            if (dataSetHandler->init(1, keepFileOpen, retries, followGrowingFile, error, dbConnectionArgs) < 0) {
                logCritical(QStringLiteral("Error in EEGLoader::getData - init() of DatasetHandler failed."));
                return Failure;
            }
            if (dataSetHandler->getData(first, firstRel, dsStart, error) < 0) {
                logCritical(QStringLiteral("Error in EEGLoader::getData - getData() of DatasetHandler failed."));
                return Failure;
            }
            for (size_t r = 0; r < rows; ++r)
                for (size_t c = 0; c < cols; ++c)
                    block(r, c) = first(0, c);
        }
        // init takes the block length, so it has to run again after the read of a single sample
        // above.
        const int initRc = dataSetHandler->init(numberOfSamples, keepFileOpen, retries, followGrowingFile, error,
                                                dbConnectionArgs);
        if (initRc < 0) {
            logCritical(QStringLiteral("Error in EEGLoader::getData - init() of DatasetHandler failed."));
            return initRc;
        }
        const int rc = dataSetHandler->getData(block, rel, begin, error);
        if (rc < 0) {
            logCritical(QStringLiteral("Error in EEGLoader::getData - getData() of DatasetHandler failed."));
            return rc;
        }
        data.swap(block);
        reliability.swap(rel);
        if (data.size1() != rows) {
            logCritical(QStringLiteral("Error in EEGLoader::getData"));
            return Failure;
        }
        return rc;
    }
    // begin lies at or after the end: the block consists of zeros with zero reliability.
    rel.clear();
    data.swap(block);
    reliability.swap(rel);
    // With a growing file the handler is asked to update the end time, so that a later call can
    // find new data. The result of that update is returned here, not the number of samples.
    if (followGrowingFile) {
        const int initRc = dataSetHandler->init(numberOfSamples, keepFileOpen, retries, followGrowingFile, error,
                                                dbConnectionArgs);
        if (initRc < 0) {
            logCritical(QStringLiteral("Error in EEGLoader::getData - init() of DatasetHandler failed."));
            return initRc;
        }
        return dataSetHandler->updateEndTime();
    }
    return numberOfSamples;
}

// Joins the annotations of the entries in key order and replaces whatever the caller's list held.
// readFilesDirectly is what fills them.
int EEGLoader::getFileAnnotations(QList<AnnotationFromFile>& out, QString& currentDataFormat)
{
    out.clear();
    for (const auto& kv : files) {
        out.append(kv.second.annotations);
        // For XLTEK the first entry's annotations are the whole answer.
        if (interfaceType == QLatin1String("XLTEK"))
            break;
    }
    currentDataFormat = interfaceType;
    return 0;
}

// Joins the impedance measurements in key order, with no exception for a particular interface.
int EEGLoader::getFileImpedances(QList<ImpedanceFromFile>& out, QString& currentDataFormat)
{
    out.clear();
    for (const auto& kv : files)
        out.append(kv.second.impedances);
    currentDataFormat = interfaceType;
    return 0;
}

// Works like getFileImpedances, for the video entries.
int EEGLoader::getFileVideoInformation(QList<VideoInformation>& out, QString& currentDataFormat)
{
    out.clear();
    for (const auto& kv : files)
        out.append(kv.second.videoInformation);
    currentDataFormat = interfaceType;
    return 0;
}

// Lists the files that hold samples between firstSample and lastSample, both included. The second
// list is just emptied, and the unnamed flag has no influence.
void EEGLoader::getFilesOfSampleRange(quint64 firstSample, quint64 lastSample, QStringList& out, QStringList& second,
                                      bool)
{
    out.clear();
    second.clear();
    if (!dataSetHandler)
        return;
    // firstCycle does not contain overlaps, so the sum up to and including the current file is
    // taken off. A file with firstCycle 2560, 256 overlapping samples and 2560 cycles covers 2304
    // up to, but not including, 4864.
    double overlap = 0;
    for (const s_File& f : dataSet.files) {
        overlap += f.overlapSamples;
        const qint64 c = f.firstCycle - roundHalfAway(overlap);
        const qint64 e = c + f.numCycles;
        if (c <= static_cast<qint64>(lastSample) && e > static_cast<qint64>(firstSample))
            out.append(f.path);
    }
}

// Asks a Moberg recording in progress for its current length, extends the data set and returns the
// new end. not_a_date_time means there is no newer end to report: another interface, a finished
// recording, nothing loaded or a failed call.
pt::ptime EEGLoader::getCurrentDataSetEndTime()
{
    if (interfaceType != QLatin1String("MOBERG") || patientFinished || files.empty() || dataSet.files.empty())
        return pt::ptime(pt::not_a_date_time);
    if (!endTimeDataIF) {
        endTimeDataIF = new (std::nothrow) DataIF;
        if (!endTimeDataIF) {
            logCritical(QString::fromLatin1(EndTimeAllocLine));
            return pt::ptime(pt::not_a_date_time);
        }
    }
    const QString path = files.rbegin()->second.filePath;
    qint64 count = 0;
    QString text;
    if (endTimeDataIF->getNumberOfSamples(count, text) != 0) {
        logCritical(fileLine(QStringLiteral("EEGLoader::getCurrentDataSetEndTime: Could not open file. Error message from dataIF: "),
                             text, path));
        return pt::ptime(pt::not_a_date_time);
    }
    // A copy is needed because the entry is removed from the data set before the longer version is
    // added.
    s_File last = dataSet.files.back();
    last.numCycles = count;
    dataSet.removeFile(static_cast<int>(dataSet.files.size()) - 1);
    dataSet.addFiles({last});
    // Keeps the entry in files in step with the data set.
    files.rbegin()->second.numberOfSamples = count;
    double overlap = 0;
    for (const s_File& f : dataSet.files)
        overlap += f.overlapSamples;
    // Start time and channels stay the same; the end follows the same formula as in buildDataSet,
    // last position minus all overlaps, times the seconds per cycle.
    s_DataSetInfo info = dataSet.dataSetInfo;
    info.endTime = info.startTime
        + secondsDuration((static_cast<double>(last.firstCycle + last.numCycles) - overlap) * dataSet.secondsPerCycle.toDouble());
    dataSet.setDataSetInfo(info);
    dataSet.setOutputInfo(info);
    bool finished = false;
    // Asked after the length was stored, so the final samples are still included. From then on
    // patientFinished makes this method and checkForPaused return early.
    if (endTimeDataIF->getPatientFinished(finished, text) >= 0 && finished) {
        patientFinished = true;
        return pt::ptime(pt::not_a_date_time);
    }
    return info.endTime;
}

// Meant to be called repeatedly while a Moberg recording runs: 1 means paused, 0 not paused or not
// applicable, Failure a failed call with its text in error. It uses the file that
// checkPausedAtOpen left open.
int EEGLoader::checkForPaused(QString& error)
{
    if (interfaceType != QLatin1String("MOBERG") || patientFinished || files.empty())
        return 0;
    const QString path = files.rbegin()->second.filePath;
    // Gives the caller the same text that goes to the log, including the file path.
    auto failure = [&](const QString& head, const QString& text) {
        error = fileLine(head, text, path);
        logCritical(error);
        return Failure;
    };
    if (!pauseCheckDataIF) {
        pauseCheckDataIF = new (std::nothrow) DataIF;
        if (!pauseCheckDataIF) {
            error = QStringLiteral("Object for Moberg data interface could not be allocated.");
            logCritical(QString::fromLatin1(PausedAllocLine));
            return Failure;
        }
    }
    QString text;
    if (pauseCheckDataIF->getPatientFinished(patientFinished, text) < 0)
        return failure(QStringLiteral("EEGLoader::checkForPaused: Could not open file. Error message from dataIF: "), text);
    // Refreshes the sample count on the first call and then on every tenth: calls 1, 11, 21 and so
    // on. The countdown is set again after success alone, so a failed count is tried again on the
    // next call.
    if (--pauseCheckCountdown <= 0) {
        qint64 count = 0;
        if (pauseCheckDataIF->getNumberOfSamples(count, text) != 0)
            return failure(QStringLiteral("EEGLoader::checkForPaused: Could not obtain the number of samples in file. Error message from dataIF: "),
                           text);
        pauseCheckSampleCount = count;
        pauseCheckCountdown = 10;
    }
    std::vector<QString> labels;
    if (pauseCheckDataIF->getChannelLabels(labels, text) < 0)
        return failure(QStringLiteral("EEGLoader::checkForPaused: Could not get the channel labels from file. Error message from dataIF: "),
                       text);
    int n = 0;
    if (pauseCheckDataIF->getNumberOfChannels(n, text) != 0)
        return failure(QStringLiteral("EEGLoader::checkForPaused: Could not get number of channels from file. Error message from dataIF: "),
                       text);
    // Ten rows with one column per channel of this file, which can be fewer than the merged
    // channelCount.
    floatScratch.resize(10, static_cast<size_t>(qMax(0, n)), false);
    dataif::ReliabilityMatrix rel(10, static_cast<size_t>(qMax(0, n)));
    // Tries to read ten samples right behind the last known end.
    const qint64 got = pauseCheckDataIF->getData(pauseCheckSampleCount, 10, floatScratch, rel, text);
    // -2 is the interface's answer for a pause and has to be tested before the general check for
    // negative results, which would report it as a failure.
    if (got == -2)
        return 1;
    if (got < 0)
        return failure(QStringLiteral("EEGLoader::checkForPaused: Could not obtain data from file file. Error message from dataIF: "),
                       text);
    return 0;
}
