#include <vireonixviewerpatientmanager/PatientManagerResources.h>

#include <QtGlobal>

#include <mutex>

static void registerImages()
{
    Q_INIT_RESOURCE(VireonixViewerPatientManager);
}

void initPatientManagerResources()
{
    static std::once_flag once;
    std::call_once(once, registerImages);
}
