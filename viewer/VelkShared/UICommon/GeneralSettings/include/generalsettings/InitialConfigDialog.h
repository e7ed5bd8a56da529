#pragma once

#include <generalsettings/GeneralSettingsCore.h>

#include "ui_initialConfigDialog.h"

#include <QDialog>
#include <QString>

class DatabaseSettings;
class QCloseEvent;

// The "Initial configuration" dialog: the database page and the (hidden) distributor choice,
// written into the common configuration. Run without showing at the first start; shown when
// the configured database cannot be opened. Closing it ends the process.
class InitialConfigDialog : public QDialog, public Ui::initialConfigDialog
{
    Q_OBJECT

public:
    InitialConfigDialog(QString commonConfigName, QString settingsName, QWidget* parent);
    ~InitialConfigDialog() override;

    // Connections, the record from the common configuration, the database page. False after a
    // logged failure.
    bool init(QString defaultMontagesFileName);

    void readGlobalSettings();
    void writeGlobalSettings();

    s_globalSettings globalSettings;
    QString commonConfigName;
    QString settingsName;
    DatabaseSettings* databaseSettings = nullptr;

signals:
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_okPressed();

private slots:
    void slot_exit();
    void slot_startDistributorCheckBoxToggled(bool state);
    void slot_localDistributorRadioBtnToggled(bool state);
    void slot_networkDistributorRadioBtnToggled(bool state);

protected:
    void closeEvent(QCloseEvent* event) override;
};
