/*
 * Checks the viewer's start-up helpers one by one, then the built program's handing on of its
 * arguments from outside. The helper tests call the functions directly on a temporary settings
 * file, environment variable, data folder or argument list. The last test plays the running viewer
 * itself: it holds the instance lock, listens on the local pipe and starts the real program as a
 * child process. Both processes must see the same data folder, so the environment is set before
 * the lock is taken and before the child starts.
 */
#include <vireonixviewerappcore/ViewerAppCore.h>

#include <dbwatcher/WatcherSupport.h>
#include <platform/LocalPipe.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(ViewerConfigDefaults, FirstStartWritesEveryKeyAndLaterStartsKeepWhatIsThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("viewer.ini"));
    {
        // The block ends the first object, which writes its keys to the file, before a second
        // object reads them back.
        QSettings settings(path, QSettings::IniFormat);
        writeViewerConfigDefaults(settings);
    }
    QSettings settings(path, QSettings::IniFormat);
    // The number of keys a first start writes, so adding or dropping a default changes it.
    EXPECT_EQ(settings.allKeys().size(), 53);
    EXPECT_EQ(settings.value("MarkerTypes/PreDefinedMarker/Sleep-daytime/Color").toString(), "255,255,0");
    EXPECT_EQ(settings.value("MarkerTypes/UserMarkerTypes/User/SelectionType").toString(), "allChannels__;__U");
    EXPECT_EQ(settings.value("UserSettings/TypeFilters").toString(),
              "External XML,Patient-reported event,User patient-reported event,Patient-reported event (App),"
              "Seizure-rhythmic,Seizure-rhythmic +,Seizure-tonic,Seizure-Vireonix,User,User seizure marker,Undefined");
    EXPECT_FALSE(settings.value("UserSettings/RatingFilters/Rejected").toBool());
    EXPECT_TRUE(settings.value("UserSettings/RatingFilters/Locked").toBool());
    EXPECT_EQ(settings.value("UserSettings/PatientColumnsHidden").toString(), "5");

    // A changed colour stays, a deleted key comes back, an empty value counts as present, the two
    // retired groups are emptied whatever they hold, foreign groups stay.
    settings.setValue("MarkerTypes/PreDefinedMarker/Sleep-daytime/Color", "1,2,3");
    // Removed while its sibling Color was changed, which shows that defaults are filled in key by
    // key and not by whole group.
    settings.remove("MarkerTypes/PreDefinedMarker/Sleep-daytime/SelectionType");
    settings.setValue("UserSettings/DefaultPlotSettings/DefaultMontage", "");
    settings.setValue("MarkerTypes/EDF/BUTTON PRESSED/Color", "1,1,1");
    settings.setValue("MarkerTypes/EDF/BUTTON DOUBLE PRESSED/Sub/Key", "x");
    settings.setValue("MarkerTypes/Other/Mine/Color", "4,5,6");
    writeViewerConfigDefaults(settings);
    EXPECT_EQ(settings.value("MarkerTypes/PreDefinedMarker/Sleep-daytime/Color").toString(), "1,2,3");
    EXPECT_EQ(settings.value("MarkerTypes/PreDefinedMarker/Sleep-daytime/SelectionType").toString(), "allChannels");
    EXPECT_EQ(settings.value("UserSettings/DefaultPlotSettings/DefaultMontage").toString(), "");
    EXPECT_FALSE(settings.contains("MarkerTypes/EDF/BUTTON PRESSED/Color"));
    EXPECT_FALSE(settings.contains("MarkerTypes/EDF/BUTTON DOUBLE PRESSED/Sub/Key"));
    EXPECT_EQ(settings.value("MarkerTypes/Other/Mine/Color").toString(), "4,5,6");
}

// No OpenGL integration unless the user chose one, an empty choice included.
TEST(ViewerGraphics, NoOpenGlIntegrationUnlessChosen)
{
    const QByteArray name("QT_XCB_GL_INTEGRATION");
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one; the restore at the end needs the difference.
    const bool wasSet = qEnvironmentVariableIsSet(name.constData());
    const QByteArray was = qgetenv(name.constData());
    struct Case
    {
        const char* chosen; // nullptr: not set
        const char* result;
    } cases[] = {{nullptr, "none"}, {"xcb_glx", "xcb_glx"}, {"", ""}};
    for (const Case& c : cases) {
        if (c.chosen)
            qputenv(name.constData(), c.chosen);
        else
            qunsetenv(name.constData());
        skipOpenGlIntegration();
        // For the "" case the value check alone would also pass if the variable had been removed,
        // so its presence is checked as well.
        EXPECT_TRUE(qEnvironmentVariableIsSet(name.constData())) << (c.chosen ? c.chosen : "(unset)");
        EXPECT_EQ(qgetenv(name.constData()), QByteArray(c.result)) << (c.chosen ? c.chosen : "(unset)");
    }
    // The variable belongs to the whole process, so tests that run later, and programs they start,
    // would inherit the last case.
    if (wasSet)
        qputenv(name.constData(), was);
    else
        qunsetenv(name.constData());
}

TEST(ViewerInstanceLock, OneHolderPerMachineUntilItEnds)
{
    vx::test::TempDataFolder data;
    // Held by pointer so that reset() can end the first holder in the middle of the test.
    auto first = std::make_unique<ViewerInstanceLock>();
    ASSERT_TRUE(first->acquire());
    EXPECT_TRUE(ViewerInstanceLock::lockFilePath().endsWith("/Pipes/VireonixViewer.0"));
    ViewerInstanceLock second;
    // The lock also excludes a second object within the same process, which lets the test hold it
    // against itself.
    EXPECT_FALSE(second.acquire());
    first.reset();
    // The object that was refused can try again; a failed acquire() does not spoil it.
    EXPECT_TRUE(second.acquire());
}

TEST(ViewerArguments, JoinAndTestSwitch)
{
    // The program name is dropped, so a start without arguments gives an empty string.
    EXPECT_EQ(joinArguments({"Vireonix"}), "");
    // Joined by single spaces without quoting: "a b" and "c" cannot be told from three separate
    // arguments afterwards.
    EXPECT_EQ(joinArguments({"Vireonix", "a b", "c"}), "a b c");
    // The switch is found anywhere in an argument and in either case, as in "x/tid:abc", but needs
    // its colon. The first element is the program name and is not searched.
    struct Case
    {
        QStringList arguments;
        bool skips;
    } cases[] = {
        {{"Vireonix"}, false},
        {{"Vireonix", "/TID:1"}, true},
        {{"Vireonix", "x/tid:abc"}, true},
        {{"Vireonix", "/TID"}, false},
        {{"/TID:program-name-only"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasTestIdArgument(c.arguments), c.skips) << c.arguments.join(' ').toStdString();
}

// While another viewer holds the machine's lock, a start hands its joined arguments to the
// listener named after the title and ends with 0 on its non-zero reply, before any logger,
// disclaimer or window.
TEST(ViewerProgram, ASecondStartHandsItsArgumentsOnAndEndsWithZero)
{
    vx::test::TempDataFolder data;
    // A local socket's path has room for 107 bytes: the data folder is kept short.
    QTemporaryDir shortFolder(QStringLiteral("/tmp/vxv-XXXXXX"));
    ASSERT_TRUE(shortFolder.isValid());
    // Set before acquire(), localPipePath() and the copy of the environment below, so the lock,
    // the pipe and the child all use the short folder.
    qputenv("VIREONIX_DATA_DIR", QFile::encodeName(shortFolder.path()));
    ViewerInstanceLock first;
    ASSERT_TRUE(first.acquire());
    QLocalServer listener;
    const QString pipe = vx::localPipePath(QString::fromLatin1(kViewerReceiverTitle));
    ASSERT_FALSE(pipe.isEmpty());
    // A socket file left at this path would make listen() fail.
    QLocalServer::removeServer(pipe);
    ASSERT_TRUE(listener.listen(pipe)) << listener.errorString().toStdString();
    QByteArray received;
    QObject::connect(&listener, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = listener.nextPendingConnection();
        // The lambda takes received by reference, since the check at the end reads it, but the
        // socket pointer by value, since that variable is gone once the outer lambda returns.
        QObject::connect(socket, &QLocalSocket::readyRead, [&received, socket] {
            received += socket->readAll();
            // One byte of value 1, the non-zero reply; without it the child would not count its
            // arguments as taken.
            socket->write("\x01", 1);
        });
    });

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the child run without a display. If handing on failed, its box would wait there
    // unanswered and the time limit below would end the test.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(VX_BINARY_DIR "/bin/Vireonix"), {"/TID:second", "a b"});
    ASSERT_TRUE(viewer.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    // The listener lives in this thread, so its events must be processed while the child runs.
    // Blocking in waitForFinished() alone would leave the connection unanswered.
    while (viewer.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    if (viewer.state() != QProcess::NotRunning) {
        // FAIL() returns from the test at once, so the child is ended first and does not outlive
        // it.
        viewer.kill();
        viewer.waitForFinished(5000);
        FAIL() << "the second start did not end";
    }
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    // "/TID:second" is passed on like any other argument; it skips the disclaimer only in a start
    // that gets the lock.
    EXPECT_EQ(received, QByteArray("/TID:second a b"));
    // It ended before its logger started: no log of its own.
    EXPECT_TRUE(QDir(shortFolder.path() + "/Velk/Log").entryList({"Vireonix Viewer_*.log"}, QDir::Files).isEmpty());
}

} // namespace
