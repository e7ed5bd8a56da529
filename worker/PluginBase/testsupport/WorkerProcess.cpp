/*
 * Drives a worker program as a child process and builds the byte messages that are written to it.
 * Writing and waiting both move the child's standard output into one growing buffer, so a search
 * can also find text that arrived earlier. Environment changes have to be made before start, which
 * hands the settings over. The free functions join fields with the ";-;" separator, apart from the
 * last, which reads a process's peak memory from /proc.
 */
#include "WorkerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace vx::test {

WorkerProcess::WorkerProcess(const QStringList& arguments) : WorkerProcess(QStringLiteral("PluginTestWorker"), arguments)
{
}

WorkerProcess::WorkerProcess(const QString& program, const QStringList& arguments, const QString& workingFolder)
    : m_program(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program), m_arguments(arguments),
      m_env(QProcessEnvironment::systemEnvironment())
{
    // A temporary folder for each object, so log() reads only what this worker wrote.
    m_env.insert(QStringLiteral("VIREONIX_DATA_DIR"), m_data.path());
    // Keeps standard error out of m_output, which waitForOutput searches.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    if (!workingFolder.isEmpty())
        m_process.setWorkingDirectory(workingFolder);
}

WorkerProcess::~WorkerProcess()
{
    // The child has to end before the members go: m_data, declared ahead of m_process, removes its
    // folder last.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString WorkerProcess::program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PluginTestWorker");
}

bool WorkerProcess::start()
{
    m_process.setProcessEnvironment(m_env);
    m_process.start(m_program, m_arguments);
    return m_process.waitForStarted(10000);
}

void WorkerProcess::write(const QByteArray& bytes)
{
    m_process.write(bytes);
    // Ends when all is written, or without a report when a wait fails or lasts 10 s. Output
    // printed meanwhile is kept.
    while (m_process.bytesToWrite() > 0 && m_process.waitForBytesWritten(10000)) {
        m_output += m_process.readAllStandardOutput();
    }
}

void WorkerProcess::writeInPieces(const QByteArray& bytes, int pieceSize)
{
    // pieceSize must be above zero, as the offset advances by it. Ten bytes in pieces of 4 go out
    // as 4, 4 and 2.
    for (int offset = 0; offset < bytes.size(); offset += pieceSize)
        write(bytes.mid(offset, pieceSize));
}

bool WorkerProcess::waitForOutput(const QByteArray& fragment, int timeoutMs, int from)
{
    QElapsedTimer timer;
    timer.start();
    m_output += m_process.readAllStandardOutput();
    // Searches the whole buffer from `from` again each round, so a fragment split over two reads
    // is still found.
    while (m_output.indexOf(fragment, from) < 0) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0)
            return false;
        if (!m_process.waitForReadyRead(std::min(left, 200)) && m_process.state() == QProcess::NotRunning) {
            // The child has ended: its last bytes are fetched, and they decide the answer without
            // waiting for the timeout.
            m_output += m_process.readAllStandardOutput();
            return m_output.indexOf(fragment, from) >= 0;
        }
        m_output += m_process.readAllStandardOutput();
    }
    return true;
}

void WorkerProcess::collect(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // At least 1, because time may run out after the loop's check and a wait of -1 ms would
        // have no limit.
        m_process.waitForReadyRead(std::max(1, int(ms - timer.elapsed())));
        m_output += m_process.readAllStandardOutput();
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    m_output += m_process.readAllStandardOutput();
}

void WorkerProcess::closeInput()
{
    m_process.closeWriteChannel();
}

bool WorkerProcess::waitForExit(int timeoutMs, int* exitCode)
{
    QElapsedTimer timer;
    timer.start();
    while (m_process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        m_process.waitForFinished(100);
        m_output += m_process.readAllStandardOutput();
    }
    m_output += m_process.readAllStandardOutput();
    if (m_process.state() != QProcess::NotRunning)
        return false;
    // -1000 marks a crash, apart from the program's own exit codes. On a timeout exitCode is left
    // untouched.
    if (exitCode)
        *exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1000;
    return true;
}

QString WorkerProcess::log() const
{
    QString text;
    const QDir folder(m_data.path() + QStringLiteral("/Velk/Log"));
    // Joined in name order; a missing folder gives an empty text.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

QByteArray record(const QList<QByteArray>& fields)
{
    // 5 and 7 are the ids in the default constructor arguments.
    QByteArray bytes = "5;-;7;-;";
    for (const QByteArray& f : fields)
        bytes += f + ";-;";
    return bytes;
}

QByteArray configMessage(const QByteArray& messageType, const QByteArray& xml)
{
    return "5;-;7;-;" + messageType + ";-;" + xml + ";-;";
}

QByteArray document(const QByteArray& kind, const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PluginSpecificMessage messageType=\"Vireonix" + kind
           + "\">" + body + "</PluginSpecificMessage>";
}

QByteArray command(const QByteArray& word)
{
    if (word == "exitPlugin")
        return "7;-;exitPlugin;-;";
    return "5;-;7;-;" + word + ";-;";
}

QByteArray dataMessage(const QByteArray& type, const QList<int>& dimensions, const QByteArray& bytes)
{
    // For type "float", dimensions 2 and 3 and 24 bytes the header ends in
    // "float;-;2;-;2;-;3;-;24;-;": the number of dimensions, each dimension, then the byte count.
    // The raw bytes follow with no closing separator.
    QByteArray m = "sendData;-;7;-;0;-;" + type + ";-;" + QByteArray::number(dimensions.size()) + ";-;";
    for (int d : dimensions)
        m += QByteArray::number(d) + ";-;";
    m += QByteArray::number(bytes.size()) + ";-;";
    m += bytes;
    return m;
}

double peakMemoryMb(qint64 pid)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

} // namespace vx::test
