/*
 * Makes a plot's canvas line up with its scales through the plot layout, and does nothing for a
 * null plot.
 */
#include "TFLayoutSupport.h"

#include <qwt_plot.h>
#include <qwt_plot_layout.h>

void tfAlignCanvasToScales(QwtPlot* plot, bool zeroCanvasMargins)
{
    if (!plot)
        return;
    plot->plotLayout()->setAlignCanvasToScales(true);
    plot->plotLayout()->setSpacing(0);
    if (zeroCanvasMargins)
        for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
            plot->plotLayout()->setCanvasMargin(0, axis);
}
