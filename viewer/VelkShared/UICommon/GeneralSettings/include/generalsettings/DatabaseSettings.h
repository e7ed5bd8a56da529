#pragma once

#include <generalsettings/GeneralSettingsCore.h>

#include <commonconfig/DBConnectionArgs.h>

#include "ui_databaseSettings.h"

#include <QSettings>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The page on which the user chooses the patient database: a local Firebird file (single
// user), or a MySQL server or SQL Server over ODBC (multi-user). It shows the configured and
// stored values of the common configuration, checks and prepares the chosen database and on
// success writes it into globalSettings; the owning dialog writes the configuration file.
class DatabaseSettings : public QWidget, public Ui::databaseSettings
{
    Q_OBJECT

public:
    DatabaseSettings(QString commonConfigName, QString defaultMontagesFileName, QWidget* parent);
    ~DatabaseSettings() override;

    // Finds the widgets, connects them and shows the defaults. False after a logged failure.
    bool init();
    // Fills the page from the common configuration.
    void initFromCommonConfig();
    // 1: refused (a box was shown, globalSettings unchanged); 0: accepted (with the audit line
    // unless auditOnSave is cleared).
    int saveDatabaseSettings();
    // The audit line of a changed database: the database values of globalSettings.
    void logDatabaseSettingsChange() const;
    // Cleared by an owner that writes the audit line itself once it stored the configuration.
    bool auditOnSave = true;

    static void showDatabaseVersionMessage(QWidget* parent, QString foundVersion);

    // The dialog's record; the page writes only its database part.
    s_globalSettings globalSettings;

signals:
    void sig_reloadGlobalSettings();

private slots:
    void slot_browseFirebirdBtnPressed();
    void slot_singleuserRadioBtnToggled(bool state);
    void slot_multiuserRadioBtnToggled(bool state);
    void slot_odbcDatabaseToggled(bool state);
    void slot_mySQLDatabaseToggled(bool state);
    void slot_handleIsWinAuthCheckbox();

private:
    void showSingleUserSettings();
    void showMySQLSettings();
    void showODBCSettings();
    void updateWidgetStates();
    int saveFirebirdSettings();
    int saveMySQLSettings();
    int saveODBCSettings();
    int handlePreparationResult(int result, QString driverName, QString detail);

    void setMySQLFieldsEnabled(bool enabled);
    void setODBCFieldsEnabled(bool enabled);
    void setFirebirdWidgetsEnabled(bool enabled);
    void fillMySQLFields(const s_databaseConfig& config);
    void fillODBCFields(const s_databaseConfig& config);
    QString defaultFirebirdFilePath() const;
    void warn(const QString& title, const QString& text);

    QRadioButton* m_singleuserRadioBtn = nullptr;
    QRadioButton* m_multiuserRadioBtn = nullptr;
    QRadioButton* m_mysqlRadioBtn = nullptr;
    QRadioButton* m_odbcRadioBtn = nullptr;
    QPushButton* m_browseFirebirdBtn = nullptr;
    QLineEdit* m_firebirdDBFileLineEdit = nullptr;
    QLineEdit* m_databaseIP = nullptr;
    QLineEdit* m_databaseName = nullptr;
    QLineEdit* m_databasePort = nullptr;
    QLineEdit* m_databaseUserName = nullptr;
    QLineEdit* m_databasePassword = nullptr;
    QLineEdit* m_odbcObject = nullptr;
    QLineEdit* m_databaseNameOdbc = nullptr;
    QLineEdit* m_databaseUserNameodbc = nullptr;
    QLineEdit* m_databasePasswordodbc = nullptr;
    QCheckBox* m_trustServerCertificate = nullptr;
    QCheckBox* m_useWindowsAuthentication = nullptr;
    QWidget* m_mySQLSettings = nullptr;
    QWidget* m_ODBCSettings = nullptr;

    QString m_defaultMontagesFileName;
    std::unique_ptr<QSettings> m_commonConfig;
    DBConnectionArgs m_savedArgs; // the database of the last accepted save
};
