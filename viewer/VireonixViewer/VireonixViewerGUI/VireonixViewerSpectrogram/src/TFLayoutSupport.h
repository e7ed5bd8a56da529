#pragma once

class QwtPlot;

// The plot layout's header does not compile with the deprecated Qt APIs disabled, so its use
// lives in one translation unit of its own: canvas aligned to the scales, spacing 0, and with
// zeroCanvasMargins the canvas margin 0 on all four axes.
void tfAlignCanvasToScales(QwtPlot* plot, bool zeroCanvasMargins);
