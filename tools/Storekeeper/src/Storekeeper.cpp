/*
 * Runs the main window in which a source and a target database are chosen and the schema migration
 * is started, and also a path without that window which updates the ODS version of one Firebird
 * file. start() defers to init(), which reads the mode from the command line and either does the
 * update and quits or wires up the window. From then on a change on either side restarts that
 * side's timer, whose timeout leads to checkSide(); the migrate button needs both sourceOk and
 * targetOk. Mode 0 takes its source from the command line and leaves the outcome in exitCode.
 */
#include "Storekeeper.h"

#include "progressdialog/ProgressDialog.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>
#include <databasetools/FirebirdUpdateTool.h>
#include <migrationcore/MigrationDriver.h>
#include <migrationcore/MigrationOptions.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <viewercommon/CommonViewerFunctions.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <new>

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Local time as 2024-Jan-05 13:07:42, the month in English whatever the locale.
QString connectionTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    return QString::asprintf("%04d-%s-%02d ", date.year(), kMonths[date.month() - 1], date.day())
           + now.time().toString(QStringLiteral("HH:mm:ss"));
}

// Qt SQL driver name for the back end. What is neither Firebird nor SQL Server is treated as
// MySQL. storeTargetAsCurrentDatabase() writes the same three names, so the two must stay in step.
QString driverFor(const DBConnectionArgs& args)
{
    if (args.isFirebird())
        return QStringLiteral("QIBASE");
    return args.isSqlServer() ? QStringLiteral("ODBC") : QStringLiteral("QMYSQL");
}

} // namespace

Storekeeper::Storekeeper(QWidget* parent) : QMainWindow(parent)
{
    setupUi(this);
}

Storekeeper::~Storekeeper() = default;

void Storekeeper::setArguments(const QStringList& arguments)
{
    m_arguments = arguments;
    // The flag, not an empty list, marks that arguments were given, so a caller can pass an empty
    // list and the program's own arguments are still not used.
    m_argumentsSet = true;
}

QStringList Storekeeper::arguments() const
{
    return m_argumentsSet ? m_arguments : QCoreApplication::arguments();
}

void Storekeeper::start(QCoreApplication* app)
{
    application = app;
    // Runs init() once the event loop is going: quit() and exit() called before exec() have no
    // effect, and init() ends the program through them on several paths.
    QTimer::singleShot(10, this, &Storekeeper::init);
}

QString Storekeeper::colorText(const QString& color, const QString& text)
{
    return QStringLiteral("<font color=\"") + color + QStringLiteral("\">") + text + QStringLiteral("</font>");
}

// Makes the callback that turns messages of a long operation into dialog steps. A null text lets
// pending events run and is not counted; other texts count one each. With lower 600 and upper 2800
// the first 600 messages leave the bar alone, message 601 sets it to 601, and those after 2800 are
// ignored. The dialog is held as a bare pointer and has to outlive the callback.
std::function<void(const QString&)> Storekeeper::progressCallback(QProgressDialog* dialog, int lower, int upper)
{
    // Shared, because std::function may copy the closure and the copies have to go on with one
    // count.
    auto counter = std::make_shared<int>(0);
    return [dialog, lower, upper, counter](const QString& text) {
        if (text.isNull()) {
            QCoreApplication::processEvents();
            return;
        }
        ++*counter;
        if (*counter > lower && *counter <= upper)
            dialog->setValue(*counter);
    };
}

// Chooses between ways of starting. Mode 1 updates the Firebird source and quits without the main
// window; mode 0 asks first and opens the window with the source from the command line; other
// values open it without reading a source. quit() ends the event loop with 0, so those paths keep
// their result in exitCode, while missing widgets, timers or connections use exit(1).
void Storekeeper::init()
{
    QCoreApplication* app = application ? application : QCoreApplication::instance();
    const QStringList args = arguments();
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        QCoreApplication::translate("main", "Mode of operation."),
                                        QCoreApplication::translate("main", "values"));
    parser.addOption(modeOption);
    // parse(), not process(): the options of the chosen mode are not registered yet, and process()
    // would end the program on them as unknown. The strict parse follows in modes 0 and 1 after
    // their options are added.
    parser.parse(args);

    if (parser.isSet(modeOption)) {
        bool ok = false;
        const int value = parser.value(modeOption).toInt(&ok, 10);
        if (!ok) {
            exitCode = 1;
            app->quit();
            return;
        }
        mode = value;
    }

    if (mode == 1) {
        addSourceOption(parser);
        parser.process(args); // an unknown option or a missing value ends the program with 1
        DBConnectionArgs source;
        QString error;
        // A refusal of the command line says why on the terminal.
        if (parseSourceOption(parser, source, error) && source.isFirebird()
            && !QFileInfo::exists(source.firebirdFilePath()))
            error = source.firebirdFilePath() + QStringLiteral(" does not exist.");
        if (!error.isEmpty()) {
            std::fprintf(stderr, "Storekeeper: %s\n", error.toLocal8Bit().constData());
            qCritical().noquote() << "Storekeeper: " + error;
            exitCode = 1;
        } else {
            exitCode = checkFirebirdDbForUpdate(source) ? 0 : 1;
        }
        app->quit();
        return;
    }

    // The order matters from here on: widgets are checked before they are used, and the timers
    // exist before makeConnections() connects them and before setSourceDatabase() changes fields,
    // since such a change starts a timer.
    if (!allWidgetsExist()) {
        qCritical().noquote() << "Storekeeper::init: not all ui elements created.";
        app->exit(1);
        return;
    }
    sourceCheckTimer = new (std::nothrow) QTimer(this);
    targetCheckTimer = new (std::nothrow) QTimer(this);
    if (!sourceCheckTimer || !targetCheckTimer) {
        qCritical().noquote() << "Storekeeper::init: allocation of new object failed.";
        app->exit(1);
        return;
    }
    for (QTimer* timer : {sourceCheckTimer, targetCheckTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    }
    if (!makeConnections()) {
        qCritical().noquote() << "Storekeeper::init: not all connects successful.";
        app->exit(1);
        return;
    }

    DBConnectionArgs source;
    // The migration options give the source; the target still has to be picked in the window.
    // Refused options or a No to the question end the program with exitCode 1.
    if (mode == 0) {
        addMigrationOptions(parser);
        parser.process(args);
        MigrationParameters parameters;
        QString error;
        if (!parseMigrationOptions(parser, parameters, error, false)
            || !vx::askYesNo(QStringLiteral("Update Database Schema"),
                             QStringLiteral("The schema version of the selected database needs to be updated for it "
                                            "to be useable.\nShould the schema version update be preformed now?\n(A "
                                            "target database will have to be selected for the new database.)"),
                             false)) {
            exitCode = 1;
            app->quit();
            return;
        }
        source = parameters.source;
    }
    if (mode == -1)
        exitCode = 0;
    setSourceDatabase(source);
    show();
}

bool Storekeeper::allWidgetsExist() const
{
    const QList<const QObject*> widgets = {
        firebirdSourceRadioBtn, browseFirebirdSourceBtn, mySqlSourceRadioBtn, sqlServerSourceRadioBtn,
        firebirdTargetRadioBtn, browseFirebirdTargetBtn, mySqlTargetRadioBtn, sqlServerTargetRadioBtn,
        migrateDbBtn, firebirdSourceDBFileLineEdit, sqlServerSourceDatabaseName, sqlServerSourceDatabaseIP,
        sqlServerSourceDatabaseUserName, sqlServerSourceDatabasePassword, sqlServerSourceTrustServerCertificateCbx,
        mySqlSourceDatabaseName, mySqlSourceDatabaseIP, mySqlSourceDatabasePort, mySqlSourceDatabaseUserName,
        mySqlSourceDatabasePassword, firebirdTargetDBFileLineEdit, sqlServerTargetDatabaseName,
        sqlServerTargetDatabaseIP, sqlServerTargetDatabaseUserName, sqlServerTargetDatabasePassword,
        sqlServerTargetTrustServerCertificateCbx, mySqlTargetDatabaseName, mySqlTargetDatabaseIP,
        mySqlTargetDatabasePort, mySqlTargetDatabaseUserName, mySqlTargetDatabasePassword,
        checkSourceDatabaseStatusTextLbl, checkTargetDatabaseStatusTextLbl, firebirdSourceWidget,
        sqlServerSourceWidget, mySqlSourceWidget, firebirdTargetWidget, sqlServerTargetWidget, mySqlTargetWidget,
        dBMigrationTab, databasePathChangeTab};
    for (const QObject* widget : widgets)
        if (!widget)
            return false;
    return true;
}

// Connects by name with SIGNAL and SLOT, so a misspelt or missing slot shows up at run time as a
// false connection. The &= keeps going after a failure, so Qt warns about each bad connection
// before init() stops.
bool Storekeeper::makeConnections()
{
    bool ok = true;
    ok &= bool(connect(firebirdSourceRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_firebirdSourceRadioBtnToggled(bool))));
    ok &= bool(connect(browseFirebirdSourceBtn, SIGNAL(clicked()), this, SLOT(slot_browseFirebirdSourceBtnPressed())));
    ok &= bool(connect(mySqlSourceRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_mySqlSourceRadioBtnToggled(bool))));
    ok &= bool(connect(sqlServerSourceRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_sqlServerSourceRadioBtnToggled(bool))));
    ok &= bool(connect(firebirdTargetRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_firebirdTargetRadioBtnToggled(bool))));
    ok &= bool(connect(browseFirebirdTargetBtn, SIGNAL(clicked()), this, SLOT(slot_browseFirebirdTargetBtnPressed())));
    ok &= bool(connect(mySqlTargetRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_mySqlTargetRadioBtnToggled(bool))));
    ok &= bool(connect(sqlServerTargetRadioBtn, SIGNAL(toggled(bool)), this, SLOT(slot_sqlServerTargetRadioBtnToggled(bool))));
    ok &= bool(connect(migrateDbBtn, SIGNAL(clicked()), this, SLOT(slot_migrateDbPressed())));

    // One side's check in table form: a change of a radio, text or trust box calls start, and the
    // timer calls check. A text field missing from texts could be edited without sourceOk or
    // targetOk being cleared, leaving the button enabled for values that were not checked.
    struct Side {
        QTimer* timer;
        const char* check;
        const char* start;
        QList<QObject*> radios;
        QList<QObject*> texts;
        QObject* trust;
    };
    const Side sides[] = {
        {sourceCheckTimer, SLOT(slot_checkSourceDb()), SLOT(slot_startCheckSourceDb()),
         {firebirdSourceRadioBtn, mySqlSourceRadioBtn, sqlServerSourceRadioBtn},
         {firebirdSourceDBFileLineEdit, sqlServerSourceDatabaseName, sqlServerSourceDatabaseIP,
          sqlServerSourceDatabaseUserName, sqlServerSourceDatabasePassword, mySqlSourceDatabaseName,
          mySqlSourceDatabaseIP, mySqlSourceDatabasePort, mySqlSourceDatabaseUserName, mySqlSourceDatabasePassword},
         sqlServerSourceTrustServerCertificateCbx},
        {targetCheckTimer, SLOT(slot_checkTargetDb()), SLOT(slot_startCheckTargetDb()),
         {firebirdTargetRadioBtn, mySqlTargetRadioBtn, sqlServerTargetRadioBtn},
         {firebirdTargetDBFileLineEdit, sqlServerTargetDatabaseName, sqlServerTargetDatabaseIP,
          sqlServerTargetDatabaseUserName, sqlServerTargetDatabasePassword, mySqlTargetDatabaseName,
          mySqlTargetDatabaseIP, mySqlTargetDatabasePort, mySqlTargetDatabaseUserName, mySqlTargetDatabasePassword},
         sqlServerTargetTrustServerCertificateCbx},
    };
    for (const Side& side : sides) {
        ok &= bool(connect(side.timer, SIGNAL(timeout()), this, side.check));
        for (QObject* radio : side.radios)
            ok &= bool(connect(radio, SIGNAL(toggled(bool)), this, side.start));
        for (QObject* text : side.texts)
            ok &= bool(connect(text, SIGNAL(textChanged(QString)), this, side.start));
        ok &= bool(connect(side.trust, SIGNAL(stateChanged(int)), this, side.start));
    }
    return ok;
}

// Sets the default locale and, for German, loads the translations. Without settings the language
// is English, and the texts from setupUi() stay as they are.
void Storekeeper::checkLanguage()
{
    const auto settings = openCommonSettings();
    if (!settings || !getIsGerman(*settings)) {
        QLocale::setDefault(QLocale(QLocale::English));
        return;
    }
    QLocale::setDefault(QLocale(QLocale::German));
    const QString folder = QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("Translations");
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    QCoreApplication* app = application ? application : QCoreApplication::instance();
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        // Owned by the application, so an installed translator outlives this window. One that is
        // not installed is deleted here at once instead of staying until the program ends.
        auto* translator = new QTranslator(app);
        if (!translator->load(path)) {
            qWarning().noquote() << "Storekeeper::checkLanguage: Found a translation file " + path
                                        + ", but unable to load it. Check if the file contains any valid translation.";
            delete translator;
            continue;
        }
        if (path.contains(QLatin1String("Storekeeper")))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    // setupUi() ran in the constructor, before a translator was installed, so the form's texts are
    // set again. setSourceDatabase() calls this method before it fills in its own values.
    retranslateUi(this);
}

// Returns true when no update is needed or the update worked, false when the user declined or it
// failed. Mode 1 turns this into the exit code; readSide() calls it for the source and goes on
// whatever it returns, leaving the verdict to the opening of the database in checkSide().
bool Storekeeper::checkFirebirdDbForUpdate(DBConnectionArgs args)
{
    if (!FirebirdUpdateTool::isODSUpdateNeeded(args))
        return true;
    if (!vx::askYesNo(QStringLiteral("Update Firebird ODS"),
                      QStringLiteral("The ODS version of the selected firebird database needs to be updated for it to be "
                                     "useable.\nShould the ODS version update be preformed now?\n(The current database "
                                     "will be keept with the file ending FDBOLD.)"),
                      false))
        return false;
    // The null cancel text leaves out the button, and ProgressDialog ignores Escape, so neither
    // can dismiss the dialog during the update. The range matches the bounds given to
    // progressCallback below.
    auto dialog = std::make_unique<ProgressDialog>(QStringLiteral("Updating Firebird ODS"), QString(), 600, 2800);
    dialog->setWindowFlag(Qt::FramelessWindowHint, true);
    dialog->setStyleSheet(QStringLiteral("QDialog { border: 1px solid grey }"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->open();
    dialog->setValue(600);
    const bool updated = FirebirdUpdateTool::updateToCurrentODS(args, progressCallback(dialog.get(), 600, 2800));
    dialog->close();
    if (!updated) {
        qCritical().noquote() << "Storekeeper::checkFirebirdDbForUpdate: Problems while updating Firebird DB occured";
        vx::showFailureBox(vx::FailureLevel::Warning, QStringLiteral("Update Firebird ODS"),
                           QStringLiteral("Problems while updating the Firebird Database occured"));
    }
    return updated;
}

// Prepares the window for a given source or for a free choice. A given source is filled in and its
// fields locked. Checking a radio shows its panel through the toggled slot, and each changed field
// starts sourceCheckTimer again, so one check follows two seconds after the last of them.
// makeConnections() has to have run before.
void Storekeeper::setSourceDatabase(DBConnectionArgs args)
{
    checkLanguage();
    firebirdTargetWidget->hide();
    sqlServerTargetWidget->hide();
    tabWidget->setTabVisible(tabWidget->indexOf(databasePathChangeTab), false);
    databasePathChangeTab->hide();
    mySqlSourceWidget->hide();
    // The MySQL buttons are hidden, but the code behind them stays in use: a MySQL source given on
    // the command line still checks its hidden button, which brings up its panel.
    mySqlSourceRadioBtn->hide();
    mySqlTargetWidget->hide();
    mySqlTargetRadioBtn->hide();

    const QList<QRadioButton*> radios = {firebirdSourceRadioBtn, sqlServerSourceRadioBtn, mySqlSourceRadioBtn};
    auto lockRadios = [&] {
        for (QRadioButton* radio : radios)
            radio->setEnabled(false);
    };
    auto fill = [](QLineEdit* edit, const QString& text) {
        edit->setText(text);
        edit->setEnabled(false);
    };
    if (args.isFirebird()) {
        firebirdSourceRadioBtn->setChecked(true);
        lockRadios();
        fill(firebirdSourceDBFileLineEdit, args.firebirdFilePath());
        browseFirebirdSourceBtn->setEnabled(false);
    } else if (args.isSqlServer()) {
        sqlServerSourceRadioBtn->setChecked(true);
        lockRadios();
        fill(sqlServerSourceDatabaseName, args.databaseName);
        fill(sqlServerSourceDatabaseIP, args.host);
        fill(sqlServerSourceDatabaseUserName, args.user);
        fill(sqlServerSourceDatabasePassword, args.password);
        sqlServerSourceTrustServerCertificateCbx->setChecked(args.trustServerCertificate);
        sqlServerSourceTrustServerCertificateCbx->setEnabled(false);
    } else if (args.valid) {
        mySqlSourceRadioBtn->setChecked(true);
        lockRadios();
        fill(mySqlSourceDatabaseName, args.databaseName);
        fill(mySqlSourceDatabaseIP, args.host);
        fill(mySqlSourceDatabasePort, args.port);
        fill(mySqlSourceDatabaseUserName, args.user);
        fill(mySqlSourceDatabasePassword, args.password);
    } else {
        for (QRadioButton* radio : radios) {
            radio->setEnabled(true);
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // turned off for the moment. Afterwards no source is chosen, and the source panels
            // stay hidden until one is.
            radio->setAutoExclusive(false);
            radio->setChecked(false);
            radio->setAutoExclusive(true);
        }
        firebirdSourceWidget->hide();
        sqlServerSourceWidget->hide();
        mySqlSourceWidget->hide();
        migrateDbBtn->setEnabled(false);
    }
}

// Asks for a .FDB path and returns a null string when the user cancels or picks a network
// location. The save dialog is used because it accepts a file that does not exist yet, as a new
// target may be; nothing is overwritten here, so the overwrite question is switched off.
QString Storekeeper::browseFirebirdFile()
{
    const QString start = vx::machineDataFolder() + QStringLiteral("/Velk/");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Browse database"), start,
                                                      QStringLiteral("*.FDB"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return QString();
    if (CommonViewerFunctions().arePathsOnNetworkDrives({path})) {
        vx::showFailureBox(vx::FailureLevel::Warning, QStringLiteral("Local database"),
                           QStringLiteral("The local database is not allowed to be on a network share. Please select a "
                                          "local location."),
                           this);
        return QString();
    }
    return path;
}

void Storekeeper::slot_browseFirebirdSourceBtnPressed()
{
    const QString path = browseFirebirdFile();
    if (!path.isEmpty())
        firebirdSourceDBFileLineEdit->setText(path);
}

void Storekeeper::slot_browseFirebirdTargetBtnPressed()
{
    const QString path = browseFirebirdFile();
    if (!path.isEmpty())
        firebirdTargetDBFileLineEdit->setText(path);
}

namespace {
void showOnly(QWidget* shown, QWidget* hidden1, QWidget* hidden2)
{
    shown->show();
    hidden1->hide();
    hidden2->hide();
}
} // namespace

void Storekeeper::slot_firebirdSourceRadioBtnToggled(bool state)
{
    // toggled comes from the button that goes off as well as from the one that goes on; the latter
    // alone decides which panel shows.
    if (state)
        showOnly(firebirdSourceWidget, sqlServerSourceWidget, mySqlSourceWidget);
}

void Storekeeper::slot_sqlServerSourceRadioBtnToggled(bool state)
{
    if (state)
        showOnly(sqlServerSourceWidget, firebirdSourceWidget, mySqlSourceWidget);
}

void Storekeeper::slot_mySqlSourceRadioBtnToggled(bool state)
{
    if (state)
        showOnly(mySqlSourceWidget, firebirdSourceWidget, sqlServerSourceWidget);
}

void Storekeeper::slot_firebirdTargetRadioBtnToggled(bool state)
{
    if (state)
        showOnly(firebirdTargetWidget, sqlServerTargetWidget, mySqlTargetWidget);
}

void Storekeeper::slot_sqlServerTargetRadioBtnToggled(bool state)
{
    if (state)
        showOnly(sqlServerTargetWidget, firebirdTargetWidget, mySqlTargetWidget);
}

void Storekeeper::slot_mySqlTargetRadioBtnToggled(bool state)
{
    if (state)
        showOnly(mySqlTargetWidget, firebirdTargetWidget, sqlServerTargetWidget);
}

// A change of the source takes back an earlier approval at once, before the check runs, so the old
// result cannot be used to migrate with new values. start() on a running timer begins its 2000 ms
// again, so a burst of typing leads to a single check.
void Storekeeper::slot_startCheckSourceDb()
{
    sourceOk = false;
    migrateDbBtn->setEnabled(false);
    checkSourceDatabaseStatusTextLbl->setText(QStringLiteral("..."));
    sourceCheckTimer->start(2000);
}

void Storekeeper::slot_startCheckTargetDb()
{
    targetOk = false;
    migrateDbBtn->setEnabled(false);
    checkTargetDatabaseStatusTextLbl->setText(QStringLiteral("..."));
    targetCheckTimer->start(2000);
}

void Storekeeper::slot_checkSourceDb()
{
    checkSide(true);
}

void Storekeeper::slot_checkTargetDb()
{
    checkSide(false);
}

// Copies one side's fields into sourceArgs or targetArgs and returns false when checkSide() should
// stop. With no radio checked it returns true and leaves the stored values as they were.
bool Storekeeper::readSide(bool source)
{
    DBConnectionArgs& args = source ? sourceArgs : targetArgs;
    QLabel* status = source ? checkSourceDatabaseStatusTextLbl : checkTargetDatabaseStatusTextLbl;
    QRadioButton* firebird = source ? firebirdSourceRadioBtn : firebirdTargetRadioBtn;
    QRadioButton* sqlServer = source ? sqlServerSourceRadioBtn : sqlServerTargetRadioBtn;
    QRadioButton* mySql = source ? mySqlSourceRadioBtn : mySqlTargetRadioBtn;
    DBConnectionArgs read;
    if (firebird->isChecked()) {
        const QString path = (source ? firebirdSourceDBFileLineEdit : firebirdTargetDBFileLineEdit)->text().trimmed();
        const QFileInfo file(path);
        if (!path.isEmpty()) {
            // A Firebird path is split into folder and file: /data/eeg/a.FDB gives host /data/eeg/
            // and databaseName a.FDB. storeTargetAsCurrentDatabase() later stores that host as the
            // location.
            read.host = file.absolutePath() + QLatin1Char('/');
            read.databaseName = file.fileName();
        }
        read.valid = !read.host.isEmpty();
        args = read;
        if (path.isEmpty() || !path.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)) {
            status->setText(colorText(QStringLiteral("red"), QStringLiteral("Please enter a valid databasename.")));
            return false;
        }
        if (source)
            checkFirebirdDbForUpdate(args);
        return true;
    }
    if (sqlServer->isChecked()) {
        read.host = (source ? sqlServerSourceDatabaseIP : sqlServerTargetDatabaseIP)->text().trimmed();
        read.databaseName = (source ? sqlServerSourceDatabaseName : sqlServerTargetDatabaseName)->text().trimmed();
        read.user = (source ? sqlServerSourceDatabaseUserName : sqlServerTargetDatabaseUserName)->text().trimmed();
        read.password = (source ? sqlServerSourceDatabasePassword : sqlServerTargetDatabasePassword)->text().trimmed();
        read.trustServerCertificate =
            (source ? sqlServerSourceTrustServerCertificateCbx : sqlServerTargetTrustServerCertificateCbx)->isChecked();
    } else if (mySql->isChecked()) {
        read.host = (source ? mySqlSourceDatabaseIP : mySqlTargetDatabaseIP)->text().trimmed();
        read.port = (source ? mySqlSourceDatabasePort : mySqlTargetDatabasePort)->text().trimmed();
        read.databaseName = (source ? mySqlSourceDatabaseName : mySqlTargetDatabaseName)->text().trimmed();
        read.user = (source ? mySqlSourceDatabaseUserName : mySqlTargetDatabaseUserName)->text().trimmed();
        read.password = (source ? mySqlSourceDatabasePassword : mySqlTargetDatabasePassword)->text().trimmed();
    } else {
        return true;
    }
    read.valid = !read.host.isEmpty();
    args = read;
    return true;
}

// Decides whether one side can take part in a migration. It reads the fields, opens the database
// and looks at its layout; a refusal returns with a red text and leaves sourceOk or targetOk
// false, as the start slot set it. A source must have the current or another supported layout, a
// target must be empty.
void Storekeeper::checkSide(bool source)
{
    if (!readSide(source))
        return;
    const DBConnectionArgs& args = source ? sourceArgs : targetArgs;
    QLabel* status = source ? checkSourceDatabaseStatusTextLbl : checkTargetDatabaseStatusTextLbl;
    if (args.databaseName.trimmed().isEmpty()) {
        status->setText(colorText(QStringLiteral("red"), QStringLiteral("Please enter a valid databasename.")));
        return;
    }
    // Opening a missing database file creates it: welcome for a target, never for a source.
    const QFileInfo sourceFile(args.firebirdFilePath());
    if (source && args.isFirebird() && !sourceFile.exists()) {
        status->setText(colorText(QStringLiteral("red"),
                                  sourceFile.dir().exists() ? QStringLiteral("A migration from this database is not supported.")
                                                            : QStringLiteral("Cannot open database.")));
        return;
    }
    DatabaseConn conn;
    conn.databaseDriver = driverFor(args);
    const QString name = QLatin1String(source ? "DBCheckSource" : "DBCheckTarget") + connectionTime();
    if (!conn.openDatabase(args, name, false)) {
        status->setText(colorText(QStringLiteral("red"), QStringLiteral("Cannot open database.")));
        conn.closeDatabase();
        return;
    }
    const int check = conn.checkDB();
    bool accepted = false;
    if (source) {
        accepted = check == DatabaseConn::CheckCurrent
                   || (check == DatabaseConn::CheckOtherVersion
                       && supportedLayoutVersions().contains(conn.readDBVersion(), Qt::CaseSensitive));
    } else {
        accepted = check == DatabaseConn::CheckEmpty;
    }
    // Closed after readDBVersion(), which reads through this connection, and before the migrate
    // button can be enabled for the same database.
    conn.closeDatabase();
    if (!accepted) {
        status->setText(colorText(QStringLiteral("red"),
                                  source ? QStringLiteral("A migration from this database is not supported.")
                                         : QStringLiteral("Database must be empty.")));
        return;
    }
    (source ? sourceOk : targetOk) = true;
    // This side has just passed, so the button depends on the other one: after a good source check
    // it is enabled if targetOk is already true, and otherwise the target's check will enable it.
    migrateDbBtn->setEnabled(source ? targetOk : sourceOk);
    status->setText(colorText(QStringLiteral("green"), QStringLiteral("OK")));
}

// Migrates with the values read by the last checks. What follows depends on the mode: in mode 0 a
// success stores the new target, and the program quits with exitCode 0 or 1; in the other modes
// the window stays open and the target has to pass a new check before the button comes back.
void Storekeeper::slot_migrateDbPressed()
{
    MigrationParameters parameters;
    parameters.source = sourceArgs;
    parameters.target = targetArgs;
    QString countError;
    const int steps = parameters.countProgressSteps(countError);

    // qMax keeps the range valid for a negative count; progressCallback then has an upper bound
    // below zero and does not move the bar. With 40 steps, messages 1 to 40 move it.
    auto dialog = std::make_unique<ProgressDialog>(QStringLiteral("Updating Database Schema"), QString(), 0,
                                                   qMax(steps, 0), this);
    dialog->setWindowFlag(Qt::FramelessWindowHint, true);
    dialog->setStyleSheet(QStringLiteral("QDialog { border: 1px solid grey }"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->open();
    dialog->setValue(0);
    QCoreApplication::processEvents();

    QString error;
    const bool migrated = parameters.migrate(error, progressCallback(dialog.get(), 0, steps));
    QCoreApplication* app = application ? application : QCoreApplication::instance();
    if (migrated) {
        targetOk = false;
        migrateDbBtn->setEnabled(false);
        checkTargetDatabaseStatusTextLbl->setText(colorText(QStringLiteral("green"), QStringLiteral("Done")));
        if (mode != 0) {
            vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Migration succesfull"),
                               QStringLiteral("The migration from source to target database is succefully performed."),
                               this);
            slot_startCheckTargetDb();
        } else {
            storeTargetAsCurrentDatabase();
            vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Migration succesfull"),
                               QStringLiteral("The migration from source to target database is succefully performed "
                                              "the Migration tool will be closed now."),
                               this);
            exitCode = 0;
            app->quit();
        }
    } else {
        qCritical().noquote() << "Storekeeper::slot_migrateDbPressed: " + error;
        vx::showFailureBox(vx::FailureLevel::Warning, QStringLiteral("Following error occured during the migration:"),
                           error, this);
        if (mode != 0) {
            // The approval dates from before the failed run, so it is dropped. The button stays
            // off until a change on the target side starts a new check and that passes.
            targetOk = false;
            migrateDbBtn->setEnabled(false);
            checkTargetDatabaseStatusTextLbl->setText(QString());
        } else {
            exitCode = 1;
            app->quit();
        }
    }
    dialog->close();
}

// Makes the migrated target the configured database. The back end is read from the radio buttons
// and the values from targetArgs. Firebird is stored as single user with its folder as location
// and no host; the server back ends are stored as multi user with a host and no location.
void Storekeeper::storeTargetAsCurrentDatabase()
{
    const DBConnectionArgs& t = targetArgs;
    const bool firebird = firebirdTargetRadioBtn->isChecked();
    const bool sqlServer = sqlServerTargetRadioBtn->isChecked();
    const QString storageMode = firebird ? QStringLiteral("singleuser") : QStringLiteral("multiuser");
    const QString driver = firebird ? QStringLiteral("QIBASE") : sqlServer ? QStringLiteral("ODBC") : QStringLiteral("QMYSQL");
    const QString host = firebird ? QString() : t.host;
    const QString location = firebird ? t.host : QString();
    const QString user = encryptStoredPassword(t.user);
    const QString password = encryptStoredPassword(t.password);
    const auto settings = openCommonSettings();
    if (!settings)
        return;
    QSettings& s = *settings;
// Writes one set of connection values through setters whose names contain the prefix. With no
// prefix it calls setDatabaseName and its siblings, with StoredFirebird it calls
// setStoredFirebirdDatabaseName and so on. A value added here is thus written to both sets, and
// needs a setter for the empty prefix and for each of the three others.
#define VX_STORE_TARGET(Prefix)                                                                                        \
    set##Prefix##ConnectionName(s, QString());                                                                         \
    set##Prefix##StorageMode(s, storageMode);                                                                          \
    set##Prefix##DatabaseDriver(s, driver);                                                                            \
    set##Prefix##DatabaseHostname(s, host);                                                                            \
    set##Prefix##DatabasePort(s, t.port);                                                                              \
    set##Prefix##DatabaseName(s, t.databaseName);                                                                      \
    set##Prefix##DatabaseUser(s, user);                                                                                \
    set##Prefix##DatabasePassword(s, password);                                                                        \
    set##Prefix##DatabaseLocation(s, location);                                                                        \
    set##Prefix##TrustServerCertificate(s, t.trustServerCertificate);
    // The set without prefix is written whatever the back end, the prefixed one just for the
    // chosen back end; this function leaves the sets of the other two alone.
    VX_STORE_TARGET()
    if (firebird) {
        VX_STORE_TARGET(StoredFirebird)
    } else if (sqlServer) {
        VX_STORE_TARGET(StoredMSSQL)
    } else {
        VX_STORE_TARGET(StoredMySQL)
    }
#undef VX_STORE_TARGET
    s.sync();
}
