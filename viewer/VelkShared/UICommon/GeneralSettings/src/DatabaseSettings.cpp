#include <generalsettings/DatabaseSettings.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>
#include <databasetools/DatabasePreparation.h>
#include <transactionlogger/TransactionLogger.h>
#include <viewercommon/CommonViewerFunctions.h>

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

const char kFirebirdDriver[] = "QIBASE";
const char kMySqlDriver[] = "QMYSQL";
const char kOdbcDriver[] = "ODBC";

bool sameText(const QString& a, const char* b)
{
    return a.trimmed().compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

bool isIpAddress(const QString& text)
{
    QHostAddress address;
    return !text.isEmpty() && address.setAddress(text);
}

} // namespace

DatabaseSettings::DatabaseSettings(QString commonConfigName, QString defaultMontagesFileName, QWidget* parent)
    : QWidget(parent)
    , m_defaultMontagesFileName(std::move(defaultMontagesFileName))
    , m_commonConfig(openCommonSettings(commonConfigName))
{
    setupUi(this);
}

DatabaseSettings::~DatabaseSettings() = default;

QString DatabaseSettings::defaultFirebirdFilePath() const
{
    return dataFolder(QStringLiteral("VelkViewer_V2_2")) + QStringLiteral("/vireonix_V2_2.FDB");
}

bool DatabaseSettings::init()
{
    m_singleuserRadioBtn = findChild<QRadioButton*>(QStringLiteral("singleuserRadioBtn"));
    m_multiuserRadioBtn = findChild<QRadioButton*>(QStringLiteral("multiuserRadioBtn"));
    m_mysqlRadioBtn = findChild<QRadioButton*>(QStringLiteral("mysqlRadioBtn"));
    m_odbcRadioBtn = findChild<QRadioButton*>(QStringLiteral("odbcRadioBtn"));
    m_browseFirebirdBtn = findChild<QPushButton*>(QStringLiteral("browseFirebirdBtn"));
    m_firebirdDBFileLineEdit = findChild<QLineEdit*>(QStringLiteral("firebirdDBFileLineEdit"));
    m_databaseIP = findChild<QLineEdit*>(QStringLiteral("databaseIP"));
    m_databaseName = findChild<QLineEdit*>(QStringLiteral("databaseName"));
    m_databasePort = findChild<QLineEdit*>(QStringLiteral("databasePort"));
    m_databaseUserName = findChild<QLineEdit*>(QStringLiteral("databaseUserName"));
    m_databasePassword = findChild<QLineEdit*>(QStringLiteral("databasePassword"));
    m_odbcObject = findChild<QLineEdit*>(QStringLiteral("odbcObject"));
    m_databaseNameOdbc = findChild<QLineEdit*>(QStringLiteral("databaseNameOdbc"));
    m_databaseUserNameodbc = findChild<QLineEdit*>(QStringLiteral("databaseUserNameodbc"));
    m_databasePasswordodbc = findChild<QLineEdit*>(QStringLiteral("databasePasswordodbc"));
    m_trustServerCertificate = findChild<QCheckBox*>(QStringLiteral("trustServerCertificate"));
    m_useWindowsAuthentication = findChild<QCheckBox*>(QStringLiteral("useWindowsAuthentication"));
    m_mySQLSettings = findChild<QWidget*>(QStringLiteral("mySQLSettings"));
    m_ODBCSettings = findChild<QWidget*>(QStringLiteral("ODBCSettings"));
    const QObject* const found[] = {m_singleuserRadioBtn, m_multiuserRadioBtn, m_mysqlRadioBtn, m_odbcRadioBtn,
                                    m_browseFirebirdBtn, m_firebirdDBFileLineEdit, m_databaseIP, m_databaseName,
                                    m_databasePort, m_databaseUserName, m_databasePassword, m_odbcObject,
                                    m_databaseNameOdbc, m_databaseUserNameodbc, m_databasePasswordodbc,
                                    m_trustServerCertificate, m_useWindowsAuthentication, m_mySQLSettings,
                                    m_ODBCSettings};
    for (const QObject* widget : found) {
        if (!widget) {
            qCritical().noquote() << "DatabaseSettings::init() - not all ui elements created.";
            return false;
        }
    }

    bool connected = true;
    connected &= bool(connect(m_singleuserRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_singleuserRadioBtnToggled(bool))));
    connected &= bool(connect(m_browseFirebirdBtn, SIGNAL(clicked()), this, SLOT(slot_browseFirebirdBtnPressed())));
    connected &= bool(connect(m_multiuserRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_multiuserRadioBtnToggled(bool))));
    connected &= bool(connect(m_mysqlRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_mySQLDatabaseToggled(bool))));
    connected &= bool(connect(m_odbcRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_odbcDatabaseToggled(bool))));
    connected &= bool(connect(m_useWindowsAuthentication, SIGNAL(released()), this, SLOT(slot_handleIsWinAuthCheckbox())));
    if (!connected) {
        qCritical().noquote() << "DatabaseSettings::init() - not all connects successful.";
        return false;
    }
    m_firebirdDBFileLineEdit->setText(defaultFirebirdFilePath());
    updateWidgetStates();
    return true;
}

void DatabaseSettings::setMySQLFieldsEnabled(bool enabled)
{
    for (QLineEdit* edit : {m_databaseIP, m_databaseName, m_databasePort, m_databaseUserName, m_databasePassword})
        edit->setEnabled(enabled);
}

void DatabaseSettings::setODBCFieldsEnabled(bool enabled)
{
    for (QLineEdit* edit : {m_odbcObject, m_databaseNameOdbc, m_databaseUserNameodbc, m_databasePasswordodbc})
        edit->setEnabled(enabled);
}

void DatabaseSettings::setFirebirdWidgetsEnabled(bool enabled)
{
    m_firebirdDBFileLineEdit->setEnabled(enabled);
    m_browseFirebirdBtn->setEnabled(enabled);
}

void DatabaseSettings::slot_singleuserRadioBtnToggled(bool state)
{
    if (!state)
        m_multiuserRadioBtn->setChecked(true);
}

void DatabaseSettings::slot_multiuserRadioBtnToggled(bool state)
{
    if (state) {
        m_mysqlRadioBtn->setEnabled(true);
        m_odbcRadioBtn->setEnabled(true);
        const bool mysql = m_mysqlRadioBtn->isChecked();
        setMySQLFieldsEnabled(mysql);
        setODBCFieldsEnabled(!mysql);
        setFirebirdWidgetsEnabled(false);
        return;
    }
    m_singleuserRadioBtn->setChecked(true);
    m_mysqlRadioBtn->setEnabled(false);
    m_odbcRadioBtn->setEnabled(false);
    setMySQLFieldsEnabled(false);
    setODBCFieldsEnabled(false);
    setFirebirdWidgetsEnabled(true);
    if (m_firebirdDBFileLineEdit->text().isEmpty())
        m_firebirdDBFileLineEdit->setText(defaultFirebirdFilePath());
}

void DatabaseSettings::slot_mySQLDatabaseToggled(bool state)
{
    if (!state)
        return;
    setMySQLFieldsEnabled(true);
    setODBCFieldsEnabled(false);
    m_ODBCSettings->hide();
    m_mySQLSettings->show();
}

void DatabaseSettings::slot_odbcDatabaseToggled(bool state)
{
    if (!state)
        return;
    setMySQLFieldsEnabled(false);
    setODBCFieldsEnabled(true);
    m_mySQLSettings->hide();
    m_ODBCSettings->show();
}

void DatabaseSettings::slot_handleIsWinAuthCheckbox()
{
    if (m_useWindowsAuthentication->isChecked()) {
        m_databaseUserNameodbc->clear();
        m_databasePasswordodbc->clear();
        m_databaseUserNameodbc->setEnabled(false);
        m_databasePasswordodbc->setEnabled(false);
    } else {
        m_databaseUserNameodbc->setEnabled(true);
        m_databasePasswordodbc->setEnabled(true);
    }
}

void DatabaseSettings::initFromCommonConfig()
{
    QSettings& s = *m_commonConfig;
    if (!sameText(getStorageMode(s), "multiuser")) {
        m_singleuserRadioBtn->setChecked(true);
        showSingleUserSettings();
    } else {
        m_multiuserRadioBtn->setChecked(true);
        m_mysqlRadioBtn->setEnabled(true);
        m_odbcRadioBtn->setEnabled(true);
        const QString driver = getDatabaseDriver(s);
        if (sameText(driver, kMySqlDriver))
            showMySQLSettings();
        else if (sameText(driver, kOdbcDriver))
            showODBCSettings();
    }
    updateWidgetStates();
}

void DatabaseSettings::fillMySQLFields(const s_databaseConfig& c)
{
    m_databaseIP->setText(c.databaseHostname.trimmed());
    m_databaseName->setText(c.databaseName.trimmed());
    m_databasePort->setText(c.databasePort.trimmed());
    m_databaseUserName->setText(decryptStoredPassword(c.databaseUser.trimmed()));
    m_databasePassword->setText(decryptStoredPassword(c.databasePassword.trimmed()));
}

void DatabaseSettings::fillODBCFields(const s_databaseConfig& c)
{
    m_odbcObject->setText(c.databaseHostname.trimmed());
    m_databaseNameOdbc->setText(c.databaseName.trimmed());
    m_databaseUserNameodbc->setText(decryptStoredPassword(c.databaseUser.trimmed()));
    m_databasePasswordodbc->setText(decryptStoredPassword(c.databasePassword.trimmed()));
}

void DatabaseSettings::showSingleUserSettings()
{
    QSettings& s = *m_commonConfig;
    m_singleuserRadioBtn->setChecked(true);
    m_mysqlRadioBtn->setChecked(true);
    m_odbcRadioBtn->setChecked(false);
    m_mysqlRadioBtn->setEnabled(false);
    m_odbcRadioBtn->setEnabled(false);
    m_firebirdDBFileLineEdit->setText(getDatabaseLocation(s).trimmed() + getDatabaseName(s).trimmed());
    setMySQLFieldsEnabled(false);
    fillMySQLFields(readStoredDatabaseConfig(s, QLatin1String(kMySqlDriver)));
    fillODBCFields(readStoredDatabaseConfig(s, QLatin1String(kOdbcDriver)));
    m_ODBCSettings->hide();
    m_mySQLSettings->show();
}

void DatabaseSettings::showMySQLSettings()
{
    QSettings& s = *m_commonConfig;
    m_mysqlRadioBtn->setChecked(true);
    m_odbcRadioBtn->setChecked(false);
    m_firebirdDBFileLineEdit->setText(getStoredFirebirdDatabaseLocation(s).trimmed()
                                      + getStoredFirebirdDatabaseName(s).trimmed());
    setMySQLFieldsEnabled(true);
    fillMySQLFields(readCurrentDatabaseConfig(s));
    setODBCFieldsEnabled(false);
    fillODBCFields(readStoredDatabaseConfig(s, QLatin1String(kOdbcDriver)));
    m_ODBCSettings->hide();
    m_mySQLSettings->show();
}

void DatabaseSettings::showODBCSettings()
{
    QSettings& s = *m_commonConfig;
    m_odbcRadioBtn->setChecked(true);
    m_mysqlRadioBtn->setChecked(false);
    m_firebirdDBFileLineEdit->setText(getStoredFirebirdDatabaseLocation(s).trimmed()
                                      + getStoredFirebirdDatabaseName(s).trimmed());
    setMySQLFieldsEnabled(false);
    fillMySQLFields(readStoredDatabaseConfig(s, QLatin1String(kMySqlDriver)));
    setODBCFieldsEnabled(true);
    fillODBCFields(readCurrentDatabaseConfig(s));
    m_trustServerCertificate->setChecked(getStoredMSSQLTrustServerCertificate(s));
    m_useWindowsAuthentication->setChecked(getStoredMSSQLUseWindowsAuthentication(s));
    if (m_useWindowsAuthentication->isChecked()) {
        m_databaseUserNameodbc->setEnabled(false);
        m_databasePasswordodbc->setEnabled(false);
    }
    m_ODBCSettings->show();
    m_mySQLSettings->hide();
}

void DatabaseSettings::updateWidgetStates()
{
    QSettings& s = *m_commonConfig;
    if (m_singleuserRadioBtn->isChecked()) {
        setFirebirdWidgetsEnabled(true);
        setMySQLFieldsEnabled(false);
        setODBCFieldsEnabled(false);
        m_mysqlRadioBtn->setEnabled(false);
        m_odbcRadioBtn->setEnabled(false);
        m_mySQLSettings->show();
        m_ODBCSettings->hide();
    } else if (m_mysqlRadioBtn->isChecked()) {
        setFirebirdWidgetsEnabled(false);
        setMySQLFieldsEnabled(true);
        setODBCFieldsEnabled(false);
        m_mySQLSettings->show();
        m_ODBCSettings->hide();
        if (m_databasePort->text().isEmpty())
            m_databasePort->setText(QStringLiteral("3306"));
    } else if (m_odbcRadioBtn->isChecked()) {
        m_trustServerCertificate->setChecked(getStoredMSSQLTrustServerCertificate(s));
        m_useWindowsAuthentication->setChecked(getStoredMSSQLUseWindowsAuthentication(s));
        setFirebirdWidgetsEnabled(false);
        setMySQLFieldsEnabled(false);
        m_odbcObject->setEnabled(true);
        m_databaseNameOdbc->setEnabled(true);
        const bool credentials = !m_useWindowsAuthentication->isChecked();
        m_databaseUserNameodbc->setEnabled(credentials);
        m_databasePasswordodbc->setEnabled(credentials);
        m_ODBCSettings->show();
        m_mySQLSettings->hide();
    }
    m_trustServerCertificate->setChecked(getStoredMSSQLTrustServerCertificate(s));
}

void DatabaseSettings::warn(const QString& title, const QString& text)
{
    qWarning().noquote() << "DatabaseSettings:" << title << "-" << text;
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

void DatabaseSettings::slot_browseFirebirdBtnPressed()
{
    const QString file =
        QFileDialog::getSaveFileName(this, tr("Browse database"), dataFolder(QStringLiteral("VelkViewer_V2_2")),
                                     QStringLiteral("*.FDB"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty())
        return;
    if (CommonViewerFunctions().arePathsOnNetworkDrives(QStringList{file})) {
        warn(tr("Local database"),
             tr("The local database is not allowed to be on a network share. Please select a local location."));
        return;
    }
    m_firebirdDBFileLineEdit->setText(file);
}

int DatabaseSettings::saveDatabaseSettings()
{
    const bool multi = m_multiuserRadioBtn->isChecked();
    const bool mysql = m_mysqlRadioBtn->isChecked();
    const bool odbc = m_odbcRadioBtn->isChecked();
    if (multi && mysql && m_databaseName->text().trimmed().isEmpty()) {
        warn(tr("Specify valid location"), tr("Please specify a valid MySQL Server."));
        return 1;
    }
    if (multi && odbc && m_databaseNameOdbc->text().trimmed().isEmpty()) {
        warn(tr("Specify valid location"), tr("Please specify a valid MS SQL Server."));
        return 1;
    }
    if (multi && mysql && !isIpAddress(withoutBlanks(m_databaseIP->text()))) {
        warn(tr("Specify valid IP"), tr("Please specify a valid MySQL Server."));
        return 1;
    }
    if (multi && odbc && m_odbcObject->text().trimmed().isEmpty()) {
        warn(tr("Specify valid ODBC Object"), tr("Please specify a valid ODBC Object."));
        return 1;
    }
    if (!multi && m_firebirdDBFileLineEdit->text().trimmed().isEmpty()) {
        warn(tr("Specify valid location"), tr("Please specify a valid location."));
        return 1;
    }
    int result = 0;
    if (multi) {
        if (mysql)
            result = saveMySQLSettings();
        else if (odbc)
            result = saveODBCSettings();
    } else {
        result = saveFirebirdSettings();
    }
    if (result != 0)
        return result;

    if (auditOnSave)
        logDatabaseSettingsChange();
    return 0;
}

void DatabaseSettings::logDatabaseSettingsChange() const
{
    // The saved database is the one the program opens next; a logger already bound (to the
    // database open now) keeps its own.
    TransactionLogger* logger = TransactionLogger::getInstance(m_savedArgs);
    if (logger)
        logger->log(-1, QStringLiteral("Database settings changed to Hostname: %1, Database name: %2, Port: %3, "
                                       "Username: %4")
                            .arg(globalSettings.databaseHostname, globalSettings.databaseName,
                                 globalSettings.databasePort, globalSettings.databaseUser));
}

int DatabaseSettings::saveFirebirdSettings()
{
    const QString path = m_firebirdDBFileLineEdit->text().trimmed();
    if (CommonViewerFunctions().arePathsOnNetworkDrives(QStringList{path})) {
        warn(tr("Local database"),
             tr("The local database is not allowed to be on a network share. Please select a local location."));
        return 1;
    }
    const QFileInfo file(path);
    QFile probe(file.absolutePath() + QStringLiteral("/testWritablity.txt"));
    if (!probe.open(QIODevice::WriteOnly)) {
        const QString title = tr("No write permission");
        const QString text = tr("It seems that the target location is write-protected or invalid. Please select "
                                "another file location. ");
        qWarning().noquote() << "DatabaseSettings:" << title << "-" << text;
        QMessageBox::information(this, title, text, QMessageBox::Ok);
        return 1;
    }
    probe.close();
    probe.remove();

    DBConnectionArgs args;
    args.host = file.absolutePath() + QLatin1Char('/');
    args.databaseName = file.fileName();
    if (file.suffix().compare(QLatin1String("FDB"), Qt::CaseInsensitive) != 0)
        args.databaseName += QStringLiteral(".FDB");
    args.trustServerCertificate = false;
    args.windowsAuthenticationFallback = true;
    args.valid = !args.host.isEmpty();

    QString detail;
    const int prepared =
        DatabasePreparation::prepareAndVerifyDatabase(args, m_defaultMontagesFileName, detail, true);
    const int handled = handlePreparationResult(prepared, QLatin1String(kFirebirdDriver), detail);
    if (handled == 2)
        return 0;
    if (handled != 0)
        return 1;
    m_savedArgs = args;
    globalSettings.storageMode = QStringLiteral("singleuser");
    globalSettings.databaseDriver = QLatin1String(kFirebirdDriver);
    globalSettings.databaseHostname.clear();
    globalSettings.databasePort.clear();
    globalSettings.databaseName = args.databaseName;
    globalSettings.databaseUser.clear();
    globalSettings.databasePassword.clear();
    globalSettings.databaseLocation = args.host;
    globalSettings.trustServerCertificate = false;
    globalSettings.useWindowsAuthentication = false;
    s_databaseConfig& stored = globalSettings.storedConfigs[QLatin1String(kFirebirdDriver)];
    stored.storageMode = globalSettings.storageMode;
    stored.databaseDriver = globalSettings.databaseDriver;
    stored.databaseName = globalSettings.databaseName;
    stored.databaseLocation = globalSettings.databaseLocation;
    stored.trustServerCertificate = false;
    stored.useWindowsAuthentication = false;
    return 0;
}

int DatabaseSettings::saveMySQLSettings()
{
    DBConnectionArgs args;
    args.host = m_databaseIP->text().trimmed();
    args.databaseName = m_databaseName->text().trimmed();
    args.port = m_databasePort->text().trimmed();
    args.user = m_databaseUserName->text().trimmed();
    args.password = m_databasePassword->text().trimmed();
    args.trustServerCertificate = m_trustServerCertificate->isChecked();
    args.windowsAuthenticationFallback = true;
    args.valid = !args.host.isEmpty();

    QString detail;
    const int prepared =
        DatabasePreparation::prepareAndVerifyDatabase(args, m_defaultMontagesFileName, detail, true);
    const int handled = handlePreparationResult(prepared, QLatin1String(kMySqlDriver), detail);
    if (handled == 2)
        return 0;
    if (handled != 0)
        return 1;
    m_savedArgs = args;
    globalSettings.storageMode = QStringLiteral("multiuser");
    globalSettings.databaseDriver = QLatin1String(kMySqlDriver);
    globalSettings.databaseHostname = withoutBlanks(m_databaseIP->text()).trimmed();
    globalSettings.databasePort = withoutBlanks(m_databasePort->text()).trimmed();
    globalSettings.databaseName = args.databaseName;
    globalSettings.databaseUser = encryptStoredPassword(args.user);
    globalSettings.databasePassword = encryptStoredPassword(args.password);
    globalSettings.databaseLocation.clear();
    globalSettings.trustServerCertificate = false;
    globalSettings.useWindowsAuthentication = false;
    s_databaseConfig& stored = globalSettings.storedConfigs[QLatin1String(kMySqlDriver)];
    stored.storageMode = globalSettings.storageMode;
    stored.databaseHostname = globalSettings.databaseHostname;
    stored.databasePort = globalSettings.databasePort;
    stored.databaseDriver = globalSettings.databaseDriver;
    stored.databaseName = globalSettings.databaseName;
    stored.databaseUser = globalSettings.databaseUser;
    stored.databasePassword = globalSettings.databasePassword;
    stored.trustServerCertificate = false;
    stored.useWindowsAuthentication = false;
    return 0;
}

int DatabaseSettings::saveODBCSettings()
{
    const QString object = m_odbcObject->text().trimmed();
    if (!DatabaseConn::existsOdbcSystemDataSource(object) && DatabaseConn::findOdbcSqlServerDriver().isEmpty()) {
        qCritical().noquote()
            << "DatabaseSettings::saveODBCSettings - ODBC data source or ODBC Driver for SQL Server not found.";
        warn(tr("Database driver not found"), tr("ODBC data source or ODBC Driver for SQL Server not found."));
        return 1;
    }
    const bool windowsAuthentication = m_useWindowsAuthentication->isChecked();
    if (windowsAuthentication) {
        m_databaseUserNameodbc->clear();
        m_databasePasswordodbc->clear();
    }
    DBConnectionArgs args;
    args.host = object;
    args.databaseName = m_databaseNameOdbc->text().trimmed();
    args.user = m_databaseUserNameodbc->text().trimmed();
    args.password = m_databasePasswordodbc->text().trimmed();
    args.trustServerCertificate = m_trustServerCertificate->isChecked();
    args.windowsAuthenticationFallback = windowsAuthentication;
    args.valid = !args.host.isEmpty();

    QString detail;
    const int prepared =
        DatabasePreparation::prepareAndVerifyDatabase(args, m_defaultMontagesFileName, detail, true);
    const int handled = handlePreparationResult(prepared, QLatin1String(kOdbcDriver), detail);
    if (handled == 2)
        return 0;
    if (handled != 0)
        return 1;
    m_savedArgs = args;
    globalSettings.storageMode = QStringLiteral("multiuser");
    globalSettings.databaseDriver = QLatin1String(kOdbcDriver);
    globalSettings.databaseHostname = object;
    globalSettings.databasePort.clear();
    globalSettings.databaseName = args.databaseName;
    globalSettings.databaseUser = encryptStoredPassword(args.user);
    globalSettings.databasePassword = encryptStoredPassword(args.password);
    globalSettings.databaseLocation.clear();
    globalSettings.trustServerCertificate = m_trustServerCertificate->isChecked();
    globalSettings.useWindowsAuthentication = windowsAuthentication;
    s_databaseConfig& stored = globalSettings.storedConfigs[QLatin1String(kOdbcDriver)];
    stored.storageMode = globalSettings.storageMode;
    stored.databaseHostname = globalSettings.databaseHostname;
    stored.databaseDriver = globalSettings.databaseDriver;
    stored.databaseName = globalSettings.databaseName;
    stored.databaseUser = globalSettings.databaseUser;
    stored.databasePassword = globalSettings.databasePassword;
    stored.trustServerCertificate = globalSettings.trustServerCertificate;
    stored.useWindowsAuthentication = globalSettings.useWindowsAuthentication;
    return 0;
}

void DatabaseSettings::showDatabaseVersionMessage(QWidget* parent, QString foundVersion)
{
    QString title;
    QString text;
    if (!foundVersion.isEmpty()) {
        title = tr("Database version");
        text = tr("The database you tried to open is not compatible.\nVireonix requires database version %1. \nThe "
                  "version of the database you tried to open is %2.\n\nPlease configure a new database name, "
                  "Vireonix will create it for you.")
                   .arg(QStringLiteral("2.2"), foundVersion);
    } else {
        title = tr("Different Database");
        text = tr("The database you tried to open is not an Vireonix database.\nPlease configure a new database "
                  "name, Vireonix will create it for you.");
    }
    qWarning().noquote() << "DatabaseSettings:" << title << "-" << text;
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

int DatabaseSettings::handlePreparationResult(int result, QString driverName, QString detail)
{
    switch (result) {
    case DatabasePreparation::NotUsable:
        if (sameText(driverName, kMySqlDriver))
            warn(tr("Database not reachable"),
                 tr("It seems that the specified MySQL Server is not reachable. Please check the specified values or "
                    "contact your administrator. "));
        else if (sameText(driverName, kOdbcDriver))
            warn(tr("Database not reachable"),
                 tr("It seems that the specified ODBC Server is not reachable. Please check the specified values or "
                    "contact your administrator. "));
        else
            warn(tr("Database access"), tr("The configured Firebird database is not reachable."));
        return 1;
    case DatabasePreparation::LayoutMismatch:
        showDatabaseVersionMessage(this, detail);
        return 1;
    case DatabasePreparation::UntrustedCertificate:
        warn(tr("SSL untrusted certificate"),
             tr("The server certificate is untrusted or self-signed. Ask your administrator if the server certificate "
                "can be trusted. If the server certificate can be trusted, check the checkbox 'always trust Server "
                "Certificate'."));
        return 1;
    case DatabasePreparation::Migrated: {
        // The database tool wrote the migrated database into the configuration.
        m_commonConfig->sync();
        emit sig_reloadGlobalSettings();
        initFromCommonConfig();
        const DBConnectionArgs configured = configuredConnectionArgs(*m_commonConfig);
        QString configuredDetail;
        const int check = DatabasePreparation::prepareAndVerifyDatabase(configured, m_defaultMontagesFileName,
                                                                        configuredDetail, false);
        if (check == DatabasePreparation::Ready) {
            m_savedArgs = configured;
            return 2;
        }
        return handlePreparationResult(check, getDatabaseDriver(*m_commonConfig).trimmed(), configuredDetail);
    }
    default:
        return 0;
    }
}
