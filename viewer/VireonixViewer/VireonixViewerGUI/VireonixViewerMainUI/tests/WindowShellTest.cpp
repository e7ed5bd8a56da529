// The main window's shell offscreen: the calculation manager's start and control pipe, the host
// status, the log sending, the key table and overlays through the window's filter, and the
// about window.
#include <vireonixviewermainui/VireonixAboutWindow.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include "WatcherTestSupport.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/Folders.h>
#include <platform/LocalPipe.h>
#include <testdatabase/CommonConfigWriter.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/LogCapture.h>
#include <testsupport/ProcessGuard.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/TestCertificates.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <time.h>
#include <unistd.h>

using vx::test::FakeHostService;
using vx::test::LogCapture;
using vx::test::TempDataFolder;
using vx::test::TestCertificates;
using vx::test::waitUntil;

namespace {

const QByteArray kProvisionRoute = "/haldenhost/api/v1/provision/status";
const QByteArray kLogRoute = "/haldenhost/api/v1/logging/upload";
// A fragment of the logged warning. Its absence is how the tests recognise a verified handshake.
const QString kTaskwardenWarning = QStringLiteral("could not verify the pipe communication with the Taskwarden");

// The hospital name goes into the JSON text unescaped, so it must not contain quotes or
// backslashes.
QByteArray provisionBody(const char* hospital, bool provisioned)
{
    return QByteArray("{\"HospitalName\":\"") + hospital + "\",\"IsProvisioned\":" + (provisioned ? "true" : "false")
           + "}";
}

// Answers every message box that opens with the button of the given role (Yes/Ok first) and
// records its title and text.
class BoxAnswerer : public QObject
{
public:
    // A modal box blocks its caller in a nested event loop, but timers still fire there, so
    // polling can answer a box while the code under test waits for it. The answerer must therefore
    // exist before the box opens.
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Yes)
        : answer(answer)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { answerOpenBoxes(); });
        timer.start();
    }
    void answerOpenBoxes()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            // A box that was already answered may stay visible for a while; skipping it keeps it
            // from being recorded and clicked twice.
            if (!box || !box->isVisible() || answered.contains(box))
                continue;
            // Entered before the click, because the click can run further events and bring the
            // timer back into this method.
            answered << box;
            boxes << box->windowTitle() + QStringLiteral(" | ") + box->text();
            // Takes the wanted button if the box has it, then Ok, then whichever button comes
            // first, so that a box with other buttons does not block the test.
            QAbstractButton* button = box->button(answer);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
        }
        // A box that still exists but is closed leaves the list, so it is answered and recorded
        // again if it is shown once more.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && !box->isVisible())
                answered.removeAll(box);
    }
    // One entry per answered box in the form "title | text", in the order of answering. Tests may
    // clear it between two rounds.
    QStringList boxes;
    QMessageBox::StandardButton answer;

private:
    QTimer timer;
    QList<QMessageBox*> answered;
};

// Icons cannot be compared directly. Rendering both at one size and in one pixel format lets the
// images be compared pixel by pixel.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage hostIconImage(const char* file)
{
    return iconImage(QIcon(QStringLiteral(":file_/Resources/VireonixViewer/PatientManagement/") + QLatin1String(file)));
}

QString screenshotFolder()
{
    const QString folder = vx::programFolder() + QStringLiteral("/../Screenshots");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

// Milliseconds since boot, as /proc counts process start times.
qint64 bootMs()
{
    // CLOCK_BOOTTIME also counts the time the machine was suspended, as the start times in /proc
    // do, so the two values can be subtracted.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // 12 s and 345,678,901 ns give 12,345 ms; the rest below a millisecond is cut off.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Returns -1 if the process has no stat file any more or the file has too few fields.
qint64 processStartBootMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself contain spaces or parentheses, so
    // splitting starts two characters after the last closing one. Index 0 is then the process
    // state, the third field of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    // Index 19 is field 22, the start time in clock ticks. Multiplying before dividing keeps the
    // precision: at 100 ticks per second, 12,345 ticks become 123,450 ms.
    return fields.at(19).toLongLong() * 1000 / sysconf(_SC_CLK_TCK);
}

// Considers just the processes that carry the guard's mark, so copies started by someone else are
// not counted. Canonical paths are compared, so a symbolic link in either path makes no
// difference.
std::vector<pid_t> runningCopiesOf(const QString& program, const QByteArray& mark)
{
    std::vector<pid_t> found;
    const QString expected = QFileInfo(program).canonicalFilePath();
    for (pid_t pid : vx::test::ProcessGuard::marked(mark))
        if (QFileInfo(vx::processExecutable(pid)).canonicalFilePath() == expected)
            found.push_back(pid);
    return found;
}

bool processGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The character after the name is the state. Z is a process that has ended but was not yet
    // collected by its parent; it still has a stat file and counts as gone.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Gives the names in the order of the archive's directory, and an empty list if the bytes cannot
// be opened as a zip.
std::vector<QString> zipEntryNames(const QByteArray& zipBytes)
{
    std::vector<QString> names;
    // Declared before the archive that reads from it, so it is destroyed after it.
    QBuffer buffer;
    buffer.setData(zipBytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return names;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile())
        names.push_back(zip.getCurrentFileName());
    return names;
}

} // namespace

// A window on an embedded database of its own, with or without a configured host service.
class ViewerShell : public ::testing::Test
{
protected:
    // Runs once for each suite built on this fixture, so ViewerLogSending gets a folder and
    // certificates of its own. The two static pointers hold the objects of the suite that is
    // running.
    static void SetUpTestSuite()
    {
        registerCrossThreadTypes();
        pki = new QTemporaryDir;
        certificates = new TestCertificates;
        QString error;
        ASSERT_TRUE(certificates->generate(pki->path(), error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete certificates;
        delete pki;
    }

    void SetUp() override
    {
        VireonixWindow::setProcessEnd([this](int code) { endedWith = code; });
        // An empty path removes a program that an earlier test may have set.
        VireonixWindow::setTaskwardenProgram(QString());
        QString error;
        // The database is created before the configuration is written, because its connection
        // arguments go into that file.
        ASSERT_TRUE(db.create(vx::test::Backend::Firebird, error)) << error.toStdString();
        configFolder = vx::machineDataFolder() + QStringLiteral("/Velk");
        ASSERT_TRUE(vx::test::writeConfigFile(configFolder + QStringLiteral("/VireonixCommonConfig_V2_2.ini"),
                                              [&](QSettings& s) {
                                                  vx::test::writeDatabaseConfig(s, db.args(), true);
                                                  vx::test::writeEmptyStoredConfigs(s);
                                                  s.setValue("DatabaseConfig/storageMode", "singleuser");
                                                  s.setValue("HaldenCommonConfig/MaxServerRequestSize", "1000");
                                                  s.setValue(HTTPErrorSender::kClientCertificateFileSetting,
                                                             certificates->clientPkcs12File);
                                                  // The pass phrase is stored encrypted, unlike the
                                                  // two certificate paths around it, which are written
                                                  // as they are.
                                                  s.setValue(HTTPErrorSender::kClientCertificatePassPhraseSetting,
                                                             encryptStoredPassword(
                                                                 QString::fromLatin1(certificates->clientPassPhrase)));
                                                  s.setValue(HTTPErrorSender::kRootCertificateFileSetting,
                                                             certificates->caCertificateFile);
                                                  // The rest as the viewer's start writes it.
                                                  writeCommonConfigDefaults(s);
                                              }));
    }

    void TearDown() override
    {
        // The window is destroyed while the host, the database and the end hook are still there,
        // as its end may still use them.
        window.reset();
        VireonixWindow::setProcessEnd({});
        VireonixWindow::setTaskwardenProgram(QString());
    }

    // Call this before initWindow(), as the window asks for the provision status at init. The fake
    // host has to be started first, because its port is read from the running host and then
    // written to the global settings.
    void configureHost()
    {
        QString error;
        ASSERT_TRUE(host.start(*certificates, error)) << error.toStdString();
        const QString url = host.baseUrl();
        // Cuts the URL at its last colon, the one before the port; the first colon belongs to the
        // scheme. The port goes into a setting of its own.
        db.insert("vireonix_globalSettings", "settingID", {"settingKey", "settingValue"},
                  {QStringLiteral("HaldenHostName"), url.left(url.lastIndexOf(':'))});
        db.insert("vireonix_globalSettings", "settingID", {"settingKey", "settingValue"},
                  {QStringLiteral("HaldenHostPort"), QString::number(host.port())});
    }

    // Returns a bool because gtest's fatal assertions need a void function; callers assert the
    // result. Waiting for the exposure runs the event loop, so timers set by init may already fire
    // in here.
    bool initWindow()
    {
        window = std::make_unique<VireonixWindow>(configFolder, nullptr);
        if (!window->init(DBConnectionArgs()))
            return false;
        window->resize(1600, 1000);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Each comparison adds 0 or 1, so the result is the number of recorded requests to the
    // provision route.
    int provisionRequests() const
    {
        int n = 0;
        for (const auto& r : host.requests())
            n += r.path() == kProvisionRoute;
        return n;
    }

    static QTemporaryDir* pki;
    static TestCertificates* certificates;
    TempDataFolder data;
    vx::test::WatchedDatabase db;
    FakeHostService host;
    QString configFolder;
    std::unique_ptr<VireonixWindow> window;
    // -1000 stands for "no end requested" until the hook stores a code.
    int endedWith = -1000;
};

QTemporaryDir* ViewerShell::pki = nullptr;
TestCertificates* ViewerShell::certificates = nullptr;

// It ends on the stop token: after a change of the database settings, and when the window ends
// (the viewer closes), so that no calculation manager of a closed viewer stays behind.
TEST_F(ViewerShell, WithoutHostTheRealTaskwardenGreetsAndEndsOnTheStopToken)
{
    // Both ways of ending get a guard, a log and a window of their own, so the process found in
    // one round cannot be mistaken for that of the other.
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "the window ends" : "the database settings change");
        vx::test::ProcessGuard guard;
        const QString program = vx::programFilePath(QStringLiteral("Taskwarden"));
        ASSERT_TRUE(QFileInfo(program).isExecutable());
        LogCapture log;
        // Taken before and after init, because the timer starts somewhere in between: the earlier
        // time gives the lower limit of the start, the later one the upper limit.
        const qint64 initBegan = bootMs();
        window = std::make_unique<VireonixWindow>(configFolder, nullptr);
        ASSERT_TRUE(window->init(DBConnectionArgs())) << log.joined().toStdString();
        const qint64 initEnded = bootMs();
        // No event has run since init set its timer: nothing is started yet (the wait for the
        // window's exposure below runs the timer on a slow machine).
        EXPECT_TRUE(runningCopiesOf(program, guard.mark()).empty());
        window->resize(1600, 1000);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_FALSE(window->actionSend_log_files->isVisible());
        EXPECT_FALSE(window->haldenHostToolBtn->isEnabled());

        // The start comes 100 ms after init; the window then waits for the handshake.
        std::vector<pid_t> started;
        // The condition also stores each search in the list, so after the wait it holds the
        // processes of the last poll.
        ASSERT_TRUE(waitUntil([&] { return !(started = runningCopiesOf(program, guard.mark())).empty(); }, 15000))
            << log.joined().toStdString()
            << vx::test::readJoinedFiles(vx::machineDataFolder() + "/Velk/Log", "Taskwarden*.log").toStdString();
        ASSERT_EQ(started.size(), 1u);
        // The timer starts inside init, which takes long on a loaded machine: the start is at least
        // 100 ms (less a coarse timer's 5 % and the 10-ms ticks of a process start) after init began,
        // and soon after init ended.
        const qint64 startedAt = processStartBootMs(started[0]);
        // 100 ms less 5 % is 95, less a 10-ms tick is 85; the limit of 80 leaves a little room
        // below that.
        EXPECT_GE(startedAt - initBegan, 80);
        EXPECT_LE(startedAt - initEnded, 1500);
        // Leaves time for a warning to appear before its absence is checked.
        QTest::qWait(200);
        EXPECT_FALSE(log.contains(kTaskwardenWarning)) << log.joined().toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("automated start up of Taskwarden failed")));

        if (byClose) {
            window.reset();
            EXPECT_TRUE(log.contains(QStringLiteral("the viewer ends: stop pipe message sent"), QtInfoMsg));
        } else {
            // Within one thread the slot runs directly, so the log can be checked on the next
            // line. The assertion itself tells just that a slot of this name exists and could be
            // called.
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_databaseSettingsChanged"));
            EXPECT_TRUE(log.contains(QStringLiteral("VireonixWindow::slot_databaseSettingsChanged() - Stop pipe message sent."),
                                     QtInfoMsg));
        }
        EXPECT_TRUE(waitUntil([&] { return processGone(started[0]); }, 30000)) << "Taskwarden still runs";
        // Does nothing after the close round. After the settings round it removes the window
        // before the next round makes another.
        window.reset();
    }
}

// The stand-in is installed as the folder's Taskwarden; the window is not initialised, as the
// pipe needs nothing else.
TEST_F(ViewerShell, LateWrongOrMissingHandshakesOnlyWarnAndForeignPeersAreRefused)
{
    struct Case
    {
        const char* mode;
        bool foreignPeer;
        bool verified;
        bool waitsFull; // the window waits the whole 5 s (no complete greeting came)
    };
    // "noise" still ends in a verified handshake, while "wrong" ends the wait early but
    // unverified. "late" and "silent" use up the whole wait. In the last case a foreign program
    // sends the right token and still must not count.
    const Case cases[] = {
        {"greet", false, true, false},  {"noise", false, true, false},   {"late", false, false, true},
        {"wrong", false, false, false}, {"silent", false, false, true}, {"silent", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.foreignPeer ? " with a foreign peer" : ""));
        vx::test::ProcessGuard guard;
        QTemporaryDir folder;
        const QString standIn = folder.filePath(QStringLiteral("Taskwarden"));
        ASSERT_TRUE(QFile::copy(vx::programFilePath(QStringLiteral("VireonixPipeStandIn")), standIn));
        // The copy must be executable, or the window could not start it.
        QFile::setPermissions(standIn, QFile::permissions(vx::programFilePath(QStringLiteral("VireonixPipeStandIn"))));
        ASSERT_TRUE(vx::test::writeFile(folder.filePath(QStringLiteral("mode")), c.mode));
        VireonixWindow::setTaskwardenProgram(standIn);
        window = std::make_unique<VireonixWindow>(configFolder, nullptr);

        // Another program of this user greets with the right handshake: it is not served.
        std::thread foreign;
        // The slot below blocks this thread while it waits for the handshake, so the foreign peer
        // has to run in a thread of its own.
        if (c.foreignPeer)
            foreign = std::thread([] {
                QLocalSocket socket;
                const QString path = vx::localPipePath(QString::fromLatin1(vx::pipe::TaskwardenPipeName));
                // The pipe may not be served yet when the thread begins, so it tries up to 40
                // times. With at most 100 ms of waiting and 50 ms of sleep each, that is about 6
                // seconds.
                for (int i = 0; i < 40 && socket.state() != QLocalSocket::ConnectedState; ++i) {
                    socket.connectToServer(path);
                    if (!socket.waitForConnected(100))
                        QThread::msleep(50);
                }
                // One byte more than the token is sent, its terminating zero; the check of the
                // received file below counts that byte too.
                socket.write(vx::pipe::HandshakeToken, vx::pipe::TokenLength + 1);
                socket.waitForBytesWritten(1000);
                // Keeps the connection open until the window drops it, or for 6 seconds at most,
                // so that the peer does not leave by itself before it is looked at.
                socket.waitForDisconnected(6000);
            });
        LogCapture log;
        QElapsedTimer waited;
        waited.start();
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_startUpTaskwarden"));
        // Read before the join, so the time the foreign thread still needs is not counted as
        // waiting of the window.
        const qint64 waitedMs = waited.elapsed();
        // A std::thread that is destroyed while still joinable ends the whole process, so it is
        // joined before the checks. The thread is joinable just in the case with a foreign peer.
        if (foreign.joinable())
            foreign.join();
        // A verified handshake is one without the warning, hence the negation.
        EXPECT_EQ(!log.contains(kTaskwardenWarning, QtWarningMsg), c.verified) << log.joined().toStdString();
        // A greeting ends the wait when it arrives (the stand-in greets within a few hundred ms
        // of its start); without one the window waits the whole 5 s, and never longer.
        if (c.waitsFull)
            EXPECT_GE(waitedMs, 4950);
        else
            EXPECT_LT(waitedMs, 4000);
        EXPECT_LT(waitedMs, 6500);
        EXPECT_EQ(log.contains(QStringLiteral("refused a peer"), QtWarningMsg), c.foreignPeer);

        // The stop token reaches the stand-in (the late one as well, once it connected).
        if (std::string(c.mode) == "late")
            QTest::qWait(1500);
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_databaseSettingsChanged"));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder.filePath(QStringLiteral("received"))); }, 25000));
        // The expected file content is the token followed by one zero byte.
        QByteArray stop(vx::pipe::StopToken, vx::pipe::TokenLength);
        stop.append('\0');
        EXPECT_EQ(vx::test::readFile(folder.filePath(QStringLiteral("received"))), stop);
        // All cases use the same pipe name, so this window goes before the next one is made.
        window.reset();
    }
}

TEST_F(ViewerShell, AServedPipeNameIsNotTakenOverAndNothingIsSentThrough)
{
    const QString path = vx::localPipePath(QString::fromLatin1(vx::pipe::TaskwardenPipeName));
    // Takes the pipe's name before the window does and keeps serving it to the end of the test.
    QLocalServer other;
    ASSERT_TRUE(other.listen(path));
    // A program that cannot be started adds the start failure to the taken name, so one call
    // brings three warnings.
    VireonixWindow::setTaskwardenProgram(QStringLiteral("/nonexistent/Taskwarden"));
    window = std::make_unique<VireonixWindow>(configFolder, nullptr);
    LogCapture log;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_startUpTaskwarden"));
    EXPECT_TRUE(log.contains(QStringLiteral("automated start up of Taskwarden failed. Taskwarden tried to startup: "
                                            "/nonexistent/Taskwarden"),
                             QtWarningMsg));
    EXPECT_TRUE(log.contains(QStringLiteral("is served by a running program"), QtWarningMsg));
    EXPECT_TRUE(log.contains(kTaskwardenWarning, QtWarningMsg));
    // The slot can still be called; without a pipe of its own the window just reports no stop
    // message.
    EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_databaseSettingsChanged"));
    EXPECT_FALSE(log.contains(QStringLiteral("Stop pipe message sent.")));
    // The other server must still answer at the path, which shows that the window did not remove
    // or replace its socket.
    QLocalSocket probe;
    probe.connectToServer(path);
    EXPECT_TRUE(probe.waitForConnected(1000));
}

TEST_F(ViewerShell, WithAHostTheStatusIsPolledAndShownOnTheHostButton)
{
    configureHost();
    // Queued before the window exists, because the first request goes out at init.
    host.queueReply(kProvisionRoute, 200, provisionBody("St. Example", true));
    vx::test::ProcessGuard guard;
    LogCapture log;
    ASSERT_TRUE(initWindow()) << log.joined().toStdString();
    EXPECT_TRUE(window->haldenHostToolBtn->isEnabled());
    EXPECT_EQ(iconImage(window->haldenHostToolBtn->icon()), hostIconImage("haldenHostDisconnected.png"));
    EXPECT_FALSE(window->actionSend_log_files->isEnabled());
    // Before any answer the button tells the host is not reachable.
    {
        // The slot opens a modal box and returns after it was answered, so the recorded entry can
        // be read right after the call. The scope ends the polling before the next step.
        BoxAnswerer boxes;
        QMetaObject::invokeMethod(window.get(), "slot_haldenHostToolBtn_Released");
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_EQ(boxes.boxes[0], QStringLiteral("Halden\u2122 Nimbra not reachable | We are unable to reach the "
                                                 "Halden\u2122 Nimbra"));
    }

    // The request at init, then every 15 s, through the real client.
    ASSERT_TRUE(waitUntil([&] { return provisionRequests() == 1; }, 10000));
    const auto first = host.requests().first();
    EXPECT_EQ(first.method, "GET");
    // The certificate configured in SetUp must be the one the client presents to the host.
    EXPECT_EQ(first.clientCertificateSubject, QString::fromLatin1(TestCertificates::kClientCommonName));
    // The host records a request before the viewer has handled the answer, so the result in the
    // window needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return window->actionSend_log_files->isEnabled(); }, 10000));
    EXPECT_EQ(iconImage(window->haldenHostToolBtn->icon()), hostIconImage("haldenHostConnected.png"));
    window->haldenHostToolBtn->grab().save(screenshotFolder() + QStringLiteral("/host-button-connected.png"));
    {
        BoxAnswerer boxes;
        QMetaObject::invokeMethod(window.get(), "slot_haldenHostToolBtn_Released");
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_EQ(boxes.boxes[0], QStringLiteral("Halden\u2122 Nimbra - Provision Status | Provision for hospital St. "
                                                 "Example \nProvision status: provisioned"));
    }

    // Has to be queued before the next poll comes, about 15 seconds after the first.
    host.queueReply(kProvisionRoute, 200, provisionBody("St. Other", false));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return provisionRequests() == 2; }, 20000));
    // The clock starts after the first answer was handled, when part of the 15 seconds has already
    // passed, so the limit is set 2 seconds lower.
    EXPECT_GE(clock.elapsed(), 13000);
    ASSERT_TRUE(waitUntil([&] { return !window->actionSend_log_files->isEnabled(); }, 10000));
    EXPECT_EQ(iconImage(window->haldenHostToolBtn->icon()), hostIconImage("haldenHostUnprovisioned.png"));
    window->haldenHostToolBtn->grab().save(screenshotFolder() + QStringLiteral("/host-button-unprovisioned.png"));
    {
        BoxAnswerer boxes;
        QMetaObject::invokeMethod(window.get(), "slot_haldenHostToolBtn_Released");
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_EQ(boxes.boxes[0], QStringLiteral("Halden\u2122 Nimbra - Provision Status | Provision for hospital St. "
                                                 "Other \nProvision status: not provisioned"));
    }

    // A provisioned answer, then a failed request: disconnected again.
    host.queueReply(kProvisionRoute, 200, provisionBody("St. Example", true));
    // Calls the polling slot directly, which saves waiting for the timer.
    QMetaObject::invokeMethod(window.get(), "slot_requestProvisionStatus");
    ASSERT_TRUE(waitUntil([&] { return window->actionSend_log_files->isEnabled(); }, 10000));
    host.queueReply(kProvisionRoute, 500, "down");
    QMetaObject::invokeMethod(window.get(), "slot_requestProvisionStatus");
    ASSERT_TRUE(waitUntil([&] { return !window->actionSend_log_files->isEnabled(); }, 10000));
    EXPECT_EQ(iconImage(window->haldenHostToolBtn->icon()), hostIconImage("haldenHostDisconnected.png"));
    window->haldenHostToolBtn->grab().save(screenshotFolder() + QStringLiteral("/host-button-disconnected.png"));
    {
        BoxAnswerer boxes;
        QMetaObject::invokeMethod(window.get(), "slot_haldenHostToolBtn_Released");
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_TRUE(boxes.boxes[0].startsWith(QStringLiteral("Halden\u2122 Nimbra not reachable")));
    }

    // With a host no calculation manager is started and no pipe is served.
    EXPECT_TRUE(runningCopiesOf(vx::programFilePath(QStringLiteral("Taskwarden")), guard.mark()).empty());
    // On this platform the pipe is a socket in the file system, so a served pipe would show as a
    // file at this path.
    EXPECT_FALSE(QFileInfo::exists(vx::localPipePath(QString::fromLatin1(vx::pipe::TaskwardenPipeName))));
    EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_databaseSettingsChanged"));
    EXPECT_FALSE(log.contains(QStringLiteral("Stop pipe message sent.")));
}

// Adds log files and a configured, provisioned host to the shell. Three viewer logs are to be
// sent; the logs of two other programs lie beside them and must not turn up in the archives.
class ViewerLogSending : public ViewerShell
{
protected:
    void SetUp() override
    {
        ViewerShell::SetUp();
        logs = vx::machineDataFolder() + QStringLiteral("/Velk/Log");
        for (const char* name : {"Vireonix Viewer_2026-12-01.log", "Vireonix Viewer_2026-12-02.log",
                                 "Vireonix Viewer_2026-12-03.log"})
            ASSERT_TRUE(vx::test::writeFile(logs + "/" + name, QByteArray(6000, 'v')));
        ASSERT_TRUE(vx::test::writeFile(logs + "/Fetchwell_2026-12-01.log", QByteArray(100, 'f')));
        ASSERT_TRUE(vx::test::writeFile(logs + "/Taskwarden_2026-12-01.log", QByteArray(100, 't')));
        // Needs the database that the base class's SetUp has created, so it comes after that call.
        configureHost();
        host.queueReply(kProvisionRoute, 200, provisionBody("St. Example", true));
    }

    // Picks the log uploads out of the recorded requests, as the status polls are recorded there
    // too.
    QList<vx::test::RecordedRequest> uploads() const
    {
        QList<vx::test::RecordedRequest> found;
        for (const auto& r : host.requests())
            if (r.path() == kLogRoute)
                found << r;
        return found;
    }

    // The archives are numbered from 1 and lie beside the Log folder, not inside it.
    QString archive(int n) const
    {
        return vx::machineDataFolder() + QStringLiteral("/Velk/ViewerLog%1.zip").arg(n);
    }

    QString logs;
};

TEST_F(ViewerLogSending, TwoArchivesInNameOrderOneResultBoxAndTheArchivesDeleted)
{
    LogCapture log;
    ASSERT_TRUE(initWindow()) << log.joined().toStdString();
    ASSERT_TRUE(waitUntil([&] { return window->actionSend_log_files->isEnabled(); }, 10000));
    // A standing reply serves both uploads. An empty body with status 200 is what the viewer
    // reports as "OK".
    host.setReply(kLogRoute, 200, QByteArray());
    BoxAnswerer boxes;
    window->actionSend_log_files->trigger();
    // The first box is the notice before sending, the second the result; two archives still give
    // one result.
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 2; }, 15000)) << boxes.boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes.boxes[0].startsWith(QStringLiteral("Send log files... | Sending the Vireonix log files to "
                                                         "Halden\u2122 Nimbra:\nThe content of ")
                                          + configFolder + QStringLiteral("/Log will be send")));
    EXPECT_EQ(boxes.boxes[1], QStringLiteral("Log Sending | The sending of the logs ended with the following result: OK"));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2);
    // The two uploads run side by side: the host may see the second one first.
    auto firstNames = zipEntryNames(QByteArray::fromBase64(sent[0].body));
    auto secondNames = zipEntryNames(QByteArray::fromBase64(sent[1].body));
    // Puts the archive with two files first, whichever of the two the host received first.
    if (firstNames.size() < secondNames.size())
        std::swap(firstNames, secondNames);
    ASSERT_EQ(firstNames.size(), 2u);
    EXPECT_EQ(firstNames[0], "Vireonix Viewer_2026-12-01.log");
    EXPECT_EQ(firstNames[1], "Vireonix Viewer_2026-12-02.log");
    ASSERT_EQ(secondNames.size(), 1u);
    EXPECT_EQ(secondNames[0], "Vireonix Viewer_2026-12-03.log");
    EXPECT_FALSE(QFileInfo::exists(archive(1)));
    EXPECT_FALSE(QFileInfo::exists(archive(2)));
    // Gives a further result box time to appear before the count is checked again.
    QTest::qWait(300);
    EXPECT_EQ(boxes.boxes.size(), 2);
}

TEST_F(ViewerLogSending, ALaterFailedUploadIsTheResultNotTheFirstAnswer)
{
    LogCapture log;
    ASSERT_TRUE(initWindow()) << log.joined().toStdString();
    ASSERT_TRUE(waitUntil([&] { return window->actionSend_log_files->isEnabled(); }, 10000));
    host.queueReply(kLogRoute, 200, QByteArray());
    // The status is 200 here as well: it is the non-empty body that makes this upload a failure,
    // and the body becomes the result text.
    host.queueReply(kLogRoute, 200, QByteArray("quota exceeded"));
    // Holding the answers lets the test choose their order; without it the two parallel uploads
    // would finish as they happen to.
    host.holdReplies(kLogRoute);
    BoxAnswerer boxes;
    window->actionSend_log_files->trigger();
    ASSERT_TRUE(waitUntil([&] { return host.heldReplies() == 2; }, 15000));
    // The "OK" answers first; no result yet.
    ASSERT_TRUE(host.releaseHeldReply(0));
    // After the first answer just the notice has been shown, as the result has to wait for the
    // second upload.
    QTest::qWait(1000);
    EXPECT_EQ(boxes.boxes.size(), 1) << boxes.boxes.join("\n").toStdString();
    host.releaseHeldReplies();
    // Switches the holding off, so the next round is answered without being released by hand.
    host.holdReplies(kLogRoute, false);
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 2; }, 15000)) << boxes.boxes.join("\n").toStdString();
    EXPECT_EQ(boxes.boxes[1], QStringLiteral("Log Sending | The sending of the logs ended with the following result: "
                                             "quota exceeded"));
    EXPECT_TRUE(log.contains(QStringLiteral("Log result sending was not successful. Result:quota exceeded"),
                             QtWarningMsg));

    // A failed request counts as an answer with its text.
    host.queueReply(kLogRoute, 404, QByteArray());
    host.queueReply(kLogRoute, 200, QByteArray());
    // Starts the record anew, so index 1 is again the result box of this round.
    boxes.boxes.clear();
    window->actionSend_log_files->trigger();
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 2; }, 15000)) << boxes.boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes.boxes[1].startsWith(QStringLiteral("Log Sending | The sending of the logs ended with the "
                                                         "following result: ")));
    // The exact error text is left open; it must just not be reported as "OK".
    EXPECT_FALSE(boxes.boxes[1].endsWith(QStringLiteral("result: OK"))) << boxes.boxes[1].toStdString();
}

TEST_F(ViewerLogSending, AnUnreachableHostGivesItsBoxAndKeepsTheArchives)
{
    host.clearRequests();
    LogCapture log;
    ASSERT_TRUE(initWindow()) << log.joined().toStdString();
    ASSERT_TRUE(waitUntil([&] { return window->actionSend_log_files->isEnabled(); }, 10000));
    // The host was reachable at first; this failed status request makes the viewer treat it as
    // disconnected.
    host.queueReply(kProvisionRoute, 500, "down");
    QMetaObject::invokeMethod(window.get(), "slot_requestProvisionStatus");
    ASSERT_TRUE(waitUntil([&] { return !window->actionSend_log_files->isEnabled(); }, 10000));
    BoxAnswerer boxes;
    // The action is disabled now; its slot runs as the menu would have run it before.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slot_sendLogFileToHalden"));
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 2; }, 15000)) << boxes.boxes.join("\n").toStdString();
    EXPECT_EQ(boxes.boxes[1], QStringLiteral("Halden\u2122 Nimbra not reachable | Can't send the log files because "
                                             "Halden\u2122 Nimbra is not reachable"));
    QTest::qWait(300);
    EXPECT_EQ(boxes.boxes.size(), 2);
    // Nothing was uploaded, yet both archives were already packed and stay on disk, unlike after a
    // completed sending.
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(archive(1)));
    EXPECT_TRUE(QFileInfo::exists(archive(2)));
}

// The key table and the overlays through the window's filter, on the full form without init.
class WindowKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerCrossThreadTypes();
        window = std::make_unique<VireonixWindow>(QString(), nullptr);
        // The plots' overlays and their buttons, as the plots would name them.
        QWidget* area = window->reviewWidget;
        const char* buttons[] = {"overlayInfoWidgetMarkerBtn", "overlayInfoWidgetFreqtrendBtn", "overlayInfoWidgetEEGBtn"};
        const char* names[] = {"seizureOverlayWidget", "freqtrendOverlayWidget", "EEGOverlayWidget"};
        // Button and overlay belong together by their index; the tests use the same index in both
        // lists. The form's review widget is the parent and owns them.
        for (int i = 0; i < 3; ++i) {
            auto* button = new QPushButton(area);
            button->setObjectName(QString::fromLatin1(buttons[i]));
            auto* overlay = new QWidget(area);
            overlay->setObjectName(QString::fromLatin1(names[i]));
            overlayButtons << button;
            overlays << overlay;
        }
        // init() is not called here, so the filters are installed by hand, after the widgets above
        // have got their names.
        window->installEventFilters();
        window->resize(1600, 1000);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QObject::connect(window.get(), &VireonixWindow::sig_escPressed, [this] { ++escapes; });
        QObject::connect(window.get(), &VireonixWindow::sig_zoomOneStepIn, [this] { ++zoomIns; });
    }

    void showOverlays()
    {
        for (QWidget* o : overlays)
            o->show();
    }

    std::unique_ptr<VireonixWindow> window;
    QList<QPushButton*> overlayButtons;
    QList<QWidget*> overlays;
    int escapes = 0;
    int zoomIns = 0;
};

TEST_F(WindowKeys, ViewButtonsAreCheckedOnlyWhileEnabledAndTheKeyIsTakenEitherWay)
{
    QLineEdit* timeBox = window->findChild<QLineEdit*>(QStringLiteral("timeBox"));
    ASSERT_TRUE(timeBox);
    window->spectrogramViewBtn->setEnabled(false);
    window->spectrogramViewBtn->setChecked(false);
    window->trendingViewBtn->setEnabled(false);
    window->trendingViewBtn->setChecked(false);
    // The focus is in a text field on purpose: the shortcuts must reach the window although the
    // field would be first to get them.
    timeBox->setFocus();
    const QString before = timeBox->text();
    QTest::keyClick(timeBox, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(timeBox, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(window->spectrogramViewBtn->isChecked());
    EXPECT_FALSE(window->trendingViewBtn->isChecked());
    window->spectrogramViewBtn->setEnabled(true);
    QTest::keyClick(timeBox, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(window->spectrogramViewBtn->isChecked());
    // The unchanged text shows that none of the keys went into the field, neither with a disabled
    // button nor with an enabled one.
    EXPECT_EQ(timeBox->text(), before);

    // Ctrl+E while editing changes nothing; zoom goes out once per press.
    window->editCommentBtn->setEnabled(true);
    window->editCommentBtn->setChecked(true);
    QTest::keyClick(timeBox, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(window->editCommentBtn->isChecked());
    // Ctrl with plus and Ctrl with the right bracket both mean one step in, so two presses give
    // two signals.
    QTest::keyClick(timeBox, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(timeBox, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(zoomIns, 2);
}

TEST_F(WindowKeys, EditorsKeepTheirKeysAndEscapeIsSignalledOnceAndPassedOn)
{
    auto* editor = window->findChild<QTextEdit*>(QStringLiteral("ratingCommentTextEdit"));
    QLineEdit* timeBox = window->findChild<QLineEdit*>(QStringLiteral("timeBox"));
    ASSERT_TRUE(editor && timeBox);
    editor->window()->activateWindow();
    editor->setFocus();
    // Without the focus the following checks would say nothing, so the test is skipped rather than
    // failed.
    if (!editor->hasFocus())
        GTEST_SKIP() << "the comment editor is not shown on this form state";
    // Plain letters must arrive as text in the editor and not be taken as keys of the window.
    QTest::keyClicks(editor, QStringLiteral("aru"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("aru"));

    timeBox->setFocus();
    timeBox->setCursorPosition(2);
    QTest::keyClick(timeBox, Qt::Key_Left);
    EXPECT_EQ(timeBox->cursorPosition(), 1);
    QTest::keyClick(timeBox, Qt::Key_Right);
    EXPECT_EQ(timeBox->cursorPosition(), 2);

    int escapesSeenByTheBox = 0;
    // Counts the Escape presses that reach the field. It returns false, so the key goes on
    // unchanged. As a local object it is removed from the field's filters when it is destroyed.
    struct Spy : QObject
    {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                ++*count;
            return false;
        }
    } spy;
    spy.count = &escapesSeenByTheBox;
    timeBox->installEventFilter(&spy);
    QTest::keyClick(timeBox, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(escapesSeenByTheBox, 1);
}

TEST_F(WindowKeys, KeysOfAnotherPageAreNotTaken)
{
    // With the review page hidden, the same keys sent to the patient page must have no effect.
    window->reviewWidget->hide();
    window->spectrogramViewBtn->setEnabled(true);
    window->spectrogramViewBtn->setChecked(false);
    QTest::keyClick(window->patientManagerWidget, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window->patientManagerWidget, Qt::Key_Escape);
    EXPECT_FALSE(window->spectrogramViewBtn->isChecked());
    EXPECT_EQ(escapes, 0);
}

TEST_F(WindowKeys, APressOnAnInformationButtonKeepsItsOverlayAnyOtherPressHidesAll)
{
    auto* editor = window->findChild<QTextEdit*>(QStringLiteral("ratingCommentTextEdit"));
    ASSERT_TRUE(editor);
    showOverlays();
    // A simulated press does not move the real pointer, so the flag that the pointer is over the
    // button is set by hand and cleared again before the next press.
    overlayButtons[1]->setAttribute(Qt::WA_UnderMouse, true);
    QTest::mousePress(overlayButtons[1], Qt::LeftButton);
    EXPECT_FALSE(overlays[0]->isVisible());
    EXPECT_TRUE(overlays[1]->isVisible());
    EXPECT_FALSE(overlays[2]->isVisible());
    overlayButtons[1]->setAttribute(Qt::WA_UnderMouse, false);
    QTest::mouseRelease(overlayButtons[1], Qt::LeftButton);

    showOverlays();
    editor->setFocus();
    // Whether the editor can take the focus depends on the form's state, so the loss of focus is
    // checked just if it had it.
    const bool editorFocused = editor->hasFocus();
    QTest::mouseClick(window->reviewWidget, Qt::LeftButton);
    for (QWidget* o : overlays)
        EXPECT_FALSE(o->isVisible());
    if (editorFocused)
        EXPECT_FALSE(editor->hasFocus());

    showOverlays();
    QMetaObject::invokeMethod(window.get(), "slot_closeAllOverlays");
    for (QWidget* o : overlays)
        EXPECT_FALSE(o->isVisible());
}

TEST_F(WindowKeys, F11TogglesFullScreenAlsoFromMaximised)
{
    window->showMaximized();
    // The toggle is driven by the release of the key, so no press is sent.
    QTest::keyRelease(window.get(), Qt::Key_F11);
    EXPECT_TRUE(window->isFullScreen());
    QTest::keyRelease(window.get(), Qt::Key_F11);
    EXPECT_FALSE(window->isFullScreen());
}

TEST_F(WindowKeys, TheAboutWindowIsOneCentredPopupWithItsSymbolsHidden)
{
    window->setGeometry(100, 80, 1400, 900);
    QMetaObject::invokeMethod(window.get(), "slot_openAboutDialog");
    auto* about = window->findChild<VireonixAboutWindow*>();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(about->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(about->versionLbl->text(), QStringLiteral("Serial number:\nHalden\u2122 Vireonix Vovozede 2.2.0 - Build: "
                                                        "67b6223"));
    // Halves are subtracted one by one in whole pixels. For a window at 100, 80 of 1400 x 900 and
    // a popup of 600 x 400 the corner is 100 + 700 - 300 = 500 and 80 + 450 - 200 = 330.
    auto centred = [&] {
        const QRect m = window->geometry();
        const QRect a = about->geometry();
        return a.topLeft() == QPoint(m.x() + m.width() / 2 - a.width() / 2, m.y() + m.height() / 2 - a.height() / 2);
    };
    EXPECT_TRUE(centred());
    // The casts give the list one element type, as the labels and widgets have different classes.
    for (QWidget* hidden : {static_cast<QWidget*>(about->medicalDeviceLbl), static_cast<QWidget*>(about->fdawidget),
                            static_cast<QWidget*>(about->fdaLbl), static_cast<QWidget*>(about->ceWidget),
                            static_cast<QWidget*>(about->udiSignWidget), static_cast<QWidget*>(about->udiDILbl),
                            static_cast<QWidget*>(about->udiPILbl), static_cast<QWidget*>(about->chRepWidget),
                            static_cast<QWidget*>(about->chRepLbl), static_cast<QWidget*>(about->ukRepWidget),
                            static_cast<QWidget*>(about->ukRepLbl)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_TRUE(about->developedByLbl->isVisible());
    EXPECT_TRUE(about->developedByLbl->text().contains(QStringLiteral("Date of manufacture: 2024")));
    QTest::qWait(50);
    about->grab().save(screenshotFolder() + QStringLiteral("/about-window.png"));

    // The close button hides it; the next opening shows the same window centred anew.
    QTest::mouseClick(about->closeAboutBtn, Qt::LeftButton);
    EXPECT_FALSE(about->isVisible());
    // Moved so that a position kept from the first opening would no longer be the centre.
    window->move(300, 200);
    QMetaObject::invokeMethod(window.get(), "slot_openAboutDialog");
    EXPECT_EQ(window->findChildren<VireonixAboutWindow*>().size(), 1);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(centred());
    about->close();
    EXPECT_FALSE(about->isVisible());
    // Closing the popup must leave the main window open.
    EXPECT_TRUE(window->isVisible());
}
