#pragma once

// The viewer's main window: the generated form with its three pages and the marker-list dock,
// under the window-wide style sheet.

#include <commonconfig/DBConnectionArgs.h>

#include <QIcon>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <atomic>

#include "ui_VireonixWindow.h"

class QMenu;

class VireonixWindow : public QMainWindow, public Ui::VireonixWindow
{
    Q_OBJECT

public:
    // configurationFolder: absolute folder of the viewer configuration file.
    VireonixWindow(QString configurationFolder, QWidget* parent);
    ~VireonixWindow() override;

    // The title while no recording is open.
    static QString titleWithoutPatient();
    // The style sheet at a resource or file path, decoded as UTF-8; empty when it cannot be read.
    static QString readStyleSheet(const QString& path);

private:
    QString configurationFolder;
    int lastErrorValue = 0;
    QTimer* errorResetTimer = nullptr;
    QString lastErrorID;
    QMenu* helpMenu = nullptr;
    QMenu* settingsMenu = nullptr;
    DBConnectionArgs dbConnectionArgs;
    int actualPatientID = -1;
    std::atomic<int> currentPatientID{-2};
    int sessionWorkUpID = -1;
    QStringList openedFiles;
    QString patientWindowTitleAppendix;
    QStringList filesToOpen;
    QString refElec;
    QIcon closePatientIcon;
    QIcon closeReportIcon;
    bool firstShow = true;
    QTimer provisionTimer;
    QString hospitalName;
    bool isProvisioned = false;
    bool hostReachable = false;
    std::atomic<bool> hostInitializedTimeoutReceived{false};
    int maxServerRequestSize = 0;
    bool logSendingInProgress = false;
    std::atomic<bool> patientWatcherFirstTimeDataLoaded{false};
};
