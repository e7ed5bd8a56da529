/*
 * Registers the compiled-in report images once per process, even when several threads ask
 * together.
 */
#include <vireonixviewerreportingcore/ReportingResources.h>

#include <QtGlobal>

#include <mutex>

static void registerReportingImages()
{
    Q_INIT_RESOURCE(VireonixViewerReporting);
}

void initReportingResources()
{
    static std::once_flag once;
    std::call_once(once, registerReportingImages);
}
