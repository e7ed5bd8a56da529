#include "VireonixHub.h"

#include "HubConfig.h"
#include "OscServer.h"
#include "TrayIconMessageProvider.h"
#include "VireonixHubDebugWidget.h"
#include "WorkerText.h"

#include <hubcommands/Commands.h>
#include <platform/ChildProcess.h>
#include <platform/FailureBox.h>

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray kSeparator(";-;");

bool connectChecked(const QObject* sender, const char* signal, const QObject* receiver, const char* method)
{
    if (QObject::connect(sender, signal, receiver, method))
        return true;
    qCritical().noquote() << QStringLiteral("VireonixHub: unable to connect %1 to %2.")
                                 .arg(QLatin1String(signal + 1), QLatin1String(method + 1));
    return false;
}

// Exactly a UTF-8 reply frame's size for a text of that many bytes, with room for the header.
constexpr int kReplyOverhead = 64;

} // namespace

VireonixHub::VireonixHub(const char* address, const char* port, const char* portEnd, bool otherInstanceRunning)
    : VireonixDistInputIF(address, port, portEnd, otherInstanceRunning)
{
    runningBox = new QMessageBox();
    runningBox->setWindowTitle(QStringLiteral("Distributor - running plugins"));
    runningBox->setModal(false);

    if (!createOSCServer()) {
        qCritical().noquote() << QStringLiteral("Unable to start OSC server for the given port: %1, and ipaddress: %2")
                                     .arg(QString::fromUtf8(port ? port : ""), QString::fromUtf8(address ? address : ""));
        std::fflush(nullptr);
        std::_Exit(255);
    }

    programFolder = QCoreApplication::applicationDirPath();
    const QString target = vx::hub::machineVelkFolder() + QStringLiteral("/Corvane.crt");
    QDir().mkpath(vx::hub::machineVelkFolder());
    const bool copied = (!QFileInfo::exists(target) || QFile::remove(target))
                        && QFile::copy(vx::hub::keyFolder() + QStringLiteral("/Corvane.crt"), target);
    if (!copied) {
        qCritical().noquote() << "VireonixHub::VireonixHub: unable to copy SSL certificate to PROGRAMDATA.";
        std::fflush(nullptr);
        std::_Exit(255);
    }

    debugWidget = new VireonixHubDebugWidget();

    exitCheckTimer = new QTimer(this);
    const bool connected = connectChecked(exitCheckTimer, SIGNAL(timeout()), this, SLOT(slot_checkExitPluginTimeouted()));
    exitCheckTimer->start(1000);

    // Workers of an earlier run that still run as recorded; never any found by name alone.
    vx::hub::endRecordedWorkers();

    if (!connected) {
        qCritical().noquote() << "VireonixHub::VireonixHub: unable to make signal connections.";
        std::fflush(nullptr);
        std::_Exit(255);
    }
}

VireonixHub::~VireonixHub()
{
    // Nothing of the server reaches the operations of this class while it is taken down.
    if (oscServer())
        oscServer()->disconnect(this);
    exitCheckTimer->stop();
    delete trayIcon;
    delete trayMenu;
    delete debugWidget;
    delete runningBox;
    for (PluginInstance* instance : qAsConst(pluginInstances)) {
        if (instance->process) {
            // The workers run on; the next start ends them through the record.
            instance->process->disconnect(this);
        }
        delete instance;
    }
    pluginInstances.clear();
}

bool VireonixHub::loadAvailablePlugins()
{
    const QDir folder(programFolder);
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Executable, QDir::NoSort);
    for (const QFileInfo& file : files) {
        if (!file.isFile() || !file.isExecutable()
            || !file.fileName().endsWith(QLatin1String("Plugin"), Qt::CaseInsensitive))
            continue;
        QString type = file.fileName();
        type.remove(QStringLiteral("Plugin"));
        QCoreApplication::addLibraryPath(folder.absolutePath());
        qInfo().noquote() << "VireonixHub::loadAvailablePlugins: found plugin type " + type + " in file "
                                 + file.fileName();
        plugins.insert(type, folder.absolutePath() + QStringLiteral("/") + file.fileName());
    }
    if (!createTrayIcon())
        qWarning().noquote() << "VireonixHub::loadAvailablePlugins: no notification area is available; Distributor "
                                "runs without its tray icon and message window and serves clients and workers as "
                                "usual.";
    return !plugins.isEmpty();
}

bool VireonixHub::createTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    trayIcon = new TrayIconMessageProvider(listeningAddress(), listeningPort());
    bool ok = connectChecked(trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
                             SLOT(slot_trayIconActivated(QSystemTrayIcon::ActivationReason)));
    trayMenu = new QMenu();
    ok = connectChecked(trayMenu->addAction(QStringLiteral("Available plugins")), SIGNAL(triggered()), this,
                        SLOT(slot_availablePlugins()))
         && ok;
    ok = connectChecked(trayMenu->addAction(QStringLiteral("Running plugins")), SIGNAL(triggered()), this,
                        SLOT(slot_runningPlugins()))
         && ok;
    ok = connectChecked(trayMenu->addAction(QStringLiteral("Status request")), SIGNAL(triggered()), this,
                        SLOT(slot_statusRequest()))
         && ok;
    trayMenu->addSeparator();
    ok = connectChecked(trayMenu->addAction(QStringLiteral("Exit Distributor")), SIGNAL(triggered()), this,
                        SLOT(slot_exit()))
         && ok;
    trayIcon->setIcon(QIcon(QStringLiteral(":/file/Resources/Distributor/DistributorBlue.png")));
    trayIcon->setContextMenu(trayMenu);
    trayIcon->show();
    if (ok)
        qInfo().noquote() << "VireonixHub::createTrayIcon: tray icon shown in the notification area.";
    return ok;
}

QHash<int, QStringList> VireonixHub::getRunningInstances()
{
    QHash<int, QStringList> out;
    for (const PluginInstance* instance : qAsConst(pluginInstances)) {
        const qint64 pid = instance->process ? instance->process->processId() : 0; // 0 once it has ended
        out.insert(static_cast<int>(instance->targetID),
                   {QString::number(instance->targetID), QString::number(pid), instance->status});
    }
    if (out.isEmpty())
        out.insert(0, {QStringLiteral("none")});
    return out;
}

void VireonixHub::setTrayIconColor(QColor colour)
{
    if (!trayIcon)
        return;
    if (colour == QColor(Qt::red))
        trayIcon->setIcon(QIcon(QStringLiteral(":/file/Resources/Distributor/DistributorRed.png")));
    else if (colour == QColor(Qt::blue))
        trayIcon->setIcon(QIcon(QStringLiteral(":/file/Resources/Distributor/DistributorBlue.png")));
}

QString VireonixHub::getAvailablePlugins()
{
    return plugins.keys().join(QLatin1Char(';'));
}

QProcess* VireonixHub::getPluginProcess(qulonglong targetID)
{
    for (const PluginInstance* instance : qAsConst(pluginInstances))
        if (instance->targetID == static_cast<quint32>(targetID))
            return instance->process;
    return nullptr;
}

bool VireonixHub::hasInstance(qulonglong sourceID, qulonglong targetID) const
{
    return findByPair(sourceID, targetID) != nullptr;
}

PluginInstance* VireonixHub::findByPair(quint64 sourceID, quint64 targetID) const
{
    for (PluginInstance* instance : pluginInstances)
        if (instance->sourceID == static_cast<quint32>(sourceID) && instance->targetID == static_cast<quint32>(targetID))
            return instance;
    return nullptr;
}

PluginInstance* VireonixHub::findByProcess(const QObject* process) const
{
    if (!process)
        return nullptr;
    for (PluginInstance* instance : pluginInstances)
        if (instance->process == process)
            return instance;
    return nullptr;
}

void VireonixHub::appendMessageLine(bool received, const QString& text, int pluginId)
{
    if (debugWidget)
        debugWidget->appendLine(received, text, pluginId);
}

void VireonixHub::setInstanceStatus(quint64 sourceID, quint64 targetID, const QString& status)
{
    for (PluginInstance* instance : qAsConst(pluginInstances))
        if (instance->sourceID == static_cast<quint32>(sourceID) && instance->targetID == static_cast<quint32>(targetID))
            instance->status = status;
    rebuildRunningBox();
}

void VireonixHub::rebuildRunningBox()
{
    // Laid out only while the box is on screen; slot_runningPlugins brings it up to date.
    if (!runningBox->isVisible())
        return;
    QString text;
    for (const PluginInstance* instance : qAsConst(pluginInstances))
        if (!instance->status.isEmpty())
            text += QString::number(instance->targetID) + QStringLiteral(": ") + instance->status + QStringLiteral("\n");
    runningBox->setText(text);
}

bool VireonixHub::slot_createInstance(qulonglong sourcePluginID, qulonglong targetPluginID, QString productName)
{
    const quint32 source = static_cast<quint32>(sourcePluginID);
    const quint32 target = static_cast<quint32>(targetPluginID);
    QString program;
    for (auto it = plugins.constBegin(); it != plugins.constEnd(); ++it) {
        if (it.key().compare(productName, Qt::CaseInsensitive) == 0) {
            program = it.value();
            break;
        }
    }
    if (program.isEmpty()) {
        appendMessageLine(false, QStringLiteral("StartupPlugin"), static_cast<int>(target));
        return false;
    }
    auto* process = new vx::ChildProcess();
    process->setWorkingDirectory(programFolder);
    process->setProgram(program);
    process->setArguments({QString::number(source), QString::number(target)});
    bool ok = connectChecked(process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
                             SLOT(slot_pluginFinished(int, QProcess::ExitStatus)));
    ok = connectChecked(process, SIGNAL(readyReadStandardError()), this, SLOT(slot_pluginReadyReadStandardError())) && ok;
    ok = connectChecked(process, SIGNAL(readyReadStandardOutput()), this, SLOT(slot_pluginReadyReadStandardOutput()))
         && ok;
    ok = connectChecked(process, SIGNAL(errorOccurred(QProcess::ProcessError)), this,
                        SLOT(slot_pluginErrorOccured(QProcess::ProcessError)))
         && ok;
    if (!ok) {
        qCritical().noquote() << "VireonixHub::slot_createInstance - an internal error occured within the application.";
        delete process;
        return false;
    }
    process->start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!process->waitForStarted(10000)) {
        qCritical().noquote() << "VireonixHub::slot_createInstance - plugin process cannot be started for plugin "
                                     + productName;
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
        delete process;
        return false;
    }
    vx::hub::recordStartedWorker(process->processId());
    auto* instance = new PluginInstance;
    instance->targetID = target;
    instance->sourceID = source;
    instance->process = process;
    instance->pid = process->processId();
    const int index = pluginInstances.isEmpty() ? 0 : pluginInstances.lastKey() + 1;
    pluginInstances.insert(index, instance);
    qWarning().noquote() << QStringLiteral("VireonixHub::slot_createInstance - created an instance of plugin '%1' with "
                                           "targetID = %2")
                                .arg(productName)
                                .arg(target);
    appendMessageLine(false, QStringLiteral("StartupPlugin"), static_cast<int>(target));
    rebuildRunningBox();
    return true;
}

bool VireonixHub::writeToWorker(PluginInstance* instance, const QByteArray& record)
{
    return instance->process && instance->process->state() == QProcess::Running
           && instance->process->write(record) >= 0;
}

bool VireonixHub::slot_exitPlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    PluginInstance* instance = findByPair(sourcePluginID, targetPluginID);
    if (!instance) {
        qWarning().noquote() << "VireonixHub::slot_exitPlugin : unable to find plugin pointer.";
        return true;
    }
    const QByteArray record = QByteArray::number(instance->targetID) + kSeparator + "exitPlugin" + kSeparator;
    if (!writeToWorker(instance, record)) {
        const QString text = QStringLiteral("Distributor::slot_exitPlugin : error in exitPlugin for plugin: 'targetID' = ")
                             + QString::number(instance->targetID);
        qCritical().noquote() << text;
        slot_SendError(static_cast<uint>(sourcePluginID), static_cast<uint>(targetPluginID), text);
        return false;
    }
    setInstanceStatus(instance->sourceID, instance->targetID, QStringLiteral("exit"));
    if (instance->requestExitTimer)
        instance->requestExitTimer->stop();
    instance->exitRequested = true;
    appendMessageLine(false, QStringLiteral("ExitPlugin"), static_cast<int>(instance->targetID));
    return true;
}

bool VireonixHub::slot_RequestExit(uint sourceID, uint targetID)
{
    PluginInstance* instance = findByPair(sourceID, targetID);
    if (instance) {
        if (!instance->requestExitTimer) {
            instance->requestExitTimer = new QTimer(this);
            instance->requestExitTimer->setSingleShot(true);
            connectChecked(instance->requestExitTimer, SIGNAL(timeout()), this, SLOT(slot_exitPluginTimeouted()));
        }
        instance->requestExitTimer->start(5000);
    }
    if (!SendOscMessage(hubcommands::makeRequestExit(static_cast<int>(sourceID), static_cast<int>(targetID)).release(),
                        static_cast<int>(sourceID), static_cast<int>(targetID))) {
        qCritical().noquote() << "VireonixHub::slot_RequestExit : unable to send plugin 'requestExit'";
        return false;
    }
    setInstanceStatus(sourceID, targetID, QStringLiteral("request exit"));
    appendMessageLine(false, QStringLiteral("RequestExit"), static_cast<int>(targetID));
    return true;
}

void VireonixHub::slot_exitPluginTimeouted()
{
    PluginInstance* instance = nullptr;
    for (PluginInstance* candidate : qAsConst(pluginInstances))
        if (candidate->requestExitTimer && candidate->requestExitTimer == sender())
            instance = candidate;
    if (!instance)
        return;
    const quint64 source = instance->sourceID;
    const quint64 target = instance->targetID;
    if (slot_exitPlugin(source, target))
        qWarning().noquote() << QStringLiteral("VireonixHub::slot_exitPluginTimeouted: Exiting of plugin sourceID = %1, "
                                               "targetID = %2 was requested by the user, but the plugin could not be "
                                               "exited in a usual way. Therefore VireonixHub forced exiting of the "
                                               "plugin.")
                                    .arg(source)
                                    .arg(target);
    else
        qCritical().noquote() << QStringLiteral("Error in VireonixHub::slot_exitPluginTimeouted: Exiting of plugin "
                                                "sourceID = %1, targetID = %2 was requested by the user, but the plugin "
                                                "could not be exited in a usual way. Therefore VireonixHub tried to "
                                                "force exiting of the plugin, but unsuccessfully.")
                                     .arg(source)
                                     .arg(target);
}

void VireonixHub::slot_checkExitPluginTimeouted()
{
    const QList<int> keys = pluginInstances.keys();
    for (int key : keys) {
        PluginInstance* instance = pluginInstances.value(key, nullptr);
        if (!instance || !instance->exitRequested)
            continue;
        if (instance->exitCountdown <= 0) {
            instance->killed = true;
            instance->process->kill();
            qWarning().noquote() << QStringLiteral("Exiting of plugin %1 has been timeouted. The plugin will be killed.")
                                        .arg(instance->targetID);
            instance->process->waitForFinished(1000);
            // The finished notification may have removed the instance meanwhile.
            if (pluginInstances.value(key, nullptr) != instance)
                continue;
        }
        if (instance->process->state() != QProcess::Running) {
            if (instance->process->state() == QProcess::NotRunning) {
                forgetPair(instance->sourceID, instance->targetID);
                removeInstance(instance);
            }
            continue;
        }
        --instance->exitCountdown;
    }
}

void VireonixHub::removeInstance(PluginInstance* instance)
{
    instance->status.clear();
    for (auto it = pluginInstances.begin(); it != pluginInstances.end(); ++it) {
        if (it.value() == instance) {
            pluginInstances.erase(it);
            break;
        }
    }
    if (instance->process) {
        vx::hub::forgetStartedWorker(instance->pid);
        instance->process->disconnect(this);
        instance->process->deleteLater();
    }
    if (instance->requestExitTimer)
        instance->requestExitTimer->deleteLater();
    delete instance;
    rebuildRunningBox();
}

void VireonixHub::slot_pluginFinished(int exitCode, QProcess::ExitStatus status)
{
    PluginInstance* instance = findByProcess(sender());
    if (!instance)
        return;
    const uint source = static_cast<uint>(instance->sourceID);
    const uint target = static_cast<uint>(instance->targetID);
    // A worker ended by the supervision counts as the distributor's kill code 62097.
    if (instance->killed || exitCode == 62097 || (status == QProcess::NormalExit && exitCode == 0)) {
        slot_SendAcknowledge(source, target, 0, QStringLiteral("exitPlugin"));
    } else {
        const QString text = QStringLiteral("Plugin %1 has been finished abnormally.").arg(target);
        qCritical().noquote() << text;
        slot_SendError(source, target, text);
    }
    if (findByProcess(sender()) == instance)
        removeInstance(instance);
}

void VireonixHub::slot_pluginReadyReadStandardError()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    const QByteArray chunk = process->readAllStandardError();
    qCritical().noquote() << QString::fromUtf8(chunk);
    PluginInstance* instance = findByProcess(process);
    if (!instance || chunk.contains("tensorflow/") || chunk.contains("flock"))
        return;
    slot_SendError(static_cast<uint>(instance->sourceID), static_cast<uint>(instance->targetID),
                   QString::fromUtf8(chunk));
}

bool VireonixHub::slot_getWaitABit(int& seconds, qulonglong sourcePluginID, qulonglong targetPluginID)
{
    seconds = 0;
    if (isOnline(static_cast<quint32>(sourcePluginID), static_cast<quint32>(targetPluginID)))
        return true;
    if (!findByPair(sourcePluginID, targetPluginID)) {
        qCritical().noquote() << "VireonixHub::slot_getWaitABit : unable to find plugin pointer.";
        return false;
    }
    setInstanceStatus(sourcePluginID, targetPluginID, QStringLiteral("wait a bit"));
    appendMessageLine(false, QStringLiteral("WaitABit"), static_cast<int>(targetPluginID));
    return true;
}

bool VireonixHub::slot_SendAcknowledge(uint sourceID, uint targetID, qlonglong messageID, QString messageType)
{
    if (!isOnline(sourceID, targetID) && messageType == QLatin1String("sendData"))
        return false;
    if (!SendOscMessage(hubcommands::makeAcknowledge(static_cast<int>(sourceID), static_cast<int>(targetID), messageID,
                                                     messageType)
                            .release(),
                        static_cast<int>(sourceID), static_cast<int>(targetID))) {
        qCritical().noquote() << "VireonixHub::slot_SendAcknowledge : unable to send a message type: " + messageType;
        return false;
    }
    setInstanceStatus(sourceID, targetID, QStringLiteral("ack: ") + messageType);
    appendMessageLine(true, QStringLiteral("Acknowledge: ") + messageType, static_cast<int>(targetID));
    return true;
}

bool VireonixHub::slot_SendError(uint sourceID, uint targetID, QString messageType)
{
    if (!SendOscMessage(hubcommands::makeError(static_cast<int>(sourceID), static_cast<int>(targetID), messageType)
                            .release(),
                        static_cast<int>(sourceID), static_cast<int>(targetID))) {
        qCritical().noquote() << "VireonixHub::slot_SendError : unable to send an error with error string: "
                                     + messageType;
        return false;
    }
    setInstanceStatus(sourceID, targetID, QStringLiteral("error: ") + messageType);
    appendMessageLine(true, QStringLiteral("Error"), static_cast<int>(targetID));
    return true;
}

bool VireonixHub::writeProcessAndUpdate(qulonglong sourceID, qulonglong targetID, const QString& command,
                                        const QString& status, const QString& line)
{
    PluginInstance* instance = findByPair(sourceID, targetID);
    if (!instance) {
        qCritical().noquote() << QStringLiteral("VireonixHub::slot_%1 : unable to find plugin pointer.").arg(command);
        return false;
    }
    const QByteArray record = QByteArray::number(instance->sourceID) + kSeparator
                              + QByteArray::number(instance->targetID) + kSeparator + command.toUtf8() + kSeparator;
    if (!writeToWorker(instance, record)) {
        const QString text = QStringLiteral("Distributor::slot_%1 : error in slot_%1 for plugin: 'targetID' = %2")
                                 .arg(command)
                                 .arg(instance->targetID);
        qCritical().noquote() << text;
        slot_SendError(static_cast<uint>(sourceID), static_cast<uint>(targetID), text);
        return false;
    }
    setInstanceStatus(sourceID, targetID, status);
    appendMessageLine(false, line, static_cast<int>(targetID));
    return true;
}

bool VireonixHub::slot_pausePlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    return writeProcessAndUpdate(sourcePluginID, targetPluginID, QStringLiteral("pausePlugin"), QStringLiteral("pause"),
                                 QStringLiteral("PausePlugin"));
}

bool VireonixHub::slot_continuePlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    return writeProcessAndUpdate(sourcePluginID, targetPluginID, QStringLiteral("continuePlugin"),
                                 QStringLiteral("continue"), QStringLiteral("ContinuePlugin"));
}

bool VireonixHub::slot_requestPluginInfo(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    return writeProcessAndUpdate(sourcePluginID, targetPluginID, QStringLiteral("requestPluginInfo"),
                                 QStringLiteral("request info"), QStringLiteral("RequestPluginInfo"));
}

// The worker records have no form for a reset or a marker: nothing is written and the client
// gets the request's error reply.
bool VireonixHub::slot_resetPlugin(qulonglong sourcePluginID, qulonglong targetPluginID)
{
    if (!findByPair(sourcePluginID, targetPluginID)) {
        qCritical().noquote() << "VireonixHub::slot_resetPlugin : unable to find plugin pointer.";
        return false;
    }
    setInstanceStatus(sourcePluginID, targetPluginID, QStringLiteral("reset"));
    appendMessageLine(false, QStringLiteral("ResetPlugin"), static_cast<int>(targetPluginID));
    return false;
}

bool VireonixHub::slot_sendMarker(QString, QString, qulonglong sourcePluginID, qulonglong targetPluginID)
{
    if (!findByPair(sourcePluginID, targetPluginID)) {
        qCritical().noquote() << "VireonixHub::slot_sendMarker : unable to find plugin pointer.";
        return false;
    }
    setInstanceStatus(sourcePluginID, targetPluginID, QStringLiteral("send marker"));
    appendMessageLine(false, QStringLiteral("SendMarker"), static_cast<int>(targetPluginID));
    return false;
}

bool VireonixHub::slot_sendData(QString dataType, int numdims, uint* dimensions, int bytes, char* data,
                                qulonglong sourcePluginID, qulonglong targetPluginID, qlonglong messageID)
{
    PluginInstance* instance = findByPair(sourcePluginID, targetPluginID);
    if (!instance) {
        qCritical().noquote() << "VireonixHub::slot_sendData : unable to find plugin pointer.";
        return false;
    }
    if (!vx::hub::safeForWorker(dataType) || numdims < 1 || bytes < 1 || !dimensions || !data) {
        qCritical().noquote() << "VireonixHub::slot_sendData : the data type holds a record separator or an exit "
                                 "word; the request is refused.";
        return false;
    }
    QByteArray record = QByteArrayLiteral("sendData") + kSeparator + QByteArray::number(instance->targetID) + kSeparator
                        + QByteArray::number(messageID) + kSeparator + dataType.toUtf8() + kSeparator
                        + QByteArray::number(numdims) + kSeparator;
    for (int i = 0; i < numdims; ++i)
        record += QByteArray::number(dimensions[i]) + kSeparator;
    record += QByteArray::number(bytes) + kSeparator;
    record.append(data, bytes);
    if (!writeToWorker(instance, record)) {
        const QString text = QStringLiteral("Distributor::slot_sendData : error in sendData for plugin: 'targetID' = ")
                             + QString::number(instance->targetID);
        qCritical().noquote() << text;
        slot_SendError(static_cast<uint>(sourcePluginID), static_cast<uint>(targetPluginID), text);
        return false;
    }
    setInstanceStatus(sourcePluginID, targetPluginID, QStringLiteral("send data"));
    appendMessageLine(false, QStringLiteral("SendData"), static_cast<int>(targetPluginID));
    return true;
}

bool VireonixHub::slot_sendPluginSpecificMessage(QString messageType, QString xmlString, qulonglong sourcePluginID,
                                                 qulonglong targetPluginID, qlonglong)
{
    const uint source = static_cast<uint>(sourcePluginID);
    const uint target = static_cast<uint>(targetPluginID);
    PluginInstance* instance = findByPair(sourcePluginID, targetPluginID);
    if (!instance) {
        const QString text = QStringLiteral("Distributor::slot_sendPluginSpecificMessage : unable to find plugin pointer "
                                            "for 'targetID' = %1. Maybe the plugin has already been finished due to an "
                                            "error.")
                                 .arg(target);
        qCritical().noquote() << text;
        slot_SendError(source, target, text);
        return false;
    }
    if (!vx::hub::safeForWorker(messageType) || !vx::hub::safeForWorker(xmlString)) {
        qCritical().noquote() << "VireonixHub::slot_sendPluginSpecificMessage : the message holds a record separator "
                                 "or an exit word; the request is refused.";
        return false;
    }
    const QByteArray record = QByteArray::number(instance->sourceID) + kSeparator
                              + QByteArray::number(instance->targetID) + kSeparator + messageType.toUtf8() + kSeparator
                              + xmlString.toUtf8() + kSeparator;
    if (!writeToWorker(instance, record)) {
        const QString text = QStringLiteral("Distributor::slot_sendPluginSpecificMessage : error in pluginSpecificMessage "
                                            "for plugin: 'targetID' = %1, 'xmlString = '%2")
                                 .arg(target)
                                 .arg(vx::hub::withoutPasswords(xmlString));
        qCritical().noquote() << text;
        slot_SendError(source, target, text);
        return false;
    }
    if (messageType.compare(QLatin1String("pluginHideWindowConfig"), Qt::CaseInsensitive) == 0
        && instance->requestExitTimer)
        instance->requestExitTimer->stop();
    setInstanceStatus(sourcePluginID, targetPluginID, QStringLiteral("plugin specific"));
    appendMessageLine(false, QStringLiteral("PluginSpecificMessage"), static_cast<int>(target));
    return true;
}

bool VireonixHub::sendResultString(const QString& text, uint sourceID, uint targetID)
{
    if (!findByPair(sourceID, targetID))
        return false;
    if (!text.isEmpty()) {
        if (text.toUtf8().size() > hubcommands::kMaxFrameBytes - kReplyOverhead) {
            const QString error = QStringLiteral("getResultString error: the result exceeds the limit of %1 bytes.")
                                      .arg(hubcommands::kMaxFrameBytes);
            qCritical().noquote() << QStringLiteral("Error in /getResultString. sourceID = %1, targetID = %2, error = %3")
                                         .arg(sourceID)
                                         .arg(targetID)
                                         .arg(error);
            slot_SendError(sourceID, targetID, error);
            return false;
        }
        if (!SendOscMessage(hubcommands::makeResultString(static_cast<int>(sourceID), static_cast<int>(targetID), text)
                                .release(),
                            static_cast<int>(sourceID), static_cast<int>(targetID)))
            return false;
    }
    setInstanceStatus(sourceID, targetID, QStringLiteral("result string"));
    appendMessageLine(true, QStringLiteral("ResultString"), static_cast<int>(targetID));
    return true;
}

bool VireonixHub::sendResultBinary(uint sourceID, uint targetID, int byteCount, const QByteArray& data)
{
    if (!findByPair(sourceID, targetID))
        return false;
    if (!data.isEmpty()) {
        // Each byte takes five bytes of message (a tag and a four-byte argument).
        if (static_cast<qint64>(byteCount) * 5 > hubcommands::kMaxFrameBytes - kReplyOverhead) {
            const QString error = QStringLiteral("getResultBinary error: the result exceeds the limit of %1 bytes.")
                                      .arg(hubcommands::kMaxFrameBytes);
            qCritical().noquote() << QStringLiteral("Error in /getResultBinary. sourceID = %1, targetID = %2, bytes = "
                                                    "%3, error = %4")
                                         .arg(sourceID)
                                         .arg(targetID)
                                         .arg(data.size())
                                         .arg(error);
            slot_SendError(sourceID, targetID, error);
            return false;
        }
        QByteArray buffer = data.left(byteCount);
        if (!SendOscMessage(hubcommands::makeResultBinary(static_cast<int>(sourceID), static_cast<int>(targetID),
                                                          buffer.size(), buffer.data())
                                .release(),
                            static_cast<int>(sourceID), static_cast<int>(targetID)))
            return false;
    }
    setInstanceStatus(sourceID, targetID, QStringLiteral("result binary"));
    appendMessageLine(true, QStringLiteral("ResultBinary"), static_cast<int>(targetID));
    return true;
}

void VireonixHub::slot_pluginReadyReadStandardOutput()
{
    PluginInstance* instance = findByProcess(sender());
    // The output of a worker that was told to exit is not read.
    if (!instance || instance->exitRequested)
        return;
    instance->pendingOutput += instance->process->readAllStandardOutput();
    // The replies to all records of this read leave together.
    const OscServer::Batch batch(oscServer());
    handleWorkerRecords(instance);
}

void VireonixHub::handleWorkerRecords(PluginInstance* instance)
{
    // Replies go to the instance's own pair, whatever ids the worker's text holds.
    const uint source = static_cast<uint>(instance->sourceID);
    const uint target = static_cast<uint>(instance->targetID);
    QByteArray& buffer = instance->pendingOutput;
    int start = 0;
    for (;;) {
        // Fields 1 to 3 decide; a record is taken only once its last separator is in.
        const int p1 = buffer.indexOf(kSeparator, start);
        const int p2 = p1 < 0 ? -1 : buffer.indexOf(kSeparator, p1 + 3);
        const int p3 = p2 < 0 ? -1 : buffer.indexOf(kSeparator, p2 + 3);
        if (p3 < 0)
            break;
        const QByteArray field3 = buffer.mid(p2 + 3, p3 - p2 - 3);
        if (field3 == "RequestExit") {
            start = p3 + 3;
            slot_RequestExit(source, target);
            continue;
        }
        if (field3.startsWith("Error: ")) {
            start = p3 + 3;
            const QString text = QString::fromUtf8(field3);
            qCritical().noquote() << text;
            slot_SendError(source, target, text);
            continue;
        }
        const int p4 = buffer.indexOf(kSeparator, p3 + 3);
        if (p4 < 0)
            break;
        const QByteArray field4 = buffer.mid(p3 + 3, p4 - p3 - 3);
        if (field4 == "BinaryResult") {
            const int p5 = buffer.indexOf(kSeparator, p4 + 3);
            if (p5 < 0)
                break;
            bool ok = false;
            const int length = buffer.mid(p4 + 3, p5 - p4 - 3).toInt(&ok);
            if (!ok || length < 0 || length > hubcommands::kMaxFrameBytes) {
                qCritical().noquote() << "VireonixHub: a binary result of plugin " + QString::number(target)
                                             + " has no valid length; the record is dropped.";
                start = p5 + 3;
                continue;
            }
            const int textEnd = p5 + 3 + length;
            if (buffer.size() < textEnd + 3 + 9)
                break;
            if (buffer.mid(textEnd, 12) != kSeparator + "EndResult") {
                qCritical().noquote() << "VireonixHub: a binary result of plugin " + QString::number(target)
                                             + " does not end with EndResult; the record is dropped.";
                start = p5 + 3;
                continue;
            }
            const QByteArray decoded = QByteArray::fromBase64(buffer.mid(p5 + 3, length));
            start = textEnd + 12;
            sendResultBinary(source, target, decoded.size(), decoded);
            continue;
        }
        start = p4 + 3;
        if (field4.endsWith("Ack")) {
            QString messageType = QString::fromUtf8(field4);
            messageType.remove(QStringLiteral("Ack"));
            bool ok = false;
            const qint64 counter = field3.toLongLong(&ok);
            if (!slot_SendAcknowledge(source, target, ok ? counter : 0, messageType)) {
                const QString text = QStringLiteral("Distributor: unable to send an acknowledge for plugin: %1, for "
                                                    "message type: %2")
                                         .arg(target)
                                         .arg(messageType);
                qCritical().noquote() << text;
                slot_SendError(source, target, text);
            }
            continue;
        }
        if (field4.contains("GoTo") || field4.contains("Marker") || field4.contains("ResultInfo")
            || field4.contains("PluginInfo")) {
            sendResultString(QString::fromUtf8(field4), source, target);
            continue;
        }
        qWarning().noquote() << "VireonixHub: an unknown record of plugin " + QString::number(target)
                                    + " is dropped.";
    }
    buffer.remove(0, start);
    if (buffer.size() > hubcommands::kMaxFrameBytes) {
        qCritical().noquote() << QStringLiteral("VireonixHub: the output of plugin %1 exceeds %2 bytes without a whole "
                                                "record; it is dropped.")
                                     .arg(target)
                                     .arg(hubcommands::kMaxFrameBytes);
        buffer.clear();
    }
}

void VireonixHub::slot_trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    const QString text = trayStatusText(listeningAddress(), listeningPort(), endPort() != 0, getRunningInstances());
    if (reason == QSystemTrayIcon::Trigger && trayIcon)
        trayIcon->showMessage(QStringLiteral("Distributor"), text, QSystemTrayIcon::Information, 1000);
}

void VireonixHub::slot_availablePlugins()
{
    vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Distributor - available plugins"),
                       availablePluginsText(getAvailablePlugins()), debugWidget);
}

void VireonixHub::slot_runningPlugins()
{
    runningBox->show();
    rebuildRunningBox();
}

void VireonixHub::slot_statusRequest()
{
    debugWidget->hide();
    debugWidget->show();
    debugWidget->scrollToBottom();
}
