/*
 * Shows the start status while the host is awaited and emits sig_sendHaldenInitialized when the
 * host is ready, the wait runs out or Esc is pressed. After the GUI is ready,
 * slot_isGuiInitialized reports at once or starts waitTimer, whose ticks check the flag set by the
 * host side and count waitSeconds up to 60.
 */
#include <vireonixviewermainui/VireonixInitializingScreen.h>

#include <QCloseEvent>
#include <QDebug>
#include <QKeyEvent>

VireonixInitializingScreen::VireonixInitializingScreen(QWidget* parent) : QFrame(parent, Qt::WindowFlags())
{
    setupUi(this);
    statusLbl->setStyleSheet(QStringLiteral("font: 75 9pt \"Arial\""));
}

void VireonixInitializingScreen::setStatusText(QString text, bool appendDots)
{
    if (appendDots)
        text += QStringLiteral(" ...");
    statusLbl->setText(text);
}

void VireonixInitializingScreen::setInitializationState(bool guiInitialized, bool hostInitialized)
{
    isHostInitialized = hostInitialized;
    if (!guiInitialized) {
        haldenInitProgressBar->hide();
        return;
    }
    if (hostInitialized)
        hide();
}

void VireonixInitializingScreen::slot_isHaldenInitialized()
{
    isHostInitialized = true;
}

void VireonixInitializingScreen::slot_isGuiInitialized()
{
    if (isHostInitialized) {
        emit sig_sendHaldenInitialized();
        return;
    }
    waitTimer.setInterval(tickInterval);
    // Connecting again on a second call would run the tick slot twice per timeout and count
    // double.
    if (!isWaitTimerConnected) {
        isWaitTimerConnected = static_cast<bool>(connect(&waitTimer, &QTimer::timeout, this,
                                                         &VireonixInitializingScreen::slot_updateHaldenWaitTimeout));
        if (!isWaitTimerConnected)
            qCritical() << "VireonixInitializingScreen::slot_isGuiInitialized - connect of the wait timer failed.";
    }
    waitTimer.start();
}

void VireonixInitializingScreen::slot_exit()
{
    hide();
}

void VireonixInitializingScreen::slot_updateHaldenWaitTimeout()
{
    if (isHostInitialized || waitSeconds >= 60) {
        emit sig_sendHaldenInitialized();
        waitTimer.stop();
        haldenInitProgressBar->hide();
        return;
    }
    // The first tick makes the frame able to take the focus, which keyPressEvent needs to receive
    // Esc.
    if (waitSeconds == 0) {
        setFocusPolicy(Qt::StrongFocus);
        haldenInitProgressBar->show();
    }
    ++waitSeconds;
    // The count was raised just above, so the first tick shows 59s and the sixtieth 0s; the tick
    // after that ends the wait.
    statusLbl->setText(tr("Waiting for Halden host...") + QStringLiteral(" (%1s)").arg(60 - waitSeconds, 0, 10, QChar(' '))
                       + QStringLiteral("\n \n") + tr("Press Esc to cancel"));
}

void VireonixInitializingScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        emit sig_sendHaldenInitialized();
}

void VireonixInitializingScreen::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}
