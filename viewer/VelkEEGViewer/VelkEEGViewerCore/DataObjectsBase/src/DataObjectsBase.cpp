/*
 * Supplies the defaults of the module base: construction registers the viewer meta types, the
 * optional hooks do nothing, and the reset flag is only stored here, for derived modules to act
 * on.
 */
#include <dataobjectsbase/DataObjectsBase.h>

DataObjectsBase::DataObjectsBase(QString)
    : QObject(nullptr)
{
    registerViewerMetaTypes();
}

DataObjectsBase::~DataObjectsBase() = default;

int DataObjectsBase::startUp(const void*, std::vector<QString>)
{
    return 0;
}

void DataObjectsBase::setInitDSObj(const void*) {}

void DataObjectsBase::setApplyableMontages(viewerapplyableMontages) {}

void DataObjectsBase::updateMontageInformation(viewerMontageMap, QString, bool) {}

void DataObjectsBase::setResetActive(bool active)
{
    m_resetActive = active;
}

bool DataObjectsBase::isResetActive()
{
    return m_resetActive;
}
