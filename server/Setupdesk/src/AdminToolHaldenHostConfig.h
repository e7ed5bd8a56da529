#pragma once

#include "ui_AdminToolHaldenHostConfig.h"

#include <QWidget>

class ConfigData;

// Page 3 of the wizard: the host service, the file cache and the file manager's own server.
// Run Server checks every entry before it asks the main window to start the server.
class AdminToolHaldenHostConfig : public QWidget, public Ui::AdminToolHaldenHostConfig
{
    Q_OBJECT

public:
    explicit AdminToolHaldenHostConfig(ConfigData* configData);

    bool initializeValues();
    // Checks the entries (the file cache only when asked), stores the accepted ones in the
    // model; true when the server may be started.
    bool handleInputs(bool checkFileCache);
    static bool isPortAvailable(QString host, QString port);

signals:
    void sig_goBack();
    void sig_startServer();

public slots:
    void slot_handleBackButton();
    void slot_handleStartServerButton();
    void slot_handleFileLocationButton();

private:
    void warn(const QString& text);

    ConfigData* configData;
    bool connectionsMade = false;
};
