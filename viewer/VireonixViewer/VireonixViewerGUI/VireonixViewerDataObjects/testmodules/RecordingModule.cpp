// Test-only module libraries named like the outside montage and artefact-separation modules:
// a module that passes requests and answers on unchanged and records every call made to it in
// its "calls" property. A module named "Uncreatable" is not created; one whose name begins
// with "Failing" refuses startUp. Each module runs an idle timer of the thread it is created in,
// as modules with timers of their own do.
#include <dataobjectsbase/DataObjectsBase.h>

#include <QStringList>
#include <QTimer>
#include <QVariant>

namespace {

// The log of calls is kept as a property so that a test holding only a DataObjectsBase pointer can
// read it without knowing this class.
class RecordingModule : public DataObjectsBase
{
    Q_OBJECT

public:
    // The base gets the name first and the member then moves it away; bases are initialised before
    // members, so the order is fixed.
    explicit RecordingModule(QString name) : DataObjectsBase(name), m_name(std::move(name))
    {
        // One hour in milliseconds, with nothing connected to the timeout. The timer only has to
        // be active, so that Qt complains if the module is destroyed in a thread other than its
        // own.
        m_idle.start(3600 * 1000);
    }

    // Records the handle only as present or null, since an address differs from run to run. Two
    // electrodes give "startUp:handle:KX_P,KX_D", none with a null handle "startUp:null:". A
    // refused start is recorded as well.
    int startUp(const void* handle, std::vector<QString> electrodes) override
    {
        QStringList e;
        for (const QString& s : electrodes)
            e << s;
        record(QStringLiteral("startUp:%1:%2").arg(handle ? QStringLiteral("handle") : QStringLiteral("null"),
                                                   e.join(QLatin1Char(','))));
        return m_name.startsWith(QLatin1String("Failing")) ? 1 : 0;
    }
    void setInitDSObj(const void* h) override
    {
        record(QStringLiteral("setInitDSObj:%1").arg(h ? QStringLiteral("handle") : QStringLiteral("null")));
    }
    // Each montage is written with its flag, for example "Bipolar=1" or "Average=0".
    void setApplyableMontages(viewerapplyableMontages m) override
    {
        QStringList names;
        for (const auto& [n, ok] : m)
            names << n + (ok ? QStringLiteral("=1") : QStringLiteral("=0"));
        record(QStringLiteral("setApplyableMontages:") + names.join(QLatin1Char(',')));
    }
    // Records the number of montages rather than their contents: one montage, "Bipolar" active and
    // false give "updateMontageInformation:1:Bipolar:0".
    void updateMontageInformation(viewerMontageMap ruled, QString act, bool forInitDS) override
    {
        record(QStringLiteral("updateMontageInformation:%1:%2:%3")
                   .arg(static_cast<int>(ruled.size()))
                   .arg(act)
                   .arg(forInitDS ? 1 : 0));
    }
    void setPlotID(quint64 id) override
    {
        m_plotID = id;
        record(QStringLiteral("setPlotID:%1").arg(id));
    }

signals:
    // Never emitted here. They exist because the chain connects to them by text, and a missing one
    // would make the setup of a Purgeline chain fail.
    void sig_sendClarivoInformation(std::vector<QString> standardElectrodes, const void* handle);
    void sig_sendInitDSObj(const void* handle);
    void sig_sendApplyableMontages(viewerapplyableMontages montages);
    void sig_vaziVOZInitialized();

public slots:
    // Like the other pass-through slots, records first and emits second: between modules the
    // connection is direct, so the next module's slot runs inside the emit.
    void slot_reset(qulonglong id) override
    {
        record(QStringLiteral("reset"));
        emit sig_reset(id);
    }
    void slot_resetFinished(qulonglong id) override
    {
        record(QStringLiteral("resetFinished"));
        emit sig_resetFinished(id);
    }
    void slot_getData(s_viewerparams p, qulonglong id) override
    {
        record(QStringLiteral("getData"));
        emit sig_getData(p, id);
    }
    void slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps, const s_channelSetup& setup,
                              const std::vector<ElecType>& types, const boost::posix_time::ptime& start,
                              const boost::posix_time::ptime& end, const FileMontagesMap& montages,
                              qulonglong id) override
    {
        record(QStringLiteral("sendInitialData"));
        emit sig_sendInitialData(data, sps, setup, types, start, end, montages, id);
    }
    void slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& setup, const std::vector<ElecType>& types,
                       qulonglong id) override
    {
        record(QStringLiteral("sendData"));
        emit sig_sendData(data, setup, types, id);
    }
    void slot_sendError(int code, qulonglong id, QString text) override
    {
        record(QStringLiteral("sendError:%1").arg(code));
        emit sig_sendError(code, id, text);
    }
    void slot_sendUpdateFileEndTime(const boost::posix_time::ptime& end) override
    {
        record(QStringLiteral("sendUpdateFileEndTime"));
        emit sig_sendUpdateFileEndTime(end);
    }

private:
    // Reads the list, appends and writes it back, as a property cannot be changed in place. Before
    // the first call the property does not exist and reads as an empty list.
    void record(const QString& call)
    {
        QStringList calls = property("calls").toStringList();
        calls << call;
        setProperty("calls", calls);
    }
    QString m_name;
    quint64 m_plotID = 0;
    QTimer m_idle{this};
};

} // namespace

// A null result makes the chain report that the instantiation failed.
VIEWERMODULE_EXPORT DataObjectsBase* create_viewermodule(QString name)
{
    if (name == QLatin1String("Uncreatable"))
        return nullptr;
    return new RecordingModule(std::move(name));
}

#ifndef VX_WITHOUT_DESTROY
// Deletes the module inside the library that allocated it. Built with VX_WITHOUT_DESTROY the
// library lacks this symbol, and the chain refuses it before creating a module.
VIEWERMODULE_EXPORT void destroy_viewermodule(DataObjectsBase* module)
{
    delete module;
}
#endif

#include "RecordingModule.moc"
