#pragma once

#include "ui_AdminToolDBConfig.h"

#include <QWidget>

class ConfigData;

// Page 1 of the wizard: the server database (MySQL or SQL Server over ODBC) and its
// connection values. Edits the shared model and reports the user's choices by signals.
class AdminToolDBConfig : public QWidget, public Ui::AdminToolDBConfig
{
    Q_OBJECT

public:
    explicit AdminToolDBConfig(ConfigData* configData);

    // Makes the connections on first use, fills both panels and shows the current driver's.
    bool initializeValues(bool stopServerEnabled);
    // Reads the configuration file again and refills the page.
    bool databaseChanged(bool stopServerEnabled);

signals:
    void sig_closeGUI();
    void sig_stopServer();
    void sig_goNext();

public slots:
    void handleCloseButton();
    void handleStopServerButton();
    void handleNextButton();
    void handleMySqlBtn();
    void handleOdbcBtn();
    void handleOdbcCheckbox();
    void handleIsWinAuthCheckbox();

private:
    void initializeConnections();
    void initializeMySqlSettings();
    void initializeMsSqlSettings();
    void storeMySqlSettings();
    void storeMsSqlSettings();
    void handleFirebirdSettings();

    ConfigData* configData;
    bool connectionsMade = false;
};
