/*
 * Runs a plugin worker whose handlers report themselves through marker records and whose results
 * the environment can turn into failures. main starts the logger, then the worker, whose init
 * wires the loader's signals to slots before the event loop begins. initPlugin hands the loader
 * its files and limits, and configureBeginTime sets the start, opens the data set and asks for the
 * first block. From then on each delivered block is answered with an acknowledgement that asks for
 * the next. When data come from outside, the loader is left alone and slot_dataFromOutside
 * acknowledges each delivery instead.
 */
#include "TestWorker.h"

#include <pluginbase/PluginEEGLoader.h>

#include <applicationlogger/ApplicationLogger.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>
#include <stdexcept>

namespace {

QString timeText(const boost::posix_time::ptime& t)
{
    return QString::fromStdString(boost::posix_time::to_iso_extended_string(t));
}

// An unset variable or text that is no integer gives the fallback; a set "0" counts as a value and
// is returned as 0.
int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

TestWorker::TestWorker(const QStringList& arguments) : PluginBase(arguments)
{
    pluginName = QStringLiteral("PluginTestWorker");
    messagePrefix = QStringLiteral("Vireonix");
    // Read once here, so a later change of the variable has no effect on a running worker.
    quietBlocks = qEnvironmentVariableIsSet("VX_TESTWORKER_QUIET_BLOCKS");
    if (qEnvironmentVariableIsSet("VX_TESTWORKER_NO_FINISH_ACK"))
        acknowledgeIsFinished = false;
}

bool TestWorker::init()
{
    if (!PluginBase::init())
        return false;
    // &= does not short-circuit: every connection is tried, and one failure is enough to make init
    // return false.
    bool ok = true;
    ok &= connectChecked(this, SIGNAL(sig_SendAcknowledge(QString)), this, SLOT(slot_SendAcknowledge(QString)));
    // The same signal also feeds slot_pluginConfigured, so every acknowledgement emitted below
    // reaches both slots.
    ok &= connectChecked(this, SIGNAL(sig_SendAcknowledge(QString)), this, SLOT(slot_pluginConfigured(QString)));
    ok &= connectChecked(this, SIGNAL(sig_sendData(int, int, QByteArray)), this,
                         SLOT(slot_dataFromOutside(int, int, QByteArray)));
    ok &= connectChecked(eegLoader, SIGNAL(sig_dataToPlugin(int, int, QByteArray)), this,
                         SLOT(slot_blockLoaded(int, int, QByteArray)));
    // Direct, so that inFlight has gone up before the loader's emit returns; a queued call would
    // wait for the event loop.
    ok &= connectChecked(eegLoader, SIGNAL(sig_getData(s_viewerparams, quint64)), this,
                         SLOT(slot_blockRequested(s_viewerparams, quint64)), Qt::DirectConnection);
    ok &= connectChecked(eegLoader, SIGNAL(sig_sendError(QString)), this, SLOT(slot_SendError(QString)));
    ok &= connectChecked(eegLoader, SIGNAL(sig_requestPluginExit()), this, SLOT(slot_pluginEEGLoaderRequestExit()));
    return ok;
}

// The match is exact and case-sensitive, so one handler can fail at a time: with
// VX_TESTWORKER_FAIL=initPlugin, initPlugin gets -1 and the others 0. An unset variable matches no
// handler.
int TestWorker::result(const char* handler) const
{
    return qgetenv("VX_TESTWORKER_FAIL") == handler ? -1 : 0;
}

void TestWorker::marker(const QString& text)
{
    slot_sendMarker(QStringLiteral("Marker ") + text);
}

int TestWorker::initPlugin()
{
    // The marker goes out before the result is checked, so a handler made to fail still shows that
    // it ran.
    marker(QStringLiteral("initPlugin rate=%1/%2 channels=%3 files=%4")
               .arg(xmlParser.samplingRate.numerator())
               .arg(xmlParser.samplingRate.denominator())
               .arg(xmlParser.inputChannels.size())
               .arg(xmlParser.files.size()));
    if (result("initPlugin") < 0)
        return -1;
    if (!xmlParser.eegDataTransferFromOutside) {
        eegLoader->files = xmlParser.files;
        // toInt gives 0 when the patient ID is not a number.
        eegLoader->setDatabaseParameters(xmlParser.connectionArgs, -1, xmlParser.patientID.toInt());
        eegLoader->blockDuration = boost::posix_time::seconds(envInt("VX_TESTWORKER_BLOCK_SECONDS", 250));
        eegLoader->endTolerance = boost::posix_time::seconds(envInt("VX_TESTWORKER_END_TOLERANCE", 0));
        eegLoader->setMaximumRecordingLength(boost::posix_time::hours(24 * 10));
    }
    processorHandle = this;
    // Emitted at once, as there is no separate processor to wait for. A forced failure has
    // returned above and sends no acknowledgement.
    emit sig_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    return 0;
}

int TestWorker::configureBeginTime()
{
    marker(QStringLiteral("configureBeginTime ") + xmlParser.beginTime);
    if (result("configureBeginTime") < 0)
        return -1;
    // With outside data the begin time is not parsed, so a malformed one raises no error here.
    if (xmlParser.eegDataTransferFromOutside)
        return 0;
    try {
        QString text = xmlParser.beginTime;
        // time_from_string wants a space between date and time: "2020-01-02T03:04:05" becomes
        // "2020-01-02 03:04:05".
        text.replace(QLatin1Char('T'), QLatin1Char(' '));
        eegLoader->analysisBegin = boost::posix_time::time_from_string(text.toStdString());
    } catch (const std::exception&) {
        slot_SendError(QStringLiteral("unknownError: TestWorker::configureBeginTime - invalid begin time."));
        return -1;
    }
    if (!eegLoader->initializeDataSet()) {
        slot_SendError(QStringLiteral("fileReadingError: TestWorker::configureBeginTime - initializeDataSet returned "
                                      "with error."));
        return -1;
    }
    const int requests = qEnvironmentVariableIsSet("VX_TESTWORKER_REQUEST_TWICE") ? 2 : 1;
    // Both requests are made without returning to the event loop in between, and each return value
    // gets its own marker.
    for (int i = 0; i < requests; ++i)
        marker(QStringLiteral("loadNextDataChunk=%1").arg(eegLoader->loadNextDataChunk()));
    return 0;
}

int TestWorker::configureHideWindow()
{
    marker(QStringLiteral("configureHideWindow shown=%1").arg(xmlParser.isWindowShown));
    return result("configureHideWindow");
}

int TestWorker::configureWindow()
{
    marker(QStringLiteral("configureWindow pos=%1,%2 size=%3x%4 frameless=%5")
               .arg(xmlParser.windowPosX)
               .arg(xmlParser.windowPosY)
               .arg(xmlParser.windowSize.width())
               .arg(xmlParser.windowSize.height())
               .arg(xmlParser.isWindowFrameless));
    return result("configureWindow");
}

void TestWorker::showResults()
{
    marker(QStringLiteral("showResults ") + xmlParser.showResultsBeginTime);
    slot_sendResultInfo(QStringLiteral("<getResult plugin=\"Vireonix\"><ResultInfo/></getResult>"));
    sendBinaryResult(QByteArray("\x01\x02\x03", 3));
}

void TestWorker::handleIsFinished()
{
    marker(QStringLiteral("handleIsFinished finished=%1").arg(xmlParser.isFinished));
}

void TestWorker::handleDatabaseIsRecovered()
{
    marker(QStringLiteral("handleDatabaseIsRecovered recovered=%1").arg(xmlParser.isDatabaseRecovered));
}

int TestWorker::configureAnalysisTimeRange()
{
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the begin text
    // would not be replaced.
    marker(QStringLiteral("configureAnalysisTimeRange %1 %2").arg(xmlParser.analysisRangeBegin, xmlParser.analysisRangeEnd));
    return result("configureAnalysisTimeRange");
}

int TestWorker::selectMarker()
{
    marker(QStringLiteral("selectMarker ") + xmlParser.selectedMarkerBeginTime);
    // Sent before the result is looked up, so a forced failure still produces the GoTo message.
    slot_sendGoTo(QStringLiteral("GoTo ") + xmlParser.selectedMarkerBeginTime);
    return result("selectMarker");
}

// Writes the selection as key=value pairs joined by commas, such as "a=b,c=d". Unlike the window
// handlers it emits an acknowledgement itself, and only on success.
int TestWorker::configureChannelSelector()
{
    QStringList entries;
    for (auto it = xmlParser.channelSelection.cbegin(); it != xmlParser.channelSelection.cend(); ++it)
        entries << it.key() + QLatin1Char('=') + it.value();
    marker(QStringLiteral("configureChannelSelector ") + entries.join(QLatin1Char(',')));
    if (result("configureChannelSelector") < 0)
        return -1;
    emit sig_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    return 0;
}

void TestWorker::slot_exitPlugin()
{
    isBeingExited = true;
    qInfo() << "TestWorker::slot_exitPlugin - the worker ends.";
    // The zero timer puts off quit until control is back in the event loop, so this slot and its
    // callers finish first.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

int TestWorker::slot_pausePlugin()
{
    // Thrown before the acknowledgement, so a refused pause is not acknowledged from here.
    if (qEnvironmentVariableIsSet("VX_TESTWORKER_THROW"))
        throw std::runtime_error("pause refused");
    slot_SendAcknowledge(QStringLiteral("pausePlugin"));
    return 0;
}

int TestWorker::slot_continuePlugin()
{
    // Continue serves as the trigger for requestExit; this slot emits no acknowledgement of its
    // own.
    requestExit();
    return 0;
}

void TestWorker::slot_dataFromOutside(int samples, int channels, QByteArray data)
{
    // Only the marker depends on quietBlocks; the acknowledgement below goes out either way. The
    // digest lets contents be compared without putting the raw bytes into the record.
    if (!quietBlocks)
        marker(QStringLiteral("data samples=%1 channels=%2 bytes=%3 md5=%4")
               .arg(samples)
               .arg(channels)
               .arg(data.size())
               .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())));
    emit sig_SendAcknowledge(QStringLiteral("sendData"));
}

void TestWorker::slot_blockRequested(s_viewerparams params, quint64)
{
    // Requests whose parameters are not initialized are left out of the count.
    if (params.isInitialized)
        ++inFlight;
}

void TestWorker::slot_blockLoaded(int samples, int channels, QByteArray data)
{
    ++blocks;
    if (!quietBlocks) {
        // The loader has already moved on by one block.
        const Rational::Rational<int> rate = eegLoader->samplingRateRational;
        // Length of one block in microseconds: 64000 samples at 256/1 Hz give 64000 * 1000000 * 1
        // / 256 = 250000000, or 250 s. A start time of 10:04:10 then means that this block began
        // at 10:00:00. The qint64 cast comes first because the product exceeds the range of int.
        const qint64 micros =
            qint64(eegLoader->requestParams.numberOfSamples) * 1000000 * rate.denominator() / rate.numerator();
        const auto begin = eegLoader->requestParams.startTime - boost::posix_time::microseconds(micros);
        float first = 0;
        // Fewer than four bytes leave first at 0. memcpy reads the float without needing the
        // buffer to be aligned.
        if (data.size() >= 4)
            std::memcpy(&first, data.constData(), 4);
        marker(QStringLiteral("block %1 begin=%2 samples=%3 channels=%4 first=%5 inflight=%6")
                   .arg(blocks)
                   .arg(timeText(begin))
                   .arg(samples)
                   .arg(channels)
                   .arg(double(first))
                   .arg(inFlight));
    }
    // Lowered after the marker, so the printed inflight still includes this block: 1 means that no
    // other counted request was open.
    --inFlight;
    // Any letter case: the acknowledgement of a loaded block asks for the next one.
    emit sig_SendAcknowledge(QStringLiteral("SendData"));
}

bool TestWorkerApp::init()
{
    worker = new TestWorker(arguments());
    // On failure the pointer stays set, and main deletes the worker.
    if (!worker->init()) {
        qCritical() << "TestWorkerApp::init() - init of the test worker failed.";
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc == 1) {
        qCritical() << "PluginTestWorker is not designed to run as a standalone executable.";
        return -1;
    }
    TestWorkerApp app(argc, argv);
    ApplicationLogger logger(QStringLiteral("PluginTestWorker"));
    if (!logger.init(false)) {
        qCritical() << "PluginTestWorker main() - the log file could not be made.";
        return -1;
    }
    if (!app.init()) {
        delete app.worker;
        return -1;
    }
    const int code = app.exec();
    // Deleted by hand while app still exists, since app itself is destroyed only when main
    // returns.
    delete app.worker;
    return code;
}
