/*
 * Loads the general settings into the dialog's controls and writes them back to three places: the
 * per-user INI file, the common configuration and the marker type table of the database. init()
 * has to succeed before initFromUserSettings(), because it creates the database settings panel and
 * takes the snapshot initialGlobalSettings. Saving compares globalSettings with that snapshot to
 * decide whether the common configuration is written and a restart notice shown. Leaving without
 * saving reloads the controls from the stored values. Marker rows pass through MarkerTypeEditor,
 * whose cell texts and Qt::UserRole marks drive the saving of types.
 */
#include <generalsettings/SettingsDialog.h>

#include <generalsettings/DatabaseSettings.h>

#include "GeneralSettingsResources.h"

#include <commonconfig/CommonConfig.h>
#include <databaseconnector/DatabaseConn.h>
#include <dbwatcher/WatcherSupport.h>
#include <platform/DetachedProcess.h>
#include <platform/Folders.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableWidget>

#include <cmath>
#include <memory>

namespace {

// Must equal the separator in MarkerTypeEditor.cpp, which splits the values written here.
const char kSeparator[] = "__;__";
const char kConnectionName[] = "NewMarkerInit";

// One name for the whole process, returned by reference so that the setter and the getter share
// it. As a local static it is created on first use, which makes it available even to code that
// runs during static initialisation.
QString& distributorProgram()
{
    static QString name = QStringLiteral("VireonixHub");
    return name;
}

// A stored number of seconds in tenths, cut to an integer (0.55 gives 5). The small allowance
// keeps a value written from tenths at its tenth when binary rounding put it just below (0.7 kept
// in single precision reads as 0.69999999).
int tenths(const QVariant& value)
{
    // 0.69999999 becomes 6.9999999 and with the allowance 7.0000999, so floor() gives 7. A missing
    // setting reads as 0.0 and gives 0.
    return static_cast<int>(std::floor(value.toDouble() * 10.0 + 1e-4));
}

// Removes spaces inside the text as well as at its ends, so "70 70" becomes "7070"; other white
// space stays. The parameter is a copy, so the caller's text is not changed.
QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// A cell without an item reads as empty text, which spares the save loops a null test for each
// cell.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Qt::UserRole holds the bookkeeping of MarkerTypeEditor: in column 0 the stored name or
// "NewType", in column 4 of the user table the delete mark.
QString cellRole(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// removeTab() takes the page off the tab bar without deleting it, so its controls still exist and
// can be found by name. For a page that is not held, indexOf() gives -1 and nothing happens.
void removeTabIfHeld(QTabWidget* tabs, QWidget* page)
{
    const int index = tabs->indexOf(page);
    if (index >= 0)
        tabs->removeTab(index);
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent, QString settingsName_, QString commonConfigName_)
    : QDialog(parent)
    , settingsName(std::move(settingsName_))
    , commonConfigName(std::move(commonConfigName_))
{
    // The pages and the tab widget come into being in setupUi(), so the two tabs can be taken out
    // only after it.
    initGeneralSettingsResources();
    setupUi(this);
    removeTabIfHeld(tabWidget, velkdistributortab);
    removeTabIfHeld(tabWidget, eegplayertab);
}

SettingsDialog::~SettingsDialog() = default;

// Takes a bare file name, because startDistributor() resolves it through vx::programFilePath().
// Separators, "." and ".." would turn it into a path. A refused name is logged and the former one
// stays in force.
void SettingsDialog::setDistributorProgramName(const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        qWarning().noquote() << "SettingsDialog::setDistributorProgramName - not a plain file name: " + fileName;
        return;
    }
    distributorProgram() = fileName;
}

QString SettingsDialog::distributorProgramName()
{
    return distributorProgram();
}

// Prepares everything that is needed once per dialog: the database panel, the signal connections,
// the system marker types, the configuration snapshot and the list of marker lists. The controls
// get their values later, in initFromUserSettings(). On false the dialog is only partly set up.
bool SettingsDialog::init(QString defaultMontagesFileName)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    databaseSettings = new (std::nothrow) DatabaseSettings(commonConfigName, defaultMontagesFileName, this);
    if (!databaseSettings) {
        qCritical() << "SettingsDialog::init() - allocation of new object failed.";
        return false;
    }
    // With this off, the dialog takes over the logging: slot_saveUserSettingsBtnPressed() calls
    // logDatabaseSettingsChange() itself, after the configuration has been written.
    databaseSettings->auditOnSave = false;

    struct Link
    {
        QObject* sender;
        const char* signal;
        const char* slot;
    };
    // The connections are resolved by text at run time, so a misspelt signal, slot or object name
    // is not caught by the compiler. It shows up in the loop below and makes init() fail.
    const Link links[] = {
        {this, SIGNAL(rejected()), SLOT(slot_rejected())},
        {databaseSettings, SIGNAL(sig_reloadGlobalSettings()), SLOT(slot_reloadGlobalSettings())},
        {saveUserSettingsBtn, SIGNAL(clicked()), SLOT(slot_saveUserSettingsBtnPressed())},
        {abortUserSettingsBtn, SIGNAL(clicked()), SLOT(slot_abortUserSettingsBtnPressed())},
        {adjustplayerbtnSlider, SIGNAL(valueChanged(int)), SLOT(slot_changeValueInplayerbtnSpinBox(int))},
        {adjustplayerbtnSpinbox, SIGNAL(valueChanged(double)), SLOT(slot_changeValueInplayerbtnSlider(double))},
        {findChild<QCheckBox*>(QStringLiteral("startDistributorCheckBox")), SIGNAL(toggled(bool)),
         SLOT(slot_globalSettingsDialogStartDistributorCheckBoxToggled(bool))},
        {findChild<QRadioButton*>(QStringLiteral("localDistributorRadioBtn")), SIGNAL(toggled(bool)),
         SLOT(slot_globalSettingsDialogLocalDistributorRadioBtnToggled(bool))},
        {findChild<QRadioButton*>(QStringLiteral("networkDistributorRadioBtn")), SIGNAL(toggled(bool)),
         SLOT(slot_globalSettingsDialogNetworkDistributorRadioBtnToggled(bool))},
        {findChild<QPushButton*>(QStringLiteral("globalAreaDownBtn")), SIGNAL(released()), SLOT(slot_globalAreaDownBtnReleased())},
        {findChild<QPushButton*>(QStringLiteral("globalAreaUpBtn")), SIGNAL(released()), SLOT(slot_globalAreaUpBtnReleased())},
        {findChild<QSlider*>(QStringLiteral("globalAreaPMSlider")), SIGNAL(valueChanged(int)),
         SLOT(slot_globalAreaPMSliderValueChanged(int))},
        {findChild<QPushButton*>(QStringLiteral("trendingAreaDownBtn")), SIGNAL(released()),
         SLOT(slot_trendingAreaDownBtnReleased())},
        {findChild<QPushButton*>(QStringLiteral("trendingAreaUpBtn")), SIGNAL(released()), SLOT(slot_trendingAreaUpBtnReleased())},
        {findChild<QSlider*>(QStringLiteral("trendingAreaPMSlider")), SIGNAL(valueChanged(int)),
         SLOT(slot_trendingAreaPMSliderValueChanged(int))},
        {findChild<QPushButton*>(QStringLiteral("eegAreaDownBtn")), SIGNAL(released()), SLOT(slot_eegAreaDownBtnReleased())},
        {findChild<QPushButton*>(QStringLiteral("eegAreaUpBtn")), SIGNAL(released()), SLOT(slot_eegAreaUpBtnReleased())},
        {findChild<QSlider*>(QStringLiteral("eegAreaPMSlider")), SIGNAL(valueChanged(int)),
         SLOT(slot_eegAreaPMSliderValueChanged(int))},
        {findChild<QSlider*>(QStringLiteral("autoScrollSlider")), SIGNAL(valueChanged(int)),
         SLOT(slot_autoScrollSliderValueChanged(int))},
        {findChild<QPushButton*>(QStringLiteral("autoScrollUpBtn")), SIGNAL(released()), SLOT(slot_autoScrollUpBtnReleased())},
        {findChild<QPushButton*>(QStringLiteral("autoScrollDownBtn")), SIGNAL(released()), SLOT(slot_autoScrollDownBtnReleased())},
    };
    bool connected = true;
    // A null sender counts as a failure without reaching connect(). "&& connected" stands last, so
    // the remaining links are still tried and Qt can print a warning for each wrong signature in
    // one run.
    for (const Link& link : links)
        connected = (link.sender && connect(link.sender, link.signal, this, link.slot)) && connected;
    if (!connected) {
        qCritical() << "SettingsDialog::init() - not all connects successful.";
        return false;
    }

    // Writes database types into the per-user INI file. It belongs here, ahead of
    // initFromUserSettings(), which fills the marker tables from that file.
    if (!initSystemMarkers()) {
        qCritical() << "SettingsDialog::initSystemMarkers() - failed.";
        return false;
    }
    readGlobalSettings();
    // The state that saving compares with and slot_rejected() returns to. The database panel gets
    // a copy of its own, which has to be in place before its init() runs.
    initialGlobalSettings = globalSettings;
    databaseSettings->globalSettings = globalSettings;
    if (!databaseSettings->init()) {
        qCritical() << "SettingsDialog::init() - init of database settings failed.";
        return false;
    }

    // On a server machine the panel is hidden and never enters the layout, and
    // initGlobalSettings() shows a notice that says why. Elsewhere the panel takes row 0, so the
    // notice is first removed from the grid and then added again in row 1.
    if (globalSettings.isThisMachineServer) {
        databaseSettings->hide();
    } else if (auto* grid = findChild<QGridLayout*>(QStringLiteral("databaseSettingsLayout"))) {
        if (auto* notice = findChild<QLabel*>(QStringLiteral("noticeglobalsettingsLbl"))) {
            grid->removeWidget(notice);
            grid->addWidget(databaseSettings, 0, 0);
            grid->addWidget(notice, 1, 0);
        } else {
            grid->addWidget(databaseSettings, 0, 0);
        }
    }

    // The machine-wide marker lists start as a copy of the shipped default.
    const QString lists = machineSettingsFilePath(QStringLiteral("MarkerList"));
    if (!QFileInfo::exists(lists)) {
        // QFile::copy() does not create missing folders, so the target folder has to exist first.
        QDir().mkpath(QFileInfo(lists).absolutePath());
        if (!QFile::copy(vx::programFilePath(QStringLiteral("Resources/MarkerList.ini")), lists)) {
            emit sig_terminateApplicationDueCriticalError();
            return false;
        }
        // QFile::copy() also carries over the permissions. If the shipped file is read-only, the
        // copy would be too; this adds write access for the owner and keeps the other bits.
        QFile::setPermissions(lists, QFile::permissions(lists) | QFileDevice::WriteOwner);
    }
    auto* listsCombo = findChild<QComboBox*>(QStringLiteral("markerListsCmb"));
    if (!listsCombo) {
        qCritical() << "Init of marker lists function in SettingsDialog::init() - findChild() returned NULL";
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    QSettings listFile(lists, QSettings::IniFormat);
    if (listFile.status() != QSettings::NoError)
        qWarning().noquote() << "SettingsDialog::init() - the marker lists file cannot be read: " + lists;
    // Each top-level group of the file is one list. The chosen text is used again as the group
    // name in MarkerTypeEditor::slot_loadDefinedTypesPressed(), so it must not be translated or
    // shortened.
    listsCombo->addItems(listFile.childGroups());
    return true;
}

// Puts the stored values into the controls, both for the first display and to throw away edits
// when the dialog is left without saving. It needs the database panel that init() creates, because
// it ends in initGlobalSettings().
bool SettingsDialog::initFromUserSettings()
{
    QSettings settings(userSettingsFilePath(settingsName), QSettings::IniFormat);
    // The slider counts tenths of a second: a stored 0.7 sets it to 7. The change reaches the spin
    // box through slot_changeValueInplayerbtnSpinBox().
    adjustplayerbtnSlider->setValue(tenths(settings.value(QStringLiteral("UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds"))));

    auto* globalSlider = findChild<QSlider*>(QStringLiteral("globalAreaPMSlider"));
    auto* globalLabel = findChild<QLabel*>(QStringLiteral("globalAreaPercentLbl"));
    auto* trendingSlider = findChild<QSlider*>(QStringLiteral("trendingAreaPMSlider"));
    auto* trendingLabel = findChild<QLabel*>(QStringLiteral("trendingAreaPercentLbl"));
    auto* autoSlider = findChild<QSlider*>(QStringLiteral("autoScrollSlider"));
    auto* autoLabel = findChild<QLabel*>(QStringLiteral("scrollingSecondLbl"));
    auto* xCombo = findChild<QComboBox*>(QStringLiteral("xAxisResolutionCmb"));
    auto* yCombo = findChild<QComboBox*>(QStringLiteral("yAxisResolutionCmb"));
    auto* session = findChild<QCheckBox*>(QStringLiteral("sessionCheckBox"));
    if (!globalSlider || !globalLabel || !trendingSlider || !trendingLabel || !autoSlider || !autoLabel || !xCombo
        || !yCombo || !session || !eegAreaPMSlider || !eegAreaPercentLbl) {
        qCritical() << "SettingsDialog::initFromUserSettings - findChild() returned NULL";
        return false;
    }
    const std::pair<const char*, std::pair<QSlider*, QLabel*>> movements[] = {
        {"UserSettings/PageMovementSettings/globalAreaPercentMovementValue", {globalSlider, globalLabel}},
        {"UserSettings/PageMovementSettings/trendingAreaPercentMovementValue", {trendingSlider, trendingLabel}},
        {"UserSettings/PageMovementSettings/eegAreaPercentMovementValue", {eegAreaPMSlider, eegAreaPercentLbl}},
    };
    // The label is set here too, since setValue() emits valueChanged() only when the value
    // differs. Without that line a stored value equal to the slider's position would leave the
    // label as it was.
    for (const auto& [key, controls] : movements) {
        const QVariant value = settings.value(QLatin1String(key));
        controls.first->setValue(value.toInt());
        controls.second->setText(value.toString());
    }
    const QVariant autoScroll = settings.value(QStringLiteral("UserSettings/PageMovementSettings/autoScrollSecondsValue"));
    autoSlider->setValue(tenths(autoScroll));
    autoLabel->setText(autoScroll.toString());
    xCombo->setCurrentIndex(settings.value(QStringLiteral("UserSettings/General/xAxisResolutionIndex")).toInt());
    yCombo->setCurrentIndex(settings.value(QStringLiteral("UserSettings/General/yAxisResolutionIndex")).toInt());
    session->setChecked(settings.value(QStringLiteral("UserSettings/General/sessionCheckBox")).toBool());

    markerTypeEditor = findChild<MarkerTypeEditor*>(QStringLiteral("markertypetab"));
    if (!markerTypeEditor) {
        qCritical() << "SettingsDialog::initFromUserSettings - findChild() returned NULL";
        return false;
    }
    // Rebuilds the marker tables from the INI file, which is also what discards unsaved marker
    // edits and delete marks.
    if (!markerTypeEditor->initTables(settingsName)) {
        qCritical() << "SettingsDialog::initFromUserSettings - function markerTypeEditor->initTables() returned with error.";
        return false;
    }
    // One relay however often the tables are reloaded.
    disconnect(markerTypeEditor, SIGNAL(sig_terminateApplicationDueCriticalError()), this,
               SIGNAL(sig_terminateApplicationDueCriticalError()));
    if (!connect(markerTypeEditor, SIGNAL(sig_terminateApplicationDueCriticalError()), this,
                 SIGNAL(sig_terminateApplicationDueCriticalError()))) {
        qCritical() << "SettingsDialog::initFromUserSettings - not all connects successful.";
        return false;
    }
    if (!initGlobalSettings()) {
        qCritical() << "SettingsDialog::initFromUserSettings - Function initGlobalSettings() returned with error.";
        return false;
    }
    return true;
}

// Shows globalSettings in the controls. Setting radio buttons and the check box fires their
// toggled() slots, which write back into globalSettings, so the order of the steps below matters.
bool SettingsDialog::initGlobalSettings()
{
    databaseSettings->initFromCommonConfig();
    auto* german = findChild<QRadioButton*>(QStringLiteral("languageIsGerman"));
    auto* english = findChild<QRadioButton*>(QStringLiteral("languageIsEnglish"));
    auto* networkPanel = findChild<QWidget*>(QStringLiteral("networkDistributor"));
    auto* localPanel = findChild<QWidget*>(QStringLiteral("localDistributor"));
    auto* networkRadio = findChild<QRadioButton*>(QStringLiteral("networkDistributorRadioBtn"));
    auto* localRadio = findChild<QRadioButton*>(QStringLiteral("localDistributorRadioBtn"));
    auto* autoStart = findChild<QCheckBox*>(QStringLiteral("startDistributorCheckBox"));
    if (!german || !english || !networkPanel || !localPanel || !networkRadio || !localRadio || !autoStart) {
        qCritical() << "SettingsDialog::initGlobalSettings - findChild() returned NULL";
        return false;
    }
    autoStart->setText(QStringLiteral("Automatic start of Distributor on startup of Vireonix"));
    const QString restartNotice = tr("Notice:\nChanges in these settings will only be applied when restarting Vireonix.");
    for (const char* name : {"noticeglobalsettingsLbl_2", "noticeglobalsettingsLbl_3"})
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setText(restartNotice);
    if (auto* label = findChild<QLabel*>(QStringLiteral("noticeglobalsettingsLbl")))
        label->setText(globalSettings.isThisMachineServer
                           ? tr("Notice:\nDatabase can not be changed as this machine is configured to run a Vireonix "
                                "Server. Ask your administrator for further information.")
                           : restartNotice);
    const int databaseTab = tabWidget->indexOf(databasetab);
    if (databaseTab >= 0)
        tabWidget->setTabText(databaseTab, tr("Vireonix database"));
    if (auto* label = findChild<QLabel*>(QStringLiteral("singleuserdescLbl")))
        label->setText(tr("Select where Vireonix should store your markers and the results of Vireonix analysis. "));

    // A radio button that is already checked emits no toggled() signal, so the panels are shown
    // and hidden here directly instead of relying on the slots.
    if (globalSettings.distributorIsLocal) {
        localRadio->setChecked(true);
        localPanel->show();
        networkPanel->hide();
    } else {
        networkRadio->setChecked(true);
        distributorIPLineEdit->setText(globalSettings.distributorHostname);
        distributorPortLineEdit->setText(globalSettings.distributorPort);
        localPanel->hide();
        networkPanel->show();
    }
    // Comes after the radio buttons: selecting the network distributor runs a slot that sets
    // distributorAutoStartUp to false, and the check box then shows that result.
    autoStart->setChecked(globalSettings.distributorAutoStartUp);
    if (globalSettings.isGerman)
        german->setChecked(true);
    else
        english->setChecked(true);
    return true;
}

// The leading :: calls the free function of the same name; without it the compiler would find this
// member, which takes no arguments. The fields assigned afterwards come from their own getters, so
// they are refreshed on a reload as well.
void SettingsDialog::readGlobalSettings()
{
    auto settings = openCommonSettings(commonConfigName);
    ::readGlobalSettings(*settings, globalSettings);
    globalSettings.spyHost = getSpyHost(*settings);
    globalSettings.spyPort = getSpyPort(*settings);
    globalSettings.fileCachePath = getServerFileCachePath(*settings);
    globalSettings.isThisMachineServer = getIsThisMachineServer(*settings);
}

void SettingsDialog::writeGlobalSettings()
{
    auto settings = openCommonSettings(commonConfigName);
    ::writeGlobalSettings(*settings, globalSettings);
    // Writes the values out at once, so the file is up to date before
    // slot_saveUserSettingsBtnPressed() goes on to log the change.
    settings->sync();
}

// Copies system marker types from the database into the user's PreDefinedMarker group, but only
// those whose names the INI file does not know yet. Types already stored are left out by the
// query, which keeps the colours the user has chosen for them.
bool SettingsDialog::initSystemMarkers()
{
    DatabaseConn connector;
    if (!connector.openDatabase(configuredConnectionArgs(), QLatin1String(kConnectionName), false)) {
        qCritical() << "SettingsDialog::initSystemMarkers() - Can not open database";
        return false;
    }
    QSettings settings(userSettingsFilePath(settingsName), QSettings::IniFormat);
    QStringList excluded;
    for (const char* group : {"MarkerTypes/PluginMarkerTypes", "MarkerTypes/UserMarkerTypes", "MarkerTypes/EDF"}) {
        settings.beginGroup(QLatin1String(group));
        excluded << settings.childGroups();
        settings.endGroup();
    }
    // This group stays open until the end of the method, because the setValue() calls below write
    // into it. The names collected before are from other groups and serve only to exclude.
    settings.beginGroup(QStringLiteral("MarkerTypes/PreDefinedMarker"));
    excluded << settings.childGroups();
    excluded << QStringLiteral("Seizure-rhythmic") << QStringLiteral("Seizure-rhythmic +")
             << QStringLiteral("Seizure-tonic");

    QString statement = QStringLiteral("SELECT * FROM vireonix_markerTypes");
    QList<QVariant> values;
    // Adds one condition and one bound value per name, so placeholders and values stay equal in
    // number. Two names give "WHERE markerTypeName NOT LIKE ? AND markerTypeName NOT LIKE ?".
    // Names travel as bound values, so a quote in a name cannot break the statement.
    for (int i = 0; i < excluded.size(); ++i) {
        statement += (i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
                     + QStringLiteral("markerTypeName NOT LIKE ?");
        values << excluded.at(i);
    }
    QSqlQueryModel model;
    QString error;
    if (!connector.executePreparedSelectQueryIntoModel(statement, values, model, error)) {
        qCritical().noquote() << "SettingsDialog::initSystemMarkers() Query failed. - Error: " + error;
        return false;
    }
    // QSqlQueryModel fetches large results in portions when the driver does not report their size.
    // rowCount() then covers just the rows fetched so far, and the loop below would miss the rest.
    while (model.canFetchMore())
        model.fetchMore();
    for (int row = 0; row < model.rowCount(); ++row) {
        // The fields are addressed by position because of "SELECT *": 1 is the name, 2 the flag
        // tested here, 3 the colour and 4 the selection type. Changing the column order of the
        // table would mix them up. Rows saved from a marker list carry 1 in the flag and therefore
        // pass.
        if (model.index(row, 2).data().toInt() == 0)
            continue;
        const QString name = model.index(row, 1).data().toString();
        settings.setValue(name + QStringLiteral("/SelectionType"), model.index(row, 4).data().toString());
        settings.setValue(name + QStringLiteral("/Color"), model.index(row, 3).data().toString());
    }
    settings.endGroup();
    return true;
}

// --- page movement and player -------------------------------------------------------------

QSlider* SettingsDialog::sliderFor(const char* name, const char* slotName)
{
    // The slot name is passed in only for the log, so that the message names the slot that failed
    // and not this helper. A missing slider is treated as fatal, and callers still have to handle
    // the null result.
    auto* slider = findChild<QSlider*>(QLatin1String(name));
    if (!slider) {
        qCritical().noquote() << QStringLiteral("SettingsDialog::") + QLatin1String(slotName)
                                     + QStringLiteral(" - findChild() returned NULL");
        emit sig_terminateApplicationDueCriticalError();
    }
    return slider;
}

// The sign of step decides which side bound limits. With -1 and 1 a slider at 2 goes to 1 and one
// at 1 stays; with 1 and 100 a slider at 99 goes to 100 and stops there. Only the value before the
// step is compared, so a step larger than one could pass the bound. The label follows through
// valueChanged().
void SettingsDialog::stepSlider(const char* name, const char* slotName, int step, int bound)
{
    QSlider* slider = sliderFor(name, slotName);
    if (!slider)
        return;
    if (step < 0 ? slider->value() > bound : slider->value() < bound)
        slider->setValue(slider->value() + step);
}

// Used by the valueChanged() slots, so the labels follow the sliders whether they are dragged,
// stepped by the buttons or set while loading.
void SettingsDialog::showValue(const char* labelName, const char* slotName, const QString& text)
{
    auto* label = findChild<QLabel*>(QLatin1String(labelName));
    if (!label) {
        qCritical().noquote() << QStringLiteral("SettingsDialog::") + QLatin1String(slotName)
                                     + QStringLiteral(" - findChild() returned NULL");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    label->setText(text);
}

// Slider and spin box show the same value and update each other. Blocking the spin box's signals
// stops the update from coming back to the slider. The former blocking state is restored, not
// simply switched off, in case a caller had blocked the signals already. Slider position 7 shows
// as 0.7.
void SettingsDialog::slot_changeValueInplayerbtnSpinBox(int)
{
    const bool blocked = adjustplayerbtnSpinbox->blockSignals(true);
    adjustplayerbtnSpinbox->setValue(adjustplayerbtnSlider->value() / 10.0);
    adjustplayerbtnSpinbox->blockSignals(blocked);
}

void SettingsDialog::slot_changeValueInplayerbtnSlider(double val)
{
    const bool blocked = adjustplayerbtnSlider->blockSignals(true);
    // The same allowance as in tenths(): a spin box value that lies a hair below 0.7 in binary
    // gives 7 and not 6.
    adjustplayerbtnSlider->setValue(static_cast<int>(std::floor(val * 10.0 + 1e-4)));
    adjustplayerbtnSlider->blockSignals(blocked);
}

void SettingsDialog::slot_globalAreaDownBtnReleased()
{
    stepSlider("globalAreaPMSlider", "slot_globalAreaDownBtnReleased", -1, 1);
}

void SettingsDialog::slot_globalAreaUpBtnReleased()
{
    stepSlider("globalAreaPMSlider", "slot_globalAreaUpBtnReleased", 1, 100);
}

void SettingsDialog::slot_globalAreaPMSliderValueChanged(int value)
{
    showValue("globalAreaPercentLbl", "slot_globalAreaPMSliderValueChanged", QString::number(value));
}

void SettingsDialog::slot_trendingAreaDownBtnReleased()
{
    stepSlider("trendingAreaPMSlider", "slot_trendingAreaDownBtnReleased", -1, 1);
}

void SettingsDialog::slot_trendingAreaUpBtnReleased()
{
    stepSlider("trendingAreaPMSlider", "slot_trendingAreaUpBtnReleased", 1, 100);
}

void SettingsDialog::slot_trendingAreaPMSliderValueChanged(int value)
{
    showValue("trendingAreaPercentLbl", "slot_trendingAreaPMSliderValueChanged", QString::number(value));
}

void SettingsDialog::slot_eegAreaDownBtnReleased()
{
    stepSlider("eegAreaPMSlider", "slot_eegAreaDownBtnReleased", -1, 1);
}

void SettingsDialog::slot_eegAreaUpBtnReleased()
{
    stepSlider("eegAreaPMSlider", "slot_eegAreaUpBtnReleased", 1, 100);
}

void SettingsDialog::slot_eegAreaPMSliderValueChanged(int value)
{
    showValue("eegAreaPercentLbl", "slot_eegAreaPMSliderValueChanged", QString::number(value));
}

void SettingsDialog::slot_autoScrollSliderValueChanged(int value)
{
    // The slider counts tenths of a second: 15 shows as "1.5" and 20 as "2", since the 'g' format
    // drops trailing zeros. saveUserSettings() stores the value in the same format.
    showValue("scrollingSecondLbl", "slot_autoScrollSliderValueChanged", QString::number(value / 10.0, 'g', 6));
}

void SettingsDialog::slot_autoScrollDownBtnReleased()
{
    // Both auto scroll buttons work in tenths, so the bounds 1 and 30 stand for 0.1 and 3 seconds.
    stepSlider("autoScrollSlider", "slot_autoScrollDownBtnReleased", -1, 1);
}

void SettingsDialog::slot_autoScrollUpBtnReleased()
{
    stepSlider("autoScrollSlider", "slot_autoScrollUpBtnReleased", 1, 30);
}

// --- distributor ------------------------------------------------------------------------------

void SettingsDialog::slot_globalSettingsDialogStartDistributorCheckBoxToggled(bool state)
{
    // Takes effect in memory only. Saving reads the check box again for a local distributor, and
    // rejecting the dialog restores the snapshot.
    globalSettings.distributorAutoStartUp = state;
}

// Shows one distributor panel and hides the other. The result tells the calling slot whether both
// panels exist, and the slots change globalSettings only if they do.
bool SettingsDialog::togglePanels(const char* slotName, bool local)
{
    auto* networkPanel = findChild<QWidget*>(QStringLiteral("networkDistributor"));
    auto* localPanel = findChild<QWidget*>(QStringLiteral("localDistributor"));
    if (!networkPanel || !localPanel) {
        qCritical().noquote() << QStringLiteral("SettingsDialog::") + QLatin1String(slotName)
                                     + QStringLiteral(" - findChild() returned NULL");
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    networkPanel->setVisible(!local);
    localPanel->setVisible(local);
    return true;
}

void SettingsDialog::slot_globalSettingsDialogLocalDistributorRadioBtnToggled(bool state)
{
    if (!state) {
        // Only the look-up runs: a missing panel is reported either way.
        if (!findChild<QWidget*>(QStringLiteral("networkDistributor")) || !findChild<QWidget*>(QStringLiteral("localDistributor"))) {
            qCritical() << "SettingsDialog::slot_globalSettingsDialogLocalDistributorRadioBtnToggled - findChild() returned NULL";
            emit sig_terminateApplicationDueCriticalError();
        }
        return;
    }
    if (togglePanels("slot_globalSettingsDialogLocalDistributorRadioBtnToggled", true))
        globalSettings.distributorIsLocal = true;
}

void SettingsDialog::slot_globalSettingsDialogNetworkDistributorRadioBtnToggled(bool state)
{
    if (!state) {
        // Switching from one radio button to the other fires both slots, one with false and one
        // with true. The false call changes neither panels nor settings; the slot of the newly
        // checked button does that.
        if (!findChild<QWidget*>(QStringLiteral("networkDistributor")) || !findChild<QWidget*>(QStringLiteral("localDistributor"))) {
            qCritical() << "SettingsDialog::slot_globalSettingsDialogNetworkDistributorRadioBtnToggled - findChild() returned NULL";
            emit sig_terminateApplicationDueCriticalError();
        }
        return;
    }
    if (togglePanels("slot_globalSettingsDialogNetworkDistributorRadioBtnToggled", false)) {
        // Automatic start applies to a distributor on this machine, so it is switched off along
        // with the change to the network.
        globalSettings.distributorAutoStartUp = false;
        globalSettings.distributorIsLocal = false;
    }
}

// Takes over a configuration that was changed in storage and gives the database panel the same
// state. initialGlobalSettings stays as it was, so a later save still compares with the values
// read in init().
void SettingsDialog::slot_reloadGlobalSettings()
{
    readGlobalSettings();
    databaseSettings->globalSettings = globalSettings;
}

// --- leaving ----------------------------------------------------------------------------------

void SettingsDialog::slot_rejected()
{
    // Reloading the controls can alter globalSettings through the toggled() slots, so the snapshot
    // is put back only afterwards. The second initGlobalSettings() call then brings the controls
    // in line with the restored snapshot.
    initFromUserSettings();
    globalSettings = initialGlobalSettings;
    initGlobalSettings();
    hide();
}

void SettingsDialog::slot_exit()
{
    hide();
}

// Unlike slot_rejected(), this also emits sig_setPausedAndSaveState(false), as a completed save
// does.
void SettingsDialog::slot_abortUserSettingsBtnPressed()
{
    initFromUserSettings();
    emit sig_setPausedAndSaveState(false);
    hide();
}

// Closing the window counts as pressing the abort button. QDialog::closeEvent(), which can call
// reject(), is not called, so slot_rejected() does not run on top of this.
void SettingsDialog::closeEvent(QCloseEvent* event)
{
    slot_abortUserSettingsBtnPressed();
    event->accept();
}

// --- saving -----------------------------------------------------------------------------------

void SettingsDialog::startDistributor()
{
    // The program folder serves both to find the file and as working directory. A failed start is
    // only logged, and saving goes on.
    const QString program = vx::programFilePath(distributorProgram());
    if (!vx::startDetachedClean(program, {}, vx::programFolder()))
        qWarning().noquote() << "SettingsDialog::slot_saveUserSettingsBtnPressed() - automated start up of distributor "
                                "failed. Distributor tried to startup: "
                                    + program;
}

// Saves in stages: user settings first, then the database panel, then language and distributor. A
// stage that rejects its input returns early and leaves the dialog open, but what earlier stages
// have written stays written. The common configuration comes last, and only if something differs
// from the snapshot.
void SettingsDialog::slot_saveUserSettingsBtnPressed()
{
    if (!saveUserSettings()) {
        qCritical() << "SettingsDialog::slot_saveUserSettingsBtnPressed() - Function saveUserSettings() returned with error.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // A result of 1 keeps the dialog open and brings the database tab to the front, if the tab
    // widget holds it.
    if (databaseSettings->saveDatabaseSettings() == 1) {
        if (tabWidget->indexOf(databasetab) >= 0)
            tabWidget->setCurrentWidget(databasetab);
        return;
    }
    // The panel works on its own copy, which replaces the dialog's whole structure here. Language
    // and distributor edits made in the dialog are lost by this, so they are read from the
    // controls again below. Moving this line down would undo them.
    globalSettings = databaseSettings->globalSettings;

    auto* german = findChild<QRadioButton*>(QStringLiteral("languageIsGerman"));
    auto* english = findChild<QRadioButton*>(QStringLiteral("languageIsEnglish"));
    auto* localRadio = findChild<QRadioButton*>(QStringLiteral("localDistributorRadioBtn"));
    auto* autoStart = findChild<QCheckBox*>(QStringLiteral("startDistributorCheckBox"));
    auto* networkRadio = findChild<QRadioButton*>(QStringLiteral("networkDistributorRadioBtn"));
    auto* address = findChild<QLineEdit*>(QStringLiteral("distributorIPLineEdit"));
    auto* port = findChild<QLineEdit*>(QStringLiteral("distributorPortLineEdit"));
    if (!german || !english || !localRadio || !autoStart || !networkRadio || !address || !port) {
        qCritical() << "SettingsDialog::slot_saveUserSettingsBtnPressed - findChild() returned NULL";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    globalSettings.isGerman = german->isChecked();
    // Derived from the other flag, so exactly one of the two languages is set.
    globalSettings.isEnglish = !globalSettings.isGerman;

    if (localRadio->isChecked()) {
        globalSettings.distributorAutoStartUp = autoStart->isChecked();
        // A local distributor has a fixed loopback address and port, whatever the network fields
        // contain.
        globalSettings.distributorHostname = QStringLiteral("127.0.0.1");
        globalSettings.distributorPort = QStringLiteral("7070");
        globalSettings.distributorIsLocal = true;
    }
    if (networkRadio->isChecked()) {
        const auto warn = [this](const QString& title, const QString& text) {
            qWarning().noquote() << title + QStringLiteral(" - ") + text;
            QMessageBox::warning(this, title, text, QMessageBox::Ok);
        };
        // The constructor takes this tab out, so it is brought forward only if the tab widget
        // holds it. The warning appears in either case.
        const auto showDistributorTab = [this] {
            if (tabWidget->indexOf(velkdistributortab) >= 0)
                tabWidget->setCurrentWidget(velkdistributortab);
        };
        // Network operation is refused while the single user database is selected, before address
        // and port are looked at.
        if (databaseSettings->singleuserRadioBtn->isChecked()) {
            warn(tr("Distributor remote"), tr("Running Distributor remote requires a multi user database as MySQL or "
                                              "SQL Server over ODBC.\nPlease configure a network database"));
            return;
        }
        const QString host = withoutBlanks(address->text());
        QHostAddress parsed;
        // QHostAddress parses numeric addresses and does not look up names, so a host name is
        // refused here. The field is tested with spaces already removed, and the text without them
        // is what gets stored.
        if (host.isEmpty() || !parsed.setAddress(host)) {
            showDistributorTab();
            warn(tr("Specify valid IP"), tr("Please specify a valid IP address."));
            return;
        }
        const QString portText = withoutBlanks(port->text());
        if (portText.isEmpty()) {
            showDistributorTab();
            warn(tr("Specify valid port"), tr("Please specify a valid port."));
            return;
        }
        globalSettings.distributorHostname = host;
        globalSettings.distributorPort = portText;
        globalSettings.distributorAutoStartUp = false;
        globalSettings.distributorIsLocal = false;
        startDistributor();
    }

    // References, not copies: now stands for the state put together above, was for the snapshot
    // from init(). A field that should trigger writing and the restart notice has to be added to
    // these comparisons.
    const s_globalSettings& now = globalSettings;
    const s_globalSettings& was = initialGlobalSettings;
    const bool databaseOthers = now.databaseHostname != was.databaseHostname || now.databaseName != was.databaseName
                                || now.databasePort != was.databasePort || now.databaseUser != was.databaseUser
                                || now.databasePassword != was.databasePassword
                                || now.databaseLocation != was.databaseLocation
                                || now.trustServerCertificate != was.trustServerCertificate
                                || now.useWindowsAuthentication != was.useWindowsAuthentication;
    // The storage mode is kept apart from the other database fields because the network text
    // depends on those alone. A new port in multiuser mode brings the network text. A change of
    // nothing but the mode counts as a database change but gets the general text, and a changed
    // language gets the general text without the database signal.
    const bool databaseChanged = databaseOthers || now.storageMode != was.storageMode;
    const bool changed = databaseChanged || now.distributorHostname != was.distributorHostname
                         || now.distributorPort != was.distributorPort
                         || now.distributorAutoStartUp != was.distributorAutoStartUp || now.isGerman != was.isGerman
                         || now.isEnglish != was.isEnglish || now.distributorIsLocal != was.distributorIsLocal;
    const bool networkNotice = changed && now.storageMode == QLatin1String("multiuser") && databaseOthers;
    if (changed) {
        if (databaseChanged)
            emit sig_databaseSettingsChanged();
        const QString title = tr("Restart Vireonix");
        const QString text
            = networkNotice
                  ? tr("You have selected the network storage. Please make sure that the database you are using is "
                       "properly secured. If you are not sure, ask your database administrator.\n\nNotice:\nWhen "
                       "changing the database settings you have to restart Vireonix.\nChanges will be applied only at "
                       "the next start of Vireonix.")
                  : tr("Notice:\nWhen changing the database or localisation settings, you have to restart "
                       "Vireonix.\nAll changes will be applied only after restart.");
        qInfo().noquote() << title + QStringLiteral(" - ") + text;
        QMessageBox::information(this, title, text, QMessageBox::Ok);
        // The message box blocks until it is confirmed, so the configuration is written after the
        // user has seen the notice. Logging follows the write. If nothing changed, none of this
        // happens and the file is left untouched.
        writeGlobalSettings();
        databaseSettings->logDatabaseSettingsChange();
    }
    emit sig_setPausedAndSaveState(false);
    hide();
}

// Writes the controls and the marker tables to the per-user INI file and adds new system types to
// the database. Marker types are matched by name against the groups already stored, so the tables
// must have been filled by initFromUserSettings(). A return of false does not take back the values
// already set.
bool SettingsDialog::saveUserSettings()
{
    QSettings settings(userSettingsFilePath(settingsName), QSettings::IniFormat);
    // Turns tenths back into seconds, so slider position 7 is stored as 0.7. tenths() reverses
    // this on loading.
    settings.setValue(QStringLiteral("UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds"),
                      adjustplayerbtnSlider->value() / 10.0);

    auto* globalSlider = findChild<QSlider*>(QStringLiteral("globalAreaPMSlider"));
    auto* trendingSlider = findChild<QSlider*>(QStringLiteral("trendingAreaPMSlider"));
    auto* eegSlider = findChild<QSlider*>(QStringLiteral("eegAreaPMSlider"));
    auto* autoSlider = findChild<QSlider*>(QStringLiteral("autoScrollSlider"));
    auto* xCombo = findChild<QComboBox*>(QStringLiteral("xAxisResolutionCmb"));
    auto* yCombo = findChild<QComboBox*>(QStringLiteral("yAxisResolutionCmb"));
    auto* session = findChild<QCheckBox*>(QStringLiteral("sessionCheckBox"));
    // The labels are not read here. A missing one still fails the save, in line with
    // initFromUserSettings().
    const bool labels = findChild<QLabel*>(QStringLiteral("globalAreaPercentLbl"))
                        && findChild<QLabel*>(QStringLiteral("trendingAreaPercentLbl"))
                        && findChild<QLabel*>(QStringLiteral("eegAreaPercentLbl"))
                        && findChild<QLabel*>(QStringLiteral("scrollingSecondLbl"));
    if (!globalSlider || !trendingSlider || !eegSlider || !autoSlider || !xCombo || !yCombo || !session || !labels) {
        qCritical() << "SettingsDialog::saveUserSettings - findChild() returned NULL";
        return false;
    }
    settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/globalAreaPercentMovementValue"),
                      QString::number(globalSlider->value()));
    settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/trendingAreaPercentMovementValue"),
                      QString::number(trendingSlider->value()));
    settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/eegAreaPercentMovementValue"),
                      QString::number(eegSlider->value()));
    settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/autoScrollSecondsValue"),
                      QString::number(autoSlider->value() / 10.0, 'g', 6));
    settings.setValue(QStringLiteral("UserSettings/General/xAxisResolutionIndex"), QString::number(xCombo->currentIndex()));
    settings.setValue(QStringLiteral("UserSettings/General/yAxisResolutionIndex"), QString::number(yCombo->currentIndex()));
    settings.setValue(QStringLiteral("UserSettings/General/sessionCheckBox"),
                      session->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));

    // markerTypeEditor is looked up in initFromUserSettings(). Until that has run this gives null,
    // and the save ends with an error instead of following a null pointer.
    QTableWidget* systemTable = markerTypeEditor
                                    ? markerTypeEditor->findChild<QTableWidget*>(QStringLiteral("predefinedTypesTableWidget"))
                                    : nullptr;
    if (!systemTable) {
        qCritical() << "SettingsDialog::saveUserSettings - findChild() returned NULL";
        return false;
    }

    struct Source
    {
        const char* group;
        QTableWidget* table;
        int kind; // 0: colour only; 1: selection type and letter; 2: selection type alone
    };
    // The counterpart of the list in MarkerTypeEditor::fillFileDefinedMarkerTypes(): a table has
    // to be saved to the group it was loaded from. Kind 2 writes no separator, while kind 1 writes
    // it even for an empty letter, as in "allChannels__;__".
    const Source sources[] = {
        {"MarkerTypes/PluginMarkerTypes", systemTable, 0},
        {"MarkerTypes/Micromed", micromedFileMarkersTableWidget, 1},
        {"MarkerTypes/ITMed", itmedFileMarkersTableWidget, 1},
        {"MarkerTypes/XLTEK", xltekFileMarkersTableWidget, 1},
        {"MarkerTypes/DICOM", dicomFileMarkersTableWidget, 1},
        {"MarkerTypes/EMS", emsFileMarkersTableWidget, 1},
        {"MarkerTypes/EDF", eventMarkersTableWidget, 1},
        {"MarkerTypes/XML", xmlFileMarkersTableWidget, 2},
        {"MarkerTypes/NihonKohden", nihonKohdenFileMarkersTableWidget, 1},
    };
    for (const Source& source : sources) {
        settings.beginGroup(QLatin1String(source.group));
        const QStringList stored = settings.childGroups();
        for (const QString& name : stored) {
            for (int row = 0; row < source.table->rowCount(); ++row) {
                // Rows are matched by name regardless of case, and the stored spelling is kept as
                // the key. A row without a stored group is not written, so this loop never creates
                // a type. For the plugin group that leaves out the system types that share its
                // table.
                if (name.compare(cellText(source.table, row, 0), Qt::CaseInsensitive) != 0)
                    continue;
                settings.setValue(name + QStringLiteral("/Color"), cellText(source.table, row, 2));
                if (source.kind == 1)
                    settings.setValue(name + QStringLiteral("/SelectionType"),
                                      cellText(source.table, row, 1) + QLatin1String(kSeparator)
                                          + cellText(source.table, row, 3));
                else if (source.kind == 2)
                    settings.setValue(name + QStringLiteral("/SelectionType"), cellText(source.table, row, 1));
            }
        }
        settings.endGroup();
    }

    settings.beginGroup(QStringLiteral("MarkerTypes/PreDefinedMarker"));
    const QStringList predefined = settings.childGroups();
    for (const QString& name : predefined) {
        for (int row = 0; row < systemTable->rowCount(); ++row) {
            const QString rowName = cellText(systemTable, row, 0);
            // The "Sleep" row stands for the "Sleep-nocturnal" group, as set up in
            // fillUserDefinedMarkerTypes(), so its colour goes there although the names differ.
            // This branch may run for several stored names, but it writes the same value each
            // time. Only colours are written, since name and selection type of these rows are
            // read-only.
            if (name.compare(rowName, Qt::CaseInsensitive) == 0)
                settings.setValue(name + QStringLiteral("/Color"), cellText(systemTable, row, 2));
            else if (rowName.compare(QLatin1String("Sleep"), Qt::CaseInsensitive) == 0)
                settings.setValue(QStringLiteral("Sleep-nocturnal/Color"), cellText(systemTable, row, 2));
        }
    }
    {
        // The connector lives just for this block, while the PreDefinedMarker group opened above
        // stays open, so the setValue() calls inside still write to that group.
        auto connector = std::make_unique<DatabaseConn>();
        if (!connector->openDatabase(configuredConnectionArgs(), QLatin1String(kConnectionName), false)) {
            qCritical() << "SettingsDialog::saveUserSettings() - Can not open database";
            return false;
        }
        for (int row = 0; row < systemTable->rowCount(); ++row) {
            // Picks out the rows that MarkerTypeEditor::slot_loadDefinedTypesPressed() added. They
            // have no stored group yet, so the loop above passed them by.
            QTableWidgetItem* nameItem = systemTable->item(row, 0);
            if (!nameItem || nameItem->data(Qt::UserRole).toString() != QLatin1String("NewType"))
                continue;
            const QString name = nameItem->text();
            const QString selection = cellText(systemTable, row, 1);
            const QString color = cellText(systemTable, row, 2);
            settings.setValue(name + QStringLiteral("/SelectionType"), selection);
            settings.setValue(name + QStringLiteral("/Color"), color);
            // Replaces the "NewType" mark, so the next save treats the row as a stored type and
            // does not go through the database again.
            nameItem->setData(Qt::UserRole, name);
            QSqlQueryModel model;
            QString error;
            if (!connector->executePreparedSelectQueryIntoModel(
                    QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName LIKE ?"), {name},
                    model, error)) {
                qCritical().noquote() << "SettingsDialog::saveUserSettings() - Query failed. - Error: " + error;
                return false;
            }
            // The name is already in the database table, so the type is stored in the INI file
            // only and no second row is inserted.
            if (model.rowCount() > 0)
                continue;
            int key = -1;
            if (!connector->executeInsertQuery(
                    QStringLiteral("vireonix_markerTypes"), false, QString(),
                    {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"), QStringLiteral("color"),
                     QStringLiteral("selectionType")},
                    {name, 1, color, selection}, key, error)) {
                // A failed insert ends this loop but not the save: the user types are still
                // written and the method can return true. Rows further down keep their "NewType"
                // mark.
                qCritical().noquote() << "SettingsDialog::saveUserSettings() - unable to insert new row in database";
                break;
            }
        }
    }
    settings.endGroup();

    QTableWidget* userTable = markerTypeEditor->findChild<QTableWidget*>(QStringLiteral("userdefinedTypesTableWidget"));
    if (!userTable) {
        qCritical() << "SettingsDialog::saveUserSettings - findChild() returned NULL";
        return false;
    }
    settings.beginGroup(QStringLiteral("MarkerTypes/UserMarkerTypes"));
    const QStringList userTypes = settings.childGroups();
    // Keys are relative to the open UserMarkerTypes group, so this must be called before
    // endGroup(). Selection type and letter become one value, for example "allChannels__;__N".
    const auto writeUserType = [&](const QString& name, int row) {
        settings.setValue(name + QStringLiteral("/SelectionType"),
                          cellText(userTable, row, 1) + QLatin1String(kSeparator) + cellText(userTable, row, 3));
        settings.setValue(name + QStringLiteral("/Color"), cellText(userTable, row, 2));
    };
    // Goes through the names stored when the loop began and finds the row by its remembered name,
    // not by the text shown. That way a renamed row still leads to its old group. A row then ends
    // in one of three ways: removed, stored under a new name, or updated in place.
    for (const QString& group : userTypes) {
        for (int row = 0; row < userTable->rowCount(); ++row) {
            if (cellRole(userTable, row, 0).compare(group, Qt::CaseInsensitive) != 0)
                continue;
            if (cellRole(userTable, row, 4) == QLatin1String("1")) {
                settings.remove(group);
                userTable->removeRow(row);
                // removeRow() moves the next row to this index. Stepping back makes the loop visit
                // that row instead of skipping it.
                --row;
                continue;
            }
            const QString name = cellText(userTable, row, 0);
            // The remembered name and the cell text differ, so the type was renamed. If "NewType0"
            // became "Spike", the group "NewType0" is removed and the values are written under
            // "Spike". A change of case alone is not seen as a rename and keeps the stored
            // spelling.
            if (cellRole(userTable, row, 0).compare(name, Qt::CaseInsensitive) != 0) {
                settings.remove(group);
                userTable->item(row, 0)->setData(Qt::UserRole, name);
                writeUserType(name, row);
            } else {
                writeUserType(group, row);
            }
        }
    }
    // Now the rows added by slot_addNewMarkerTypePressed(), which had no stored group to be found
    // by. A new row that was marked for deletion before its first save is not written.
    for (int row = 0; row < userTable->rowCount(); ++row) {
        if (cellRole(userTable, row, 0) != QLatin1String("NewType") || cellRole(userTable, row, 4) != QLatin1String("0"))
            continue;
        const QString name = cellText(userTable, row, 0);
        settings.setValue(name, QString());
        writeUserType(name, row);
        // From here on the row counts as stored, so a later save finds it by this name and can
        // notice a rename or a deletion.
        userTable->item(row, 0)->setData(Qt::UserRole, name);
    }
    settings.endGroup();
    return true;
}
