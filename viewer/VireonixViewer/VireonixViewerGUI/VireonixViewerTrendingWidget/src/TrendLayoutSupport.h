#pragma once

class QwtPlot;

// The plot layout's header does not compile with the deprecated Qt APIs disabled; its use by the
// trend plots lives in this translation unit. Canvas aligned to the scales, spacing 0; with
// zeroCanvasMargins also canvas margin 0 towards all axes.
void trendAlignCanvas(QwtPlot* plot, bool zeroCanvasMargins);
