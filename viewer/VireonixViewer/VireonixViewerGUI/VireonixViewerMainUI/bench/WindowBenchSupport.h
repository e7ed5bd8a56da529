#pragma once
// Set-up shared by the whole-window benchmarks.
#include <commonconfig/CommonConfig.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace windowbench {

// The common configuration names the embedded database file.
inline void configureDatabaseFile(const QString& file)
{
    auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    const QFileInfo info(file);
    settings->setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), info.absolutePath() + QLatin1Char('/'));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseName"), info.fileName());
    settings->sync();
}

// The window's log lines would bury the figures: only critical ones are shown.
inline void quietLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Runs this program with "--measure" and `args` (after the command line in `wrapper`, when one
// is given) in a process of its own, its errors shown; the words of its line "figures ...",
// empty when it failed or printed none.
inline QList<QByteArray> measuringProcessFigures(const QStringList& args, int timeoutMs, const QString& wrapper = QString())
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = wrapper.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--measure") << args;
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(timeoutMs) || child.exitCode() != 0)
        return {};
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("figures "))
            return line.split(' ');
    return {};
}

// An X server of its own (Xvfb, 24-bit screen of the given size) for the life of the object when
// no display is named and no platform is chosen: the benchmarks measure the window as an X
// server draws it. Call before the application object exists; its processes inherit DISPLAY.
class OwnDisplay
{
public:
    OwnDisplay(int width, int height)
    {
        if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + 'x' + std::to_string(height) + "x24";
        server = fork();
        if (server == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        QByteArray number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (server > 0 && !number.endsWith('\n') && poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1)
            number += c;
        close(fds[0]);
        if (number.trimmed().isEmpty()) {
            std::fprintf(stderr, "no X server could be started (/usr/bin/Xvfb)\n");
            stop();
            return;
        }
        qputenv("DISPLAY", ':' + number.trimmed());
    }
    ~OwnDisplay() { stop(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

private:
    void stop()
    {
        if (server <= 0)
            return;
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        server = -1;
    }
    pid_t server = -1;
};

} // namespace windowbench
