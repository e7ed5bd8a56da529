#pragma once

// The overview strip over months of a patient's data: grey blocks where recordings exist, the
// bar of the analysed part, one marker tick per pixel column and, in the review page's mode, the
// translucent selection window that the user drags or clicks. In the patient-data overview mode
// (isPatientDataOverview) there is no selection window. GUI thread only.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class QComboBox;
class QPushButton;
class QwtPlotScaleItem;
class QwtPlotShapeItem;
class QwtPlotTextLabel;

class VireonixPlotGlobalTime : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixPlotGlobalTime(QWidget* parent);
    ~VireonixPlotGlobalTime() override;

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher) override;
    bool initializeYAxis() override;
    bool initializeXAxis() override;
    bool loadResultsForSelection(boost::posix_time::ptime, boost::posix_time::ptime) override { return true; }

    bool updateScaleDivX();
    void addGlobalTimePlotEditorShape();
    Q_INVOKABLE void setEditorSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end, bool emitSelection);
    bool drawUnderlyingDataInformation();
    bool addFileInfoItem(const QRectF& rect);
    // The narrowest zoom level strictly wider than the recording span.
    int fittingZoomIndex() const;

    bool isPatientDataOverview = false;
    bool isFirstInit = true;
    double globalHourOffset = 0.0;
    QComboBox* zoomDropDown = nullptr;
    QPushButton* leftBtn = nullptr;
    QPushButton* rightBtn = nullptr;
    Editor* editor = nullptr;
    EditorShapeItem* editorShape = nullptr;
    QwtPlotTextLabel* loadingLabel = nullptr;
    QwtPlotShapeItem* processedDataBar = nullptr;
    // The recordings no analysis takes, in red beside the processed bar.
    QwtPlotShapeItem* refusedDataBar = nullptr;
    boost::posix_time::ptime lastProcessedEnd{boost::posix_time::not_a_date_time};
    QList<QwtPlotShapeItem*> fileInfoItems;
    QList<QPair<int, QwtPlotShapeItem*>> markerTicks;
    TimeScaleDraw* scaleDrawBottom = nullptr;
    TimeScaleDraw* scaleDrawLabelled = nullptr;
    TimeScaleDraw* scaleDrawTop = nullptr;
    TimeScaleDraw* scaleDrawUnlabelled = nullptr;
    QwtPlotScaleItem* labelledScaleItem = nullptr;
    QwtPlotScaleItem* unlabelledScaleItem = nullptr;
    bool hasDragged = false;
    QPointF lastMousePos{0, 0};

public slots:
    void slot_updateSelection(double scaleBegin, double scaleEnd);
    void slot_updateProgressRange();
    bool slot_loadResults(int _patientID);
    void slot_zoomValueChanged(int index);
    void slot_leftBtnPressed();
    void slot_rightBtnPressed();
    void slot_showLoadingText();

signals:
    void sig_updateSelection(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
    void sig_sendProgressStatus(bool isFinished, bool updateIsRequested);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A bar item of the processed row, attached and not editable.
    QwtPlotShapeItem* attachedBarItem();
    // Redraws the processed bar over the recordings analysed up to processedEnd and the refused
    // ones (named in the tool tip); isFinished of that end.
    bool drawProcessedBar(const boost::posix_time::ptime& processedEnd);
    void hideUsedTicks();
    bool loadTicks();
    double pageSeconds(bool right) const;
    bool loadingLabelHidden() const;
};
