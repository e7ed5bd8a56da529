#pragma once

// The table model of the global marker list: the open patient's markers as the markers watcher
// hands them out (already through the user's rating and type filters), sorted by the table's
// sort column, brought up to date with few row removals, insertions and moves, or one layout
// change where those would be many, so that a view keeps its selection and scroll position. Cell edits go back through the watcher. The
// model also owns a database connection ("GlobalMarkerList") for a marker's report images, its
// summed selection time and the patient's analysis sessions. GUI thread only.

#include <databaseconnector/DatabaseConn.h>
#include <markerrecords/MarkerRecords.h>
#include <viewerrecords/EEGImageSeries.h>

#include <QAbstractTableModel>
#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <vector>

class DBMarkersWatcher;

class MarkerListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit MarkerListModel(QObject* parent = nullptr);
    ~MarkerListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Keeps the watcher and the name and opens the model's own connection (the watcher's
    // arguments, or the common configuration's without a watcher); 0, or -1 logged.
    int connectToSessionDB(DBMarkersWatcher* watcher, const QString& connectionName);
    // Brings the rows up to date from the watcher: a model reset when asked for or when the
    // model is empty, else removals, insertions and moves followed by sig_updateRows.
    void refreshMarkers(bool resetModel);
    void clearRows();
    // One marker per row of the indexes (given sorted by row).
    void getMarkersForIndexes(const QList<QModelIndex>& indexes, QList<s_marker>& markers) const;
    QModelIndex indexForMarkerId(int markerId, int column) const;
    QStringList getDistinctComments() const;
    s_MarkerResult getMarkerById(int markerId) const;

    // Report images, selection time and sessions through the model's connection; a failed
    // statement is logged critical and announced by sig_closeRecording.
    void insertEEGImageSeries(s_EEGImageSeries series);
    void deleteEEGImageSeries(const int markerID);
    void insertSpectrogramImage(int markerID, QPixmap spectrogramImage);
    void deleteSpectrogramImage(int markerID);
    bool isMarkerAddedToReport(int markerID);
    void updateSelectionTimeMeasurementForMarker(const int markerID, float seconds);
    std::map<int, QString> getSessionsWorkedUpIDsForCurrentSession();

    // Set by the table.
    MarkerTypeMap markerTypes;
    int patientId = -1;
    int sessionId = -1;
    int sessionWorkUpId = -1;
    int sortColumn = 3;
    int sortOrder = 0; // 0 ascending, 1 descending
    QStringList typesToDisplay;

    QString connectionName;
    DatabaseConn dbConn;

signals:
    void sig_shownRows(int val);
    void sig_closeRecording();
    void sig_updateRows(std::vector<int> rows);

private:
    void applyChanges(MarkerVector& fetched);
    static int rowSignalCount(const std::vector<int>& removals, const std::vector<char>& kept,
                              const std::vector<int>& targetAt);
    void relayout(MarkerVector& fetched, const std::vector<int>& targetOfRow, const std::vector<int>& changed);
    // Row signals of one refresh beyond which it becomes one layout change.
    static constexpr int kMaxRowSignals = 64;
    const s_MarkerResult& at(int row) const
    {
        return shown ? *(*shown)[static_cast<size_t>(row)] : rows[static_cast<size_t>(row)];
    }
    bool beginWrite();
    void commitWrite();
    void rollbackWrite();
    void failQuery(const char* where, const QString& prefix, const QString& error, bool rollback);

    DBMarkersWatcher* dbMarkersWatcher = nullptr;
    MarkerVector rows;
    // While an update removes, inserts and moves rows: the rows as the view sees them, pointing
    // into the previous and the fetched records.
    std::vector<const s_MarkerResult*>* shown = nullptr;
    QStringList headers;
};

// Sorts markers in place by a column of the model and an order (0 ascending, 1 descending):
// rating (1), type text (2), begin (3) or comment (5); any other column or order keeps them.
// Equal keys keep their order.
void sortMarkerRows(MarkerVector& markers, int sortColumn, int sortOrder);
