#pragma once

#include <pluginbase/PluginXMLParserBase.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class PluginCommunication;
class PluginEEGLoader;

// The worker object that every worker program shares. It owns the standard-input reader
// thread, the output channel on standard output, the configuration record and the EEG loader;
// dispatches configuration messages to the handlers of the concrete worker, checks incoming
// data blocks and writes every answer as a ";-;" record. Lives in the main thread; the reader
// reaches it only through queued connections.
//
// A concrete worker sets pluginName and messagePrefix in its constructor, implements the pure
// operations, calls PluginBase::init from its own init, sets processorHandle once its processor
// has started and connects its acknowledgement signal sig_SendAcknowledge(QString) both to
// slot_SendAcknowledge and to slot_pluginConfigured.
class PluginBase : public QObject
{
    Q_OBJECT

public:
    // The program's arguments, program name first: exactly two base-10 integers must follow
    // (the client id and this worker's target id); otherwise init fails.
    explicit PluginBase(const QStringList& arguments);
    ~PluginBase() override;

    // Reader thread, output channel, EEG loader; false (logged) on any failure.
    virtual bool init();
    // The plug-in info document: 0, or -1 (error record written).
    virtual int requestPluginInfo(QString& xml);
    int createCommunicationThread();
    // 0 when xmlString holds one of the known kind keywords behind messagePrefix, else -1
    // (error record written).
    int isKnownMessageType(const QString& messageType, const QString& xmlString);

    // Handlers of the configuration messages: they read what the parser has just parsed.
    // A result below 0 is a failure.
    virtual int initPlugin() = 0;
    virtual int configureBeginTime() = 0;
    virtual int configureHideWindow() = 0;
    virtual int configureWindow() = 0;
    virtual void showResults() = 0;
    virtual void handleIsFinished() = 0; // also called at the end of the data
    virtual void handleDatabaseIsRecovered() = 0;
    virtual int configureAnalysisTimeRange() = 0;
    virtual int selectMarker() = 0;
    virtual int configureChannelSelector() = 0;

    // Writes the exit request (unless being exited); does not set isBeingExited.
    virtual void requestExit();
    // Writes the bytes as a Base64 binary result.
    virtual void sendBinaryResult(QByteArray result);

    // Stops and joins the reader thread (idempotent).
    void stopCommunicationThread();

signals:
    void sig_sendData(int samples, int channels, QByteArray data);
    void sig_configureProcessor();
    void sig_createProcessor();
    void sig_destroyProcessor();

public slots:
    virtual int slot_pluginSpecificMessage(QString messageType, QString xmlString);
    virtual int slot_sendData(QString dataType, QList<int> dimensions, QByteArray data);
    virtual void slot_exitPlugin() = 0;
    virtual int slot_pausePlugin() = 0;
    virtual int slot_continuePlugin() = 0;
    virtual void slot_requestPluginInfo();
    void slot_statusChange(QString status);
    virtual void slot_sendMarker(QString message);
    virtual void slot_sendResultInfo(QString message);
    virtual void slot_sendGoTo(QString message);
    virtual void slot_SendError(QString message);
    virtual void slot_SendAcknowledge(QString command);
    void slot_pluginEEGLoaderRequestExit();
    void slot_pluginConfigured(QString command);

protected:
    // Logs the text as critical and hands it to slot_SendError.
    void reportError(const QString& text);
    // Writes one text record: sourceID;-;targetID;-; then each field followed by ";-;".
    void writeRecord(const QStringList& fields);
    void writeBytes(const QByteArray& bytes);
    // Connects and logs a failure; true on success.
    bool connectChecked(const QObject* sender, const char* signal, const QObject* receiver,
                        const char* method, Qt::ConnectionType type = Qt::AutoConnection);

    int sourceID = 0;
    int targetID = 0;
    PluginXMLParserBase xmlParser;
    QFile outputChannel;
    PluginCommunication* communicationThread = nullptr;
    PluginEEGLoader* eegLoader = nullptr;
    std::atomic<void*> processorHandle{nullptr};
    QString pluginName;
    QString messagePrefix;
    QString statusText;
    qint64 recordCounter = 0;
    QString lastCommand;
    QString lastCommandTime;
    QString lastAcknowledge;
    QString lastAcknowledgeTime;
    bool isBeingExited = false;
    int lastSecondDimension = 0;
    qint64 receivedDataBytes = 0;
    double calculatedSeconds = 0;
    bool isAnotherInstanceRunning = false;
    std::atomic<bool> isConfigured{false};
    bool acknowledgeIsFinished = true;

private:
    bool idsValid = false;
};
