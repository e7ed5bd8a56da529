#pragma once

// The channel legend beside the EEG plot (one button per channel; a click switches the
// channel off or on) and the time line under it (wall-clock seconds of the page).

#include <viewerrecords/ViewerParams.h>

#include <QFont>
#include <QHash>
#include <QFrame>
#include <QPushButton>
#include <QString>

#include <qwt_date_scale_draw.h>
#include <qwt_plot.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class QVBoxLayout;
class QwtPlotScaleItem;

class VireonixMyPushButton : public QPushButton
{
    Q_OBJECT

public:
    VireonixMyPushButton(int index, int groupindex, int total, QWidget* parent = nullptr);
    ~VireonixMyPushButton() override;

    // False when the button could not connect its own clicked(); reported through the failure box.
    bool isConnected() const { return connected; }

    int index;
    int groupindex;
    int total;
    bool curveIsEnabled = true;

signals:
    void sig_btnClicked(int index, int groupindex, bool curveIsEnabled);

private slots:
    void slot_clicked();

private:
    bool connected = false;
};

class VireonixEEGPlotLegend : public QFrame
{
    Q_OBJECT

public:
    explicit VireonixEEGPlotLegend(QWidget* parent = nullptr);
    ~VireonixEEGPlotLegend() override;

    bool init();
    bool initLegend(s_channelSetup setup);
    void clearLegend();

    std::vector<std::vector<VireonixMyPushButton*>> channelButtons;
    bool imageMode = false;

signals:
    void sig_isChannelEnabled(int index, int groupindex, bool isCurveEnabled);

private slots:
    void slot_channelBtnClicked(int index, int groupindex, bool isCurveEnabled);

private:
    int total = 0;
    QVBoxLayout* layout = nullptr;
};

class VireonixEEGPlotTimeScaleDraw : public QwtDateScaleDraw
{
public:
    VireonixEEGPlotTimeScaleDraw();
    ~VireonixEEGPlotTimeScaleDraw() override;

    void draw(QPainter* painter, const QPalette& palette) const override;
    QwtText label(double value) const override;
    void resetCache() { invalidateCache(); }

    boost::posix_time::ptime referenceTime{boost::posix_time::not_a_date_time};
    double secondsOffset = 0.0;

private:
    QFont labelFont; // the labels' font, made once: a label of every tick of every page uses it
    // The labels made lately, measured: the next page shows most of them again.
    mutable QHash<QString, QwtText> measuredLabels;
};

class VireonixEEGPlotTimeLine : public QwtPlot
{
    Q_OBJECT

public:
    explicit VireonixEEGPlotTimeLine(QWidget* parent = nullptr);
    ~VireonixEEGPlotTimeLine() override;

    bool init();
    bool initializeXAxis();
    void updateTimeLine(boost::posix_time::ptime begin, double seconds);

    VireonixEEGPlotTimeScaleDraw* axisScaleDraw = nullptr;
    VireonixEEGPlotTimeScaleDraw* itemScaleDraw = nullptr;
    boost::posix_time::ptime beginTime{boost::posix_time::not_a_date_time};
    QwtPlotScaleItem* scaleItem = nullptr;
    bool imageMode = false;
};
