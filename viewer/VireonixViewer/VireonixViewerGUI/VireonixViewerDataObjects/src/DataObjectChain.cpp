/*
 * Builds a chain of viewer modules from an XML file, joins it between the EEG viewer provider and
 * a consumer, and takes it down again. Setup runs as one sequence in the chain's thread: read and
 * check the file, load the libraries in file order, create the modules in name order, make the
 * connections, then start the Purgeline modules. Answers travel from the provider through the head
 * towards the module marked "Viewer" and on to the consumer, and requests travel the opposite way.
 * The steps share the module table, which keeps what was built so far when a step fails, until
 * exitModules() clears it.
 */
#include <vireonixviewerdataobjects/DataObjectChain.h>

#include <applicationlogger/Singleton.h>
#include <applicationpath/ApplicationPath.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <montagecommon/MontageReader.h>
#include <platform/Folders.h>
#include <viewerrecords/ViewerParams.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>

namespace {

// The ConnectedWith name that marks the module next to the consumer. It is no row of the table, so
// it must be compared before a target is looked up.
const QString ViewerName = QStringLiteral("Viewer");
// Special handling is chosen by library name, not by module name: a module called "Alpha" from the
// library "Purgeline" is still started and given montages.
const QString PurgelineLibrary = QStringLiteral("Purgeline");
const QString RegrouperLibrary = QStringLiteral("Regrouper");
// Closing text of the loader's failure messages. The tests compare against the same literal, so a
// change here has to be made there too.
const QString LoaderSuffix = QStringLiteral(". Exit. VireonixEEGPlotDataObject::checkConnectionFile()");

// A dot or slash anywhere makes the match fail, so "../bin/libRegrouper.so" and "/tmp/x" are
// refused, and so is an empty name because at least one character is required.
bool isPlainLibraryName(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(s).hasMatch();
}

// The connections are tested one by one; a failed one does not stop the later ones.
struct ConnectResult
{
    bool ok = true;
    // The connect call is evaluated as the argument, before this body runs, so the connection is
    // attempted whatever happened earlier. Once ok is false it stays false.
    void operator()(const QMetaObject::Connection& c) { ok = static_cast<bool>(c) && ok; }
};

} // namespace

// Queued connections copy their arguments through Qt's meta-type system, so the types have to be
// known by name before a connection is made. Each chain constructor calls this; registering the
// same type under the same name again does no harm.
void registerDataObjectChainMetaTypes()
{
    registerViewerMetaTypes();
    registerMontageMetaTypes();
    qRegisterMetaType<viewerapplyableMontages>("viewerapplyableMontages");
}

// The thread object has no parent because Qt refuses to move an object with a parent to another
// thread. The consumer is only pointed to, never deleted here, and has to outlive the connections
// and the setup that use it.
DataObjectChain::DataObjectChain(Kind kind, QObject* consumer_, quint64 plotID_)
    : QThread(nullptr), consumer(consumer_), plotID(plotID_), m_kind(kind),
      m_folder(resolveApplicationPath(QStringLiteral("/Resources/")))
{
    registerDataObjectChainMetaTypes();
}

DataObjectChain::~DataObjectChain()
{
    // Empty when the thread ran; a chain whose thread never ran created no modules there.
    exitModules();
}

void DataObjectChain::run()
{
    exec();
    // Still in the chain's thread, after the event loop has returned and before the thread
    // finishes. Timers and other objects bound to this thread can therefore be stopped here, which
    // the destructor, running in the owner's thread, could not do.
    exitModules();
}

QString DataObjectChain::prefix() const
{
    return isPage() ? QStringLiteral("VireonixEEGPlotDataObject::") : QStringLiteral("EEGImageGeneratorDataObject::");
}

// Works on calendar dates and converts to a duration only at the end, so leap days count. From 19
// December 2026 the target is 19 December 2031, which is 1826 days because of the leap day in
// 2028.
boost::posix_time::time_duration DataObjectChain::recordingLimitFrom(const QDateTime& now)
{
    const QDate d = now.date();
    // addMonths() shortens a day that the target month lacks: 29 February 2024 becomes 28 February
    // 2029.
    QDate target = d.addMonths(60);
    // Keeps a month's end at a month's end: 28 February 2023 first gives 28 February 2028 and is
    // then moved to the 29th.
    if (d.day() == d.daysInMonth())
        target = QDate(target.year(), target.month(), target.daysInMonth());
    QDateTime later(target, now.time(), now.timeSpec());
    // The constructor above takes no offset, so for a time with a fixed offset from UTC it is
    // copied over. Otherwise the difference would be wrong by that offset.
    if (now.timeSpec() == Qt::OffsetFromUTC)
        later.setOffsetFromUtc(now.offsetFromUtc());
    // msecsTo() measures elapsed time, so for local times a different summer-time state at the two
    // ends shows up as an hour more or less.
    return boost::posix_time::milliseconds(now.msecsTo(later));
}

// The limit is a setting of the one provider shared by all chains, so the latest call decides. The
// page chain calls this from its constructor, the generator chain during setup.
void DataObjectChain::setProviderRecordingLimit()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!now.isValid()) {
        qWarning().noquote() << prefix() + QStringLiteral("setProviderRecordingLimit() - the local time is unknown; "
                                                          "the maximum recording length stays as it is.");
        return;
    }
    Singleton<EEGViewerProvider>::instance().setMaximumRecordingLength(recordingLimitFrom(now));
}

// Entry point of the setup, meant to run in the chain's thread. On failure it sends error 50 with
// the plot's number and an empty text; the details are only in the log. Rows already built stay in
// the table until the thread ends.
void DataObjectChain::slot_checkConnectionFile()
{
    if (checkConnectionFile() != 0) {
        qCritical().noquote() << prefix() + QStringLiteral("slot_checkConnectionFile failed");
        emit sig_sendError(50, plotID, QString());
    }
}

// Each step returns -1 at its first failure without undoing the earlier ones, which is left to
// exitModules(). sig_initializingFinished is emitted only when all steps have succeeded, so a
// consumer gets either that signal or the error from the calling slot.
int DataObjectChain::checkConnectionFile()
{
    const QString path = m_folder
                         + (isPage() ? QStringLiteral("VireonixDataObjectsConfig.xml")
                                     : QStringLiteral("EEGImageGeneratorDataObjectsConfig.xml"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << prefix() + QStringLiteral("checkConnectionFile() -> Failed to open config file ") + path
                                     + QStringLiteral(".");
        return -1;
    }
    // The content is read once, so the validator and the parser below work on the same bytes even
    // if the file changes meanwhile.
    const QByteArray bytes = file.readAll();
    file.close();

    if (isPage()) {
        VelkXMLValidator validator;
        // The schema is expected beside the chain file in the configured folder. A missing schema
        // fails the setup just as an invalid file does.
        if (validator.validateXMLfile(bytes, m_folder + QStringLiteral("VireonixDataObjectsConfig.xsd")) != 0) {
            qCritical().noquote() << prefix()
                                         + QStringLiteral("checkConnectionFile() -> Invalid XML file or -scheme. "
                                                          "DataObjectsConfig not successfully validated.");
            return -1;
        }
    }

    QDomDocument doc;
    QString parseError;
    if (!doc.setContent(bytes, false, &parseError)) {
        qCritical().noquote() << prefix() + QStringLiteral("checkConnectionFile() -> Failed to parse algorithm file ")
                                         + path + QStringLiteral(" :") + parseError + QStringLiteral(".");
        return -1;
    }

    // Only direct children of the root named Module count; comments and other elements are passed
    // over. The root's own name is not looked at here.
    for (QDomNode n = doc.documentElement().firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (e.isNull() || e.tagName() != QLatin1String("Module"))
            continue;
        QString connectedWith;
        // If a module has several ConnectedWith elements, the last one wins. With none, the name
        // stays empty and connectDataObjects() later fails to find a target.
        for (QDomElement c = e.firstChildElement(QStringLiteral("ConnectedWith")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("ConnectedWith")))
            connectedWith = c.attribute(QStringLiteral("name"));
        if (loadModule(e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("library")), connectedWith) != 0)
            return -1;
    }

    // Creation waits until all libraries are loaded, so an unusable library ends the setup before
    // any module exists. This walk is in name order, unlike the loading above, which follows the
    // file.
    for (auto& [name, row] : modules) {
        DataObjectsBase* m = row.create ? row.create(name) : nullptr;
        if (!m) {
            qCritical().noquote() << prefix() + QStringLiteral("checkConnectionFile() -> Instantiation of module ") + name
                                         + QStringLiteral(" failed.");
            return -1;
        }
        row.module = m;
        m->setPlotID(plotID);
    }

    // The page chain has already set the limit in its constructor.
    if (!isPage())
        setProviderRecordingLimit();

    // All modules must exist by now, because a module may be connected with one that comes later
    // in name order.
    if (connectDataObjects() != 0) {
        qCritical().noquote() << prefix() + QStringLiteral("checkConnectionFile() -> connectDataObjects() failed");
        return -1;
    }

    // Comes after the wiring, so whatever a module sends during startUp() already finds its
    // receivers connected.
    if (handOverToPurgeline() != 0)
        return -1;

    bool montageModule = false;
    for (const auto& [name, row] : modules)
        montageModule = montageModule || (row.module && (row.library == RegrouperLibrary || row.library == PurgelineLibrary));
    // Stored before the signal below is emitted, so a receiver that asks appliesMontages() on its
    // arrival gets the final answer.
    m_appliesMontages = montageModule;
    emit sig_initializingFinished(0);
    return 0;
}

// Loads one library and resolves its two functions before touching the table, so a library that
// fails leaves no row behind and a row filled here has both functions. The row takes ownership of
// the QLibrary.
int DataObjectChain::loadModule(const QString& name, const QString& library, const QString& connectedWith)
{
    // Only a plain name, and only from the program folder.
    auto* lib = new (std::nothrow) QLibrary();
    if (!lib) {
        qCritical().noquote() << prefix() + QStringLiteral("checkConnectionFile - not able to allocate object.");
        return -1;
    }
    // Logs "<head><name> from library <library><tail>" and gives the library up.
    const auto fail = [&](const QString& head, const QString& tail) {
        qCritical().noquote() << head + name + QStringLiteral(" from library ") + library + tail + LoaderSuffix;
        if (lib->isLoaded())
            lib->unload();
        delete lib;
        return -1;
    };
    if (!isPlainLibraryName(library))
        return fail(QStringLiteral("The library name \"") + library
                        + QStringLiteral("\" is not a plain name.\nError: Cannot create module "),
                    QString());
    // "Regrouper" becomes libRegrouper.so in the program folder.
    lib->setFileName(vx::programFolder() + QStringLiteral("/lib") + library + QStringLiteral(".so"));
    if (!lib->load())
        return fail(lib->errorString() + QStringLiteral("\nError: Cannot create module "), QString());
    // The lookup is by exact symbol name, so a module library has to export its two functions
    // under these names without C++ name mangling.
    auto create = reinterpret_cast<CreateViewerModuleFunction>(lib->resolve("create_viewermodule"));
    if (!create)
        return fail(lib->errorString() + QStringLiteral("\nError loading module "),
                    QStringLiteral(": Cannot find symbol \"create\""));
    auto destroy = reinterpret_cast<DestroyViewerModuleFunction>(lib->resolve("destroy_viewermodule"));
    if (!destroy)
        return fail(lib->errorString() + QStringLiteral("\nError loading module "),
                    QStringLiteral(": Can not find symbol \"destroy\""));
    // Must be taken before the next line, where operator[] inserts the row and the table is no
    // longer empty.
    const bool first = modules.empty();
    s_moduleEntry& row = modules[name];
    if (row.libraryHandle && row.libraryHandle != lib) {
        // A second Module of the same name replaces the first one's library.
        row.libraryHandle->unload();
        delete row.libraryHandle;
    }
    row.name = name;
    row.library = library;
    row.libraryHandle = lib;
    row.create = create;
    row.destroy = destroy;
    row.connectedWith = connectedWith;
    row.isFirst = first;
    return 0;
}

// Connects in two passes, answers first and requests second. Connections at the ends are queued
// because provider and consumer live in other threads; between modules they are direct, as all
// were created in the chain's thread, so a call runs through the modules in one go. With Zeta as
// head connected with Alpha, and Alpha with "Viewer", answers go provider, Zeta, Alpha, consumer
// and requests go consumer, Alpha, Zeta, provider.
int DataObjectChain::connectDataObjects()
{
    EEGViewerProvider* provider = &Singleton<EEGViewerProvider>::instance();
    const bool withEndTime = isPage();
    ConnectResult check;
    const auto queued = Qt::QueuedConnection;
    const auto direct = Qt::DirectConnection;

    // Answers: provider -> head -> ... -> the module marked "Viewer" -> consumer.
    auto toConsumer = [&](QObject* sender) {
        check(connect(sender, SIGNAL(sig_resetFinished(qulonglong)), consumer, SLOT(slot_resetFinished(qulonglong)), queued));
        check(connect(sender,
                      SIGNAL(sig_sendInitialData(ublas_matrix_fc,Rational::Rational<int>,s_channelSetup,std::vector<ElecType>,boost::posix_time::ptime,boost::posix_time::ptime,FileMontagesMap,qulonglong)),
                      consumer,
                      SLOT(slot_sendInitialData(ublas_matrix_fc,Rational::Rational<int>,s_channelSetup,std::vector<ElecType>,boost::posix_time::ptime,boost::posix_time::ptime,FileMontagesMap,qulonglong)),
                      queued));
        check(connect(sender, SIGNAL(sig_sendData(ublas_matrix_fc,s_channelSetup,std::vector<ElecType>,qulonglong)),
                      consumer, SLOT(slot_getData(ublas_matrix_fc,s_channelSetup,std::vector<ElecType>,qulonglong)), queued));
        check(connect(sender, SIGNAL(sig_sendError(int,qulonglong,QString)), consumer,
                      SLOT(slot_sendError(int,qulonglong,QString)), queued));
        // Only the page chain forwards the file's end time; a generator's consumer needs no slot
        // for it.
        if (withEndTime)
            check(connect(sender, SIGNAL(sig_sendUpdateFileEndTime(boost::posix_time::ptime)), consumer,
                          SLOT(slot_sendUpdateFileEndTime(boost::posix_time::ptime)), queued));
    };

    if (modules.empty()) {
        toConsumer(provider);
    } else {
        // Copy the names first: looking up a missing target inserts a row.
        QStringList names;
        for (const auto& [name, row] : modules)
            names << name;
        for (const QString& name : names) {
            // A copy of the row, taken by name from the fixed list, so rows inserted by the lookup
            // below are not visited in this pass.
            const s_moduleEntry row = modules[name];
            if (row.isFirst) {
                DataObjectsBase* m = row.module;
                check(connect(provider, &EEGViewerProvider::sig_resetFinished, m, &DataObjectsBase::slot_resetFinished, queued));
                check(connect(provider, &EEGViewerProvider::sig_sendInitialData, m, &DataObjectsBase::slot_sendInitialData, queued));
                check(connect(provider, &EEGViewerProvider::sig_sendData, m, &DataObjectsBase::slot_sendData, queued));
                check(connect(provider, &EEGViewerProvider::sig_sendError, m, &DataObjectsBase::slot_sendError, queued));
                if (withEndTime)
                    check(connect(provider, &EEGViewerProvider::sig_sendUpdateFileEndTime, m,
                                  &DataObjectsBase::slot_sendUpdateFileEndTime, queued));
            }
            if (row.connectedWith != ViewerName) {
                DataObjectsBase* a = row.module;
                // An unknown name gives a new row with a null module. Connecting to it fails,
                // which is how a wrong ConnectedWith is noticed.
                DataObjectsBase* b = modules[row.connectedWith].module;
                check(connect(a, &DataObjectsBase::sig_resetFinished, b, &DataObjectsBase::slot_resetFinished, direct));
                check(connect(a, &DataObjectsBase::sig_sendInitialData, b, &DataObjectsBase::slot_sendInitialData, direct));
                check(connect(a, &DataObjectsBase::sig_sendData, b, &DataObjectsBase::slot_sendData, direct));
                check(connect(a, &DataObjectsBase::sig_sendError, b, &DataObjectsBase::slot_sendError, direct));
                if (withEndTime)
                    check(connect(a, &DataObjectsBase::sig_sendUpdateFileEndTime, b,
                                  &DataObjectsBase::slot_sendUpdateFileEndTime, direct));
            } else {
                toConsumer(row.module);
            }
        }
    }

    // Requests and resets: consumer -> ... -> head -> provider.
    if (modules.empty()) {
        check(connect(consumer, SIGNAL(sig_reset(qulonglong)), provider, SLOT(slot_reset(qulonglong)), queued));
        check(connect(consumer, SIGNAL(sig_getData(s_viewerparams,qulonglong)), provider,
                      SLOT(slot_getData(s_viewerparams,qulonglong)), queued));
    } else {
        // The names are collected afresh, so a row inserted by the first pass is walked too. For
        // "A" connected with "Nobody", that row's empty ConnectedWith inserts a further row with
        // an empty name.
        QStringList names;
        for (const auto& [name, row] : modules)
            names << name;
        for (const QString& name : names) {
            const s_moduleEntry row = modules[name];
            DataObjectsBase* m = row.module;
            if (row.isFirst) {
                check(connect(m, &DataObjectsBase::sig_reset, provider, &EEGViewerProvider::slot_reset, queued));
                check(connect(m, &DataObjectsBase::sig_getData, provider, &EEGViewerProvider::slot_getData, queued));
            }
            if (row.connectedWith == ViewerName) {
                check(connect(consumer, SIGNAL(sig_reset(qulonglong)), m, SLOT(slot_reset(qulonglong)), queued));
                check(connect(consumer, SIGNAL(sig_getData(s_viewerparams,qulonglong)), m,
                              SLOT(slot_getData(s_viewerparams,qulonglong)), queued));
            } else {
                // The module that this one sends its answers to is the one its requests come from,
                // so sender and receiver swap places compared with the first pass.
                DataObjectsBase* from = modules[row.connectedWith].module;
                check(connect(from, &DataObjectsBase::sig_reset, m, &DataObjectsBase::slot_reset, direct));
                check(connect(from, &DataObjectsBase::sig_getData, m, &DataObjectsBase::slot_getData, direct));
            }
        }
    }

    // Patient markers bypass the modules: the provider's signal is joined to the consumer's signal
    // of the same name, which passes them on.
    if (isPage())
        check(connect(provider, SIGNAL(sig_patientMarkers(viewerMarkerVector,QString)), consumer,
                      SIGNAL(sig_patientMarkers(viewerMarkerVector,QString)), queued));

    if (!check.ok) {
        qCritical().noquote() << prefix() + QStringLiteral("connectDataObjects() -> not all connects sucessful. ");
        return -1;
    }
    return 0;
}

// Starts each Purgeline module and gives it what its kind of chain holds. On a page the module
// starts without a handle and reports its results by signals; in a generator chain it receives the
// handles the owner has set.
int DataObjectChain::handOverToPurgeline()
{
    EEGViewerProvider* provider = &Singleton<EEGViewerProvider>::instance();
    ConnectResult check;
    for (auto& [name, row] : modules) {
        if (row.library != PurgelineLibrary || !row.module)
            continue;
        DataObjectsBase* m = row.module;
        int started = 0;
        if (isPage()) {
            // These signals are not part of the shared module interface used above, so they are
            // connected by text and looked up in the module's actual class. They are joined before
            // startUp() so that nothing sent during it is lost.
            check(connect(m, SIGNAL(sig_sendClarivoInformation(std::vector<QString>,const void*)), consumer,
                          SLOT(slot_getClarivoInformation(std::vector<QString>,const void*))));
            check(connect(m, SIGNAL(sig_sendClarivoInformation(std::vector<QString>,const void*)), provider,
                          SLOT(slot_getClarivoInformation(std::vector<QString>,const void*))));
            check(connect(m, SIGNAL(sig_sendInitDSObj(const void*)), consumer, SLOT(slot_sendInitDSObj(const void*))));
            check(connect(m, SIGNAL(sig_sendApplyableMontages(viewerapplyableMontages)), consumer,
                          SLOT(slot_sendApplyableMontages(viewerapplyableMontages))));
            check(connect(m, SIGNAL(sig_vaziVOZInitialized()), consumer, SLOT(slot_vaziVOZInitialized())));
            started = m->startUp(nullptr, standardElectrodes);
        } else {
            check(connect(m, SIGNAL(sig_vaziVOZInitialized()), consumer, SLOT(slot_vaziVOZInitialized())));
            // Given before startUp(), so the module already holds this object when it starts.
            m->setInitDSObj(initDSHandle);
            started = m->startUp(mainInitAlgHandle, standardElectrodes);
        }
        if (started != 0) {
            qCritical().noquote() << prefix() + QStringLiteral("checkConnectionFile() for Purgeline -> startUp() failed");
            return -1;
        }
    }
    if (!check.ok) {
        qCritical().noquote() << prefix() + QStringLiteral("checkConnectionFile - not all connects successful.");
        return -1;
    }
    // Handed over only after all Purgeline modules have started and their connections held. The
    // map is whatever setApplyableMontages() stored before the thread was started.
    if (!isPage()) {
        for (auto& [name, row] : modules)
            if (row.library == PurgelineLibrary && row.module)
                row.module->setApplyableMontages(applyableMontages);
    }
    return 0;
}

// Safe to repeat in sequence: run() calls it at the end of the thread and the destructor calls it
// again, finding an empty table. Rows without a module or library, as left by a failed lookup, are
// passed over.
void DataObjectChain::exitModules()
{
    m_appliesMontages = false;
    for (auto& [name, row] : modules) {
        if (row.module) {
            if (row.destroy)
                row.destroy(row.module);
            row.module = nullptr;
        }
    }
    // A separate walk after all modules are gone, because a module's code, including its
    // destructor, lies in its library and two rows may share one.
    for (auto& [name, row] : modules) {
        if (row.libraryHandle) {
            // unload() returns false while another QLibrary object still uses the same file, in
            // this chain or another one. The library then stays loaded for that user, and this
            // handle is deleted all the same.
            if (!row.libraryHandle->unload())
                qWarning().noquote() << QStringLiteral("Warning in QLibrary - Lib seems to be used by another Plot ") + name
                                                + QStringLiteral(".");
            delete row.libraryHandle;
            row.libraryHandle = nullptr;
        }
    }
    modules.clear();
}

VireonixEEGPlotDataObject::VireonixEEGPlotDataObject(QObject* consumer_, quint64 plotID_)
    : DataObjectChain(Kind::EEGPage, consumer_, plotID_)
{
    // Done at creation, so the limit is in place before the thread starts and even if it never
    // does.
    setProviderRecordingLimit();
}

VireonixEEGPlotDataObject::~VireonixEEGPlotDataObject() = default;

// Passes the montages to the Regrouper and Purgeline modules in name order. An update that finds
// no modules is dropped, not kept for later.
void VireonixEEGPlotDataObject::slot_updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage,
                                                              bool isForInitDS)
{
    if (modules.empty())
        return;
    for (auto& [name, row] : modules) {
        if (!row.module)
            continue;
        if (row.library == RegrouperLibrary || row.library == PurgelineLibrary)
            row.module->updateMontageInformation(ruledMontages, actMontage, isForInitDS);
    }
}

EEGImageGeneratorDataObject::EEGImageGeneratorDataObject(QObject* consumer_, quint64 plotID_)
    : DataObjectChain(Kind::ImageGenerator, consumer_, plotID_)
{
}

EEGImageGeneratorDataObject::~EEGImageGeneratorDataObject() = default;

// Before the thread starts the table is empty, so the map is only stored and handOverToPurgeline()
// delivers it. Later calls also reach the running modules at once.
void EEGImageGeneratorDataObject::setApplyableMontages(viewerapplyableMontages map)
{
    applyableMontages = std::move(map);
    for (auto& [name, row] : modules)
        if (row.library == PurgelineLibrary && row.module)
            row.module->setApplyableMontages(applyableMontages);
}
