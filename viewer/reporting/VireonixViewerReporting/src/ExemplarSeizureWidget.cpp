/*
 * Builds its child widgets from the generated form and deletes the form object on destruction.
 */
#include <vireonixviewerreporting/ExemplarSeizureWidget.h>

#include "ui_ExemplarSeizureWidget.h"

ExemplarSeizureWidget::ExemplarSeizureWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ExemplarSeizureWidget)
{
    ui->setupUi(this);
}

ExemplarSeizureWidget::~ExemplarSeizureWidget()
{
    delete ui;
}
