#pragma once

// The plot of one channel's spectrogram: a colour raster of frequency rows x time columns with
// a frequency axis on the left, a hidden time axis and a tracker that shows time and frequency
// under the mouse. The TF plot container creates, stacks and feeds one per channel.

#include <vireonixviewerspectrogram/VireonixTFPlotBase.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <qwt_color_map.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>

#include <QList>
#include <QString>
#include <QVector>

#include <map>

class QwtPlotSpectrogram;
class QwtPickerTrackerMachine;
class QwtScaleDiv;
class VireonixTFPlot;

// Dark blue through blue, cyan, yellow and red to dark red.
class VireonixColorMap : public QwtLinearColorMap
{
public:
    VireonixColorMap();
};

class VireonixSpectrogramData : public QwtMatrixRasterData
{
public:
    VireonixSpectrogramData();
    double value(double x, double y) const override;
};

// Frequency labels at rows 0, 16, 32 and 48 (0.5, 2, 8 and 32 Hz).
class VireonixScaleDrawFreqY : public QwtScaleDraw
{
public:
    explicit VireonixScaleDrawFreqY(int pointSize = 7) : labelPointSize(pointSize) {}
    QwtText label(double value) const override;
    // With edgeLabelsInside, a label that would reach beyond the scale's ends is drawn inside.
    void drawLabel(QPainter* painter, double value) const override;

    int labelPointSize = 7;
    bool edgeLabelsInside = false;
};

class VireonixFrequencyPicker : public QwtPlotPicker
{
public:
    VireonixFrequencyPicker(VireonixTFPlot* plot, QWidget* canvas);
    QwtText trackerTextF(const QPointF& pos) const override;

    VireonixTFPlot* ownerPlot = nullptr;
    double timeOffset = 0.0;
    boost::posix_time::ptime dataBegin{boost::posix_time::not_a_date_time};
};

class VireonixTFPlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit VireonixTFPlot(QWidget* parent);
    ~VireonixTFPlot() override;

    bool init();
    bool createSpectrogram();
    void initializeXAxis(int numColumns, double windowSeconds);
    bool initializeYAxis(QList<QString> frequencyLabels);
    void moveToTime(boost::posix_time::ptime begin, int numColumns);
    void setSpectrogramValues(QList<double> values, int numColumns);
    void setSpectrogramValues(QVector<double> values, int numColumns);
    void setMaxIntensity(int maxIntensity);
    void moveBy(double deltaSec);
    void rescale(int zoomIndex, double anchor, std::map<int, double> zoomLevels, int numColumns);
    void updateShownTimes();
    void setTitleFontSize(int size);
    void setScaleFontSize(int size);
    void setBackgroundColor(QColor color);
    void initializeLayout();
    void setDataRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    boost::posix_time::ptime getPlotBeginTime() const { return shownBegin; }
    boost::posix_time::ptime getPlotEndTime() const { return shownEnd; }
    double frequencyAtRow(int row) const;

    VireonixFrequencyPicker* picker = nullptr;
    QwtPickerTrackerMachine* trackerMachine = nullptr;
    VireonixTFPlotPanner* panner = nullptr;
    VireonixTFPlotMagnifier* magnifier = nullptr;
    boost::posix_time::ptime shownBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime shownEnd{boost::posix_time::not_a_date_time};
    double timeOffset = 0.0;
    QwtPlotSpectrogram* spectrogram = nullptr;
    VireonixSpectrogramData* rasterData = nullptr;
    int numColumns = 0;
    QString title;
    QwtScaleDiv* frequencyScaleDiv = nullptr;
    VireonixScaleDrawFreqY* frequencyScaleDraw = nullptr;
    int numRows = 0;
    boost::posix_time::ptime dataBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime dataEnd{boost::posix_time::not_a_date_time};
    VireonixTFTimeScaleDraw* timeScaleDraw = nullptr;
    QList<QString> frequencyLabels;
    bool xAxisInitialized = false;
    int scaleFontSize = 0;

private:
    void applyTitle(const QFont& font);
};
