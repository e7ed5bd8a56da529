#include "SetupdeskResources.h"

#include <setupdeskcore/ConfigData.h>

#include <QWidget>

void ConfigData::hideIdentificationWidgets(QWidget* image, QWidget* label)
{
    if (image)
        image->hide();
    if (label)
        label->hide();
}

void initSetupdeskResources()
{
    Q_INIT_RESOURCE(Setupdesk);
}
