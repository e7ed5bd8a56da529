#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <testsupport/WaitFor.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace hubtest {
class HubFolder;
}

namespace tw {

// A complete common configuration, written anew, naming the database and the distributor's port.
QString writeCommonConfig(const QString& path, const DBConnectionArgs& args, bool firebird, const QString& distributorPort);

using vx::test::waitFor;

// Every line the programs named `program` logged in the data folder.
QString logsOf(const QString& dataFolder, const QString& program);

// A program folder of the test's own: the calculation manager, the client library, the
// distributor with its keys and configuration, the deep-sleep stand-in and a scripted seizure
// worker (the distributor's test worker under the name "VireonixPlugin").
class ProgramFolder
{
public:
    ProgramFolder();
    ~ProgramFolder();
    bool isValid() const { return ok; }
    QString path() const;
    QString filePath(const QString& name) const;
    int distributorPort() const { return port; }
    bool setWorkerScript(const QString& script);
    // Copies a built program of the suite into the folder (the real worker, say).
    bool addProgram(const QString& name);
    QStringList somnographCalls() const;
    // The real seizure worker in place of the scripted one, with the libraries, resources and
    // tools it needs from beside the built programs.
    bool installRealWorker();
    // Kills the distributors started from this folder (by the ids they recorded) and their workers.
    void endDistributors() const;
    // Processes of this folder's distributor or worker that still run.
    int runningDistributorsAndWorkers() const;

private:
    std::unique_ptr<hubtest::HubFolder> hub;
    int port = 0;
    bool ok = false;
};

// The viewer's end of the control pipe.
class ViewerPipe
{
public:
    bool listen();
    QLocalSocket* accept(int ms = 20000);
    static QByteArray readSome(QLocalSocket* socket, int bytes, int ms = 10000);
    QLocalServer server;
};

// A started calculation manager.
class TaskwardenRun
{
public:
    explicit TaskwardenRun(const QString& program);
    ~TaskwardenRun();
    bool start();
    // Exit code once it ended, or -1000 on timeout.
    int finish(int ms = 60000);
    QProcess& process() { return proc; }

private:
    QString program;
    QProcess proc;
};

// A calculation manager started as the viewer starts it: the viewer's end of the pipe listens
// first and takes the manager's greeting; the viewer's stop token ends it.
class ViewerStartedRun
{
public:
    explicit ViewerStartedRun(const QString& program) : run(program) {}
    bool start();
    // Sends the stop token; the manager's exit code, or -1000 on timeout.
    int stop(int ms = 60000);

private:
    ViewerPipe viewer;
    TaskwardenRun run;
    QLocalSocket* pipe = nullptr;
};

} // namespace tw
