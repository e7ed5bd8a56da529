#pragma once

#include <generalsettings/GeneralSettingsCore.h>
#include <generalsettings/MarkerTypeEditor.h>

#include "ui_settingsDialog.h"

#include <QDialog>
#include <QString>

class DatabaseSettings;
class QCloseEvent;

// The viewer's settings window: the per-user settings of the viewer file (player delay, page
// movement, auto-scroll, EEG scaling, session restore, marker types) and the machine-wide
// choices of the common configuration (database, distributor, language), stored on Save.
class SettingsDialog : public QDialog, public Ui::settingsDialog
{
    Q_OBJECT

public:
    SettingsDialog(QWidget* parent, QString settingsName, QString commonConfigName);
    ~SettingsDialog() override;

    bool init(QString defaultMontagesFileName);
    bool initFromUserSettings();
    bool initGlobalSettings();
    void readGlobalSettings();
    void writeGlobalSettings();
    // Copies the database's default marker types that no settings group names yet into
    // "MarkerTypes/PreDefinedMarker".
    bool initSystemMarkers();
    bool saveUserSettings();

    // File name (in the program folder) of the distributor started by a save with a distributor
    // on another PC; "VireonixHub" unless a test points it at a stand-in. A plain file name only.
    static void setDistributorProgramName(const QString& fileName);
    static QString distributorProgramName();

    MarkerTypeEditor* markerTypeEditor = nullptr;
    DatabaseSettings* databaseSettings = nullptr;
    s_globalSettings globalSettings;
    s_globalSettings initialGlobalSettings;
    QString settingsName;
    QString commonConfigName;

signals:
    void sig_setPausedAndSaveState(bool isPaused);
    void sig_updateDefaultPlotSettings();
    void sig_databaseSettingsChanged();
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_rejected();

private slots:
    void slot_exit();
    void slot_saveUserSettingsBtnPressed();
    void slot_abortUserSettingsBtnPressed();
    void slot_changeValueInplayerbtnSpinBox(int val);
    void slot_changeValueInplayerbtnSlider(double val);
    void slot_globalSettingsDialogStartDistributorCheckBoxToggled(bool state);
    void slot_globalSettingsDialogLocalDistributorRadioBtnToggled(bool state);
    void slot_globalSettingsDialogNetworkDistributorRadioBtnToggled(bool state);
    void slot_globalAreaDownBtnReleased();
    void slot_globalAreaUpBtnReleased();
    void slot_globalAreaPMSliderValueChanged(int value);
    void slot_trendingAreaDownBtnReleased();
    void slot_trendingAreaUpBtnReleased();
    void slot_trendingAreaPMSliderValueChanged(int value);
    void slot_eegAreaDownBtnReleased();
    void slot_eegAreaUpBtnReleased();
    void slot_eegAreaPMSliderValueChanged(int value);
    void slot_autoScrollSliderValueChanged(int value);
    void slot_autoScrollDownBtnReleased();
    void slot_autoScrollUpBtnReleased();
    void slot_reloadGlobalSettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The slider of a page-movement slot, or null after the slot's log line and the terminate signal.
    QSlider* sliderFor(const char* name, const char* slotName);
    void stepSlider(const char* name, const char* slotName, int step, int bound);
    void showValue(const char* labelName, const char* slotName, const QString& text);
    bool togglePanels(const char* slotName, bool local);
    void startDistributor();
};
