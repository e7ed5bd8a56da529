#pragma once

class QwtPlot;

// The plot layout's header does not compile with the deprecated Qt APIs disabled, so its use
// lives in one translation unit of its own.
// Canvas aligned to the scales, spacing 0; with zeroCanvasMargins also margin 0 on all sides.
void alignCanvasToScales(QwtPlot* plot, bool zeroCanvasMargins);
