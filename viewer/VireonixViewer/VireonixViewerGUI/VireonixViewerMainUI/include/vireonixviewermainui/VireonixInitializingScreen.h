#pragma once

// The white panel the review page lays over itself while the user interface starts and while a
// recording loads: logo, status line and a busy bar. It also waits, with a countdown of 60 s
// (Escape ends the wait early), for the main window's notice that the host service is ready.

#include <QFrame>
#include <QTimer>

#include "ui_VireonixInitializingScreen.h"

class VireonixInitializingScreen : public QFrame, public Ui::VireonixInitializingScreen
{
    Q_OBJECT

public:
    explicit VireonixInitializingScreen(QWidget* parent);

    // The status line; " ..." appended when appendDots is set.
    void setStatusText(QString text, bool appendDots);
    // GUI not yet initialised: the busy bar is hidden. GUI and host initialised: the screen hides.
    void setInitializationState(bool guiInitialized, bool hostInitialized);

    // Test hook: the countdown's tick in milliseconds (1000 unless set).
    void setTickInterval(int milliseconds) { tickInterval = milliseconds; }

    bool isHostInitialized = false;
    QTimer waitTimer;
    int waitSeconds = 0;

signals:
    void sig_sendHaldenInitialized();

public slots:
    void slot_isHaldenInitialized();
    void slot_isGuiInitialized();

private slots:
    void slot_exit();
    void slot_updateHaldenWaitTimeout();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int tickInterval = 1000;
    // The countdown's timeout is connected once, however often a wait starts.
    bool isWaitTimerConnected = false;
};
