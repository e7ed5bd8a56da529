#pragma once

// The container of the spectrogram plots: one VireonixTFPlot per montage channel, stacked in
// its child grid layout "tfPlotsLayout", fed from one result and moved, zoomed and styled
// together.

#include <vireonixviewerspectrogram/VireonixTFPlot.h>

#include <spectrogramanalysis/VireonixSpectrogramContainer.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QColor>
#include <QWidget>

#include <map>
#include <vector>

class QGridLayout;

class VireonixTFPlotWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VireonixTFPlotWidget(QWidget* parent);

    bool init();
    bool initializeTFplot(std::vector<QString> channelNames);
    void deletePlots();
    void addSpectrogramData(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                            VireonixSpectrogramContainer result, double windowSeconds);
    void setMaxIntensity(int maxIntensity);
    void moveBy(double deltaSec);
    bool rescale(int zoomIndex, double anchor, std::map<int, double> zoomLevels, int numColumns);
    void setDataRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void setAppearance(QColor background, int scaleFontSize, int titleFontSize);
    // The amplitude that a colour stands for, "shift" decibels below the maximum intensity
    // (the scale's labels on the page and in the report image).
    static QString amplitudeText(int maxIntensity, double shift);
    // The first plot's axis and window; without plots 0 and not-a-date-time.
    double getXAxisLowerBound() const;
    double getXAxisRange() const;
    double getTimeOffset() const;
    boost::posix_time::ptime getPlotBeginTime() const;
    boost::posix_time::ptime getPlotEndTime() const;
    // The first plot's time-axis value at x of this container's coordinates.
    double xValueAtPosition(int x) const;
    int getNumberOfColumns() const { return numColumns; }
    const std::vector<VireonixTFPlot*>& getPlots() const { return plots; }

    QGridLayout* plotsLayout = nullptr;
    std::vector<VireonixTFPlot*> plots;
    boost::posix_time::ptime dataBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime dataEnd{boost::posix_time::not_a_date_time};
    int numColumns = 0;
    int maxIntensity = 23;
    QColor backgroundColor;
    int scaleFontSize = 0;
    int titleFontSize = 0;
};
