#pragma once

// Common base of the trend plots and their time line: one time axis (seconds, 0 at the full hour
// that holds recordingBegin), a selection window of fixed zoom widths moved and zoomed within
// 60 months after the recording begin, a result reader of its own, red rectangles over files
// whose analysis failed and an information button with its overlay. GUI thread only.

#include <vireonixviewertrendingwidget/VireonixPlotShapes.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QList>
#include <QPair>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <qwt_plot.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <memory>
#include <vector>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;
class DBPatientsWatcher;
class DBSessionsWorkedUpWatcher;
class QPushButton;
class QwtPlotGrid;
class QwtPlotShapeItem;
class ResultReader;

// Common attributes of the trend plots' shape items (empty title, legend attribute, no
// antialiasing, no render threads).
void setupTrendShapeItem(QwtPlotShapeItem* item);

class VireonixPlotBase : public QwtPlot
{
    Q_OBJECT

public:
    explicit VireonixPlotBase(QWidget* parent);
    ~VireonixPlotBase() override;

    virtual bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher);
    virtual bool resetPlot();
    virtual bool requestPluginUpdate();

protected slots:
    virtual void slot_overlayInfoWidgetBtnPressed();
    virtual void slot_closeInfoWidgetBtnPressed();

public:
    virtual bool initializeYAxis();
    virtual bool initializeXAxis();
    virtual bool loadResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end) = 0;

    void setPatient(const DBConnectionArgs& args, int patientId);
    bool refreshDataForCurrentSelection();
    bool rescalePlot(int zoom, double anchor);
    bool updateSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void moveBySeconds(double seconds);
    bool addCalculationErrorItemToPlot(boost::posix_time::ptime begin, boost::posix_time::ptime end, double y,
                                       double height);
    void updateCalculationErrorItems(double y, double height);
    double monthSpanSeconds(int months) const;
    void updateOverlayGeometry();

    // The patient's recording files merged into blocks on the time axis; empty while they are
    // not known (no patients watcher, no files).
    std::vector<QRectF> recordedBlocks() const;

    // Time of an axis value and axis value of a time (hourOffset model).
    boost::posix_time::ptime timeAt(double x) const;
    double xOf(const boost::posix_time::ptime& t) const;

    DBConnectionArgs connectionArgs;
    int patientID = -1;
    boost::posix_time::ptime recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEnd{boost::posix_time::not_a_date_time};
    bool useSleepCalculationState = false;

    boost::posix_time::ptime selectionBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime selectionEnd{boost::posix_time::not_a_date_time};
    std::map<int, double> zoomLevels;
    int zoomIndex = 6;
    double hourOffset = 0.0;
    bool needsReload = true;
    int yAxisExtent = 0;

    EmptyTimeDateScaleDraw* xScaleDraw = nullptr; // owned by the bottom axis once installed
    VireonixPlotPanner* panner = nullptr;
    VireonixPlotMagnifier* magnifier = nullptr;
    QwtPlotGrid* grid = nullptr;
    std::unique_ptr<ResultReader> dataReader;
    DBMarkersWatcher* markersWatcher = nullptr;
    DBPatientsWatcher* dbPatientsWatcher = nullptr;
    DBSessionsWorkedUpWatcher* sessionsWatcher = nullptr;
    DBNocturnalSleepsWatcher* nocturnalSleepsWatcher = nullptr;
    QPushButton* overlayInfoWidgetBtn = nullptr;
    QPointer<QWidget> overlayInfoWidget;
    QWidget* overlayHost = nullptr;
    QList<QPair<boost::posix_time::ptime, boost::posix_time::ptime>> calculationErrorPeriods;
    QList<QwtPlotShapeItem*> calculationErrorItems;

public slots:
    void slot_obtainUnderlyingDataInformation(QSet<int> added, QSet<int> updated);

signals:
    void sig_closeAllOverlays();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The palette, background and canvas settings every trend plot starts from.
    void applyTrendLook(bool toPlot);
    // The bounds and zoom table of panner and magnifier.
    void setNavigationBounds(double minX, double maxX);
    // selectionBegin and selectionEnd from the bottom axis.
    void selectionFromAxis();
    // Bottom and top axes to [lo, lo + width] with step of the zoom index / 6.
    void setTimeAxes(double lo, double width);
    // Pixel column of the bottom axis and back.
    double xValueAtPixel(double px) const;
};
