/*
 * Makes the viewer's records and containers known to Qt's meta-type system, so that queued signals
 * can carry them between threads, and keeps the names it registered. registerCrossThreadTypes
 * first runs the registrations of the record owners and then its own table, in which each add call
 * appends to registeredNames. crossThreadTypeNames goes through the same registration before it
 * hands that list out. The shared constants and the analysis semaphore are plain globals beside
 * this.
 */
#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <commonconfig/DBConnectionArgs.h>
#include <dataif_common/DataIFTypes.h>
#include <flowbase/ElectrodeSetup.h>
#include <flowbase/MetaTypes.h>
#include <montagecommon/MontageReader.h>
#include <viewerrecords/ViewerParams.h>
#include <vireonixviewerdataobjects/DataObjectChain.h>
#include <viewerrecords/EEGImageSeries.h>

#include <dataobjectsbase/DataObjectsBase.h>

#include <QByteArray>
#include <QMetaObject>

#include <mutex>

namespace {

// Filled only inside the call_once below and read only after it, so it needs no lock of its own.
QStringList registeredNames;

// Registers T under its own name and, when given, under the alias.
template <typename T> void add(const char* alias = nullptr)
{
    const int id = qRegisterMetaType<T>();
    registeredNames.append(QString::fromLatin1(QMetaType::typeName(id)));
    if (alias) {
        const QByteArray normalised = QMetaObject::normalizedType(alias);
        // A queued connection finds a type by the text in the signal's signature, so a second
        // spelling needs its own entry. An alias equal to the type's own name is skipped and
        // listed once: "viewerFileAssoc" adds one name, while "ublas::vector<float>" adds a second
        // beside "boost::numeric::ublas::vector<float>".
        if (normalised != QMetaType::typeName(id)) {
            qRegisterMetaType<T>(normalised.constData());
            registeredNames.append(QString::fromLatin1(normalised));
        }
    }
}

QStringList hourLabels()
{
    QStringList labels;
    // Counts down through 0, which gives 25 labels with entry i holding 24 - i: entry 0 is "24",
    // entry 24 is "0".
    for (int hour = 24; hour >= 0; --hour)
        labels.append(QString::number(hour));
    return labels;
}

} // namespace

// Built during static initialisation, so the static initialisers of other source files must not
// rely on it being filled yet.
const QStringList reportHourLabels = hourLabels();
const QStringList implantChannelLabels{QStringLiteral("KX_C"), QStringLiteral("KX_D"), QStringLiteral("KX_P")};
QSemaphore spectrogramAnalysisSemaphore(1);

void registerCrossThreadTypes()
{
    static std::once_flag once;
    // Threads that arrive while the first call is still running wait for it here, so no caller
    // returns with the table half registered.
    std::call_once(once, [] {
        // The owners register their records first ("FileMontagesMap", "viewerVideoInfoVector" and
        // the provider's records among them); the table then makes every name of the 30 known.
        flowbase::registerMetaTypes();
        dataif::registerMetaTypes();
        registerMarkerMetaTypes();
        registerMontageMetaTypes();
        registerViewerMetaTypes();
        registerDataObjectChainMetaTypes();
        registerDBConnectionArgsMetaType();

        // Registered by name because this form needs no Q_DECLARE_METATYPE for the type, which add
        // does.
        registeredNames.append(QString::fromLatin1(QMetaType::typeName(qRegisterMetaType<const void*>("const void*"))));
        add<QList<int>>();
        add<std::vector<QString>>("std::vector< QString >");
        add<std::vector<int>>("std::vector<int>");
        add<ublas_matrix_fc>();
        add<ublas_matrix_dc>();
        add<boost::posix_time::ptime>();
        add<boost::circular_buffer<ublas_matrix_fc>>();
        add<boost::circular_buffer<ublas_matrix_dc>>();
        add<Rational::Rational<int>>();
        add<s_ElectrodeSetup>("s_ElectrodeSetup");
        add<std::vector<ElecType>>();
        add<DBConnectionArgs>("DBConnectionArgs");
        add<boost::numeric::ublas::vector<float>>("ublas::vector<float>");
        add<s_viewerparams>("s_viewerparams");
        add<s_channelSetup>("s_channelSetup");
        add<s_marker>("s_marker");
        add<s_markerType>("s_markerType");
        add<s_montage>("s_montage");
        add<viewerMontageMap>("viewerMontageMap");
        add<viewerFileAssoc>("viewerFileAssoc");
        add<viewerMarkerVector>("viewerMarkerVector");
        add<impedanceMeasurementsVector>("impedanceMeasurementsVector");
        add<viewerapplyableMontages>("viewerapplyableMontages");
        add<viewerprocessedRanges>("viewerprocessedRanges");
        add<QMap<QString, QString>>();
        add<Eigen::MatrixXf>("Eigen::MatrixXf");
        add<spectrogramResultMatrix>("spectrogramResultMatrix");
        add<spectrogramResultTemplate>("spectrogramResultTemplate");
        add<s_EEGImageSeries>("s_EEGImageSeries");
    });
}

QStringList crossThreadTypeNames()
{
    // Without this call the list would be empty for a caller that comes before the registration.
    registerCrossThreadTypes();
    return registeredNames;
}
