/*
 * Fills an overlay widget with the information form that a trend plot shows on request. The
 * widget's object name is settled first because the style sheet selects by it; then a grid takes
 * the close button and, one row below, the scroll area with the text. The button is left
 * unconnected here: the caller finds it by name and connects it.
 */
#include "TrendOverlayForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QWidget>

void buildTrendOverlayForm(QWidget* overlay, const TrendOverlayFormLayout& layout, const QString& text)
{
    if (!overlay)
        return;
    // An existing name is kept and used in the selector below. The #name selector limits border
    // and background to the overlay itself, so that child widgets do not inherit the frame.
    if (overlay->objectName().isEmpty())
        overlay->setObjectName(layout.widgetName);
    overlay->resize(layout.size);
    overlay->setWindowTitle(QStringLiteral("Form"));
    overlay->setStyleSheet(QStringLiteral("QWidget#%1{border: 2px solid gray; background-color: rgb(225,225,225);}")
                               .arg(overlay->objectName()));

    auto* grid = new QGridLayout(overlay);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    // The expanding spacer in column 0 keeps the button at the right edge.
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), layout.closeRow, 0);
    auto* closeBtn = new QPushButton(overlay);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFlat(true);
    closeBtn->setText(QString());
    closeBtn->setIcon(QIcon(QStringLiteral(":/file_/Resources/VireonixViewer/close.png")));
    grid->addWidget(closeBtn, layout.closeRow, 1);

    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(6, 6, 6, 6);
    auto* scroll = new QScrollArea(overlay);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setWidgetResizable(true);
    // Created without a parent, since setWidget hands it to the scroll area.
    auto* contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(layout.contentsGeometry);
    auto* inner = new QHBoxLayout(contents);
    inner->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto* label = new QLabel(contents);
    label->setObjectName(layout.labelName);
    label->setScaledContents(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setText(text);
    inner->addWidget(label);
    scroll->setWidget(contents);
    row->addWidget(scroll);
    // Spans both columns; with closeRow 1 it lands in row 2.
    grid->addLayout(row, layout.closeRow + 1, 0, 1, 2);
}
