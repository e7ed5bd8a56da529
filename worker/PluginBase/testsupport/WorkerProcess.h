#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vx::test {

// A worker program as the distributor runs it: started with two ids, written to through its
// standard input, read from its standard output; a data folder of its own for its log. By
// default the test worker program beside the tests.
class WorkerProcess
{
public:
    explicit WorkerProcess(const QStringList& arguments = {QStringLiteral("5"), QStringLiteral("7")});
    // `program` is a file name in the tests' own folder; `workingFolder` empty: the current one.
    WorkerProcess(const QString& program, const QStringList& arguments, const QString& workingFolder = {});
    ~WorkerProcess();

    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }
    bool start();
    void write(const QByteArray& bytes);
    // Writes in pieces of `pieceSize` bytes, each one flushed before the next.
    void writeInPieces(const QByteArray& bytes, int pieceSize);
    // Waits until standard output from byte `from` on holds `fragment`; false after `timeoutMs`.
    bool waitForOutput(const QByteArray& fragment, int timeoutMs = 15000, int from = 0);
    // Reads what arrives during `ms`.
    void collect(int ms);
    QByteArray output() const { return m_output; }
    // What the process has written to its standard error so far.
    QByteArray errorOutput() { return m_error += m_process.readAllStandardError(); }
    void closeInput();
    // True when the process ended within the time; its exit code in `exitCode`.
    bool waitForExit(int timeoutMs, int* exitCode = nullptr);
    qint64 pid() const { return m_process.processId(); }
    // The worker's log file(s), joined.
    QString log() const;
    QString dataFolder() const { return m_data.path(); }

    static QString program();

private:
    QString m_program;
    QStringList m_arguments;
    QProcessEnvironment m_env;
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_error;
};

// "5;-;7;-;" followed by each field and ";-;".
QByteArray record(const QList<QByteArray>& fields);
// A configuration message as the distributor writes it.
QByteArray configMessage(const QByteArray& messageType, const QByteArray& xml);
// <?xml ...?><PluginSpecificMessage messageType="Vireonix<kind>">body</PluginSpecificMessage>
QByteArray document(const QByteArray& kind, const QByteArray& body);
QByteArray command(const QByteArray& word); // 5;-;7;-;word;-;  ("7;-;exitPlugin;-;" for exitPlugin)
QByteArray dataMessage(const QByteArray& type, const QList<int>& dimensions, const QByteArray& bytes);

// Peak resident memory (VmHWM) of process `pid` in MB, of this process for pid 0; -1 when unknown.
double peakMemoryMb(qint64 pid);

} // namespace vx::test
