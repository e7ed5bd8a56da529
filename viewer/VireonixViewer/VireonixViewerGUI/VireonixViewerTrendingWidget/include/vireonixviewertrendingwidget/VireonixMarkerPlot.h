#pragma once

// The trend view's marker plot: every loaded marker as a downward triangle at its begin, every
// rhythmic-pattern detection as a bar from its begin to its end. A click near an item's begin
// selects it. Items live in slots that later loads reuse; surplus items are hidden.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

#include <QColor>
#include <QList>
#include <QPair>
#include <QPointF>

class MarkerPicker;
class QwtPickerClickPointMachine;
class QwtPlotMarker;
struct s_MarkerResult;

class VireonixMarkerPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixMarkerPlot(QWidget* parent);
    ~VireonixMarkerPlot() override;

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher) override;
    bool loadResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end) override;
    bool addMarkerItems();
    bool addPatternItems();
    void reapplySelection();
    void selectMarkerAtTimePoint(const QString& timePoint);

    bool getLastPickHit() const { return lastPickHit; }
    void clearLastPickHit() { lastPickHit = false; }

    QList<QPair<int, QwtPlotMarker*>> markerItems;
    QList<QPair<int, QwtPlotShapeItem*>> patternItems;
    int selectedMarkerId = -1;
    bool lastPickHit = false;
    MarkerPicker* picker = nullptr;
    QwtPickerClickPointMachine* pickerMachine = nullptr;
    bool isFirstInit = true;

signals:
    void sig_selectMarker(int markerID);
    void sig_moveDueToMarkerSelection(boost::posix_time::ptime timeToMove);

public slots:
    void slot_pointInPlotSelected(const QPointF& pos);

protected slots:
    void slot_updateResults();

private:
    void highlight(int markerId);
    void drawNormal(int markerId);
    void drawOthersNormal(int markerId);
    QColor fillColour(const s_MarkerResult& marker, const QColor& nocturnal) const;
    bool markerX(const s_MarkerResult& marker, double& x) const;
};
