#pragma once

#include <oscpack/osc/OscPacketListener.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <QAbstractSocket>
#include <QColor>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QSystemTrayIcon>

class OscServer;
class QSslSocket;
class commandBase;

// The request side of the distributor: decodes every OSC packet from a client connection,
// checks and routes the request to its operation (implemented by VireonixHub), sends the
// request's acknowledgement or error reply, and records which connection started which
// instance pair (sourceID, targetID) so that every later reply about the pair reaches it.
class VireonixDistInputIF : public QObject, public osc::OscPacketListener
{
    Q_OBJECT

public:
    // Ids are keyed as unsigned 32-bit values (the wire carries int32).
    using PairKey = QPair<quint32, quint32>;

    VireonixDistInputIF(const char* address, const char* port, const char* portEnd, bool otherInstanceRunning,
                        QObject* parent = nullptr);
    ~VireonixDistInputIF() override;

    bool createOSCServer();
    quint16 listeningPort() const { return port; }
    quint16 endPort() const { return portEnd; }
    QHostAddress listeningAddress() const { return address; }

    virtual bool ProcessPacket(const char* data, int size, QSslSocket* socket);
    virtual bool ProcessBundle(const osc::ReceivedBundle& bundle, QSslSocket* socket);
    virtual bool ProcessMessage(const osc::ReceivedMessage& message, QSslSocket* socket);

    virtual QHash<int, QStringList> getRunningInstances() = 0;
    virtual void setTrayIconColor(QColor colour) = 0;
    virtual QString getAvailablePlugins() = 0;
    virtual QProcess* getPluginProcess(qulonglong targetID) = 0;
    // Whether a worker of the pair is running or still ending.
    virtual bool hasInstance(qulonglong sourceID, qulonglong targetID) const = 0;

    // Encodes a reply command and writes it to the connection of the pair; takes ownership.
    bool SendOscMessage(commandBase* command, int sourceID, int targetID);
    // Encodes a reply command; empty on failure. *out receives a copy of the bytes (caller frees).
    QString createOscFromCmd(commandBase* command, char** out);

    bool isOnline(quint32 sourceID, quint32 targetID) const;
    void forgetPair(qulonglong sourceID, qulonglong targetID);
    // The connection that owns the pair, or null.
    QSslSocket* connectionOf(quint32 sourceID, quint32 targetID) const;

public slots:
    virtual void slot_trayIconActivated(QSystemTrayIcon::ActivationReason reason) = 0;
    virtual bool slot_createInstance(qulonglong sourcePluginID, qulonglong targetPluginID, QString productName) = 0;
    virtual bool slot_pausePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_continuePlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_resetPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_exitPlugin(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_requestPluginInfo(qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_sendData(QString dataType, int numdims, uint* dimensions, int bytes, char* data,
                               qulonglong sourcePluginID, qulonglong targetPluginID, qlonglong messageID) = 0;
    virtual bool slot_sendMarker(QString markerString, QString markerType, qulonglong sourcePluginID,
                                 qulonglong targetPluginID) = 0;
    virtual bool slot_sendPluginSpecificMessage(QString messageType, QString xmlString, qulonglong sourcePluginID,
                                                qulonglong targetPluginID, qlonglong messageID) = 0;
    virtual bool slot_getWaitABit(int& seconds, qulonglong sourcePluginID, qulonglong targetPluginID) = 0;
    virtual bool slot_SendAcknowledge(uint sourceID, uint targetID, qlonglong messageID, QString messageType) = 0;
    virtual bool slot_SendError(uint sourceID, uint targetID, QString messageType) = 0;
    virtual void slot_pluginFinished(int exitCode, QProcess::ExitStatus status) = 0;
    virtual void slot_pluginReadyReadStandardError() = 0;
    virtual void slot_pluginReadyReadStandardOutput() = 0;
    virtual void slot_pluginError(QProcess::ProcessError) {}

    void slot_exit();

private slots:
    void slot_OscPacketReceived(char* buf, int size, QSslSocket* socket);
    void slot_error(QAbstractSocket::SocketError socketError);
    void slot_connectionTerminated(QSslSocket* socket);
    void slot_exit(int code);

protected:
    // oscpack's network entry points are not used: packets arrive with their connection.
    void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName&) override { ProcessMessage(m, nullptr); }

    OscServer* oscServer() const { return server; }
    bool isExiting() const { return exiting; }

private:
    bool connectSignalsOfOSCServer();
    OscServer* tryServer(quint16 portNumber);

    bool processStartupPlugin(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket, bool version2);
    bool processSendData(const osc::ReceivedMessage& message, osc::ReceivedMessageArgumentStream& args,
                         QSslSocket* socket);
    bool processSendPluginSpecificMessage(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket);
    bool processSendMarker(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket);
    bool processSimple(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket, const char* name);
    bool processAskAvailablePlugins(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket);

    // The error reply of a failed request, written to the connection the request came on.
    void sendRequestError(const QString& address, quint32 sourceID, quint32 targetID, const QString& text,
                          QSslSocket* socket);
    // True when the pair is free or belongs to this connection; otherwise the error reply.
    bool checkOwner(const char* name, quint32 sourceID, quint32 targetID, QSslSocket* socket);

    QHostAddress address;
    quint16 port = 0;
    quint16 portEnd = 0;
    QByteArray addressText;
    QByteArray portText;
    bool otherInstance = false;
    bool exiting = false;
    OscServer* server = nullptr;
    QMap<PairKey, QSslSocket*> routingTable;
    QMap<PairKey, bool> onlineFlags;
    bool activityToggle = false;
};
