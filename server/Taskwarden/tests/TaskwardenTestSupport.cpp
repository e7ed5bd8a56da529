/*
 * Builds a private installation for a test, runs the calculation manager in it as a separate
 * process and reads back what it left on disk. ProgramFolder copies the programs into a HubFolder
 * and picks a free port, which writeCommonConfig puts into the configuration along with the
 * database; both have to be done before the manager starts. ViewerPipe plays the viewer's end of
 * the control pipe and TaskwardenRun holds the process. ViewerStartedRun joins the two in the
 * order listen, start, accept.
 */
#include "TaskwardenTestSupport.h"

#include <HubTestSupport.h>

#include <platform/Folders.h>
#include <platform/LocalPipe.h>
#include <taskwarden/PipeManager.h>
#include <taskwarden/ProcessControl.h>
#include <testdatabase/CommonConfigWriter.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSettings>
#include <QTest>

#include <csignal>

namespace tw {

QString writeCommonConfig(const QString& path, const DBConnectionArgs& args, bool firebird, const QString& distributorPort)
{
    vx::test::writeConfigFile(path, [&](QSettings& s) {
        vx::test::writeDatabaseConfig(s, args, firebird);
        vx::test::writeServerConfig(s, {distributorPort, QFileInfo(path).absolutePath(), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("8443")});
        vx::test::writeEmptyStoredConfigs(s);
    });
    return path;
}

QString logsOf(const QString& dataFolder, const QString& program)
{
    // The underscore keeps out programs whose names merely begin with the same word.
    return vx::test::readJoinedFiles(dataFolder + "/Velk/Log", program + "_*.log");
}

namespace {
// QFile::copy does not overwrite, so an older copy is removed first. The source's permissions are
// set on the copy to keep it executable.
bool copyProgram(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}
} // namespace

ProgramFolder::ProgramFolder()
    : hub(std::make_unique<hubtest::HubFolder>())
{
    port = hubtest::freePort();
    const QString bin = vx::programFolder();
    ok = hub->isValid() && hub->writeConfig("127.0.0.1", QString::number(port))
        && copyProgram(bin + "/Taskwarden", filePath("Taskwarden"))
        && copyProgram(bin + "/libHublink.so", filePath("libHublink.so"))
        && copyProgram(bin + "/TaskwardenSomnograph", filePath("Somnograph"))
        && copyProgram(bin + "/firebird.conf", filePath("firebird.conf")) && hub->addWorker("VireonixPlugin");
}

// Defined here because the header only declares HubFolder, and unique_ptr needs the complete type
// to delete it.
ProgramFolder::~ProgramFolder() = default;

QString ProgramFolder::path() const { return hub->path(); }
QString ProgramFolder::filePath(const QString& name) const { return hub->filePath(name); }

bool ProgramFolder::setWorkerScript(const QString& script)
{
    return hub->addWorker("VireonixPlugin", script);
}

bool ProgramFolder::addProgram(const QString& name)
{
    return copyProgram(vx::programFilePath(name), filePath(name));
}

void ProgramFolder::endDistributors() const
{
    using namespace vx::taskwarden;
    for (const ProcessId& distributor : DistributorRegistry::live()) {
        // The registry is not limited to this folder, so the executable's path decides;
        // distributors of other folders are left alone.
        if (processExecutable(distributor.pid) != filePath(QStringLiteral("VireonixHub")))
            continue;
        // Workers go first: once the distributor is dead, they are no longer its children and
        // could not be found through it.
        for (const ProcessId& worker : childProcesses(distributor.pid))
            ::kill(worker.pid, SIGKILL);
        ::kill(distributor.pid, SIGKILL);
    }
}

// Goes by the executable paths in /proc and not by the registry, so a worker that outlived its
// distributor is counted too.
int ProgramFolder::runningDistributorsAndWorkers() const
{
    int running = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        const QString executable = number ? vx::taskwarden::processExecutable(pid) : QString();
        if (executable == filePath(QStringLiteral("VireonixHub")) || executable == filePath(QStringLiteral("VireonixPlugin")))
            ++running;
    }
    return running;
}

bool ProgramFolder::installRealWorker()
{
    const QString bin = vx::programFolder();
    QFile::remove(filePath("VireonixPlugin.script"));
    bool done = addProgram("VireonixPlugin");
    const QDir from(bin);
    for (const QString& name : from.entryList({"lib*.so", "Noctiscan"}, QDir::Files))
        done = done && copyProgram(from.filePath(name), filePath(name));
    for (const QString& folderName : {QStringLiteral("Resources"), QStringLiteral("F2BT"), QStringLiteral("Modules")}) {
        const QDir source(bin + "/" + folderName);
        // A folder that the build does not have is skipped and does not count as a failure.
        if (!source.exists())
            continue;
        QDir().mkpath(filePath(folderName));
        for (const QString& name : source.entryList(QDir::Files)) {
            if (folderName == "Resources" && name == "VireonixHub.xml")
                continue; // the distributor's own configuration of this folder stays
            done = done && copyProgram(source.filePath(name), filePath(folderName + "/" + name));
        }
    }
    return done;
}

QStringList ProgramFolder::somnographCalls() const
{
    QFile file(filePath("Somnograph.args"));
    // No record yet means no call yet, so callers can poll for the first one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool ViewerPipe::listen()
{
    const QString path = vx::localPipePath(QString::fromLatin1(PipeManager::PipeName));
    // A socket file left by a process that crashed would make listen fail.
    QLocalServer::removeServer(path);
    return server.listen(path);
}

QLocalSocket* ViewerPipe::accept(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (server.hasPendingConnections() || server.waitForNewConnection(50))
            return server.nextPendingConnection();
        QTest::qWait(10);
    }
    return nullptr;
}

QByteArray ViewerPipe::readSome(QLocalSocket* socket, int bytes, int ms)
{
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    // Returns fewer bytes on timeout, and may return more than asked for, since readAll takes
    // everything that has arrived.
    while (data.size() < bytes && timer.elapsed() < ms) {
        socket->waitForReadyRead(50);
        data += socket->readAll();
    }
    return data;
}

TaskwardenRun::TaskwardenRun(const QString& programPath)
    : program(programPath)
{
}

TaskwardenRun::~TaskwardenRun()
{
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(5000);
    }
}

bool TaskwardenRun::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setWorkingDirectory(QFileInfo(program).absolutePath());
    proc.start(program, {});
    return proc.waitForStarted(10000);
}

int TaskwardenRun::finish(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (proc.state() != QProcess::NotRunning && timer.elapsed() < ms)
        QTest::qWait(50);
    // -1000 lies outside the exit codes 0 to 255, so a timeout cannot be mistaken for one.
    if (proc.state() != QProcess::NotRunning)
        return -1000;
    return proc.exitCode();
}

bool ViewerStartedRun::start()
{
    // The pipe has to listen before the manager starts. If a step fails, pipe stays null and
    // stop() sends no token.
    return viewer.listen() && run.start() && (pipe = viewer.accept()) != nullptr;
}

int ViewerStartedRun::stop(int ms)
{
    if (pipe) {
        pipe->write(QByteArray(vx::pipe::StopToken, vx::pipe::TokenLength));
        pipe->flush();
    }
    return run.finish(ms);
}

} // namespace tw
