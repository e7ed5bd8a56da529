/*
 * Receives the packets OscServer cuts from its connections, decodes them as OSC messages and runs
 * the request named by the address pattern. createOSCServer must succeed first: it binds the port
 * and connects the signals. From then on control goes from slot_OscPacketReceived through
 * ProcessPacket and ProcessMessage to a process method, which reads the arguments, calls the
 * operation and reports failures to the requesting socket. The routing table ties a pair of source
 * and target id to the connection that started it; it decides who may address an instance and
 * where its messages go, and it is cleared when that connection ends.
 */
#include "VireonixDistInputIF.h"

#include "HubConfig.h"
#include "OscServer.h"

#include <hubcommands/Commands.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSslSocket>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// Missing or non-numeric text gives 0, which as end port selects single-user mode. Larger numbers
// keep their low 16 bits: "70000" gives 4464.
quint16 portFromText(const char* text)
{
    if (!text)
        return 0;
    bool ok = false;
    const uint value = QByteArray(text).toUInt(&ok);
    return ok ? static_cast<quint16>(value & 0xFFFFu) : 0;
}

// The outcome of one request handler: a failure text of the dispatcher or an operation.
struct Failure
{
    QString text;
};

} // namespace

// Only stores the values, with null texts turned into empty ones; no socket is opened before
// createOSCServer.
VireonixDistInputIF::VireonixDistInputIF(const char* addressValue, const char* portValue, const char* portEndValue,
                                         bool otherInstanceRunning, QObject* parent)
    : QObject(parent),
      address(QString::fromUtf8(addressValue ? addressValue : "")),
      port(portFromText(portValue)),
      portEnd(portFromText(portEndValue)),
      addressText(addressValue ? addressValue : ""),
      portText(portValue ? portValue : ""),
      otherInstance(otherInstanceRunning)
{
}

VireonixDistInputIF::~VireonixDistInputIF()
{
    // The server's destructor detaches its sockets first, so no slot_connectionTerminated arrives
    // while this object is being destroyed.
    delete server;
}

// Returns a server that already listens, owned by the caller, or null when the port could not be
// bound. Its signals to this object are not connected yet.
OscServer* VireonixDistInputIF::tryServer(quint16 portNumber)
{
    auto* candidate = new OscServer(QString::fromUtf8(addressText), portNumber);
    candidate->initializeOscServer();
    if (candidate->isListening())
        return candidate;
    delete candidate;
    return nullptr;
}

// Single-user mode has one fixed port and no instance file; multi-user mode takes the first free
// port of a range and records it in that file. False leaves the program without a usable server.
bool VireonixDistInputIF::createOSCServer()
{
    // An end port of 0 means single-user mode. An instance file left by an earlier multi-user run
    // would name a port that no longer applies, so it has to go before the start continues.
    if (portEnd == 0) {
        if (!vx::hub::removeUserIniFile()) {
            qCritical().noquote() << "VireonixDistInputIF::createOSCServer : unable to remove file 'VireonixHub.ini' "
                                     "from 'APPDATA'. Exiting.";
            return false;
        }
        // Only constructed here; it starts to listen further down, after its signals are
        // connected.
        server = new OscServer(QString::fromUtf8(addressText), port);
    } else {
        if (otherInstance) {
            qCritical().noquote() << "VireonixDistInputIF::createOSCServer : Another instance of Distributor is already "
                                     "running for the current user. Exiting.";
            return false;
        }
        // The end port is not tried itself: with 9000 and 9003 the candidates are 9000, 9001 and
        // 9002.
        for (quint32 p = port; p < portEnd; ++p) {
            server = tryServer(static_cast<quint16>(p));
            if (server) {
                // Replaces the first port of the range by the one bound, so that the success
                // message below names the right one.
                port = static_cast<quint16>(p);
                const QString iniPath = vx::hub::userIniFilePath(QStringLiteral("VireonixHub"));
                // The folder may not exist yet on the user's first start; mkpath also succeeds
                // when it does.
                QDir().mkpath(QFileInfo(iniPath).absolutePath());
                QSettings ini(iniPath, QSettings::IniFormat);
                ini.setValue(QStringLiteral("Network/Port"), QString::number(p));
                // Writes the file now, so the port can be read from it as soon as the server is
                // up. For port 9001 it holds the key Port with 9001 in the section Network.
                ini.sync();
                break;
            }
            qWarning().noquote() << QStringLiteral("Starting of OSC server with IP: %1 and port: %2 was unsuccessfull. "
                                                   "Port might be busy or closed.")
                                        .arg(QString::fromUtf8(addressText))
                                        .arg(p);
        }
    }
    // In multi-user mode this is also the outcome when no port of the range could be bound.
    if (!server) {
        qCritical().noquote() << "VireonixDistInputIF::createOSCServer : unable to create OSC server. Out of memory? "
                                 "Exiting.";
        return false;
    }
    if (!connectSignalsOfOSCServer()) {
        qCritical().noquote() << "VireonixDistInputIF::createOSCServer : unable to initialize OSC server.";
        return false;
    }
    // A server from tryServer is listening already. A second listen() on it would fail and
    // overwrite its listening state with false, so only the single-user server is started here.
    if (!server->isListening())
        server->initializeOscServer();
    if (server->isListening()) {
        qWarning().noquote() << QStringLiteral("Successfully started OSC server with IP: %1 and port: %2")
                                    .arg(QString::fromUtf8(addressText))
                                    .arg(port);
        return true;
    }
    qCritical().noquote() << "Unable to start OSC server";
    return false;
}

// Both objects live in one thread, so the slots run inside the emit. readOSCData depends on that:
// the packet it passes lives only during the emit, and it looks for a requested close right
// afterwards.
bool VireonixDistInputIF::connectSignalsOfOSCServer()
{
    bool ok = connect(server, SIGNAL(sig_OscPacketReceived(char*, int, QSslSocket*)), this,
                      SLOT(slot_OscPacketReceived(char*, int, QSslSocket*)));
    ok = connect(server, SIGNAL(sig_error(QAbstractSocket::SocketError)), this,
                 SLOT(slot_error(QAbstractSocket::SocketError)))
         && ok;
    ok = connect(server, SIGNAL(sig_connectionTerminated(QSslSocket*)), this,
                 SLOT(slot_connectionTerminated(QSslSocket*)))
         && ok;
    // sig_exit and slot_exit both exist with and without a number; the signature selects the pair
    // that carries the exit code.
    ok = connect(server, SIGNAL(sig_exit(int)), this, SLOT(slot_exit(int))) && ok;
    if (!ok)
        qCritical().noquote() << "VireonixDistInputIF::connectSignalsOfOSCServer : unable to connect signals. Exiting.";
    return ok;
}

void VireonixDistInputIF::slot_OscPacketReceived(char* buf, int size, QSslSocket* socket)
{
    // The outcome of ProcessPacket is not needed here: the process methods have already sent or
    // logged their failures. Only exceptions are left to handle, and closeConnection merely marks
    // the socket, which is still in use by the caller.
    try {
        ProcessPacket(buf, size, socket);
    } catch (const std::exception& e) {
        // A packet the OSC library rejects ends its connection only; the distributor goes on.
        server->closeConnection(socket, QStringLiteral("Fatal error: exception caught in slot_OscPacketReceived(). "
                                                       "Error: ")
                                            + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        server->closeConnection(socket, QStringLiteral("Fatal error: exception caught in slot_OscPacketReceived()."));
    }
}

bool VireonixDistInputIF::ProcessPacket(const char* data, int size, QSslSocket* socket)
{
    // Checked before the bundle walk below, which recurses once per level.
    if (!hubcommands::bundleNestingWithinLimit(data, size)) {
        server->closeConnection(socket, QStringLiteral("VireonixDistInputIF::ProcessPacket : the packet nests bundles "
                                                       "deeper than %1 levels. The connection is closed.")
                                            .arg(hubcommands::kMaxBundleDepth));
        return false;
    }
    // The OSC objects read directly from this buffer and copy nothing, so they and the texts taken
    // from them must not be kept beyond this call.
    const osc::ReceivedPacket packet(data, size);
    if (packet.IsBundle())
        return ProcessBundle(osc::ReceivedBundle(packet), socket);
    return ProcessMessage(osc::ReceivedMessage(packet), socket);
}

// Follows the first element down until it reaches a message, which alone is processed; further
// elements of a bundle are not looked at. A bundle holding a bundle that holds "/sendMarker" thus
// runs that one request. An empty bundle counts as success.
bool VireonixDistInputIF::ProcessBundle(const osc::ReceivedBundle& bundle, QSslSocket* socket)
{
    if (bundle.ElementCount() == 0)
        return true;
    const osc::ReceivedBundleElement first = *bundle.ElementsBegin(); // a copy: the iterator holds it
    if (first.IsBundle())
        return ProcessBundle(osc::ReceivedBundle(first), socket);
    return ProcessMessage(osc::ReceivedMessage(first), socket);
}

bool VireonixDistInputIF::ProcessMessage(const osc::ReceivedMessage& message, QSslSocket* socket)
{
    // The colour alternates with each message, known or not, so that traffic shows as blinking.
    setTrayIconColor(activityToggle ? QColor(Qt::red) : QColor(Qt::blue));
    activityToggle = !activityToggle;

    const QByteArray pattern(message.AddressPattern());
    // The stream starts at the first argument and is passed on by reference; the handlers read it
    // from there in the order the sender wrote it.
    osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
    // Patterns are compared as a whole, so the order of "/startupPluginV2" and "/startupPlugin"
    // does not matter.
    if (pattern == "/startupPluginV2")
        return processStartupPlugin(args, socket, true);
    if (pattern == "/startupPlugin")
        return processStartupPlugin(args, socket, false);
    if (pattern == "/sendData")
        return processSendData(message, args, socket);
    if (pattern == "/sendPluginSpecificMessage")
        return processSendPluginSpecificMessage(args, socket);
    if (pattern == "/sendMarker")
        return processSendMarker(args, socket);
    if (pattern == "/pausePlugin")
        return processSimple(args, socket, "pausePlugin");
    if (pattern == "/continuePlugin")
        return processSimple(args, socket, "continuePlugin");
    if (pattern == "/resetPlugin")
        return processSimple(args, socket, "resetPlugin");
    if (pattern == "/exitPlugin")
        return processSimple(args, socket, "exitPlugin");
    if (pattern == "/askAvailablePlugins")
        return processAskAvailablePlugins(args, socket);
    if (pattern == "/requestPluginInfo")
        return processSimple(args, socket, "requestPluginInfo");
    // The arguments of an unknown request are not decoded, so there are no ids to answer with. It
    // is logged and the connection stays open.
    qCritical().noquote() << "UNKNOWN COMMAND : " + QString::fromUtf8(pattern);
    return false;
}

// Answers on the socket the request came from and not through the routing table, because the pair
// may have no route or may belong to another connection. Ids that could not be decoded arrive here
// as 0.
void VireonixDistInputIF::sendRequestError(const QString& requestAddress, quint32 sourceID, quint32 targetID,
                                           const QString& text, QSslSocket* socket)
{
    qCritical().noquote() << QStringLiteral("VireonixDistInputIF: request %1 (sourceID = %2, targetID = %3) failed: %4")
                                 .arg(requestAddress)
                                 .arg(sourceID)
                                 .arg(targetID)
                                 .arg(text);
    std::unique_ptr<commandBase> command =
        hubcommands::makeError(static_cast<int>(sourceID), static_cast<int>(targetID), text);
    QByteArray packet;
    QString error;
    if (!hubcommands::encodeReply(*command, packet, error)) {
        qCritical().noquote() << "Error in /createOscFromCmd. error = " + error;
        return;
    }
    // sendPacket throws on a null socket, so that case is caught before the call. A failed write
    // is only logged, as there is nobody left to tell.
    if (!socket || server->sendPacket(packet.constData(), packet.size(), socket) < 0)
        qCritical().noquote() << "VireonixDistInputIF::SendOscMessage : unable to write a command type '18' to server.";
}

// Refuses a request for a pair started by another connection. With (1, 7) routed to one socket, a
// request for (1, 7) from a second socket gets the error reply itself and the instance is not
// touched. A pair without a route passes, since a start has none yet; other requests leave that
// case to their operation.
bool VireonixDistInputIF::checkOwner(const char* name, quint32 sourceID, quint32 targetID, QSslSocket* socket)
{
    const auto it = routingTable.constFind(PairKey(sourceID, targetID));
    if (it == routingTable.constEnd() || it.value() == socket)
        return true;
    sendRequestError(QStringLiteral("/") + QLatin1String(name), sourceID, targetID,
                     QLatin1String(name) + QStringLiteral(" error: the instance (sourceID = %1, targetID = %2) belongs "
                                                          "to another connection.")
                                               .arg(sourceID)
                                               .arg(targetID),
                     socket);
    return false;
}

// Starts an instance for a new pair and acknowledges it. The route is entered only after the
// ownership and duplicate checks, so a refused request cannot redirect the messages of an instance
// that is running.
bool VireonixDistInputIF::processStartupPlugin(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket,
                                               bool version2)
{
    const QString requestAddress = version2 ? QStringLiteral("/startupPluginV2") : QStringLiteral("/startupPlugin");
    // Declared outside the try block so that the handlers below can name the pair; values not yet
    // read remain 0.
    osc::int32 source = 0, target = 0;
    try {
        osc::int64 messageID = 0;
        const char* product = nullptr;
        bool online = true;
        args >> source >> target >> messageID >> product;
        // Only the older request carries the online flag; with "/startupPluginV2" the instance
        // counts as online.
        if (!version2)
            args >> online;
        // Throws when arguments are left over, so a message with extra arguments is rejected
        // before anything is started.
        args >> osc::EndMessage;
        // Ids travel as signed numbers and are kept unsigned: -1 on the wire becomes 4294967295
        // here, and casting back restores it in replies.
        const quint32 s = static_cast<quint32>(source), t = static_cast<quint32>(target);
        if (!checkOwner("startupPlugin", s, t, socket))
            return false;
        // A second worker of the pair could never be reached: every request finds the first.
        if (hasInstance(s, t)) {
            sendRequestError(requestAddress, s, t,
                             QStringLiteral("startupPlugin error: the instance (sourceID = %1, targetID = %2) is "
                                            "already running.")
                                 .arg(s)
                                 .arg(t),
                             socket);
            return false;
        }
        // Entered before the instance is created, so that a message sent for this pair during the
        // start already finds its socket through connectionOf.
        routingTable.insert(PairKey(s, t), socket);
        QString failure;
        if (!slot_createInstance(s, t, QString::fromUtf8(product)))
            failure = QStringLiteral("Unable to create a plugin instance. 'createInstance' returned with error.");
        else if (!getPluginProcess(t))
            failure = version2 ? QStringLiteral("Distributor::processStartupPluginV2 : unable to find plugin pointer.")
                               : QStringLiteral("VireonixHub::processStartupPlugin : unable to find plugin pointer.");
        if (failure.isEmpty()) {
            // Recorded before the acknowledgement, so isOnline answers correctly by the time the
            // client learns of the start.
            onlineFlags.insert(PairKey(s, t), online);
            if (!slot_SendAcknowledge(s, t, messageID, QStringLiteral("startupPlugin")))
                failure = QStringLiteral("slot_SendAcknowledge returned with error.");
        }
        if (failure.isEmpty())
            return true;
        sendRequestError(requestAddress, s, t, QStringLiteral("startupPlugin error: ") + failure, socket);
    } catch (...) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         QStringLiteral("startupPlugin"), socket);
    }
    return false;
}

// Expects both ids, the message id, the data type, the number of dimensions, the dimensions, the
// byte count and then one argument per byte. A 2 by 3 block of 6 bytes therefore has 5 + 2 + 1 + 6
// = 14 arguments. Counts below 1 get an error reply; counts larger than the whole message close
// the connection.
bool VireonixDistInputIF::processSendData(const osc::ReceivedMessage& message,
                                          osc::ReceivedMessageArgumentStream& args, QSslSocket* socket)
{
    osc::int32 source = 0, target = 0;
    const QString requestAddress = QStringLiteral("/sendData");
    try {
        osc::int64 messageID = 0;
        const char* dataType = nullptr;
        osc::int32 numdims = 0;
        args >> source >> target >> messageID >> dataType >> numdims;
        const quint32 s = static_cast<quint32>(source), t = static_cast<quint32>(target);
        QString failure;
        // Catches negative numbers too, so the unsigned comparison that follows sees positive
        // values only.
        if (numdims < 1) {
            failure = QStringLiteral("VireonixDistInputIF::processSendData - number of dimensions is 0.");
        } else if (static_cast<quint32>(numdims) > message.ArgumentCount()) {
            // Checked before the resize below, so that a short message claiming two billion
            // dimensions cannot make the program reserve memory for them.
            server->closeConnection(socket, QStringLiteral("VireonixDistInputIF::processSendData - the number of "
                                                           "dimensions %1 exceeds the packet. The connection is "
                                                           "closed.")
                                                .arg(numdims));
            return false;
        }
        QVector<uint> dimensions;
        QByteArray buffer;
        if (failure.isEmpty()) {
            dimensions.resize(numdims);
            // The limit above counts all arguments, including those already read, so it is only an
            // upper bound. When the arguments run out earlier, the stream throws and the request
            // ends in an error reply.
            for (int i = 0; i < numdims; ++i) {
                osc::int32 d = 0;
                args >> d;
                dimensions[i] = static_cast<uint>(d);
            }
            osc::int32 bytes = 0;
            args >> bytes;
            if (bytes < 1) {
                // Leaves the remaining arguments unread; the failure text is sent below.
                failure = QStringLiteral("VireonixDistInputIF::processSendData - received bytes is 0.");
            } else if (static_cast<quint32>(bytes) > message.ArgumentCount()) {
                server->closeConnection(socket, QStringLiteral("VireonixDistInputIF::processSendData - the byte count "
                                                               "%1 exceeds the packet. The connection is closed.")
                                                    .arg(bytes));
                return false;
            } else {
                buffer.resize(bytes);
                char* out = buffer.data();
                // The data is not one OSC blob: each byte is a character argument of its own,
                // which is why the byte count can be compared with the argument count.
                for (int i = 0; i < bytes; ++i)
                    args >> out[i];
                args >> osc::EndMessage;
                // Comes after the complete message has been decoded, so a malformed one is
                // reported as such whoever sent it.
                if (!checkOwner("sendData", s, t, socket))
                    return false;
                // Dimensions and data are local buffers that end with this method. The message id
                // goes along, and no acknowledgement is sent from here.
                if (!slot_sendData(QString::fromUtf8(dataType), numdims, dimensions.data(), bytes, buffer.data(), s, t,
                                   messageID))
                    failure = QStringLiteral("slot_sendData returned with error.");
            }
        }
        if (failure.isEmpty())
            return true;
        sendRequestError(requestAddress, s, t, QStringLiteral("sendData error: ") + failure, socket);
    } catch (const std::exception& e) {
        // Errors of the OSC library, such as a wrong argument type, arrive here. The client gets
        // the text and the connection stays open, unlike an exception that reaches
        // slot_OscPacketReceived.
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         QStringLiteral("sendData error: ") + QString::fromLocal8Bit(e.what()), socket);
    } catch (...) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         QStringLiteral("sendData"), socket);
    }
    return false;
}

// Passes a typed text on to the instance of the pair. The message id is handed to the operation,
// and on success nothing is answered from here.
bool VireonixDistInputIF::processSendPluginSpecificMessage(osc::ReceivedMessageArgumentStream& args,
                                                           QSslSocket* socket)
{
    osc::int32 source = 0, target = 0;
    const QString requestAddress = QStringLiteral("/sendPluginSpecificMessage");
    try {
        osc::int64 messageID = 0;
        const char* messageType = nullptr;
        const char* xml = nullptr;
        args >> source >> target >> messageID >> messageType >> xml >> osc::EndMessage;
        const quint32 s = static_cast<quint32>(source), t = static_cast<quint32>(target);
        if (!checkOwner("sendPluginSpecificMessage", s, t, socket))
            return false;
        // fromUtf8 copies both texts out of the packet, whose memory is gone once the request is
        // done.
        if (slot_sendPluginSpecificMessage(QString::fromUtf8(messageType), QString::fromUtf8(xml), s, t, messageID))
            return true;
        sendRequestError(requestAddress, s, t,
                         QStringLiteral("sendPluginSpecificMessage error: slot_sendPluginSpecificMessage returned with "
                                        "error."),
                         socket);
    } catch (const std::exception& e) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         QStringLiteral("sendPluginSpecificMessage error: ") + QString::fromLocal8Bit(e.what()), socket);
    } catch (...) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         QStringLiteral("sendPluginSpecificMessage"), socket);
    }
    return false;
}

// The operation does not receive the message id, so the acknowledgement carrying it is sent from
// here, and only after the marker was accepted.
bool VireonixDistInputIF::processSendMarker(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket)
{
    osc::int32 source = 0, target = 0;
    const QString requestAddress = QStringLiteral("/sendMarker");
    try {
        osc::int64 messageID = 0;
        const char* markerString = nullptr;
        const char* markerType = nullptr;
        args >> source >> target >> messageID >> markerString >> markerType >> osc::EndMessage;
        const quint32 s = static_cast<quint32>(source), t = static_cast<quint32>(target);
        if (!checkOwner("sendMarker", s, t, socket))
            return false;
        QString failure;
        if (!slot_sendMarker(QString::fromUtf8(markerString), QString::fromUtf8(markerType), s, t))
            failure = QStringLiteral("slot_sendMarker returned with error.");
        else if (!slot_SendAcknowledge(s, t, messageID, QStringLiteral("sendMarker")))
            failure = QStringLiteral("slot_SendAcknowledge returned with error.");
        if (failure.isEmpty())
            return true;
        sendRequestError(requestAddress, s, t, QStringLiteral("sendMarker error: ") + failure, socket);
    } catch (const std::exception& e) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         QStringLiteral("sendMarker error: ") + QString::fromLocal8Bit(e.what()), socket);
    } catch (...) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         QStringLiteral("sendMarker"), socket);
    }
    return false;
}

// Common path of the requests that carry nothing but the two ids and a message id. The name comes
// without the slash; it selects the operation and also forms the request address and the texts of
// the replies.
bool VireonixDistInputIF::processSimple(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket,
                                        const char* name)
{
    const QString requestName = QLatin1String(name);
    const QString requestAddress = QStringLiteral("/") + requestName;
    osc::int32 source = 0, target = 0;
    try {
        osc::int64 messageID = 0;
        args >> source >> target >> messageID;
        // "resetPlugin" is let through with further arguments, which are not read; the other
        // requests must end here.
        if (requestName != QLatin1String("resetPlugin"))
            args >> osc::EndMessage;
        const quint32 s = static_cast<quint32>(source), t = static_cast<quint32>(target);
        if (!checkOwner(name, s, t, socket))
            return false;
        bool ok = false;
        // Tells whether an acknowledgement is sent from here on success: yes for pause, continue
        // and the info request, no for reset and exit.
        bool acknowledged = false;
        if (requestName == QLatin1String("pausePlugin")) {
            ok = slot_pausePlugin(s, t);
            acknowledged = true;
        } else if (requestName == QLatin1String("continuePlugin")) {
            ok = slot_continuePlugin(s, t);
            acknowledged = true;
        } else if (requestName == QLatin1String("resetPlugin")) {
            ok = slot_resetPlugin(s, t);
        } else if (requestName == QLatin1String("exitPlugin")) {
            ok = slot_exitPlugin(s, t);
        } else {
            // Reached by "requestPluginInfo", the one remaining name ProcessMessage passes. A new
            // name needs a branch of its own above, or it would run this operation.
            ok = slot_requestPluginInfo(s, t);
            acknowledged = true;
        }
        QString failure;
        if (!ok)
            failure = QStringLiteral("slot_%1 returned with error.").arg(requestName);
        else if (acknowledged && !slot_SendAcknowledge(s, t, messageID, requestName))
            failure = QStringLiteral("slot_SendAcknowledge returned with error.");
        if (failure.isEmpty())
            return true;
        // A failed info request is answered with its bare name; the other replies also carry the
        // reason, as in "pausePlugin error: slot_pausePlugin returned with error."
        const QString reply = requestName == QLatin1String("requestPluginInfo")
                                  ? requestName
                                  : requestName + QStringLiteral(" error: ") + failure;
        sendRequestError(requestAddress, s, t, reply, socket);
    } catch (const std::exception& e) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target),
                         requestName + QStringLiteral(" error: ") + QString::fromLocal8Bit(e.what()), socket);
    } catch (...) {
        sendRequestError(requestAddress, static_cast<quint32>(source), static_cast<quint32>(target), requestName,
                         socket);
    }
    return false;
}

// Answers with plain text instead of an OSC message, written straight to the asking socket. No
// instance is addressed, so ownership is not checked, and the ids serve only for error replies.
bool VireonixDistInputIF::processAskAvailablePlugins(osc::ReceivedMessageArgumentStream& args, QSslSocket* socket)
{
    osc::int32 source = 0, target = 0;
    try {
        args >> source >> target >> osc::EndMessage;
        QByteArray list = getAvailablePlugins().toUtf8();
        // The size of a QByteArray does not count its own terminator, so the zero byte must be
        // appended to be sent: a list "A;B" leaves as 4 bytes.
        list.append('\0');
        if (!socket || server->sendPacket(list.constData(), list.size(), socket) < 0) {
            qCritical().noquote() << "VireonixDistInputIF::processAskAvailablePlugins : unable to write available "
                                     "plugins list to the server.";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        sendRequestError(QStringLiteral("/askAvailablePlugins"), static_cast<quint32>(source),
                         static_cast<quint32>(target),
                         QStringLiteral("askAvailablePluginsPlugin error: ") + QString::fromLocal8Bit(e.what()), socket);
    } catch (...) {
        sendRequestError(QStringLiteral("/askAvailablePlugins"), static_cast<quint32>(source),
                         static_cast<quint32>(target), QStringLiteral("askAvailablePluginsPlugin"), socket);
    }
    return false;
}

// Encodes a command into a new array that the caller must release with delete[]; the command stays
// with the caller. When there is nothing to encode or encoding fails, the pointer is null and the
// returned text empty.
QString VireonixDistInputIF::createOscFromCmd(commandBase* command, char** out)
{
    *out = nullptr;
    if (!command)
        return QString();
    QByteArray packet;
    QString error;
    if (!hubcommands::encodeReply(*command, packet, error)) {
        if (error.startsWith(QLatin1String("Unable to create OSC message")))
            qCritical().noquote() << error;
        qCritical().noquote() << "Error in /createOscFromCmd. error = " + error;
        return QString();
    }
    *out = new char[static_cast<size_t>(packet.size())];
    memcpy(*out, packet.constData(), static_cast<size_t>(packet.size()));
    return QString::fromLatin1(packet);
}

// Takes ownership of the command and deletes it whether or not sending works, so callers must not
// use it afterwards. The receiver is found through the route of the pair; without one the message
// is dropped and logged.
bool VireonixDistInputIF::SendOscMessage(commandBase* command, int sourceID, int targetID)
{
    if (!command)
        return false;
    // Read now for the log text further down, because the command is deleted before the write.
    const int type = command->commandType();
    QByteArray packet;
    QString error;
    const bool encoded = hubcommands::encodeReply(*command, packet, error);
    delete command;
    if (!encoded) {
        qCritical().noquote() << "Error in /createOscFromCmd. error = " + error;
        qCritical().noquote() << "VireonixDistInputIF::SendOscMessage : unable to send a message.";
        return false;
    }
    QSslSocket* socket = connectionOf(static_cast<quint32>(sourceID), static_cast<quint32>(targetID));
    // Asks the server as well as the table, since a route may still name a socket that is no
    // longer a current connection.
    if (!socket || !server || !server->hasConnection(socket)) {
        qCritical().noquote() << "VireonixDistInputIF::SendOscMessage : unable to find a socket pointer for the "
                                 "requested plugin.";
        return false;
    }
    try {
        if (server->sendPacket(packet.constData(), packet.size(), socket) < 0) {
            qCritical().noquote() << QStringLiteral("VireonixDistInputIF::SendOscMessage : unable to write a command "
                                                    "type '%1' to server.")
                                         .arg(type);
            return false;
        }
    } catch (const std::exception& e) {
        qCritical().noquote() << "Error in /SendOscMessage. error = " + QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

// Null when the pair has no route.
QSslSocket* VireonixDistInputIF::connectionOf(quint32 sourceID, quint32 targetID) const
{
    return routingTable.value(PairKey(sourceID, targetID), nullptr);
}

// An unknown pair counts as offline.
bool VireonixDistInputIF::isOnline(quint32 sourceID, quint32 targetID) const
{
    return onlineFlags.value(PairKey(sourceID, targetID), false);
}

// Removes route and online flag together, so a later start of the same pair begins without
// leftovers. The wide ids are cut to the 32 bits the keys use; an unknown pair changes nothing.
void VireonixDistInputIF::forgetPair(qulonglong sourceID, qulonglong targetID)
{
    const PairKey key(static_cast<quint32>(sourceID), static_cast<quint32>(targetID));
    routingTable.remove(key);
    onlineFlags.remove(key);
}

// Ends the instances whose client has gone. OscServer calls it while the socket object still
// exists, and one connection may own several pairs, so the whole table is searched.
void VireonixDistInputIF::slot_connectionTerminated(QSslSocket* socket)
{
    // During shutdown, connections that close must not start further exit requests.
    if (exiting)
        return;
    qWarning().noquote() << "Distributor detected termination of a connection.";
    // The loop body removes entries from the table, so it walks a copy. QMap shares its data until
    // one side changes, which keeps the copy cheap.
    const QMap<PairKey, QSslSocket*> snapshot = routingTable;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        if (it.value() != socket)
            continue;
        // Runs before the pair is forgotten, so the exit operation still finds its route and flag.
        slot_exitPlugin(it.key().first, it.key().second);
        qWarning().noquote() << QStringLiteral("VireonixDistInputIF::slot_connectionTerminated: connection to socket %1 "
                                               "has been terminated. Exiting of plugin (sourceID =%2, targetID = %3) "
                                               "will be initiated.")
                                    .arg(reinterpret_cast<quintptr>(socket))
                                    .arg(it.key().first)
                                    .arg(it.key().second);
        forgetPair(it.key().first, it.key().second);
    }
}

// Only logs. The instances of a lost connection are dealt with in slot_connectionTerminated, which
// gets the socket that this signal lacks.
void VireonixDistInputIF::slot_error(QAbstractSocket::SocketError socketError)
{
    if (socketError == QAbstractSocket::RemoteHostClosedError)
        qWarning().noquote() << "OscServer: remote host closed the connection.";
    else
        qWarning().noquote() << "OscServer::slot_error. Received an error from a socket. Error code: "
                                    + QString::number(static_cast<int>(socketError));
}

// Ends the process on the spot with the given code, without running destructors or returning to
// the event loop.
void VireonixDistInputIF::slot_exit(int code)
{
    qWarning().noquote() << "OSC server sent an exit signal. Distributor must be finished.";
    // _Exit need not write out buffered C streams, so the last messages could be lost without this
    // flush.
    std::fflush(nullptr);
    std::_Exit(code);
}

// The orderly end: it asks the event loop to return, so the code after the loop and the
// destructors still run.
void VireonixDistInputIF::slot_exit()
{
    qWarning().noquote() << "The user has requested to exit Distributor. We do so.";
    // Set before the loop is told to stop, so that slot_connectionTerminated ignores connections
    // closing from here on.
    exiting = true;
    QCoreApplication::exit(0);
}
