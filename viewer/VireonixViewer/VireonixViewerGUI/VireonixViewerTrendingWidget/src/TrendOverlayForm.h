#pragma once

// The information overlays' common form: a close button over a scroll area with one rich-text
// label, built into the plot's overlay widget.

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

struct TrendOverlayFormLayout
{
    QString widgetName;   // object name, style-sheet selector and translation context
    QSize size;
    QRect contentsGeometry;
    QString labelName;
    int closeRow = 1;     // the scroll area goes in the next row
};

// Builds the form into overlay; text is the label's rich text (already translated).
void buildTrendOverlayForm(QWidget* overlay, const TrendOverlayFormLayout& layout, const QString& text);
