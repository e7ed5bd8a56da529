#pragma once

// The trend view's background-frequency plot: per stored time step a column of 20 cells that
// stacks the proportions of the delta, theta, alpha and beta bands, each cell coloured by its
// band and amplitude level (codes 1 to 20), drawn as a raster without interpolation; cells without
// data (code 0) and time steps where nothing was recorded are left unpainted.

#include <vireonixviewertrendingwidget/VireonixPlotBase.h>

#include <qwt_color_map.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_scale_draw.h>

class QwtPlotSpectrogram;
class QwtScaleDiv;

class SpectrogramData : public QwtMatrixRasterData
{
};

class ColorMap : public QwtLinearColorMap
{
public:
    ColorMap();
};

class ScaleDrawFreqtrendY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

class VireonixFreqtrendPlot : public VireonixPlotBase
{
    Q_OBJECT

public:
    explicit VireonixFreqtrendPlot(QWidget* parent);
    ~VireonixFreqtrendPlot() override;

    bool init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher) override;
    bool initializeYAxis() override;
    bool initializeXAxis() override;
    bool loadResultsForSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end) override;
    bool createSpectrogramm();
    // The loaded matrix's x, y and value intervals for the canvas's present width.
    void updateRasterIntervals();

    QwtPlotSpectrogram* spectrogram = nullptr;
    SpectrogramData* spectrogramData = nullptr; // owned by spectrogram
    int placeholderRows = 21;
    bool isFirstLoad = true;
    QwtScaleDiv* scaleDivY = nullptr;
    bool isFirstInit = true;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The reader's matrix with the cells that are not painted (no data, nothing recorded) as NaN.
    QVector<double> cellsWithGaps(int rows, int columns) const;
};
