#pragma once

// The rating area below the marker table: approve, reject or mark uncertain the selected
// markers (or return them to unrated), comment a single marker, step through the list and put a
// single marker into the report. The controls come from the form and are found by name.

#include <markerrecords/MarkerRecords.h>

#include <QFrame>
#include <QList>
#include <QStringList>

class QCheckBox;
class QCompleter;
class QToolButton;
class TextEdit;

class MarkerRatingWidget : public QFrame
{
    Q_OBJECT

public:
    explicit MarkerRatingWidget(QWidget* parent);
    ~MarkerRatingWidget() override;

    // Finds and connects the eight controls and sets the start state; false logged.
    bool init();
    // A rating from the keyboard (1 Rejected, 2 Approved, 3 Uncertain).
    void rateByKey(int rating);

    static bool isReratableType(const QString& typeName);
    const QList<s_marker>& getMarkersToRate() const { return markersToRate; }
    const QStringList& getCompleterList() const { return completerList; }
    QCompleter* getCommentCompleter() const { return commentCompleter; }

signals:
    void sig_sendGUIError();
    void sig_updateMarkerRating(QList<s_marker> markerList);
    void sig_selectPreviousMarker();
    void sig_selectNextMarker();
    void sig_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                    double secondsImageLength);
    void sig_deleteEEGImageSeriesForMarker(int markerID);
    void sig_currentEEGStorageCancelled();

public slots:
    void slot_markersToBeRated(QList<s_marker> markerList);
    void slot_updateCompleterList(QStringList _completerList);
    void slot_currentEEGStorageCancelled();

private slots:
    void slot_approveToggled(bool checked);
    void slot_rejectToggled(bool checked);
    void slot_uncertainToggled(bool checked);
    void slot_commentEditingFinished(bool changed);
    void slot_addToReportToggled(bool checked);
    void slot_autoMoveToggled(bool checked);

private:
    bool initializeWidgets();
    bool makeConnections();
    void ratingButtonToggled(int rating, bool checked);
    void applyRating(int rating);
    void setRatingButtonsChecked(bool approve, bool reject, bool uncertain);
    void setRatingButtonsEnabled(bool approve, bool reject, bool uncertain);

    QToolButton* approveBtn = nullptr;
    QToolButton* rejectBtn = nullptr;
    QToolButton* uncertainBtn = nullptr;
    TextEdit* commentEdit = nullptr;
    QCheckBox* addToReportCheckBox = nullptr;
    QCheckBox* autoMoveCheckBox = nullptr;
    QToolButton* previousBtn = nullptr;
    QToolButton* nextBtn = nullptr;
    QList<s_marker> markersToRate;
    // The marker whose comment the field shows (-1 when it shows none).
    int commentMarkerId = -1;
    QCompleter* commentCompleter = nullptr;
    QStringList completerList;
};
