/*
 * Builds small algorithm descriptions, channel lists and matrices in memory, and captures what an
 * EngineController emits. passChain combines module, addInput and addOutput into a complete
 * Algorithm whose parts refer to each other by name only. A Recorder connects itself to a
 * controller in its constructor and appends to public containers as signals arrive, so it has to
 * exist before the signals a test wants to see.
 */
#pragma once

#include <flowbase/EngineController.h>

#include <algorithm/Algorithm.h>

#include <QObject>
#include <QStringList>

#include <utility>
#include <vector>

namespace fixture {

// One module record: connections given as {destination, source module, source connector}.
struct Link
{
    QString destination;
    QString module;
    QString source;
};

// Each link becomes an s_connect with its type left unset; the input type is given only on the
// algorithm's own inputs and outputs.
inline struct_algmodule module(const QString& name, const QString& library, QMap<QString, QString> params = {},
                               const std::vector<Link>& links = {})
{
    struct_algmodule m;
    m.name = name;
    m.library = library;
    m.parameters = std::move(params);
    for (const Link& l : links) {
        s_connect c;
        c.destination = l.destination;
        c.module = l.module;
        c.source = l.source;
        // The map key repeats c.destination, so the two must stay equal.
        m.connections.insert(l.destination, c);
    }
    return m;
}

inline void addInput(Algorithm& alg, const QString& name, const QString& type, bool reliability = true)
{
    s_connect c;
    c.destination = name;
    c.type = type;
    c.reliabilityOn = reliability;
    alg.addInput(c);
}

// Here destination is the name seen outside the algorithm, while module and source name the inner
// connector that feeds it.
inline void addOutput(Algorithm& alg, const QString& name, const QString& type, const QString& module,
                      const QString& source)
{
    s_connect c;
    c.destination = name;
    c.type = type;
    c.module = module;
    c.source = source;
    alg.addOutput(c);
}

// A chain of PassThrough modules P1..Pn from Engine:input to the output "Out", listed upstream
// first or downstream first.
inline Algorithm passChain(int n, bool downstreamFirst = false, const QString& gain = QStringLiteral("1"))
{
    Algorithm alg;
    addInput(alg, QStringLiteral("In"), QStringLiteral("TSuBM_FC"));
    QList<struct_algmodule> mods;
    for (int i = 1; i <= n; ++i) {
        // P1 reads the algorithm input and each later module reads its predecessor. With n = 3 the
        // path is Engine:In, P1:Out, P2:Out, P3:Out. n must be at least 1, because 0 would make
        // the output refer to a P0 that is not in the list.
        const QString src = i == 1 ? QStringLiteral("Engine") : QStringLiteral("P%1").arg(i - 1);
        const QString con = i == 1 ? QStringLiteral("In") : QStringLiteral("Out");
        mods << module(QStringLiteral("P%1").arg(i), QStringLiteral("PassThrough"), {{QStringLiteral("Gain"), gain}},
                       {{QStringLiteral("In"), src, con}});
    }
    // Only the list order changes; the connections go by name, so the wiring is the same either
    // way.
    if (downstreamFirst)
        std::reverse(mods.begin(), mods.end());
    alg.modules = mods;
    addOutput(alg, QStringLiteral("Out"), QStringLiteral("TSuBM_FC"), QStringLiteral("P%1").arg(n), QStringLiteral("Out"));
    return alg;
}

inline s_ElectrodeSetup channels(int n)
{
    s_ElectrodeSetup s;
    for (int i = 0; i < n; ++i) {
        s_ElectrodeChannel c;
        // Labels count from 1, so channels(2) gives EEG1 and EEG2.
        c.label = QStringLiteral("EEG%1").arg(i + 1);
        s.channels.push_back(c);
    }
    return s;
}

// Rows x cols, value = start + row * cols + col.
inline ublas_matrix_fc ramp(int rows, int cols, float start = 0.0f)
{
    // For example, ramp(2, 3, 10) holds 15 at row 1, column 2: 10 + 1 * 3 + 2.
    ublas_matrix_fc m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = start + static_cast<float>(r * cols + c);
    return m;
}

// Records what an engine controller reports.
class Recorder : public QObject
{
    Q_OBJECT

public:
    explicit Recorder(EngineController& ec)
    {
        // The string form picks the sig_result overload by its written argument list. Qt compares
        // that text at run time, so a changed signature still compiles but the connection fails
        // with a warning.
        connect(&ec, SIGNAL(sig_result(ublas_matrix_fc, ublas_matrix_fc, QString, boost::posix_time::ptime)), this,
                SLOT(onTS(ublas_matrix_fc, ublas_matrix_fc, QString, boost::posix_time::ptime)));
        connect(&ec, SIGNAL(sig_result(QByteArray, QString, boost::posix_time::ptime)), this,
                SLOT(onBin(QByteArray, QString, boost::posix_time::ptime)));
        connect(&ec, SIGNAL(sig_transmitParam(QString, QByteArray, QString)), this,
                SLOT(onParam(QString, QByteArray, QString)));
        // Passing this as context ends the connection when the Recorder is destroyed, so the
        // lambda cannot touch a dead events list.
        connect(&ec, &EngineController::sig_started, this, [this] { events << QStringLiteral("started"); });
        connect(&ec, &EngineController::sig_stopped, this, [this] { events << QStringLiteral("stopped"); });
        connect(&ec, &EngineController::sig_algLoaded, this, [this] { events << QStringLiteral("loaded"); });
        connect(&ec, &EngineController::sig_terminated, this,
                [this](int v) { events << QStringLiteral("terminated %1").arg(v); });
    }

    std::vector<std::pair<QString, ublas_matrix_fc>> ts;
    std::vector<std::pair<QString, QByteArray>> bin;
    QStringList params;
    QStringList events;

public slots:
    void onTS(ublas_matrix_fc d, ublas_matrix_fc, QString name, boost::posix_time::ptime) { ts.emplace_back(name, d); }
    void onBin(QByteArray d, QString name, boost::posix_time::ptime) { bin.emplace_back(name, d); }
    void onParam(QString subType, QByteArray block, QString name)
    {
        // Entries read name:subType:block, with the block decoded as UTF-8.
        params << name + QLatin1Char(':') + subType + QLatin1Char(':') + QString::fromUtf8(block);
    }
};

} // namespace fixture
