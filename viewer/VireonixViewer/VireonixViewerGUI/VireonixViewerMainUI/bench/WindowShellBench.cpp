// The main window's event filter per key and per mouse press on the full form beside the same
// form without the filter, and log packing beside QuaZip packing the same files in one
// buffered pass.
//   WindowShellBench [events] [log MB]
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
#include <vireonixviewermainuicore/LogPacking.h>

#include <platform/FailureBox.h>
#include <testsupport/TempDataFolder.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>
#include <quazip5/quazipnewinfo.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace {

double keyMicroseconds(VireonixWindow& window, QWidget* target, int events)
{
    const int keys[] = {Qt::Key_X, Qt::Key_Home, Qt::Key_Escape, Qt::Key_Left};
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < events; ++i) {
        QKeyEvent press(QEvent::KeyPress, keys[i % 4], Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    Q_UNUSED(window);
    return clock.nsecsElapsed() / 1000.0 / events;
}

double mouseMicroseconds(QWidget* target, int events)
{
    const QPointF at(2, 2);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < events; ++i) {
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at.toPoint()), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at.toPoint()), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    return clock.nsecsElapsed() / 1000.0 / events;
}

std::unique_ptr<VireonixWindow> shownWindow(bool filtered)
{
    auto window = std::make_unique<VireonixWindow>(QString(), nullptr);
    if (filtered)
        window->installEventFilters();
    window->resize(1600, 1000);
    window->show();
    QApplication::processEvents();
    return window;
}

// One buffered pass: every viewer log read whole into one archive, the same entry settings.
double quazipOnePassSeconds(const QString& folder, const QString& archive)
{
    QElapsedTimer clock;
    clock.start();
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdCreate))
        return -1;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files)) {
        if (!entry.filePath().contains(QLatin1String("Vireonix Viewer")))
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.fileName(), entry.filePath()), nullptr, 0, Z_DEFLATED,
                      Z_DEFAULT_COMPRESSION))
            continue;
        out.write(file.readAll());
        out.close();
    }
    zip.close();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::TempDataFolder data;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    registerCrossThreadTypes();
    const int events = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int logMegabytes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 40;

    std::printf("Event filter on the full form (%d events each; key targets the EEG page's time box)\n", events);
    std::printf("%-26s %14s %14s\n", "", "with filter", "without");
    double key[2];
    double mouse[2];
    for (int filtered = 1; filtered >= 0; --filtered) {
        auto window = shownWindow(filtered == 1);
        QLineEdit* timeBox = window->findChild<QLineEdit*>(QStringLiteral("timeBox"));
        timeBox->setFocus();
        keyMicroseconds(*window, timeBox, events / 10); // warm-up
        key[1 - filtered] = keyMicroseconds(*window, timeBox, events);
        mouse[1 - filtered] = mouseMicroseconds(timeBox, events);
    }
    std::printf("%-26s %11.2f us %11.2f us\n", "key press", key[0], key[1]);
    std::printf("%-26s %11.2f us %11.2f us\n", "mouse press and release", mouse[0], mouse[1]);

    // Log files as the logger writes them: text lines of about 120 bytes.
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("Log"));
    QDir().mkpath(logs);
    const qint64 fileBytes = 2 * 1024 * 1024;
    const int files = qMax(1, logMegabytes / 2);
    QByteArray line;
    qint64 total = 0;
    for (int f = 0; f < files; ++f) {
        QFile out(logs + QStringLiteral("/Vireonix Viewer_%1.log").arg(f, 3, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 written = 0, n = 0; written < fileBytes; ++n) {
            line = QStringLiteral("2026-Dec-19 12:%1:%2.%3 INFO: viewer/VireonixWindow.cpp:%4\nA message of the viewer "
                                  "number %5 with some detail text.\n\n")
                       .arg(n / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(n % 60, 2, 10, QLatin1Char('0'))
                       .arg(n % 1000, 3, 10, QLatin1Char('0'))
                       .arg(100 + n % 900)
                       .arg(n)
                       .toUtf8();
            out.write(line);
            written += line.size();
        }
        total += out.size();
    }
    QElapsedTimer clock;
    clock.start();
    const auto archives = zipLogFolder(logs, dir.filePath(QStringLiteral("ViewerLog.zip")), 10LL * 1000000);
    const double packSeconds = clock.nsecsElapsed() / 1e9;
    const double baseSeconds = quazipOnePassSeconds(logs, dir.filePath(QStringLiteral("Baseline.zip")));
    const double mb = total / 1e6;
    std::printf("\nLog packing of %d files, %.1f MB (limit 10 MB per archive: %zu archives)\n", files, mb,
                archives.size());
    std::printf("%-26s %11.1f MB/s\n", "zipLogFolder", mb / packSeconds);
    std::printf("%-26s %11.1f MB/s\n", "QuaZip, one buffered pass", mb / baseSeconds);
    return 0;
}
