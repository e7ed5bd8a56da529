#pragma once

// The paged multi-channel EEG display: one trace per channel on a paper scale (seconds and
// microvolts per centimetre of the real screen), the markers of the page over the traces, the
// context menu and dialog for marker work, dragging and zooming. GUI thread only.

#include <vireonixviewereegwidget/VireonixEEGPlotBuffer.h>

#include <commonconfig/DBConnectionArgs.h>
#include <markerrecords/MarkerRecords.h>
#include <viewerrecords/ViewerParams.h>

#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointF>
#include <QStringList>

#include <qwt_plot.h>
#include <qwt_plot_picker.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>

class DBMarkersWatcher;
class ResultReader;
class PlotMarkerEditor;
class PlotMarkerShapeItem;
class PlotMeasureOverlay;
class QAction;
class QPushButton;
class QwtPickerClickPointMachine;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotTextLabel;
class QwtScaleDiv;
class VireonixMarkerDialog;

class MarkerPicker : public QwtPlotPicker
{
    Q_OBJECT
public:
    using QwtPlotPicker::QwtPlotPicker;
};

// The x value (bottom axis) of position x in plot's parent's coordinates.
double xValueAtParentPosition(QwtPlot* plot, int x);
// The pixel column in plot's parent's coordinates of the bottom-axis value x (canvas column + 1,
// truncated).
int mapPlotXToParentX(QwtPlot* plot, double x);

class VireonixEEGPlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit VireonixEEGPlot(QWidget* parent = nullptr);
    ~VireonixEEGPlot() override;

    bool init();
    bool initSession(DBMarkersWatcher* watcher);
    void initializeXAxis();
    bool initializeCurves();
    bool initializeDataBuffer();
    void showData(ublas_matrix_fc block);
    bool updateScaleDivY();
    void updateScrenCalibration();
    void rescaleCurves();
    void updateChannelOffsets();
    double computeChannelSpacing(double heightInCm, std::vector<int>& groupNumbers) const;
    void updateCurves(double first, double end);
    void showCurves(bool dataAvailable);
    void setMeasureMode(bool on);
    void updateMeasureOverlay();
    void resetPlot();
    void positionInfoWidgets();
    double getVisibleSeconds() const;
    boost::posix_time::ptime getEndTime() const;
    double getBeginTimeFraction() const;

    // Markers and interaction.
    bool requestPluginUpdate();
    bool loadResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void highlightMarker(int markerID);
    void setMarkerNormalStyle(int markerID);
    void resetOtherMarkers(int markerID);
    void highlightMarkerAt(QString timePoint);
    bool isPointOnMarker(const PlotMarkerShapeItem* shape, const QPointF& p) const;
    void openMarkerDialog(const QPoint& pos);
    void markerDialogPositioning(const QPoint& pos, VireonixMarkerDialog& dialog);
    void zoomAtCursor(bool zoomIn);
    // The entries the context menu offers at a position (plot widget coordinates); empty when
    // none is shown.
    QList<QAction*> contextMenuActions(const QPoint& pos);

    const MarkerVector& markerList() const { return readerMarkers; }
    // Called with each marker dialog right before its modal run (tests drive it from here).
    std::function<void(VireonixMarkerDialog&)> dialogHook;

    // Set from outside.
    DBConnectionArgs connectionArgs;
    int patientID = -1;
    bool isImageGeneratorPlot = false;
    boost::posix_time::ptime dataBeginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime beginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime dataEndTime{boost::posix_time::not_a_date_time};
    s_channelSetup channelSetup;
    Rational::Rational<int> samplingRate{0, 1};
    double samplesPerSecond = 0.0;
    double xResolution = 0.33;
    double yResolution = 70.0;
    double yAxisUnitsPerCm = 70.0;
    double imageSeconds = 0.0;
    bool zoomMode = false;

    // Read by the page, the overlays and tests.
    ResultReader* dataReader = nullptr;
    DBMarkersWatcher* dbMarkersWatcher = nullptr;
    QwtPlotGrid* grid = nullptr;
    VireonixEEGPlotBuffer* plotBuffer = nullptr;
    QwtScaleDiv* yScaleDiv = nullptr;
    QAction* addMarkerAction = nullptr;
    QAction* editMarkerAction = nullptr;
    QAction* deleteMarkerAction = nullptr;
    QStringList completerList;
    QPointF lastMousePos;
    QPoint contextMenuPos;
    int channelCount = 0;
    int sampleCount = 0;
    double dotsPerCmY = 0.0;
    double dotsPerCmX = 0.0;
    QList<QList<QwtPlotCurve*>> curves;
    QList<QList<bool>> curveEnabled;
    QwtPlotTextLabel* noDataLabel = nullptr;
    int selectedMarkerID = -1;
    QPushButton* infoButton = nullptr;
    QWidget* infoWidget = nullptr;
    QWidget* infoWidgetParent = nullptr;
    int dpiX = 0;
    int dpiY = 0;
    PlotMarkerEditor* markerEditor = nullptr;
    bool markerEditInProgress = false;
    PlotMeasureOverlay* measureOverlay = nullptr;
    QList<QPair<int, PlotMarkerShapeItem*>> markerItems;
    MarkerPicker* markerPicker = nullptr;
    QwtPickerClickPointMachine* pickerMachine = nullptr;
    bool isRequestActive = false;

signals:
    void sig_sendGUIError();
    void sig_moveInTime(double deltaSecond);
    void sig_zoomOneStepIn();
    void sig_zoomOneStepOut();
    void sig_selectMarker(int markerID);
    void sig_moveToTime(boost::posix_time::ptime newTime);

public slots:
    void slot_isChannelEnabled(int index, int groupindex, bool isCurveEnabled);
    void slot_insertNewMarker(QString type, QString comment, PlotMarkerShapeItem* item, bool isNew, QString sleepStage);
    void slot_editExistingMarker(QString type, QString comment, PlotMarkerShapeItem* item, bool isNew, QString sleepStage);
    void slot_insertMarkerAbort(PlotMarkerShapeItem* item, bool isNew);
    void slot_updateCompleterListInPlot(QStringList completerList);
    void slot_setIsRequestActive(bool _isRequestActive);

protected slots:
    virtual void slot_overlayInfoWidgetBtnPressed();
    virtual void slot_closeInfoWidgetBtnPressed();

private slots:
    void slot_addMarker();
    void slot_editMarker();
    void slot_invisibleMarker();
    void slot_updateMarkerBeginTime(PlotMarkerShapeItem* item);
    void slot_updateMarkerEndTime(PlotMarkerShapeItem* item);
    void slot_setNotDeleteMarker(bool isCurrentlyEdited, PlotMarkerShapeItem* item);
    void slot_pointInPlotSelected(const QPointF& pos);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool createActions();
    void createMarkerEditor();
    void createMeasureEditor();
    bool makeMarkerEditorConnections(PlotMarkerEditor* editor);
    void addMarkerShape(PlotMarkerShapeItem* shape, const QString& title, int shapeType, const QColor& colour,
                        const QPointF& position, const QSizeF& size, int tag, boost::posix_time::ptime begin,
                        boost::posix_time::ptime end, bool fromFile);
    boost::posix_time::ptime timeAtX(double x) const;
    QPointF plotPointAt(const QPoint& widgetPos) const;
    QColor markerColour(int markerID) const;
    QColor sleepColour() const;
    int defaultAlpha() const;
    bool connectDialog(VireonixMarkerDialog* dialog);
    // Initialises and wires a marker dialog; on failure logs it under `caller` and signals a GUI error.
    bool prepareDialog(VireonixMarkerDialog& dialog, const char* caller);
    void runDialog(VireonixMarkerDialog& dialog, const QPoint& pos);
    int slotIndexOfShape(const PlotMarkerShapeItem* item) const;
    const s_MarkerResult* findMarker(int markerID) const;
    void writeMarker(const s_MarkerResult& marker);
    // Writes the dragged marker's new begin or end; slotName names the caller in the log.
    void writeDraggedEdge(PlotMarkerShapeItem* item, bool begin, const char* slotName);
    void runPendingReload();

    MarkerVector readerMarkers;
    // The markers' alpha while a page's markers are placed (read once for all of them), else -1.
    int pageMarkerAlpha = -1;
    // Marker reloads wait while a dialog or a drag is open.
    bool dialogOpen = false;
    bool reloadPending = false;
    boost::posix_time::ptime pendingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime pendingEnd{boost::posix_time::not_a_date_time};
    int dialogMarkerID = -1;
    int dragMarkerID = -1;
};
