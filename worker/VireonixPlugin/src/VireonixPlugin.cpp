#include <vireonixplugin/VireonixPlugin.h>
#include <vireonixplugin/TimeText.h>
#include <vireonixplugin/VireonixCalcCore.h>

#include <pluginbase/PluginCommunication.h>
#include <pluginbase/PluginEEGLoader.h>
#include <resultstore/VireonixResultDBManager.h>

#include <applicationpath/ApplicationPath.h>
#include <commonconfig/DBConnectionArgs.h>
#include <flowbase/MetaTypes.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/Folders.h>
#include <viewerrecords/ViewerParams.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <cmath>
#include <new>
#include <numeric>

namespace {

const char kErrorState[] = "error: Plugin is in error state";
const char kConfigFailed[] = "VireonixPlugin: configuration of plugin failed.";
const char kInitFailed[] = "VireonixPlugin: initializing of plugin failed.";
// Blocks of 250 s loaded beyond the one being calculated (about 0.4 MB each).
const int kBlocksReadAhead = 4;

QString nowText()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

boost::posix_time::ptime nowToTheSecond()
{
    const auto t = boost::posix_time::second_clock::local_time();
    return t;
}

} // namespace

VireonixResultDBManager* createResultStore(const PluginXMLParserBase* initialConfig)
{
    Q_UNUSED(initialConfig) // the store reads its values from the initialisation signal
    return new (std::nothrow) VireonixResultDBManager();
}

VireonixPlugin::VireonixPlugin(const QStringList& arguments) : PluginBase(arguments)
{
    pluginName = QStringLiteral("VireonixPlugin");
    messagePrefix = QStringLiteral("Vireonix");
    qRegisterMetaType<const void*>("const void*");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    flowbase::registerMetaTypes();
    registerResultMetaTypes();
    qRegisterMetaType<std::vector<s_VigilarMarker>>("std::vector<s_VigilarMarker>");
    qRegisterMetaType<std::vector<s_BGEEGMarker>>("std::vector<s_BGEEGMarker>");
    qRegisterMetaType<std::vector<s_AEEGMarker>>("std::vector<s_AEEGMarker>");
    qRegisterMetaType<std::vector<s_SeizureMarker>>("std::vector<s_SeizureMarker>");
    qRegisterMetaType<s_viewerparams>("s_viewerparams");
    qRegisterMetaType<s_channelSetup>("s_channelSetup");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
}

VireonixPlugin::~VireonixPlugin()
{
    statusText = QStringLiteral("Finished");
    destroyThreads();
    processorHandle = nullptr;
    delete updateStillAliveTimer;
    updateStillAliveTimer = nullptr;
    outputChannel.close();
    QCoreApplication::quit();
}

void VireonixPlugin::destroyThreads()
{
    if (calcCore) {
        calcCore->isExiting = true;
        calcCore->quit();
        calcCore->wait();
        delete calcCore;
        calcCore = nullptr;
    }
    delete resultDBManager;
    resultDBManager = nullptr;
}

void VireonixPlugin::reportText(const QString& text)
{
    qCritical().noquote() << text;
    slot_SendError(text);
}

void VireonixPlugin::sendHTTPError(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("critical"), pluginName, message, pluginName);
}

bool VireonixPlugin::init()
{
    if (isInErrorState) {
        slot_SendError(QLatin1String(kErrorState));
        return false;
    }
    if (!PluginBase::init()) {
        sendHTTPError(QStringLiteral("Unable to initialize VireonixPlugin."));
        qCritical() << "unknownError: VireonixPlugin::init() - function PluginBase::init() returned with error.";
        return false;
    }
    return true;
}

int VireonixPlugin::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    if (isInErrorState) {
        slot_SendError(QLatin1String(kErrorState));
        return -1;
    }
    lastMessage = xmlString;
    emit sig_sendHTTPLog(QStringLiteral("VireonixPlugin::slot_pluginSpecificMessage"));
    if (isBeingExited) {
        reportText(QStringLiteral("unknownError: Plugin is being exited. Please do not send any more request to this plugin."));
        sendHTTPError(QLatin1String(kConfigFailed));
        return -1;
    }
    if (messageType.compare(QLatin1String("pluginConfig"), Qt::CaseInsensitive) == 0
        && (xmlString.contains(QLatin1String("VireonixInitialConfig"))
            || xmlString.contains(QLatin1String("VireonixIntialConfig")))) {
        const QString schema = resolveApplicationPath(QStringLiteral("/Resources/")) + QStringLiteral("Vireonix_initialconfig.xsd");
        VelkXMLValidator validator;
        if (validator.validateXMLfile(xmlString.toUtf8(), schema) != 0) {
            reportText(QStringLiteral("unknownError: VireonixPlugin::slot_pluginSpecificMessage - Error - Validation "
                                      "of pluginconfig-xml against schema file failed."));
            sendHTTPError(QLatin1String(kConfigFailed));
            return -1;
        }
    }
    if (PluginBase::slot_pluginSpecificMessage(messageType, xmlString) != 0) {
        qCritical() << "unknownError: VireonixPlugin::slot_pluginSpecificMessage - Function "
                       "PluginBase::slot_pluginSpecificMessage(messageType, xmlString) returned with error.";
        sendHTTPError(QLatin1String(kConfigFailed));
        return -1;
    }
    return isKnownMessageType(messageType, xmlString);
}

Rational::Rational<int> VireonixPlugin::cycleLength(const Rational::Rational<int>& rate)
{
    const int n = rate.numerator(), d = rate.denominator();
    if (n <= 0 || d <= 0)
        return Rational::Rational<int>(0, 1);
    const long long k = std::llround(rate.toDouble() * 0.5); // half away from zero
    long long num = k * d, den = n;
    const long long g = std::gcd(num, den);
    if (g > 0) {
        num /= g;
        den /= g;
    }
    return Rational::Rational<int>(int(num), int(den));
}

QString VireonixPlugin::processorSetupText(const Rational::Rational<int>& spc)
{
    const QString resources = resolveApplicationPath(QStringLiteral("/Resources/"));
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><VelkProcessorSetup>"
                                  "\t<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>"
                                  "\t<AlgorithmDefinition Inline=\"false\">%1Vireonix_algorithm.enc</AlgorithmDefinition>"
                                  "\t<SecondsPerCycle num=\"%2\" den=\"%3\"/>")
                       .arg(resources.toHtmlEscaped())
                       .arg(spc.numerator())
                       .arg(spc.denominator());
    const char* outputs[][4] = {{"EEG", "TSuBM_FC", "Engine", "EEG"},
                                {"Output", "Bin", "AcnsVerdict", "Output"},
                                {"Output2", "Bin", "Freqtrend", "Output"},
                                {"Output3", "TSuBM_FC", "Ampliband", "Output"},
                                {"OutputFilter", "TSuBM_FC", "Filter_Standard_Bip", "Output"},
                                {"Output4", "Bin", "Ictanet", "Output"}};
    for (const auto& o : outputs)
        text += QStringLiteral("\t<Output Name=\"%1\" Type=\"%2\"><ModuleName>%3</ModuleName>"
                               "<ConnectorName>%4</ConnectorName></Output>")
                    .arg(QLatin1String(o[0]), QLatin1String(o[1]), QLatin1String(o[2]), QLatin1String(o[3]));
    // The plug-ins lie beside the programs.
    text += QStringLiteral("\t<ModulePath Path=\"%1/\"/></VelkProcessorSetup>").arg(vx::programFolder().toHtmlEscaped());
    return text;
}

int VireonixPlugin::initPlugin()
{
    emit sig_sendHTTPLog(QStringLiteral("VireonixCalcCore::initPlugin"));
    statusText = QStringLiteral("Initializing");
    lastCommand = QStringLiteral("VireonixIntialConfig");
    lastCommandTime = nowText();
    if (calcCore) {
        sendHTTPError(QStringLiteral("VireonixPlugin is already initialized."));
        reportText(QStringLiteral("unknownError: VireonixPlugin::initPlugin : received a 'pluginSpecificMessage' with "
                                  "'VireonixIntialConfig'. Plugin is already initialized."));
        return -1;
    }
    if (xmlParser.inputChannels.size() != 2) {
        sendHTTPError(QStringLiteral("VireonixPlugin requires 2 EEG channels as input."));
        reportText(QStringLiteral("unknownError: VireonixPlugin::initPlugin : Vireonix requires 2 EEG channels as input."));
        return -1;
    }
    secondsPerCycle = cycleLength(xmlParser.samplingRate);
    const QString setup = processorSetupText(secondsPerCycle);
    if (createWorkingThread(setup) != 0) {
        sendHTTPError(QLatin1String(kInitFailed));
        qCritical() << "unknownError: VireonixPlugin::initPlugin : initializing of calculation thread failed.";
        return -1;
    }
    const boost::posix_time::ptime begin = vireonix::parseBeginTime(xmlParser.beginTime);
    if (begin.is_not_a_date_time()) {
        sendHTTPError(QLatin1String(kInitFailed));
        reportText(QStringLiteral("unknownError: VireonixPlugin::initPlugin : referenceTime seems not to be a valid datetime."));
        return -1;
    }
    if (resultDBManager)
        emit sig_initDatabaseAndPatient(pluginName, xmlParser.patientID, xmlParser.connectionArgs, begin,
                                        boost::posix_time::ptime(boost::posix_time::not_a_date_time), sourceID,
                                        targetID, secondsPerCycle.toDouble());
    if (!isConfigured)
        emit sig_createProcessor();
    return 0;
}

void VireonixPlugin::slot_SendAcknowledge(QString command)
{
    if (isInErrorState) {
        slot_SendError(QLatin1String(kErrorState));
        return;
    }
    if (!resultInfoSent && command.contains(QLatin1String("pluginSpecificMessage"))) {
        acknowledgePending = true;
        return;
    }
    PluginBase::slot_SendAcknowledge(command);
}

void VireonixPlugin::slot_sendResultInfo(QString commandStr)
{
    if (isBeingExited)
        return;
    if (isInErrorState) {
        slot_SendError(QLatin1String(kErrorState));
        return;
    }
    PluginBase::slot_sendResultInfo(commandStr);
    resultInfoSent = true;
    if (acknowledgePending)
        slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
}

void VireonixPlugin::slot_updateBeginTimeString(QString beginTimeString)
{
    lastResultInfo = beginTimeString;
}

void VireonixPlugin::slot_databaseAndPatientInitialized()
{
    // A store that failed to set up has reported it: nothing is marked calculating or analysed.
    if (isInErrorState)
        return;
    if (resultDBManager) {
        isAnotherInstanceRunning = resultDBManager->isMarkedCalculating;
        if (!updateStillAliveTimer && !isAnotherInstanceRunning) {
            updateStillAliveTimer = new (std::nothrow) QTimer();
            if (!updateStillAliveTimer) {
                reportText(QStringLiteral("unknownError: VireonixPlugin::slot_databaseAndPatientInitialized : Allocation "
                                          "of QTimer object for variable updateStillAliveTimer failed."));
                return;
            }
            updateStillAliveTimer->setInterval(60000);
            if (!connectChecked(updateStillAliveTimer, SIGNAL(timeout()), this, SLOT(slot_updateStillAliveTimeOut()))) {
                reportText(QStringLiteral("unknownError: VireonixPlugin::slot_databaseAndPatientInitialized : connect failed."));
                return;
            }
            emit sig_updatePluginIsCalculatingState(true, nowToTheSecond(), uint(sourceID), uint(targetID));
            // A failed update has been reported and ends the calculation here.
            if (isInErrorState)
                return;
            updateStillAliveTimer->start();
        }
    }
    if (!xmlParser.eegDataTransferFromOutside)
        emit sig_requestFileListForPatient();
}

void VireonixPlugin::slot_updateStillAliveTimeOut()
{
    if (!isInErrorState && resultDBManager && !resultDBManager->isMarkedCalculating)
        emit sig_updatePluginIsCalculatingState(true, nowToTheSecond(), uint(sourceID), uint(targetID));
}

void VireonixPlugin::slot_sendFileListInformation(QStringList fileList, int result, QString errorMsg)
{
    if (result < 0) {
        reportText(QStringLiteral("unknownError: VireonixPlugin::slot_sendFileListInformation : ") + errorMsg);
        return;
    }
    if (fileList.isEmpty()) {
        qWarning() << "VireonixPlugin::slot_sendFileListInformation : The list of file paths retrieved from the "
                      "database for analysis is empty. Nothing to analyze. Plugin will exit.";
        requestExit();
        return;
    }
    if (!xmlParser.eegDataTransferFromOutside && eegLoader) {
        eegLoader->files = fileList;
        eegLoader->setDatabaseParameters(xmlParser.connectionArgs, -1, xmlParser.patientID.toInt());
        eegLoader->blockDuration = boost::posix_time::microseconds(250000000LL);
        // The calculation goes on with the blocks read ahead while the main thread stores
        // results and waits for the sleep-marker detector.
        eegLoader->blocksAhead = kBlocksReadAhead;
        const boost::posix_time::ptime begin = resultDBManager ? resultDBManager->beginTime : boost::posix_time::ptime();
        if (!begin.is_special()) {
            const boost::gregorian::date later = begin.date() + boost::gregorian::months(60);
            eegLoader->setMaximumRecordingLength(boost::posix_time::ptime(later, begin.time_of_day()) - begin);
        }
    }
    emit sig_checkGapFillingMode();
}

void VireonixPlugin::handleIsFinished()
{
    acknowledgeIsFinished = false;
    // The recordings of the last calculated range are done as well: they leave the range here,
    // or they would stay "in progress" after the analysis has finished.
    if (!gapFillingMode && !filesInRange.isEmpty()) {
        emit sig_setFilesToRange(QStringList(), filesInRange);
        filesInRange.clear();
    }
    emit sig_isFinishedArrived(calculatedSeconds);
}

void VireonixPlugin::clearCalculatingState()
{
    // A failing update reports to slot_SendError at once, which must not ask for it again.
    clearingCalculatingState = true;
    emit sig_updatePluginIsCalculatingState(false, boost::posix_time::ptime(boost::posix_time::not_a_date_time),
                                            uint(sourceID), uint(targetID));
    clearingCalculatingState = false;
}

void VireonixPlugin::slot_SendError(QString text)
{
    isInErrorState = true;
    if (calcCore)
        calcCore->halted = true;
    qCritical().noquote() << text;
    if (clearingCalculatingState)
        return; // the failure of the clearing update itself: the error being reported is the one that counts
    lastAcknowledge = QStringLiteral("Error");
    lastAcknowledgeTime = nowText();
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
    if (resultDBManager && !resultDBManager->isMarkedCalculating)
        clearCalculatingState();
    PluginBase::slot_SendError(text);
}

void VireonixPlugin::slot_exitPlugin()
{
    emit sig_sendHTTPLog(QStringLiteral("VireonixCalc::slot_exitPlugin"));
    isBeingExited = true;
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
    if (resultDBManager)
        clearCalculatingState();
    if (calcCore) {
        calcCore->isExiting = true;
        emit sig_exitDO();
    } else {
        // Not configured yet: nothing runs that would end the process, so end it here.
        QTimer::singleShot(0, this, SLOT(deleteLater()));
    }
    qWarning().noquote() << QStringLiteral("VireonixCalc: plugin with targetID = %1 is finished.").arg(targetID);
}

// Threads and connections.

int VireonixPlugin::createWorkingThread(const QString& setupText)
{
    calcCore = new (std::nothrow) VireonixCalcCore(setupText, &xmlParser);
    if (!calcCore) {
        reportText(QStringLiteral("VireonixPlugin::createWorkingThread() : unable to create calculation thread."));
        return -1;
    }
    calcCore->moveToThread(calcCore);
    calcCore->start();
    if (!calcCore->isRunning()) {
        delete calcCore;
        calcCore = nullptr;
        reportText(QStringLiteral("VireonixPlugin::createWorkingThread() : Calculation thread is not running."));
        return -1;
    }
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(true);
    if (!sender || !connect(calcCore, SIGNAL(sig_sendHTTPLog(QString)), sender, SLOT(slot_sendHTTPLog(QString)),
                            Qt::QueuedConnection))
        qWarning() << "VelkInterfaceManager - unable to connect signal sig_sendHTTPLog.";
    if (!sender || !connect(this, SIGNAL(sig_sendHTTPLog(QString)), sender, SLOT(slot_sendHTTPLog(QString)),
                            Qt::QueuedConnection))
        qWarning() << "VireonixPlugin - unable to connect signal sig_sendHTTPLog.";
    if (!sender || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                            SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning() << "VireonixPlugin - unable to connect signal sig_sendHTTPError.";

    calcCore->secondsPerCycle = secondsPerCycle;

    resultDBManager = createResultStore(&xmlParser);
    if (!resultDBManager) {
        destroyThreads();
        reportText(QStringLiteral("VireonixPlugin::createWorkingThread() : unable to create database thread."));
        return -1;
    }
    resultDBManager->samplingRate = xmlParser.samplingRate;

    const Qt::ConnectionType Q = Qt::QueuedConnection, A = Qt::AutoConnection, D = Qt::DirectConnection;
    struct Link { QObject* sender; const char* signal; QObject* receiver; const char* method; Qt::ConnectionType type; };
    QObject* core = calcCore;
    QObject* store = resultDBManager;
    QObject* reader = communicationThread;
    QObject* loader = eegLoader;
    const Link links[] = {
        {reader, SIGNAL(finished()), this, SLOT(deleteLater()), Q},
        {core, SIGNAL(finished()), store, SLOT(slot_exit()), A},
        {core, SIGNAL(finished()), reader, SLOT(quit()), Q},
        {this, SIGNAL(sig_exitDO()), core, SLOT(slot_exit()), Q},
        {core, SIGNAL(sig_stopThreadOnFinish()), core, SLOT(quit()), Q},
        {store, SIGNAL(sig_sendResultInfo(QString)), this, SLOT(slot_sendResultInfo(QString)), A},
        {store, SIGNAL(sig_databaseAndPatientInitialized()), this, SLOT(slot_databaseAndPatientInitialized()), A},
        {store, SIGNAL(sig_sendError(QString)), this, SLOT(slot_SendError(QString)), A},
        {store, SIGNAL(sig_goBackToBeginOfLastBlock(double, boost::posix_time::ptime, boost::posix_time::ptime)), this,
         SLOT(slot_goBackToBeginOfLastBlock(double, boost::posix_time::ptime, boost::posix_time::ptime)), A},
        {this, SIGNAL(sig_setFilesToRange(QStringList, QStringList)), store, SLOT(slot_setFilesToRange(QStringList, QStringList)), A},
        {core, SIGNAL(sig_storeParameterBlock(QString)), store, SLOT(slot_storeParameterBlock(QString)), Q},
        {core, SIGNAL(sig_sendACNSMarkerToInsert(vigilarMarkerMap)), store, SLOT(slot_sendACNSMarkerToInsert(vigilarMarkerMap)), Q},
        {core, SIGNAL(sig_sendBGEEGMarkerToInsert(vigilarBGEEGMap)), store, SLOT(slot_sendBGEEGMarkerToInsert(vigilarBGEEGMap)), Q},
        {core, SIGNAL(sig_sendAEEGMarkerToInsert(vigilarAEEGMap)), store, SLOT(slot_sendAEEGMarkerToInsert(vigilarAEEGMap)), Q},
        {core, SIGNAL(sig_sendSeizureMarkerToInsert(vigilarSeizureMap)), store,
         SLOT(slot_sendSeizureMarkerToInsert(vigilarSeizureMap)), Q},
        {core, SIGNAL(sig_transmitAEEGConfig(s_OutputConfig)), store, SLOT(slot_retrieveAEEGConfig(s_OutputConfig)), Q},
        {this, SIGNAL(sig_updatePluginIsCalculatingState(bool, boost::posix_time::ptime, uint, uint)), store,
         SLOT(slot_updatePluginIsCalculatingState(bool, boost::posix_time::ptime, uint, uint)), A},
        {this, SIGNAL(sig_updateAbsoluteProcBegin(boost::posix_time::ptime)), store,
         SLOT(slot_updateAbsoluteProcBegin(boost::posix_time::ptime)), A},
        {this,
         SIGNAL(sig_initDatabaseAndPatient(QString, QString, DBConnectionArgs, boost::posix_time::ptime,
                                           boost::posix_time::ptime, int, int, double)),
         store,
         SLOT(slot_initDatabaseAndPatient(QString, QString, DBConnectionArgs, boost::posix_time::ptime,
                                          boost::posix_time::ptime, int, int, double)),
         A},
        {this, SIGNAL(sig_sendData(int, int, QByteArray)), core, SLOT(slot_sendData(int, int, QByteArray)), Q},
        {this, SIGNAL(sig_configureProcessor()), core, SLOT(slot_configureProcessor()), Q},
        {this, SIGNAL(sig_createProcessor()), core, SLOT(slot_createProcessor()), Q},
        {this, SIGNAL(sig_deleteResults()), store, SLOT(slot_deleteResults()), A},
        {this, SIGNAL(sig_updateTimeSeriesBlockIndices(double)), store, SLOT(slot_updateTimeSeriesBlockIndices(double)), A},
        {this, SIGNAL(sig_isFinishedArrived(double)), store, SLOT(slot_isFinishedArrived(double)), A},
        {this, SIGNAL(sig_checkGapFillingMode()), store, SLOT(slot_checkGapFillingMode()), A},
        {this, SIGNAL(sig_adaptBeginTimeToFillGap()), store, SLOT(slot_adaptBeginTimeToFillGap()), A},
        {store, SIGNAL(sig_answerGapFillingMode(QString)), this, SLOT(slot_answerGapFillingMode(QString)), A},
        {store, SIGNAL(sig_doImmediateExitAfterGapFilling()), this, SLOT(slot_doImmediateExitAfterGapFilling()), A},
        {store, SIGNAL(sig_sendResultInfo(QString)), this, SLOT(slot_updateBeginTimeString(QString)), A},
        {core, SIGNAL(sig_processorStarted(bool)), this, SLOT(slot_processorStarted(bool)), D},
        {core, SIGNAL(sig_SendAcknowledge(QString)), this, SLOT(slot_pluginConfigured(QString)), D},
        {core, SIGNAL(sig_SendAcknowledge(QString)), this, SLOT(slot_SendAcknowledge(QString)), Q},
        {core, SIGNAL(sig_statusChange(QString)), this, SLOT(slot_statusChange(QString)), Q},
        {core, SIGNAL(sig_SendError(QString)), this, SLOT(slot_SendError(QString)), Q},
        {core, SIGNAL(sig_cleanedCalcCore()), this, SLOT(slot_cleanedCalcCore()), Q},
        {core, SIGNAL(sig_sendMarker(QString)), this, SLOT(slot_sendMarker(QString)), Q},
        {core, SIGNAL(sig_currentlyCalculatedRange(quint64, quint64)), this,
         SLOT(slot_currentlyCalculatedRange(quint64, quint64)), Q},
        {core, SIGNAL(sig_setMaxBlockSize(int)), this, SLOT(slot_setMaxBlockSize(int)), Q},
        {this, SIGNAL(sig_requestFileListForPatient()), store, SLOT(slot_requestFileListForPatient()), A},
        {store, SIGNAL(sig_sendFileListInformation(QStringList, int, QString)), this,
         SLOT(slot_sendFileListInformation(QStringList, int, QString)), A},
        {loader, SIGNAL(sig_dataToPlugin(int, int, QByteArray)), core, SLOT(slot_sendData(int, int, QByteArray)), Q},
        {loader, SIGNAL(sig_sendError(QString)), this, SLOT(slot_SendError(QString)), Q},
        {loader, SIGNAL(sig_requestPluginExit()), this, SLOT(slot_pluginEEGLoaderRequestExit()), Q},
    };
    int made = 0;
    for (const Link& l : links) {
        if (!l.sender || !l.receiver || !connectChecked(l.sender, l.signal, l.receiver, l.method, l.type)) {
            destroyThreads();
            reportText(QStringLiteral("VireonixPlugin::createWorkingThread() : unable to connect signals between threads."));
            return -1;
        }
        ++made;
    }
    qInfo().noquote() << QStringLiteral("VireonixPlugin::createWorkingThread() - %1 connections made.").arg(made);
    return 0;
}

void VireonixPlugin::slot_processorStarted(bool success)
{
    if (!success) {
        const QString text = QStringLiteral("VireonixPlugin::slot_processorStarted : creation of Flowrunner failed.");
        qCritical().noquote() << text;
        QMetaObject::invokeMethod(this, "slot_SendError", Qt::QueuedConnection, Q_ARG(QString, text));
        return;
    }
    processorHandle = nullptr;
    if (calcCore && calcCore->isRunning())
        processorHandle = calcCore->processorHandle();
    if (processorHandle) {
        emit sig_configureProcessor();
    } else {
        const QString text = QStringLiteral("VireonixPlugin::slot_processorStarted : Flowrunner in calculation thread is NULL.");
        qCritical().noquote() << text;
        QMetaObject::invokeMethod(this, "slot_SendError", Qt::QueuedConnection, Q_ARG(QString, text));
    }
}

void VireonixPlugin::slot_cleanedCalcCore()
{
    processorHandle = nullptr;
}

// Application.

bool VireonixApp::init()
{
    const QStringList args = arguments();
    plugin = new (std::nothrow) VireonixPlugin(args);
    if (!plugin) {
        qCritical() << "VireonixApp::init() - allocation of VireonixPlugin failed.";
        return false;
    }
    if (!plugin->init()) {
        qCritical() << "VireonixApp::init() - init of VireonixPlugin failed.";
        return false;
    }
    return true;
}
