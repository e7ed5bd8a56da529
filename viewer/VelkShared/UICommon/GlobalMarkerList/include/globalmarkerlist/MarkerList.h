#pragma once

// The marker-list dock of the main window; it stays in the right dock area. It binds the marker
// table to the markers watcher and the open session, restores and stores the rating filter
// switches, builds the marker type filter menu and relays every signal between the table, the
// rating panel and the review page, which talks to the dock only. GUI thread only.

#include <markerrecords/MarkerRecords.h>
#include <montagecommon/MontageRecords.h>
#include <viewerrecords/EEGImageSeries.h>
#include <viewerrecords/ViewerParams.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QDockWidget>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QStringList>

#include <map>
#include <utility>

class CustomWidget;
class DBMarkersWatcher;
class MarkerListTableView;
class MarkerRatingWidget;
class QMenu;
class QToolButton;
class QWidgetAction;

class MarkerList : public QDockWidget
{
    Q_OBJECT

public:
    // No window flags; the dock may only sit at the right.
    explicit MarkerList(QWidget* parent);
    ~MarkerList() override;

    // 0, -1 without the table, or the failing table call's code.
    Q_INVOKABLE int connectToSessionDB(DBMarkersWatcher* watcher, int patientID, int sessionID, int sessionWorkUpID,
                                       QString connectionName, bool withRating);
    // 0, or -1 logged.
    Q_INVOKABLE int initMarkerList(int patientID, int sessionID, int sessionWorkUpID, bool withRating);
    Q_INVOKABLE void resetMarkerListView();
    Q_INVOKABLE void updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                            const boost::posix_time::ptime& begin,
                                            const boost::posix_time::ptime& end, QString refElectrode);
    Q_INVOKABLE void rateByKey(int rating);
    // The marker selected in the table (-1 without a table or a single selection).
    Q_INVOKABLE int selectedMarkerId() const;

    QMenu* getFilterMenu() const { return filterMenu; }
    const std::map<QString, std::pair<QWidgetAction*, CustomWidget*>>& getTypeFilterActions() const
    {
        return typeFilterActions;
    }
    MarkerListTableView* getMarkerListView() const { return markerListView; }
    QString getConnectionName() const { return connectionName; }

    // The picture of a marker type (null for a type without one).
    static QPixmap getMarkerTypePixmap(QString markerType);

    QString patientWindowTitleAppendix;
    QString dataFormat;

signals:
    void sig_selectMarker(int primMarkerID);
    void sig_nearestMarkerAtTimePointFinished(QString time);
    void sig_requestMarkerUpdate(qulonglong plotID, boost::posix_time::ptime beginTime,
                                 boost::posix_time::ptime endTime);
    void sig_requestCurrentSelectedMarker();
    void sig_scrollToThisMarker(int markerPrimID);
    void sig_selectNearestMarkerAtTimePoint(QString timePoint);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);
    void sig_jumpToEEG(QString timeStrToJump);
    void sig_setMarkerWindowUnchecked();
    void sig_initMontages(std::map<QString, s_montage> ruledMontages, QString actMontage, bool isUpdate);
    void sig_terminate();
    void sig_closeRecording();
    void sig_sendUpdateInfoForSession(int patientID, int sessionID, int sessionWorkUpID, QString refElec);
    void sig_updateTypeFilter(QStringList typeFilters, bool resetModel = true);
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements);
    void sig_ratingFilterChanged();
    void sig_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                    double secondsImageLength);
    void sig_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void sig_spectrogramImageResult(int markerID, QPixmap spectrogramImage);
    void sig_currentEEGStorageCancelled();

public slots:
    void slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString actMontage, bool isUpdate);
    void slot_sendRuledMarkerTypes();
    void slot_changeTypeToDisplayFromOutside(QStringList types);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void slot_exit();
    void slot_shownRows(int rows);
    void slot_typeFilterCheckStateChanged(bool resetModel = true);
    void slot_allTypesFilterCheckStateChanged();
    void slot_filterTriggered();
    void slot_createdRatingFilterBtnToggled(bool isChecked);
    void slot_approvedRatingFilterBtnToggled(bool isChecked);
    void slot_rejectedRatingFilterBtnToggled(bool isChecked);
    void slot_uncertainRatingFilterBtnToggled(bool isChecked);
    void slot_lockedRatingFilterBtnToggled(bool isChecked);
    void selectNextMarker();
    void selectPreviousMarker();

private:
    int initConnections();
    bool makeMarkerRatingConnections();
    bool addMarkerIcon(QColor colour, QString markerType, QList<QString> typeFilters, QMenu* menu, QString rowName);
    // One row of the type filter menu, kept in typeFilterActions; a failure ends the review.
    bool addTypeFilterRow(const QString& name, const QIcon& icon, const QList<QString>& typeFilters, QMenu* menu);
    bool createActionFilterWidgets(const QString rowName, QIcon icon, QList<QString> typeFilters, QMenu* menu,
                                   CustomWidget** row, QWidgetAction** action);
    void storeRatingFilter(const char* key, bool isChecked);
    void storeTypeFilters(const QStringList& list);

    QString connectionName;
    MarkerListTableView* markerListView = nullptr;
    QToolButton* filterTypeToolBtn = nullptr;
    QMenu* filterMenu = nullptr;
    QToolButton* createdRatingFilterBtn = nullptr;
    QToolButton* approvedRatingFilterBtn = nullptr;
    QToolButton* rejectedRatingFilterBtn = nullptr;
    QToolButton* uncertainRatingFilterBtn = nullptr;
    QToolButton* lockedRatingFilterBtn = nullptr;
    std::map<QString, std::pair<QWidgetAction*, CustomWidget*>> typeFilterActions;
    bool connectionsMade = false;
    std::map<QString, s_montage> ruledMontages;
    MarkerRatingWidget* ratingWidget = nullptr;
    DBMarkersWatcher* markersWatcher = nullptr;
};
