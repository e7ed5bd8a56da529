/*
 * Starts worker programs, tracks them and passes traffic between them and the client. main
 * constructs the object, calls loadAvailablePlugins and enters the event loop only if that
 * returned true. The slots that carry a source and a target id name their worker by that pair; the
 * process slots carry no id, so the worker has to be found from the process that sent the signal.
 * Both sides share pluginInstances and the state kept in its entries.
 */
#pragma once

#include "VireonixDistInputIF.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>

class QMenu;
class QMessageBox;
class QTimer;
class TrayIconMessageProvider;
class VireonixHubDebugWidget;

// One started worker: its pair, its process and where its exit stands.
struct PluginInstance
{
    quint64 targetID = 0;
    quint64 sourceID = 0;
    // A plain pointer, as requestExitTimer is: the struct has no destructor, so deleting an
    // instance frees neither of them.
    QProcess* process = nullptr;
    // Kept apart from the process object because QProcess::processId() returns 0 once the process
    // has ended.
    qint64 pid = 0;
    QString status = QStringLiteral("starting");
    int exitCountdown = 10;
    bool exitRequested = false; // the exit record was written
    bool killed = false;        // ended by the exit supervision
    QTimer* requestExitTimer = nullptr; // the worker asked to exit; runs out after 5 s
    QByteArray pendingOutput;   // standard output not yet forming a whole record
};

// The distributor: its worker programs and instances, the relay of requests into a worker's
// standard input and of its standard output back to the client, and the tray icon.
class VireonixHub : public VireonixDistInputIF
{
    Q_OBJECT

public:
    // main passes a null portEnd unless the configuration is multi-user. otherInstanceRunning can
    // be true only in multi-user mode, because main has otherwise already returned 0.
    VireonixHub(const char* address, const char* port, const char* portEnd, bool otherInstanceRunning);
    ~VireonixHub() override;

    // On false main shows a warning and ends with -1 without entering the event loop.
    bool loadAvailablePlugins();
    bool hasTrayIcon() const { return trayIcon != nullptr; }

    QHash<int, QStringList> getRunningInstances() override;
    void setTrayIconColor(QColor colour) override;
    QString getAvailablePlugins() override;
    QProcess* getPluginProcess(qulonglong targetID) override;
    bool hasInstance(qulonglong sourceID, qulonglong targetID) const override;

    // The ids are 32 bits wide here but 64 in PluginInstance, so only ids up to 4294967295 are the
    // same number on both sides.
    bool sendResultString(const QString& text, uint sourceID, uint targetID);
    bool sendResultBinary(uint sourceID, uint targetID, int byteCount, const QByteArray& data);

    void appendMessageLine(bool received, const QString& text, int pluginId);
    void setInstanceStatus(quint64 sourceID, quint64 targetID, const QString& status);

public slots:
    void slot_trayIconActivated(QSystemTrayIcon::ActivationReason reason) override;
    bool slot_createInstance(qulonglong sourcePluginID, qulonglong targetPluginID, QString productName) override;
    bool slot_pausePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_continuePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_resetPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_exitPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_requestPluginInfo(qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_sendData(QString dataType, int numdims, uint* dimensions, int bytes, char* data,
                       qulonglong sourcePluginID, qulonglong targetPluginID, qlonglong messageID) override;
    bool slot_sendMarker(QString markerString, QString markerType, qulonglong sourcePluginID,
                         qulonglong targetPluginID) override;
    bool slot_sendPluginSpecificMessage(QString messageType, QString xmlString, qulonglong sourcePluginID,
                                        qulonglong targetPluginID, qlonglong messageID) override;
    bool slot_getWaitABit(int& seconds, qulonglong sourcePluginID, qulonglong targetPluginID) override;
    bool slot_SendAcknowledge(uint sourceID, uint targetID, qlonglong messageID, QString messageType) override;
    bool slot_SendError(uint sourceID, uint targetID, QString messageType) override;
    void slot_pluginFinished(int exitCode, QProcess::ExitStatus status) override;
    void slot_pluginReadyReadStandardError() override;
    // A read from a pipe can end in the middle of a record; the incomplete rest stays in
    // pendingOutput until more arrives.
    void slot_pluginReadyReadStandardOutput() override;

    bool slot_RequestExit(uint sourceID, uint targetID);
    void slot_exitPluginTimeouted();
    void slot_checkExitPluginTimeouted();
    void slot_pluginErrorOccured(QProcess::ProcessError) {}

    void slot_statusRequest();
    void slot_runningPlugins();
    void slot_availablePlugins();

private:
    bool createTrayIcon();
    PluginInstance* findByPair(quint64 sourceID, quint64 targetID) const;
    // Takes a QObject pointer, the type sender() returns, so a process slot can look up its
    // instance without a cast.
    PluginInstance* findByProcess(const QObject* process) const;
    bool writeToWorker(PluginInstance* instance, const QByteArray& record);
    bool writeProcessAndUpdate(qulonglong sourceID, qulonglong targetID, const QString& command,
                               const QString& status, const QString& line);
    void removeInstance(PluginInstance* instance);
    void handleWorkerRecords(PluginInstance* instance);
    void rebuildRunningBox();

    // Holds one path per type: inserting a type a second time replaces its path.
    QMap<QString, QString> plugins; // type -> absolute path of its worker program
    // The map does not own what it points to: taking an entry out leaves the PluginInstance
    // allocated until it is deleted explicitly.
    QMap<int, PluginInstance*> pluginInstances;
    QString programFolder;
    VireonixHubDebugWidget* debugWidget = nullptr;
    QTimer* exitCheckTimer = nullptr;
    TrayIconMessageProvider* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    QMessageBox* runningBox = nullptr;
};
