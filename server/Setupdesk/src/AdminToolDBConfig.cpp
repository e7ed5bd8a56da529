#include "AdminToolDBConfig.h"

#include "SetupdeskResources.h"

#include <setupdeskcore/ConfigData.h>

#include <QDebug>

AdminToolDBConfig::AdminToolDBConfig(ConfigData* configData)
    : QWidget(nullptr)
    , configData(configData)
{
    initSetupdeskResources();
    setupUi(this);
    // The form fixes only a minimum size; the long explanations need their full width.
    resize(sizeHint().expandedTo(minimumSize()));
}

void AdminToolDBConfig::initializeConnections()
{
    connectionsMade = connect(closeButton, &QPushButton::released, this, &AdminToolDBConfig::handleCloseButton)
        && connect(stopServerButton, &QPushButton::released, this, &AdminToolDBConfig::handleStopServerButton)
        && connect(nextButton, &QPushButton::released, this, &AdminToolDBConfig::handleNextButton)
        && connect(mysqlRadioBtn, &QRadioButton::released, this, &AdminToolDBConfig::handleMySqlBtn)
        && connect(odbcRadioBtn, &QRadioButton::released, this, &AdminToolDBConfig::handleOdbcBtn)
        && connect(trustServerCertificateCheckBox, &QCheckBox::released, this,
                   &AdminToolDBConfig::handleOdbcCheckbox)
        && connect(useWindowsAuthentication, &QCheckBox::released, this,
                   &AdminToolDBConfig::handleIsWinAuthCheckbox);
}

bool AdminToolDBConfig::initializeValues(bool stopServerEnabled)
{
    qInfo().noquote() << "AdminToolDBConfig::initializeValues()";
    if (!connectionsMade)
        initializeConnections();
    initializeMySqlSettings();
    initializeMsSqlSettings();
    const QString driver = configData->getDatabaseDriver();
    if (driver == QLatin1String("QIBASE"))
        handleFirebirdSettings();
    else if (driver == QLatin1String("QMYSQL"))
        handleMySqlBtn();
    else
        handleOdbcBtn();
    stopServerButton->setEnabled(stopServerEnabled);
    ConfigData::hideIdentificationWidgets(udiSignWidget, udiLabel);
    return connectionsMade;
}

bool AdminToolDBConfig::databaseChanged(bool stopServerEnabled)
{
    if (!configData->reinitialize()) {
        qWarning().noquote() << "AdminToolDBConfig::databaseChanged(): re-initializing the config data failed.";
        return false;
    }
    initializeValues(stopServerEnabled);
    return true;
}

void AdminToolDBConfig::handleFirebirdSettings()
{
    qInfo().noquote() << "AdminToolDBConfig::handleFirebirdSettings()";
    storeMsSqlSettings();
    storeMySqlSettings();
    const bool mysql = mysqlRadioBtn->isChecked();
    mySQLSettings->setVisible(mysql);
    ODBCSettings->setVisible(!mysql);
}

void AdminToolDBConfig::initializeMySqlSettings()
{
    qInfo().noquote() << "AdminToolDBConfig::initializeMySqlSettings()";
    databaseName->setText(configData->getStoredMySQLDatabaseName());
    databaseIP->setText(configData->getStoredMySQLDatabaseHostname());
    databaseUserName->setText(configData->getStoredMySQLDatabaseUser());
    databasePassword->setText(configData->getStoredMySQLDatabasePassword());
    databasePort->setText(configData->getStoredMySQLDatabasePort());
}

void AdminToolDBConfig::initializeMsSqlSettings()
{
    qInfo().noquote() << "AdminToolDBConfig::initializeMsSqlSettings()";
    databaseNameOdbc->setText(configData->getStoredMSSQLDatabaseName());
    odbcObject->setText(configData->getStoredMSSQLDatabaseHostname());
    databaseUserNameodbc->setText(configData->getStoredMSSQLDatabaseUser());
    databasePasswordodbc->setText(configData->getStoredMSSQLDatabasePassword());
    trustServerCertificateCheckBox->setChecked(configData->getStoredMSSQLTrustServerCertificate());
    if (configData->getStoredMSSQLUseWindowsAuthentication()) {
        useWindowsAuthentication->setChecked(true);
        databaseUserNameodbc->setEnabled(false);
        databasePasswordodbc->setEnabled(false);
    } else {
        useWindowsAuthentication->setChecked(false);
    }
}

void AdminToolDBConfig::storeMySqlSettings()
{
    configData->setStoredMySQLDatabaseName(databaseName->text().trimmed());
    configData->setStoredMySQLDatabaseHostname(databaseIP->text().trimmed());
    configData->setStoredMySQLDatabaseUser(databaseUserName->text().trimmed());
    configData->setStoredMySQLDatabasePassword(databasePassword->text().trimmed());
    configData->setStoredMySQLDatabasePort(databasePort->text().trimmed());
}

void AdminToolDBConfig::storeMsSqlSettings()
{
    configData->clearStoredMSSQLDatabasePort();
    configData->setStoredMSSQLDatabaseName(databaseNameOdbc->text().trimmed());
    configData->setStoredMSSQLDatabaseHostname(odbcObject->text().trimmed());
    configData->setStoredMSSQLDatabaseUser(databaseUserNameodbc->text().trimmed());
    configData->setStoredMSSQLDatabasePassword(databasePasswordodbc->text().trimmed());
    configData->setStoredMSSQLTrustServerCertificate(trustServerCertificateCheckBox->isChecked());
    configData->setStoredMSSQLUseWindowsAuthentication(useWindowsAuthentication->isChecked());
}

void AdminToolDBConfig::handleMySqlBtn()
{
    qInfo().noquote() << "AdminToolDBConfig::handleMySqlBtn()";
    storeMsSqlSettings();
    if (!mysqlRadioBtn->isChecked())
        mysqlRadioBtn->setChecked(true);
    odbcRadioBtn->setChecked(false);
    mySQLSettings->show();
    ODBCSettings->hide();
    initializeMySqlSettings();
}

void AdminToolDBConfig::handleOdbcBtn()
{
    qInfo().noquote() << "AdminToolDBConfig::handleOdbcBtn()";
    storeMySqlSettings();
    if (!odbcRadioBtn->isChecked())
        odbcRadioBtn->setChecked(true);
    mySQLSettings->hide();
    ODBCSettings->show();
    initializeMsSqlSettings();
}

void AdminToolDBConfig::handleNextButton()
{
    qInfo().noquote() << "AdminToolDBConfig::handleNextButton()";
    if (mysqlRadioBtn->isChecked()) {
        storeMySqlSettings();
        configData->setDatabaseType(2);
    } else {
        storeMsSqlSettings();
        configData->setDatabaseType(3);
    }
    emit sig_goNext();
}

void AdminToolDBConfig::handleOdbcCheckbox()
{
    configData->setStoredMSSQLTrustServerCertificate(trustServerCertificateCheckBox->isChecked());
}

void AdminToolDBConfig::handleIsWinAuthCheckbox()
{
    const bool checked = useWindowsAuthentication->isChecked();
    configData->setUseWindowsAuthentication(checked);
    if (checked) {
        databaseUserNameodbc->clear();
        databasePasswordodbc->clear();
    } else {
        databaseUserNameodbc->setText(configData->getStoredMSSQLDatabaseUser());
        databasePasswordodbc->setText(configData->getStoredMSSQLDatabasePassword());
    }
    databaseUserNameodbc->setEnabled(!checked);
    databasePasswordodbc->setEnabled(!checked);
}

void AdminToolDBConfig::handleCloseButton()
{
    qInfo().noquote() << "AdminToolDBConfig::handleCloseButton()";
    emit sig_closeGUI();
}

void AdminToolDBConfig::handleStopServerButton()
{
    qInfo().noquote() << "AdminToolDBConfig::handleStopServerButton()";
    emit sig_stopServer();
}
