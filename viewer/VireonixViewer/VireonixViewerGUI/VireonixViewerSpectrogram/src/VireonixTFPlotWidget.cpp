/*
 * Holds a column of spectrogram plots, one for each channel, and passes moves, zooms and display
 * settings on to all of them. init() finds the layout, initializeTFplot() builds the plots, and
 * addSpectrogramData() fills them, matching plot and channel by index. Settings are also kept
 * here, because plots are thrown away and rebuilt when the channels change. Questions about the
 * axis go to the first plot, which stands for the others, and have a neutral answer while there
 * are no plots.
 */
#include <vireonixviewerspectrogram/VireonixTFPlotWidget.h>

#include <cmath>

#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <QDebug>
#include <QGridLayout>

#include <new>

namespace pt = boost::posix_time;

VireonixTFPlotWidget::VireonixTFPlotWidget(QWidget* parent) : QWidget(parent) {}

bool VireonixTFPlotWidget::init()
{
    maxIntensity = 23;
    // The layout must already exist below this widget under this name; without it no plots can be
    // built later.
    plotsLayout = findChild<QGridLayout*>(QStringLiteral("tfPlotsLayout"));
    if (!plotsLayout) {
        qCritical().noquote() << "VireonixTFPlotWidget::initialize - tfPlotsLayout is NULL.";
        return false;
    }
    return true;
}

void VireonixTFPlotWidget::deletePlots()
{
    for (VireonixTFPlot* plot : plots) {
        if (plotsLayout)
            plotsLayout->removeWidget(plot);
        delete plot;
    }
    // Clearing the list keeps later loops and the getters from using deleted plots.
    plots.clear();
}

bool VireonixTFPlotWidget::initializeTFplot(std::vector<QString> channelNames)
{
    // The old plots go first, so they are gone even when the call then fails.
    deletePlots();
    if (!plotsLayout) {
        qCritical().noquote() << "VireonixTFPlotWidget::initialize - tfPlotsLayout is NULL.";
        return false;
    }
    for (std::size_t i = 0; i < channelNames.size(); ++i) {
        auto* plot = new (std::nothrow) VireonixTFPlot(this);
        if (!plot) {
            qCritical().noquote() << "VireonixTFPlotWidget::initialize - Allocation of TFPlot object failed.";
            return false;
        }
        // The range is handed over at creation, so setDataRange() has to be called before this
        // method.
        plot->setDataRange(dataBegin, dataEnd);
        plot->title = channelNames[i];
        // Infinite times count as special values, so is_special() holds for both until a real
        // window is set.
        plot->shownBegin = pt::ptime(pt::neg_infin);
        plot->shownEnd = pt::ptime(pt::pos_infin);
        if (!plot->init()) {
            qCritical().noquote() << "VireonixTFPlotWidget::initialize - Function plot->init() returned with error.";
            // This plot is in neither the layout nor the list yet. Plots finished before it stay
            // in place.
            delete plot;
            return false;
        }
        plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        plot->setMinimumSize(0, 40);
        plot->setMaximumSize(999999, 999999);
        // Row and list position both equal the channel index, which addSpectrogramData() relies
        // on.
        plotsLayout->addWidget(plot, static_cast<int>(i), 0, 1, 1);
        plots.push_back(plot);
    }
    return true;
}

void VireonixTFPlotWidget::addSpectrogramData(pt::ptime begin, pt::ptime end, VireonixSpectrogramContainer result,
                                              double windowSeconds)
{
    for (std::size_t i = 0; i < plots.size(); ++i) {
        VireonixTFPlot* plot = plots[i];
        QVector<double> values;
        int columns = 0;
        // One channel without data ends the whole call: plots before it already show the new
        // window, those after it keep their old content.
        if (!result.getChannelSpectrogram(begin, end, static_cast<int>(i), values, columns)) {
            qWarning().noquote() << "VireonixTFPlotWidget::addSpectrogramData: Could not get the frequency or time point "
                                    "data for patient = ."
                    + QString::number(result.getPatientId());
            return;
        }
        numColumns = columns;
        // Size 0 means not set and leaves the plot's own size alone, as an invalid colour does
        // below.
        if (titleFontSize != 0)
            plot->setTitleFontSize(titleFontSize);
        if (scaleFontSize != 0)
            plot->setScaleFontSize(scaleFontSize);
        plot->numRows = result.getNumberOfFrequencies();
        plot->initializeXAxis(numColumns, windowSeconds);
        plot->initializeYAxis(result.getFrequencyAxis());
        plot->moveToTime(begin, numColumns);
        plot->setSpectrogramValues(values, numColumns);
        // New plots were not given the intensity when they were built, so it is passed on with the
        // data.
        plot->setMaxIntensity(maxIntensity);
        if (backgroundColor.isValid())
            plot->setBackgroundColor(backgroundColor);
    }
}

void VireonixTFPlotWidget::setMaxIntensity(int value)
{
    maxIntensity = value;
    for (VireonixTFPlot* plot : plots)
        plot->setMaxIntensity(value);
}

void VireonixTFPlotWidget::moveBy(double deltaSec)
{
    for (VireonixTFPlot* plot : plots)
        plot->moveBy(deltaSec);
}

bool VireonixTFPlotWidget::rescale(int zoomIndex, double anchor, std::map<int, double> zoomLevels, int columns)
{
    for (VireonixTFPlot* plot : plots)
        plot->rescale(zoomIndex, anchor, zoomLevels, columns);
    return true;
}

// Plots that already exist keep their old range; the new one reaches those built afterwards.
void VireonixTFPlotWidget::setDataRange(pt::ptime begin, pt::ptime end)
{
    dataBegin = begin;
    dataEnd = end;
}

QString VireonixTFPlotWidget::amplitudeText(int maxIntensity, double shift)
{
    return QString::number(std::pow(10.0, (maxIntensity - shift) / 20.0), 'f', 1) + QLatin1Char(' ') + QChar(0x03BC)
           + QLatin1Char('V');
}

// Just stores the values; they show with the next addSpectrogramData().
void VireonixTFPlotWidget::setAppearance(QColor background, int scaleSize, int titleSize)
{
    backgroundColor = background;
    scaleFontSize = scaleSize;
    titleFontSize = titleSize;
}

double VireonixTFPlotWidget::getXAxisLowerBound() const
{
    return plots.empty() ? 0.0 : plots.front()->axisInterval(QwtPlot::xBottom).minValue();
}

double VireonixTFPlotWidget::getXAxisRange() const
{
    return plots.empty() ? 0.0 : plots.front()->axisInterval(QwtPlot::xBottom).width();
}

double VireonixTFPlotWidget::getTimeOffset() const
{
    return plots.empty() ? 0.0 : plots.front()->timeOffset;
}

pt::ptime VireonixTFPlotWidget::getPlotBeginTime() const
{
    return plots.empty() ? pt::ptime(pt::not_a_date_time) : plots.front()->getPlotBeginTime();
}

pt::ptime VireonixTFPlotWidget::getPlotEndTime() const
{
    return plots.empty() ? pt::ptime(pt::not_a_date_time) : plots.front()->getPlotEndTime();
}

double VireonixTFPlotWidget::xValueAtPosition(int x) const
{
    return plots.empty() ? 0.0 : xValueAtParentPosition(plots.front(), x);
}
