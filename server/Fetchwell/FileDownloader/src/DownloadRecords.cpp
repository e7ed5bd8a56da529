#include <filedownloader/DownloadRecords.h>


namespace fetchwell {

void registerDownloadMetaTypes()
{
    flowbase::registerMetaTypes();
    registerRecordingMetaTypes();
    qRegisterMetaType<AnnotationFromFile>("AnnotationFromFile");
    qRegisterMetaType<QList<AnnotationFromFile>>("QList<AnnotationFromFile>");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<Rational::Rational<int>>("Rational::Rational<int>");
}

} // namespace fetchwell
