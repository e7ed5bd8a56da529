#pragma once

#include <pluginbase/PluginBase.h>
#include <pluginbase/PluginBaseApp.h>

#include <flowbasetypes/Rational.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QString>
#include <QStringList>

class QTimer;
class VireonixCalcCore;
class VireonixResultDBManager;
class PluginXMLParserBase;

// The one place that creates the worker's result store (no parent, main thread).
VireonixResultDBManager* createResultStore(const PluginXMLParserBase* initialConfig);

// The seizure analysis worker: turns the initial configuration into a running analysis (setup
// text, calculation thread, result store, connections), aligns the begin with the stored
// results, follows the calculated range and finishes with the exit request.
class VireonixPlugin : public PluginBase
{
    Q_OBJECT

public:
    explicit VireonixPlugin(const QStringList& arguments);
    ~VireonixPlugin() override;

    bool init() override;
    int initPlugin() override;
    int configureBeginTime() override;
    int configureHideWindow() override { return 0; }
    int configureWindow() override { return 0; }
    void showResults() override {}
    void handleIsFinished() override;
    void handleDatabaseIsRecovered() override {}
    int configureAnalysisTimeRange() override { return 0; }
    int selectMarker() override { return 0; }
    int configureChannelSelector() override { return 0; }

    int createWorkingThread(const QString& setupText);
    // The processor setup document for the given cycle length.
    static QString processorSetupText(const Rational::Rational<int>& secondsPerCycle);
    // Whole number of samples nearest to half a second, as seconds: (k * d) / n, reduced.
    static Rational::Rational<int> cycleLength(const Rational::Rational<int>& samplingRate);

    bool validateBeginTime();
    bool waitTillProcessorInitialized();
    void informPluginAboutNewBeginTime(bool goBack, double timeDiff);

    Rational::Rational<int> secondsPerCycle{0, 1};
    VireonixCalcCore* calcCore = nullptr;
    VireonixResultDBManager* resultDBManager = nullptr;
    bool resultInfoSent = false;
    bool acknowledgePending = false;
    QTimer* updateStillAliveTimer = nullptr;
    double timeDiff = 0;
    bool gapFillingMode = false;
    bool gapFillingModeAnswered = false;
    boost::posix_time::ptime gapFillingBegin;
    boost::posix_time::ptime gapFillingEnd;
    QString lastResultInfo;
    QString lastMessage;
    QStringList filesInRange;
    bool isInErrorState = false;
    bool clearingCalculatingState = false;

signals:
    void sig_cleanCalcCore();
    void sig_exitDO();
    void sig_updateAbsoluteProcBegin(boost::posix_time::ptime newBeginTime);
    void sig_updatePluginIsCalculatingState(bool isCalculating, boost::posix_time::ptime stillAliveTimeStamp,
                                            uint sourceID, uint targetID);
    void sig_initDatabaseAndPatient(QString productName, QString patientIDCaller, DBConnectionArgs connectionArgs,
                                    boost::posix_time::ptime beginTime, boost::posix_time::ptime processedEndTime,
                                    int sourceID, int targetID, double secondsPerCycle);
    void sig_deleteResults();
    void sig_updateTimeSeriesBlockIndices(double timeDiff);
    void sig_isFinishedArrived(double calculatedSeconds);
    void sig_requestFileListForPatient();
    void sig_setFilesToRange(QStringList started, QStringList left);
    void sig_sendHTTPLog(QString message);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);
    void sig_checkGapFillingMode();
    void sig_adaptBeginTimeToFillGap();

public slots:
    void slot_processorStarted(bool success);
    void slot_cleanedCalcCore();
    void slot_SendAcknowledge(QString command) override;
    void slot_SendError(QString text) override;
    void slot_sendResultInfo(QString commandStr) override;
    int slot_pluginSpecificMessage(QString messageType, QString xmlString) override;
    int slot_pausePlugin() override { return 0; }
    int slot_continuePlugin() override { return 0; }
    void slot_exitPlugin() override;
    void slot_databaseAndPatientInitialized();
    void slot_sendFileListInformation(QStringList fileList, int result, QString errorMsg);
    void slot_goBackToBeginOfLastBlock(double timeDiff, boost::posix_time::ptime newStartTime,
                                       boost::posix_time::ptime newEndTime);
    void slot_currentlyCalculatedRange(quint64 samplesStart, quint64 samplesEnd);
    void slot_answerGapFillingMode(QString fileName);
    void slot_doImmediateExitAfterGapFilling();
    void slot_updateBeginTimeString(QString beginTimeString);
    void slot_setMaxBlockSize(int extraSecondsToBeSend);

private slots:
    void slot_updateStillAliveTimeOut();

private:
    void reportText(const QString& text);
    // Writes the not-calculating state; a failure of it is logged, not answered with a retry.
    void clearCalculatingState();
    void sendHTTPError(const QString& message);
    void destroyThreads();
};

// The application object of the seizure worker program.
class VireonixApp : public PluginBaseApp
{
    Q_OBJECT

public:
    VireonixApp(int& argc, char** argv) : PluginBaseApp(argc, argv) {}
    bool init() override;

    VireonixPlugin* plugin = nullptr;
};
