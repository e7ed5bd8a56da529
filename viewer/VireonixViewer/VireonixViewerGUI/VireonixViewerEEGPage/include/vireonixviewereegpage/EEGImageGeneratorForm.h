/*
 * Builds a small widget tree in the manner of a form generated by Qt's uic: an owner inherits the
 * class under its Ui name, calls setupUi on a widget and then reaches the children through the
 * public pointers. In the grid the legend sits at row 1, column 0, the plot at row 1, column 1 and
 * the time line below the plot in row 2. The widget passed in owns all children and layouts, so
 * the pointers must not be used after it is destroyed.
 */
#pragma once

// The form of the image generator's hidden container: plot 939 x 143 with the legend to its
// left and the time line under it, 1000 x 175 in all, on white.

#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewereegwidget/VireonixEEGPlotLegend.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QWidget>

QT_BEGIN_NAMESPACE

class Ui_EEGImageGeneratorWidget
{
public:
    // These stay null until setupUi has run; nothing here deletes them.
    QGridLayout* gridLayout_2 = nullptr;
    VireonixEEGPlotTimeLine* eegPlotTimeLine = nullptr;
    VireonixEEGPlot* eegPlot = nullptr;
    VireonixEEGPlotLegend* eegPlotLegend = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QVBoxLayout* legendLayout = nullptr;

    // Sets all three colour groups, because Qt picks the group by widget state and a group left
    // out would keep its default colours.
    static QPalette whitePalette()
    {
        QPalette palette;
        const QBrush white(QColor(255, 255, 255, 255), Qt::SolidPattern);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setBrush(g, QPalette::Base, white);
            palette.setBrush(g, QPalette::Window, white);
        }
        return palette;
    }

    // Call it once per widget: a second call would create another set of children and overwrite
    // the pointers to the first.
    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("EEGImageGeneratorWidget"));
        form->resize(1000, 175);
        form->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
        form->setMinimumSize(QSize(1000, 175));
        // 16777215 is Qt's value for no size limit.
        form->setMaximumSize(QSize(16777215, 16777215));
        form->setPalette(whitePalette());
        form->setAutoFillBackground(true);

        gridLayout_2 = new QGridLayout(form);
        gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
        gridLayout_2->setSpacing(0);
        gridLayout_2->setContentsMargins(0, 0, 0, 0);

        eegPlotTimeLine = new VireonixEEGPlotTimeLine(form);
        eegPlotTimeLine->setObjectName(QStringLiteral("eegPlotTimeLine"));
        eegPlotTimeLine->setMinimumSize(QSize(0, 0));
        eegPlotTimeLine->setMaximumSize(QSize(16777215, 27));
        eegPlotTimeLine->setLineWidth(0);
        gridLayout_2->addWidget(eegPlotTimeLine, 2, 1, 1, 1);

        eegPlot = new VireonixEEGPlot(form);
        eegPlot->setObjectName(QStringLiteral("eegPlot"));
        eegPlot->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
        // Minimum and maximum are equal, so the layout cannot scale the plot. At 1000 x 175 this
        // leaves 61 pixels of width for the legend and 32 of height for the other two rows.
        eegPlot->setMinimumSize(QSize(939, 143));
        eegPlot->setMaximumSize(QSize(939, 143));
        eegPlot->setLineWidth(0);
        gridLayout_2->addWidget(eegPlot, 1, 1, 1, 1);

        eegPlotLegend = new VireonixEEGPlotLegend(form);
        eegPlotLegend->setObjectName(QStringLiteral("eegPlotLegend"));
        eegPlotLegend->setMinimumSize(QSize(0, 0));
        eegPlotLegend->setMaximumSize(QSize(16777215, 16777215));
        eegPlotLegend->setPalette(whitePalette());
        eegPlotLegend->setFrameShape(QFrame::NoFrame);
        eegPlotLegend->setFrameShadow(QFrame::Plain);
        verticalLayout_3 = new QVBoxLayout(eegPlotLegend);
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        verticalLayout_3->setSpacing(0);
        verticalLayout_3->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; addLayout below hands it to verticalLayout_3.
        legendLayout = new QVBoxLayout();
        legendLayout->setObjectName(QStringLiteral("legendLayout"));
        legendLayout->setSpacing(0);
        legendLayout->setSizeConstraint(QLayout::SetNoConstraint);
        verticalLayout_3->addLayout(legendLayout);
        gridLayout_2->addWidget(eegPlotLegend, 1, 0, 1, 1);

        // Row 0 holds no widget and takes the spare height, which keeps plot and time line at the
        // bottom.
        gridLayout_2->setRowStretch(0, 1);
        gridLayout_2->setColumnStretch(1, 1);

        form->setWindowTitle(QCoreApplication::translate("EEGImageGeneratorWidget", "Form", nullptr));
        QMetaObject::connectSlotsByName(form);
    }
};

namespace Ui {
class EEGImageGeneratorWidget : public Ui_EEGImageGeneratorWidget
{
};
} // namespace Ui

QT_END_NAMESPACE
