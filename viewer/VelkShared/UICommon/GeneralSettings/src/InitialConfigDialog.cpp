/*
 * Asks for the initial database and distributor settings and ends the process if the user closes
 * the dialog instead of confirming it. init() must follow the constructor: it creates the embedded
 * DatabaseSettings and gives it a copy of the loaded settings. From then on there are two copies;
 * OK lets the child save first, takes its copy over, adds the distributor values from the widgets
 * and writes the result.
 */
#include <generalsettings/InitialConfigDialog.h>

#include <generalsettings/DatabaseSettings.h>

#include <commonconfig/CommonConfig.h>

#include <QCloseEvent>
#include "GeneralSettingsResources.h"

#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QHostAddress>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

InitialConfigDialog::InitialConfigDialog(QString commonConfigName_, QString settingsName_, QWidget* parent)
    : QDialog(parent)
    , commonConfigName(std::move(commonConfigName_))
    , settingsName(std::move(settingsName_))
{
    initGeneralSettingsResources();
    setupUi(this);
    setModal(true);
}

InitialConfigDialog::~InitialConfigDialog() = default;

bool InitialConfigDialog::init(QString defaultMontagesFileName)
{
    bool connected = true;
    connected &= bool(connect(okBtn, SIGNAL(clicked()), this, SLOT(slot_okPressed())));
    connected &= bool(connect(startDistributorCheckBox, SIGNAL(toggled(bool)), this,
                              SLOT(slot_startDistributorCheckBoxToggled(bool))));
    connected &= bool(connect(localDistributorRadioBtn, SIGNAL(toggled(bool)), this,
                              SLOT(slot_localDistributorRadioBtnToggled(bool))));
    connected &= bool(connect(networkDistributorRadioBtn, SIGNAL(toggled(bool)), this,
                              SLOT(slot_networkDistributorRadioBtnToggled(bool))));
    // Escape ends in reject(), which emits rejected(); it has to end the process just as closing
    // the window does.
    connected &= bool(connect(this, SIGNAL(rejected()), this, SLOT(slot_exit())));
    if (!connected) {
        qCritical().noquote() << "InitialConfigDialog::init() -> Not all connections were successful.";
        return false;
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The dialog is the parent and so deletes this object. The settings are copied into it further
    // down, before its init() runs.
    databaseSettings = new DatabaseSettings(commonConfigName, defaultMontagesFileName, this);
    if (!databaseSettings) {
        qCritical().noquote() << "InitialConfigDialog::init() - allocation of new object failed.";
        return false;
    }
    // A migration by the database tool rewrote the configuration: continue with what it wrote,
    // so that the save does not put the old database back.
    connect(databaseSettings, &DatabaseSettings::sig_reloadGlobalSettings, this, [this] {
        readGlobalSettings();
        databaseSettings->globalSettings = globalSettings;
    });
    readGlobalSettings();
    databaseSettings->globalSettings = globalSettings;
    // The layout is found by its object name in the form, so renaming it there would leave the
    // database part without its place.
    if (auto* layout = findChild<QGridLayout*>(QStringLiteral("databaseSettingsLayout")))
        layout->addWidget(databaseSettings, 0, 0);
    if (!databaseSettings->init()) {
        qCritical().noquote() << "InitialConfigDialog::init() - init of database settings failed.";
        return false;
    }

    if (globalSettings.distributorHostname.compare(QLatin1String("127.0.0.1"), Qt::CaseInsensitive) != 0) {
        networkDistributorRadioBtn->setChecked(true);
        distributorIPLineEdit->setText(globalSettings.distributorHostname);
        distributorPortLineEdit->setText(globalSettings.distributorPort);
        localDistributor->hide();
        networkDistributor->show();
    } else {
        localDistributorRadioBtn->setChecked(true);
        localDistributor->show();
        networkDistributor->hide();
    }
    resize(minimumSizeHint());
    // Must come after the radio buttons are set, because selecting the network button runs a slot
    // that turns autostart off. If the network button is still selected on OK, slot_okPressed()
    // clears it again.
    globalSettings.distributorAutoStartUp = true;
    startDistributorCheckBox->setChecked(true);
    startDistributorCheckBox->setVisible(true);
    // The group is hidden, yet slot_okPressed() still evaluates the radio buttons and fields
    // filled above.
    distributorSettingsGroup->hide();
    distributorTitleLbl->hide();
    return true;
}

void InitialConfigDialog::readGlobalSettings()
{
    // The member function hides the free one of the same name, so the call below needs the leading
    // :: to reach it.
    auto settings = openCommonSettings(commonConfigName);
    ::readGlobalSettings(*settings, globalSettings);
}

void InitialConfigDialog::writeGlobalSettings()
{
    auto settings = openCommonSettings(commonConfigName);
    ::writeGlobalSettings(*settings, globalSettings);
    settings->sync();
}

void InitialConfigDialog::slot_okPressed()
{
    // A result of 1 keeps the dialog open, with nothing taken over or written by this method.
    if (databaseSettings->saveDatabaseSettings() == 1)
        return;
    // Replaces the whole record, including what the toggle slots have set in it, so the
    // distributor values are read from the widgets again below.
    globalSettings = databaseSettings->globalSettings;
    if (localDistributorRadioBtn->isChecked()) {
        globalSettings.distributorAutoStartUp = startDistributorCheckBox->isChecked();
        globalSettings.distributorHostname = QStringLiteral("127.0.0.1");
        globalSettings.distributorPort = QStringLiteral("7070");
        globalSettings.distributorIsLocal = true;
    }
    if (networkDistributorRadioBtn->isChecked()) {
        const auto warn = [this](const QString& title, const QString& text) {
            qWarning().noquote() << "InitialConfigDialog:" << title << "-" << text;
            QMessageBox::warning(this, title, text, QMessageBox::Ok);
        };
        // The checks come before the first assignment, and each failure returns early, so a
        // refused entry is not written and the dialog stays open.
        if (databaseSettings->singleuserRadioBtn->isChecked()) {
            warn(tr("Distributor remote"), tr("Running Distributor remote requires a multi user database as MySQL or "
                                              "SQL Server over ODBC.\nPlease configure a network database."));
            return;
        }
        const QString address = distributorIPLineEdit->text().remove(QLatin1Char(' ')).trimmed();
        QHostAddress parsed;
        if (address.isEmpty() || !parsed.setAddress(address)) {
            warn(tr("Specify valid IP"), tr("Please specify a valid IP address."));
            return;
        }
        const QString port = distributorPortLineEdit->text().remove(QLatin1Char(' ')).trimmed();
        if (port.isEmpty()) {
            warn(tr("Specify valid port"), tr("Please specify a valid port."));
            return;
        }
        globalSettings.distributorHostname = address;
        globalSettings.distributorPort = port;
        globalSettings.distributorAutoStartUp = false;
        globalSettings.distributorIsLocal = false;
    }
    writeGlobalSettings();
    // Hidden and not closed, because closeEvent() would end the process.
    hide();
}

void InitialConfigDialog::slot_exit()
{
    QFile::remove(dataFolder(QStringLiteral("Temp")) + QLatin1Char('/') + commonConfigName + QStringLiteral(".xml"));
    qWarning().noquote() << "InitialConfigDialog::slot_exit() - the initial configuration was closed, the viewer ends.";
    // _Exit() runs no destructors or exit handlers, so buffered output is flushed by hand first;
    // nullptr stands for all output streams.
    std::fflush(nullptr);
    std::_Exit(-1);
}

void InitialConfigDialog::closeEvent(QCloseEvent* event)
{
    // slot_exit() does not return, so nothing placed after it would run.
    event->accept();
    slot_exit();
}

void InitialConfigDialog::slot_startDistributorCheckBoxToggled(bool state)
{
    globalSettings.distributorAutoStartUp = state;
}

void InitialConfigDialog::slot_localDistributorRadioBtnToggled(bool state)
{
    // A change of selection toggles both radio buttons; the one being switched off is ignored, so
    // the panels are swapped once.
    if (!state)
        return;
    networkDistributor->hide();
    localDistributor->show();
    globalSettings.distributorIsLocal = true;
}

void InitialConfigDialog::slot_networkDistributorRadioBtnToggled(bool state)
{
    if (!state)
        return;
    localDistributor->hide();
    networkDistributor->show();
    // Going back to the local distributor does not restore this flag; slot_okPressed() takes it
    // from the check box.
    globalSettings.distributorAutoStartUp = false;
}
