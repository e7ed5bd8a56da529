#pragma once

// The table of the markers of the open session. It owns the marker list model and the cell
// delegates, follows the markers watcher with one deferred refresh per event-loop turn, turns
// the selection into EEG jumps and markers to be rated, offers the context menu and keys, opens
// the edit and impedance dialogs, times how long a marker stays selected, deletes and copies
// markers, stores the recording files' annotations as markers and writes the session's
// processed period. GUI thread only; the watcher is reached through its queued signals.

#include <markerrecords/MarkerRecords.h>
#include <montagecommon/MontageRecords.h>
#include <viewerrecords/EEGImageSeries.h>
#include <viewerrecords/ViewerParams.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QElapsedTimer>
#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTableView>

#include <deque>
#include <map>
#include <optional>
#include <vector>

class DBMarkersWatcher;
class MarkerEditDialog;
class MarkerListModel;
class ProgressDialog;
class QAction;
class QTimer;

namespace vx::markerlist {

// Where the edit dialog of size `dialog` goes for a click at `click` (global): at the click when
// it fits the screen's available area and the table, else moved into the table and then into
// the available area. The screen is the last one whose full geometry holds the click, replaced
// by the last whose available geometry holds it; `ok` false when no screen holds the click.
QPoint markerEditDialogPosition(QPoint click, QSize dialog, const QRect& table, const QList<QRect>& fullGeometries,
                                const QList<QRect>& availableGeometries, bool& ok);

// The marker and session tables of the table's own statements: the vireonix_ names in rating
// mode, the names without the prefix otherwise.
QString markersTableName(bool ratingMode);
QString sessionsTableName(bool ratingMode);
// The nearest-marker query: four session ids and the LIKE pattern as bound values.
QString nearestMarkerStatement(bool ratingMode);
// The file markers of a session (its id bound).
QString fileMarkersStatement(bool ratingMode);

// The clipboard's texts for the cells (sorted by row, then column) of a table's model.
struct ClipboardTexts
{
    QString html;
    QString plain;
};
ClipboardTexts clipboardTexts(const QModelIndexList& sortedCells, const QString& patientHeader);

} // namespace vx::markerlist

class MarkerListTableView : public QTableView
{
    Q_OBJECT

public:
    explicit MarkerListTableView(QWidget* parent);
    ~MarkerListTableView() override;

    // Set-up in this order: init, connectToSessionDB, initTableFromDB (0, or -1 logged).
    int init(DBMarkersWatcher* watcher);
    bool createActions();
    int connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString connectionName);
    int initTableFromDB(int patientID, int sessionID, int sessionWorkUpID, QString dataFormat);
    void clearMarkerView();

    int showMarkerEditDialog(const QModelIndex& index);
    void markerEditDlgPositioning();
    void showImpedanceDialog(const QModelIndex& index);
    void measureSelectionTime();
    void emitMarkersToBeRated();
    void selectNextMarker();
    void selectPreviousMarker();

    void updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                const boost::posix_time::ptime& begin, const boost::posix_time::ptime& end,
                                QString& refElectrode);

    QString getCurrentDataFormat() const { return currentDataFormat; }
    int getSelectedMarkerId() const { return selectedMarkerId; }
    bool isRatingMode() const { return ratingMode; }
    void setRatingMode(bool on) { ratingMode = on; }
    void setPatientHeaderText(const QString& text) { patientHeaderText = text; }
    const QString& getPatientHeaderText() const { return patientHeaderText; }
    const QStringList& getTypesToDisplay() const { return typesToDisplay; }
    QString getConnectionName() const { return connectionName; }
    MarkerListModel* getModel() const { return model; }
    MarkerEditDialog* getMarkerEditDialog() const { return markerEditDlg; }
    QTimer* getRefreshTimer() const { return refreshTimer; }
    ProgressDialog* getProgressDialog() const { return progressDialog; }
    const std::map<QString, s_impedanceMeasurement>& getImpedanceByBeginTime() const { return impedanceByBeginTime; }
    const std::map<QString, s_montage>& getRuledMontages() const { return ruledMontages; }
    boost::posix_time::ptime getRecordingBegin() const { return recordingBegin; }
    boost::posix_time::ptime getRecordingEnd() const { return recordingEnd; }
    QPoint getLastClickPos() const { return lastClickPos; }
    int getMarkerIdToSelect() const { return markerIdToSelect; }
    QList<QAction*> contextActions() const
    {
        return {copyToClipboardAct, editAct, deleteSelectedAct, deleteAllAct, showImpedanceAct};
    }

signals:
    void sig_selectMarker(int primMarkerID);
    void sig_nearestMarkerAtTimePointFinished(QString time);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);
    void sig_jumpToEEG(QString timeStrToJump);
    void sig_terminate();
    void sig_closeRecording();
    void sig_changeTypeToDisplayFromOutside(QStringList val);
    void sig_shownRows(int);
    void sig_sendRuledMarkerTypes();
    void sig_markersToBeRated(QList<s_marker> markersToBeRated);

public slots:
    void initListOfMarkerTypes();
    void slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString actMontage, bool isUpdate);

    void slot_sendUpdateInfoForSession(int patientID, int sessionID, int sessionWorkUpID, QString refElec);
    void slot_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void slot_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements);
    void slot_editMarker(int markerID, QString type, QString comment, QString beginTime, QString endTime,
                         QString sleepStage);
    void slot_itemDoubleClicked(QModelIndex index);
    void slot_activated();
    void slot_showImpedanceDialog();

    void slot_markerUpdateRequested(qulonglong plotID, boost::posix_time::ptime beginTime,
                                    boost::posix_time::ptime endTime);
    void slot_requestCurrentSelectedMarker();
    void slot_scrollToThisMarker(int primMarkerID);
    void slot_selectNearestMarkerAtTimePoint(QString timePoint);
    void slot_typeToDisplayChanged(QStringList currentTypes, bool resetModel);
    void slot_typeToDisplayChanged(QStringList currentTypes);
    void slot_modelReset();
    void slot_selectionChanged();
    void slot_markerListChanged(int patientID);
    void slot_markerChanged(s_MarkerResult marker);
    void slot_markerInserted(int markerID);
    void slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void slot_refreshView();
    void slot_updateRows(std::vector<int> rows);
    void slot_ratingFilterChanged();

    void slot_changeVisibilityToFalseForSelection();
    void slot_changeVisibilityToFalseForAll();
    void slot_copySelectedToClipboard();

    void slot_updateMarkerRating(QList<s_marker> markersRated);
    void slot_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void slot_deleteEEGImageSeriesForMarker(int markerID);
    void slot_spectrogramImageResult(int markerID, QPixmap spectrogramImage);
    void slot_deleteSpectrogramImageForMarker(int markerID);
    void slot_currentStorageCancelled();
    void slot_updateSetMarkersProgress(int finished);

private slots:
    void slot_writeFailed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void scheduleRefresh();
    void creditSelectionTime();
    bool updateSessionRow(const QList<QString>& fields, const QList<QVariant>& values);
    void settleImageResults(int markerID, bool takeFocus);
    void closeProgressDialog();

    QTimer* refreshTimer = nullptr;
    QString connectionName;
    boost::posix_time::ptime markerWindowBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime markerWindowEnd{boost::posix_time::not_a_date_time};
    std::map<QString, s_impedanceMeasurement> impedanceByBeginTime;
    std::map<QString, s_montage> ruledMontages;
    QAction* copyToClipboardAct = nullptr;
    QAction* editAct = nullptr;
    QAction* deleteSelectedAct = nullptr;
    QAction* deleteAllAct = nullptr;
    QAction* showImpedanceAct = nullptr;
    bool selectAfterJump = false;
    int markerIdAfterJump = -99;
    MarkerListModel* model = nullptr;
    QPoint lastClickPos{0, 0};
    QStringList typesToDisplay;
    MarkerEditDialog* markerEditDlg = nullptr;
    boost::posix_time::ptime recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEnd{boost::posix_time::not_a_date_time};
    int patientID = -1;
    int sessionID = -1;
    int sessionWorkUpID = -1;
    DBMarkersWatcher* markersWatcher = nullptr;
    int selectedMarkerId = -1;
    QString currentDataFormat;
    QString patientHeaderText;
    bool ratingMode = false;
    QElapsedTimer selectionTimer;
    int measuredMarkerId = -1;
    bool spectrogramReceived = false;
    bool eegSeriesReceived = false;
    bool imageStorageCancelled = false;
    bool resetModelPending = false;
    bool markerUpdatePending = false;
    bool completerUpdatePending = false;
    int markerIdToSelect = -1;
    ProgressDialog* progressDialog = nullptr;
    // The multi-marker rating writes in flight under the one progress dialog (their markers, in
    // the order the watcher runs them) and the markers of those already done.
    std::deque<std::vector<int>> ratingWrites;
    int ratingWritesDone = 0;
    // Ratings and comments sent to the watcher and not yet in its list, by marker: the last
    // values sent and the writes on their way. A refresh in between reads the list without
    // them; the markers to be rated and the next write take these values instead.
    struct WriteInFlight
    {
        int rating = 0;
        std::optional<QString> comment;
        int writes = 0;
    };
    std::map<int, WriteInFlight> writesInFlight;
    // The markers of the multi-marker writes that reported their last step: the watcher
    // publishes them with its next list change.
    std::vector<int> ratingWritesReported;
    void noteWriteSent(int markerId, int rating, const QString* comment);
    void noteWriteStored(int markerId);
    void showWritesInFlight(int markerId, int& rating, QString& comment) const;
};
