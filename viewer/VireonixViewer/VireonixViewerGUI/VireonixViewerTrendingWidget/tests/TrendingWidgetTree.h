/*
 * Builds a ready-made widget tree in one constructor call and frees it in the destructor. Two
 * branches hang from the root: a strip with the global plot, and an area that holds the zoom row
 * above the trending widget. Parts that callers handle directly are kept as raw pointers, while
 * the rest can be reached through their object names. The trending widget has to exist before its
 * plots, because named() makes it their parent.
 */
#pragma once

// The review page's part of the main form for the trend view's tests and benchmark: the global
// time strip (plot and its controls) in the widget's grandparent, the zoom drop-down and the page
// buttons in its parent, and in the widget the time label, the five plots, the collapse buttons
// and the lines, named as the form names them.

#include <vireonixviewertrendingwidget/VireonixAEEGPlot.h>
#include <vireonixviewertrendingwidget/VireonixFreqtrendPlot.h>
#include <vireonixviewertrendingwidget/VireonixHypnogram.h>
#include <vireonixviewertrendingwidget/VireonixMarkerPlot.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidget/VireonixPlotTimeLine.h>
#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

struct TrendingWidgetTree
{
    QWidget* review = nullptr; // owns everything below
    VireonixPlotGlobalTime* global = nullptr;
    VireonixTrendingWidget* trend = nullptr;
    QComboBox* zoom = nullptr;
    QPushButton* left = nullptr;
    QPushButton* right = nullptr;
    VireonixMarkerPlot* markers = nullptr;
    VireonixAEEGPlot* aeeg = nullptr;
    VireonixFreqtrendPlot* bg = nullptr;
    VireonixHypnogram* sleep = nullptr;
    VireonixPlotTimeLine* timeLine = nullptr;

    // The tree with the trending widget fixed at size.
    explicit TrendingWidgetTree(QSize size)
    {
        review = new QWidget;
        // A size of 1000 x 600 gives a root of 1000 x 720: the extra 120 pixels are room for the
        // strip and the zoom row. With the side margins at zero below, the trending widget can
        // fill the full width.
        review->resize(size.width(), size.height() + 120);
        auto* outer = new QVBoxLayout(review);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* strip = new QWidget(review);
        auto* stripLayout = new QHBoxLayout(strip);
        auto* globalZoom = new QComboBox(strip);
        globalZoom->setObjectName(QStringLiteral("globalTimeZoomDropDown"));
        globalZoom->addItems({"12 months", "6 months", "3 months", "2 months", "4 weeks", "2 weeks", "1 week"});
        // No member keeps these two buttons, so a caller has to look them up by object name.
        for (const char* name : {"globalTimeLeftBtn", "globalTimeRightBtn"}) {
            auto* b = new QPushButton(strip);
            b->setObjectName(QLatin1String(name));
            stripLayout->addWidget(b);
        }
        stripLayout->addWidget(globalZoom);
        global = new VireonixPlotGlobalTime(strip);
        global->setObjectName(QStringLiteral("globalTimePlot"));
        // Stretch 1 gives the plot the width that the buttons and the drop-down leave over.
        stripLayout->addWidget(global, 1);
        outer->addWidget(strip);

        // This middle level makes the strip a sibling of the trending widget's parent. Putting the
        // trending widget straight into the root would change what its parentWidget() calls reach.
        auto* area = new QWidget(review);
        auto* areaLayout = new QVBoxLayout(area);
        areaLayout->setContentsMargins(0, 0, 0, 0);
        auto* controls = new QHBoxLayout;
        zoom = new QComboBox(area);
        zoom->setObjectName(QStringLiteral("zoomDropDown"));
        // The order fixes the indexes: 0 is 7 days and 10 is 15 min. Filling the empty box also
        // makes index 0 current.
        zoom->addItems({"7 days", "4 days", "2 days", "1 day", "12 hours", "6 hours", "3 hours", "2 hours", "60 min",
                        "30 min", "15 min"});
        left = new QPushButton(QStringLiteral("<"), area);
        left->setObjectName(QStringLiteral("trendLeftBtn"));
        right = new QPushButton(QStringLiteral(">"), area);
        right->setObjectName(QStringLiteral("trendRightBtn"));
        controls->addWidget(left);
        controls->addWidget(zoom);
        controls->addWidget(right);
        areaLayout->addLayout(controls);

        trend = new VireonixTrendingWidget(area);
        trend->setObjectName(QStringLiteral("trendingWidget"));
        trend->setFixedSize(size);
        auto* layout = new QVBoxLayout(trend);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* label = new QLabel(trend);
        label->setObjectName(QStringLiteral("currentTimeLbl"));
        layout->addWidget(label);
        layout->addWidget(markers = named<VireonixMarkerPlot>("markerPlot"));
        // Stacks a button, a line and a plot from top to bottom. The plot argument is built before
        // the call, but the order on screen follows the addWidget calls, so the button still comes
        // first.
        const auto section = [&](const char* button, const char* line, QWidget* plot) {
            auto* b = new QToolButton(trend);
            b->setObjectName(QLatin1String(button));
            layout->addWidget(b);
            auto* f = new QFrame(trend);
            f->setObjectName(QLatin1String(line));
            layout->addWidget(f);
            layout->addWidget(plot);
        };
        section("collapseAEEGBtn", "aEEGHLineFrame", aeeg = named<VireonixAEEGPlot>("aEEGPlot"));
        section("collapseFreqtrendBtn", "freqtrendHLineFrame", bg = named<VireonixFreqtrendPlot>("freqtrendPlot"));
        section("collapseHypnogramBtn", "hypnogramHLineFrame", sleep = named<VireonixHypnogram>("hypnogramPlot"));
        layout->addWidget(timeLine = named<VireonixPlotTimeLine>("plotTimeLine"));
        areaLayout->addWidget(trend);
        outer->addWidget(area);
    }
    // Qt deletes children with their parent, so this one delete frees all the widgets, and every
    // pointer taken from the tree dangles afterwards.
    ~TrendingWidgetTree() { delete review; }
    // A copy would hold the same root, and the second destructor would delete it again.
    TrendingWidgetTree(const TrendingWidgetTree&) = delete;
    TrendingWidgetTree& operator=(const TrendingWidgetTree&) = delete;

    // Reads trend, so it may be called only once that is set; the new plot belongs to trend.
    template <typename Plot> Plot* named(const char* name)
    {
        auto* p = new Plot(trend);
        p->setObjectName(QLatin1String(name));
        return p;
    }
};
