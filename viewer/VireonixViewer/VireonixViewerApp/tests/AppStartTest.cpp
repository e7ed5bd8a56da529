// The viewer program on a virtual screen of its own: the box of a second start, the disclaimer
// in English and German with our translation beside a junk file, and the administration-tool
// question of a server machine whose database does not open, the end on termination signals.
// Boxes are found by their titles and answered with the keyboard.

#include <vireonixviewerappcore/ViewerAppCore.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <platform/LocalPipe.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(VX_BINARY_DIR "/bin/Vireonix");

// A virtual X screen without window manager for the life of the object.
class Screen
{
public:
    Screen()
    {
        xvfb.setProgram(QStringLiteral("Xvfb"));
        xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        xvfb.start();
        if (!xvfb.waitForStarted(10000))
            return;
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (!out.contains('\n') && clock.elapsed() < 15000) {
            xvfb.waitForReadyRead(500);
            out += xvfb.readAllStandardOutput();
        }
        if (out.contains('\n'))
            display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    }
    ~Screen()
    {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000)) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    }
    bool ok() const { return display.size() > 1; }

    // The id of a shown window titled exactly `title`, or empty after `ms`.
    QString waitForWindow(const QString& title, int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QString id = tool({"search", "--onlyvisible", "--name", QLatin1Char('^') + title + QLatin1Char('$')})
                                   .section(QLatin1Char('\n'), 0, 0)
                                   .trimmed();
            if (!id.isEmpty())
                return id;
            QThread::msleep(100);
        }
        return QString();
    }
    // The size of a shown window as the X server has it.
    QSize windowSize(const QString& window)
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(tool({"getwindowgeometry", window}));
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    }
    void press(const QString& window, const QString& keys)
    {
        tool({"windowfocus", "--sync", window, "key", keys});
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }

private:
    QString tool(const QStringList& arguments)
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment());
        xdotool.start(QStringLiteral("xdotool"), arguments);
        if (!xdotool.waitForFinished(5000)) {
            xdotool.kill();
            xdotool.waitForFinished(2000);
        }
        return QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    }

    QProcess xvfb;
    QString display;
};

// Runs the event loop of the test until the program has ended or `ms` passed.
bool waitForEnd(QProcess& program, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (program.state() != QProcess::NotRunning && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        program.waitForFinished(20);
    }
    if (program.state() == QProcess::NotRunning)
        return true;
    program.kill();
    program.waitForFinished(5000);
    return false;
}

// A program folder of the test's own holding the viewer (its libraries stay in the build's).
class ProgramFolder
{
public:
    ProgramFolder()
    {
        const QString target = folder.filePath(QStringLiteral("Vireonix"));
        if (::link(QFile::encodeName(kProgram).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::copy(kProgram, target);
    }
    // Symbolic links to the rest of the build's program folder (the database creation, resources,
    // the engine's configuration) except the calculation manager, which a viewer without a host
    // service would start.
    void linkTheSuiteExceptTaskwarden()
    {
        const QDir bin(QFileInfo(kProgram).absolutePath());
        for (const QString& name : bin.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name != QLatin1String("Vireonix") && name != QLatin1String("Taskwarden"))
                QFile::link(bin.filePath(name), folder.filePath(name));
    }
    QString program() const { return folder.filePath(QStringLiteral("Vireonix")); }
    QString filePath(const QString& name) const { return folder.filePath(name); }
    QProcessEnvironment environment(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(VX_BINARY_DIR "/bin"));
        return env;
    }

private:
    QTemporaryDir folder{QStringLiteral(VX_BINARY_DIR "/vireonix-program-XXXXXX")};
};

void setCommon(const QString& key, const QString& value)
{
    auto common = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    common->setValue(key, value);
    common->sync();
}


} // namespace

// While another viewer holds the machine's lock and nothing takes the command line (no
// listener, or nothing to hand on), the second start shows its box and ends with 0 when it is
// answered.
TEST(ViewerProgramOnScreen, ASecondStartThatHandsNothingOnShowsItsBoxAndEndsWithZero)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    for (const bool listener : {false, true}) {
        SCOPED_TRACE(listener ? "listener, no arguments" : "arguments, no listener");
        vx::test::TempDataFolder data;
        QTemporaryDir shortFolder(QStringLiteral("/tmp/vxv-XXXXXX"));
        ASSERT_TRUE(shortFolder.isValid());
        qputenv("VIREONIX_DATA_DIR", QFile::encodeName(shortFolder.path()));
        ViewerInstanceLock first;
        ASSERT_TRUE(first.acquire());
        QLocalServer server;
        int connections = 0;
        if (listener) {
            const QString pipe = vx::localPipePath(QString::fromLatin1(kViewerReceiverTitle));
            QLocalServer::removeServer(pipe);
            ASSERT_TRUE(server.listen(pipe)) << server.errorString().toStdString();
            QObject::connect(&server, &QLocalServer::newConnection, [&] {
                ++connections;
                QLocalSocket* socket = server.nextPendingConnection();
                QObject::connect(socket, &QLocalSocket::readyRead, [socket] {
                    socket->readAll();
                    socket->write("\x01", 1);
                });
            });
        }
        QProcess viewer;
        viewer.setProcessEnvironment(screen.environment());
        viewer.start(kProgram, listener ? QStringList() : QStringList{"a"});
        ASSERT_TRUE(viewer.waitForStarted(10000));
        const QString box = screen.waitForWindow(QStringLiteral("Vireonix already running"));
        EXPECT_FALSE(box.isEmpty()) << viewer.readAllStandardError().toStdString();
        if (!box.isEmpty())
            screen.press(box, QStringLiteral("Return"));
        ASSERT_TRUE(waitForEnd(viewer)) << "the second start did not end";
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0);
        EXPECT_EQ(connections, 0);
        EXPECT_FALSE(QDir(shortFolder.path() + QStringLiteral("/Velk/Log")).exists());
    }
}

// German loads every translation of the program's folder (our own, built by lrelease) and warns
// once about a file that is none; English loads none. Declining the disclaimer ends with 0 after
// the logger started, before any window.
TEST(ViewerProgramOnScreen, TheDisclaimerInEnglishOrGermanAndDecliningEndsWithZero)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    struct Case
    {
        bool german;
        QString title;
    } cases[] = {{false, QStringLiteral("Disclaimer")}, {true, QStringLiteral("Haftungsausschluss")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        vx::test::TempDataFolder data;
        ProgramFolder folder;
        QDir().mkpath(folder.filePath(QStringLiteral("Translations")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_TRANSLATION_QM),
                                folder.filePath(QStringLiteral("Translations/VireonixViewer_de.qm"))));
        const QString junk = folder.filePath(QStringLiteral("Translations/notes.qm"));
        ASSERT_TRUE(vx::test::writeFile(junk, QByteArray("not a translation\n")));
        setCommon(QStringLiteral("Localisation/isGerman"), c.german ? QStringLiteral("true") : QStringLiteral("false"));

        QProcess viewer;
        viewer.setProcessEnvironment(folder.environment(screen.environment()));
        viewer.start(folder.program(), QStringList());
        ASSERT_TRUE(viewer.waitForStarted(10000));
        const QString dialog = screen.waitForWindow(c.title);
        EXPECT_FALSE(dialog.isEmpty()) << viewer.readAllStandardError().toStdString();
        // Decline is the default button.
        if (!dialog.isEmpty())
            screen.press(dialog, QStringLiteral("Return"));
        ASSERT_TRUE(waitForEnd(viewer)) << "the declined start did not end";
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(viewer.readAllStandardError());
        const QString warning = QStringLiteral("Found a translation file ") + junk
                                + QStringLiteral(", but unable to load it. Check if the file contains any valid "
                                                 "translation.");
        EXPECT_EQ(errors.count(QStringLiteral("Found a translation file ")), c.german ? 1 : 0) << errors.toStdString();
        EXPECT_EQ(errors.contains(warning), c.german) << errors.toStdString();
        // The logger had started (its folder exists), no window followed.
        EXPECT_TRUE(QDir(data.dataFolder() + QStringLiteral("/Velk/Log")).exists());
    }
}

// On a machine configured as the server a database that does not open offers the
// administration tool: Yes starts it from the program folder and ends with 0; a missing tool
// ends through the critical-error box, also with 0.
TEST(ViewerProgramOnScreen, AServerMachineOffersTheAdministrationToolAndEndsWithZero)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    for (const bool toolPresent : {true, false}) {
        SCOPED_TRACE(toolPresent ? "tool present" : "tool missing");
        vx::test::TempDataFolder data;
        ProgramFolder folder;
        const QString ran = folder.filePath(QStringLiteral("setupdesk-ran"));
        if (toolPresent) {
            const QString tool = folder.filePath(QStringLiteral("Setupdesk"));
            ASSERT_TRUE(vx::test::writeFile(tool, QByteArray("#!/bin/sh\necho \"$PWD\" > '") + QFile::encodeName(ran)
                                                      + QByteArray("'\n")));
            QFile(tool).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        setCommon(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
        setCommon(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
        setCommon(QStringLiteral("DatabaseConfig/DatabaseLocation"), data.filePath(QStringLiteral("gone")) + "/");
        setCommon(QStringLiteral("DatabaseConfig/DatabaseName"), QStringLiteral("VelkDatabase.FDB"));
        setCommon(QStringLiteral("VireonixServer/IsThisMachineServer"), QStringLiteral("true"));

        QProcess viewer;
        viewer.setProcessEnvironment(folder.environment(screen.environment()));
        viewer.start(folder.program(), {"/TID:server"});
        ASSERT_TRUE(viewer.waitForStarted(10000));
        const QString question = screen.waitForWindow(QStringLiteral("Unable to open database"), 60000);
        ASSERT_FALSE(question.isEmpty()) << viewer.readAllStandardError().toStdString();
        screen.press(question, QStringLiteral("alt+y"));
        if (!toolPresent) {
            const QString critical = screen.waitForWindow(QStringLiteral("Critical error"));
            EXPECT_FALSE(critical.isEmpty());
            if (!critical.isEmpty())
                screen.press(critical, QStringLiteral("Return"));
        }
        ASSERT_TRUE(waitForEnd(viewer, 30000)) << "the viewer did not end";
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0);
        if (toolPresent) {
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo::exists(ran) && clock.elapsed() < 10000)
                QThread::msleep(50);
            EXPECT_EQ(QString::fromLocal8Bit(vx::test::readFile(ran)).trimmed(),
                      QFileInfo(folder.program()).absolutePath());
        } else {
            const QString log = vx::test::readJoinedFiles(data.dataFolder() + QStringLiteral("/Velk/Log"),
                                                          QStringLiteral("Vireonix Viewer_*.log"));
            EXPECT_TRUE(log.contains(QStringLiteral("VireonixWindow::runSetupdeskTool - ShellExecuteA() returned "
                                                    "with error.")))
                << log.toStdString();
        }
    }
}

// A logger that cannot make its folder (a file stands where it belongs) ends the start with -1
// after its box, before the disclaimer.
TEST(ViewerProgramOnScreen, ALoggerWithoutItsFolderEndsWithMinusOneAfterItsBox)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    vx::test::TempDataFolder data;
    QDir().mkpath(data.dataFolder());
    ASSERT_TRUE(vx::test::writeFile(data.dataFolder() + QStringLiteral("/Velk"), QByteArray("in the way\n")));
    QProcess viewer;
    viewer.setProcessEnvironment(screen.environment());
    viewer.start(kProgram, QStringList());
    ASSERT_TRUE(viewer.waitForStarted(10000));
    const QString box = screen.waitForWindow(QStringLiteral("Application terminate"));
    EXPECT_FALSE(box.isEmpty()) << viewer.readAllStandardError().toStdString();
    EXPECT_TRUE(screen.waitForWindow(QStringLiteral("Disclaimer"), 200).isEmpty());
    if (!box.isEmpty())
        screen.press(box, QStringLiteral("Return"));
    ASSERT_TRUE(waitForEnd(viewer)) << "the start did not end";
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 255);
}

// SIGTERM and SIGINT (a logout, a shutdown, Ctrl+C) end a running viewer as its close question
// answered Yes does: exit code 0, the window's geometry and state in the user's viewer settings,
// no critical-error box. The window runs on the embedded database of a first start.
TEST(ViewerProgramOnScreen, TerminationSignalsEndAsAConfirmedCloseWithZeroAndTheWindowStateSaved)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        vx::test::TempDataFolder data;
        ProgramFolder folder;
        folder.linkTheSuiteExceptTaskwarden();
        const QString settings = userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2"));
        QProcess viewer;
        viewer.setProcessEnvironment(folder.environment(screen.environment()));
        viewer.start(folder.program(), {"/TID:signal"});
        ASSERT_TRUE(viewer.waitForStarted(10000));
        const QString window = screen.waitForWindow(QStringLiteral("Halden Vireonix Vovozede .* - not for clinical use"), 60000);
        ASSERT_FALSE(window.isEmpty()) << viewer.readAllStandardError().toStdString();
        // A first start's window fits the screen (1280 x 1024 here), its controls within reach.
        const QSize size = screen.windowSize(window);
        EXPECT_TRUE(size.isValid() && size.width() <= 1280 && size.height() <= 1024)
            << size.width() << "x" << size.height();
        // The window's state is written only by the end.
        QThread::msleep(500);
        EXPECT_TRUE(
            QSettings(settings, QSettings::IniFormat).value(QStringLiteral("UserSettings/geometry")).toByteArray().isEmpty());
        ASSERT_EQ(::kill(static_cast<pid_t>(viewer.processId()), signalNumber), 0);
        const bool ended = waitForEnd(viewer, 30000);
        const QString log = vx::test::readJoinedFiles(data.dataFolder() + QStringLiteral("/Velk/Log"),
                                                      QStringLiteral("Vireonix Viewer_*.log"));
        ASSERT_TRUE(ended) << "the viewer did not end on the signal\n" << log.toStdString();
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), 0);
        const QSettings saved(settings, QSettings::IniFormat);
        EXPECT_FALSE(saved.value(QStringLiteral("UserSettings/geometry")).toByteArray().isEmpty()) << settings.toStdString();
        EXPECT_FALSE(saved.value(QStringLiteral("UserSettings/windowState")).toByteArray().isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("VireonixViewerApp - signal %1 received, the viewer ends.").arg(signalNumber)))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("slot_terminateApplicationDueCriticalError"))) << log.toStdString();
        // A first start on a fresh data folder is a normal one: nothing critical.
        EXPECT_FALSE(log.contains(QStringLiteral("CRITICAL"))) << log.toStdString();
    }
}
