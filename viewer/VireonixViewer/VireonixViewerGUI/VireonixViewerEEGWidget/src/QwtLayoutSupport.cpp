/*
 * Adjusts the layout object of the given plot, which must not be null; canvas margins are zeroed
 * on request.
 */
#include "QwtLayoutSupport.h"

#include <qwt_plot.h>
#include <qwt_plot_layout.h>

void alignCanvasToScales(QwtPlot* plot, bool zeroCanvasMargins)
{
    plot->plotLayout()->setAlignCanvasToScales(true);
    plot->plotLayout()->setSpacing(0);
    if (zeroCanvasMargins)
        for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
            plot->plotLayout()->setCanvasMargin(0, axis);
}
