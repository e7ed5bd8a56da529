#include "ProgressDialog.h"
#include "Storekeeper.h"

#include "../../../shared/DatabaseTools/tests/DatabaseToolsTestSupport.h"
#include "MigrationTestSupport.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databasetools/FirebirdUpdateTool.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <vector>

using namespace vx::test;

namespace {

struct ToolRun {
    int exitCode = -2;
    bool ended = false;
    QByteArray err;
};

// The real program; a window it shows keeps it running, so "ended" also says "no window".
ToolRun storekeeper(const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(vx::programFilePath(QStringLiteral("Storekeeper")), arguments);
    ToolRun run;
    if (!process.waitForStarted(10000))
        return run;
    run.ended = process.waitForFinished(timeoutMs);
    if (!run.ended) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = process.readAllStandardError();
    return run;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every box: records it and says `answer` to questions.
struct Boxes {
    struct Box {
        vx::FailureLevel level;
        QString title;
        QString text;
        bool question;
    };
    std::vector<Box> seen;
    bool answer = true;
    std::function<void()> onBox;
    Boxes()
    {
        vx::setFailureBoxHook([this](vx::FailureLevel level, const QString& title, const QString& text, bool question) {
            seen.push_back({level, title, text, question});
            if (onBox)
                onBox();
            return answer;
        });
    }
    ~Boxes() { vx::setFailureBoxHook({}); }
    QStringList titles() const
    {
        QStringList list;
        for (const Box& box : seen)
            list << box.title;
        return list;
    }
};

QString red(const char* text)
{
    return Storekeeper::colorText(QStringLiteral("red"), QString::fromLatin1(text));
}

QString green(const char* text)
{
    return Storekeeper::colorText(QStringLiteral("green"), QString::fromLatin1(text));
}

// True when the label as drawn holds a pixel of about the given colour.
bool drawsColour(QWidget* label, const QColor& colour)
{
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

// Screenshots for a developer's look: $VX_SCREENSHOT_DIR when set.
void keepScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// Waits until `done` holds or `ms` passed.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

std::unique_ptr<Storekeeper> startWindow(const QStringList& arguments)
{
    auto window = std::make_unique<Storekeeper>();
    window->setArguments(QStringList{QStringLiteral("Storekeeper")} + arguments);
    window->init();
    return window;
}

} // namespace

TEST(StorekeeperProgram, ExitCodesOfTheCommandLineModes)
{
    TempDataFolder data;
    FirebirdTestDatabase current("current.FDB");
    ASSERT_TRUE(current.create());
    const QByteArray before = fileBytes(current.filePath());
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"-mode", "abc"}, 1},
        {{"-mode", "1"}, 1},
        {{"-mode", "1", "-source", "firebird;" + data.root() + "/missing.FDB"}, 1},
        {{"-mode", "1", "-source", "firebird;" + current.filePath()}, 0},
        {{"-mode", "1", "-source", "sqlserver;VireonixDSN;vireonix;sa;secret;false"}, 0},
        {{"-mode", "1", "-source", "firebird;" + current.filePath(), "-unknown"}, 1},
        {{"-mode", "0", "-source", "firebird;" + current.filePath(), "-unknown"}, 1},
        {{"--mode", "0", "-source", "nonsense"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun result = storekeeper(c.arguments);
        ASSERT_TRUE(result.ended) << "a window was shown";
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    }
    EXPECT_EQ(fileBytes(current.filePath()), before);
}

TEST(StorekeeperProgram, ModeTwoShowsTheWindowAndEndsWithOne)
{
    TempDataFolder data;
    for (const QString& value : {QStringLiteral("2"), QStringLiteral("-1"), QString()}) {
        SCOPED_TRACE(value.toStdString());
        auto window = startWindow(value.isEmpty() ? QStringList{QStringLiteral("-other")}
                                                  : QStringList{QStringLiteral("-mode"), value});
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->mode, value.isEmpty() ? -1 : value.toInt());
        EXPECT_EQ(window->exitCode, value == QLatin1String("2") ? 1 : 0);
        EXPECT_TRUE(window->firebirdSourceRadioBtn->isEnabled());
        EXPECT_FALSE(window->mySqlSourceRadioBtn->isVisible());
        EXPECT_FALSE(window->mySqlTargetRadioBtn->isVisible());
        EXPECT_FALSE(window->firebirdSourceWidget->isVisible());
        EXPECT_FALSE(window->tabWidget->isTabVisible(window->tabWidget->indexOf(window->databasePathChangeTab)));
        EXPECT_FALSE(window->migrateDbBtn->isEnabled());
        EXPECT_EQ(window->checkSourceDatabaseStatusTextLbl->text(), QString());
        keepScreenshot(window.get(), QStringLiteral("storekeeper-idle"));
        window->close();
    }
}

TEST(StorekeeperProgressDialog, EscapeDoesNothingAndThereIsNoCancelButton)
{
    ProgressDialog dialog(QStringLiteral("Updating"), QString(), 0, 10);
    dialog.setMinimumDuration(0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.findChild<QPushButton*>(), nullptr);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.wasCanceled());
}

TEST(StorekeeperProgressDialog, CallbackCountsTextsWithinItsBounds)
{
    QProgressDialog dialog(QStringLiteral("x"), QString(), 600, 2800);
    dialog.setAutoReset(false);
    auto progress = Storekeeper::progressCallback(&dialog, 600, 2800);
    dialog.setValue(600);
    for (int i = 0; i < 600; ++i)
        progress(QStringLiteral("line"));
    EXPECT_EQ(dialog.value(), 600);
    progress(QString()); // a heartbeat counts nothing
    progress(QStringLiteral(""));
    EXPECT_EQ(dialog.value(), 601);
    for (int i = 0; i < 2500; ++i)
        progress(QStringLiteral("line"));
    EXPECT_EQ(dialog.value(), 2800);
}
