#include "StoreTestSupport.h"

#include <resultstore/VireonixResultDBManager.h>

#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace vx::test;
namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

namespace {

const pt::ptime B(gr::date(2024, 3, 1), pt::hours(10));

pt::ptime at(double seconds)
{
    return B + pt::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
}

s_VigilarMarker pattern(int id, double from, double to, const QString& code)
{
    s_VigilarMarker m;
    m.id = id;
    m.beginTime = at(from);
    m.endTime = at(to);
    m.patternTerm = code;
    m.markerTypeName = QStringLiteral("Pattern-Rhythmic-Theta");
    return m;
}

// aEEG rows and background epochs for one block each (values of no interest here).
vigilarAEEGMap aeegRows(int count)
{
    s_AEEGMarker marker;
    marker.values.resize(count, 2);
    for (int i = 0; i < count; ++i) {
        marker.values(i, 0) = 1.0;
        marker.values(i, 1) = 20.0;
    }
    return vigilarAEEGMap{{0, marker}};
}

vigilarBGEEGMap bgEpochs(int count)
{
    vigilarBGEEGMap map;
    for (int i = 0; i < count; ++i) {
        s_BGEEGMarker m;
        m.bandShares[0] = 100;
        map[i] = m;
    }
    return map;
}

// Runs `action` once, from inside the code under test, when a logged message contains `fragment`.
class OnLogMessage
{
public:
    OnLogMessage(QString fragment, std::function<void()> action)
        : m_fragment(std::move(fragment)), m_action(std::move(action))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&OnLogMessage::handler);
    }
    ~OnLogMessage()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool fired() const { return m_fired; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        OnLogMessage* self = s_current;
        if (self && self->m_previous)
            self->m_previous(type, context, text);
        if (self && !self->m_fired && text.contains(self->m_fragment)) {
            self->m_fired = true;
            self->m_action();
        }
    }
    static inline OnLogMessage* s_current = nullptr;
    QString m_fragment;
    std::function<void()> m_action;
    QtMessageHandler m_previous = nullptr;
    bool m_fired = false;
};

// A count through the verifier's connector (which connects anew after the restart); -1 on failure.
int count(StoreDatabase& db, const QString& sql)
{
    QSqlQuery query(db.verifier().database);
    QString error;
    if (!db.verifier().executeSelectQuery(sql, query, error) || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

// The server is killed and restarted inside a marker flush, after its marker rows and before
// their ACNS rows: the flush fails as a whole (no ACNS row of a marker that is not there), its
// markers stay pending, and the next flush writes them on a new connection.
TEST(StoreLostConnection, FlushInterruptedByTheServerIsWrittenWholeByTheNext)
{
    TempDataFolder data;
    std::unique_ptr<StoreDatabase> db;
    VX_PREPARE_STORE_DATABASE(db, Backend::MariaDb);
    MariaDbServer& server = MariaDbServer::shared();

    VireonixResultDBManager store;
    store.samplingRate = Rational::Rational<int>(256, 1);
    QStringList errors;
    QObject::connect(&store, &VireonixResultDBManager::sig_sendError, [&](const QString& e) { errors << e; });
    store.slot_initDatabaseAndPatient(QStringLiteral("Vireonix"), QStringLiteral("12"), db->args(), B,
                                      pt::ptime(pt::not_a_date_time), 7, 9, 0.5);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    // The second marker's code has no ACNS row: its warning comes between the two inserts.
    store.slot_sendACNSMarkerToInsert({{1, pattern(1, 10, 20, "RTA")}, {2, pattern(2, 30, 40, "XYZ")}});
    {
        OnLogMessage kill(QStringLiteral("outside the table; no ACNS row is written"), [&server] {
            server.stop(true);
            server.start();
        });
        store.slot_sendAEEGMarkerToInsert(aeegRows(12000));
        store.slot_sendBGEEGMarkerToInsert(bgEpochs(200));
        ASSERT_TRUE(kill.fired());
    }
    ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
    EXPECT_FALSE(errors.isEmpty()) << "the interrupted flush is reported";
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM vireonix_ACNSMarkers"), 0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM vireonix_markers"), 0);
    EXPECT_EQ(store.pendingPatternMarkers.size(), 2u) << "the markers wait for the next flush";

    // The next block pair flushes them on a new connection.
    errors.clear();
    store.slot_sendAEEGMarkerToInsert(aeegRows(12000));
    store.slot_sendBGEEGMarkerToInsert(bgEpochs(200));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM vireonix_markers"), 2);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM vireonix_ACNSMarkers a JOIN vireonix_markers m ON "
                         "a.textmarkerID = m.markerid"),
              1);
    EXPECT_TRUE(store.pendingPatternMarkers.empty());
    store.slot_exit();
}
