#pragma once

#include <pluginbase/PluginBase.h>
#include <pluginbase/PluginBaseApp.h>

#include <viewerrecords/ViewerParams.h>

// A concrete worker for the tests: acknowledges the initial configuration at once (standing in
// for a processor), starts the EEG loader on BeginTimeConfig and acknowledges each block.
// Every handler writes a marker record "Marker <handler> ..." so that a test can see it ran.
// Environment switches:
//   VX_TESTWORKER_FAIL            handler name whose result is -1
//   VX_TESTWORKER_BLOCK_SECONDS   loader block length (default 250)
//   VX_TESTWORKER_END_TOLERANCE   loader end tolerance in seconds (default 0)
//   VX_TESTWORKER_REQUEST_TWICE   ask for the first block twice before the data set is open
//   VX_TESTWORKER_NO_FINISH_ACK   acknowledge IsFinished messages later (never, here)
//   VX_TESTWORKER_THROW           a pause command throws
//   VX_TESTWORKER_QUIET_BLOCKS    no marker per block (for the benchmark)
class TestWorker : public PluginBase
{
    Q_OBJECT

public:
    explicit TestWorker(const QStringList& arguments);

    bool init() override;

    int initPlugin() override;
    int configureBeginTime() override;
    int configureHideWindow() override;
    int configureWindow() override;
    void showResults() override;
    void handleIsFinished() override;
    void handleDatabaseIsRecovered() override;
    int configureAnalysisTimeRange() override;
    int selectMarker() override;
    int configureChannelSelector() override;

signals:
    void sig_SendAcknowledge(QString command);

public slots:
    void slot_exitPlugin() override;
    int slot_pausePlugin() override;
    int slot_continuePlugin() override;

private slots:
    void slot_dataFromOutside(int samples, int channels, QByteArray data);
    void slot_blockLoaded(int samples, int channels, QByteArray data);
    void slot_blockRequested(s_viewerparams params, quint64 plotID);

private:
    int result(const char* handler) const;
    void marker(const QString& text);

    int inFlight = 0;
    qint64 blocks = 0;
    bool quietBlocks = false;
};

class TestWorkerApp : public PluginBaseApp
{
    Q_OBJECT

public:
    TestWorkerApp(int& argc, char** argv) : PluginBaseApp(argc, argv) {}
    bool init() override;
    TestWorker* worker = nullptr;
};
