// Runs the database tool in a process of its own for the tests: every box is logged on standard
// output and answered Yes; with VX_RUNNER_TARGET set, a Firebird target of that path is chosen
// once the source passed, and "migrate" is printed just before Migrate is pressed.
#include "Storekeeper.h"

#include <platform/FailureBox.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    vx::setFailureBoxHook([](vx::FailureLevel, const QString& title, const QString&, bool) {
        std::printf("box: %s\n", qPrintable(title));
        std::fflush(stdout);
        return true;
    });
    Storekeeper window;
    window.start(&app);
    const QString target = qEnvironmentVariable("VX_RUNNER_TARGET");
    QTimer poll;
    bool pressed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (target.isEmpty() || pressed || !window.sourceOk)
            return;
        if (!window.firebirdTargetRadioBtn->isChecked()) {
            window.firebirdTargetRadioBtn->setChecked(true);
            window.firebirdTargetDBFileLineEdit->setText(target);
        } else if (window.targetOk && window.migrateDbBtn->isEnabled()) {
            pressed = true;
            std::printf("migrate\n");
            std::fflush(stdout);
            window.migrateDbBtn->click();
        }
    });
    poll.start(50);
    app.exec();
    return window.exitCode;
}
