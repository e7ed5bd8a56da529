#include "WidgetTestSupport.h"

#include <vireonixviewerpatientmanager/PatientsTableDelegates.h>
#include <vireonixviewerpatientmanager/PatientsTableModel.h>
#include <vireonixviewerpatientmanager/PatientsTableView.h>
#include <vireonixviewerpatientmanager/SortFilterProxyModel.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>

using namespace vx::test;

namespace {

// Every structural signal of the model, as text lines in order.
class ModelSignals : public QObject
{
public:
    explicit ModelSignals(QAbstractItemModel* model)
    {
        connect(model, &QAbstractItemModel::modelReset, this, [this] { lines << "reset"; });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { lines << QString("removed %1-%2").arg(first).arg(last); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
            lines << QString("inserted %1-%2").arg(first).arg(last);
        });
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                    lines << QString("moved %1 to %2").arg(first).arg(to);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
                    lines << QString("changed %1,%2-%3,%4 roles %5")
                                 .arg(from.row()).arg(from.column()).arg(to.row()).arg(to.column()).arg(roles.size());
                });
    }
    QStringList lines;
};

class PatientsTableModelTest : public WatchedPatients
{
protected:
    int add(const QString& label, int state = 10)
    {
        const int id = db.addPatient(label, "2026-01-01 10:00:00", "Dr. A", state);
        labels[id] = label;
        return id;
    }
    void setState(int id, int state, const QString& stamp = "2026-01-02 10:00:00")
    {
        ASSERT_TRUE(db.exec("UPDATE vireonix_patients SET connectionState = ?, updateTimeStamp = ? WHERE patientID = ?",
                            {state, stamp, id}));
    }
    void remove(int id)
    {
        ASSERT_TRUE(db.exec("DELETE FROM vireonix_implants WHERE patientID = ?", {id}));
        ASSERT_TRUE(db.exec("DELETE FROM vireonix_patients WHERE patientID = ?", {id}));
    }
    std::map<int, QString> labels;
};

QStringList column(const QAbstractItemModel& model, int col)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, col).data().toString();
    return out;
}

} // namespace

TEST_F(PatientsTableModelTest, RefreshesAnnounceOnlyWhatChangedInRuns)
{
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(add(QString("P%1").arg(i), i == 6 ? 15 : 10));
    ASSERT_TRUE(waitForWatcher(8));

    PatientsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ModelSignals sig(&model);
    {
        LogCapture log;
        EXPECT_FALSE(model.refresh(false));
        EXPECT_TRUE(log.contains("PatientsTableModel::refresh - patientsWatcher is NULL."));
        EXPECT_FALSE(model.init(nullptr));
        EXPECT_TRUE(log.contains("PatientsTableModel::init - patientsWatcher is NULL."));
    }
    ASSERT_TRUE(model.init(watchers->patients()));
    ASSERT_TRUE(model.refresh(false));
    EXPECT_EQ(sig.lines, QStringList{"reset"});
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(model.columnCount(), 8);

    // Nothing changed: silent.
    sig.lines.clear();
    ASSERT_TRUE(model.refresh(false));
    EXPECT_TRUE(sig.lines.isEmpty()) << sig.lines.join("; ").toStdString();

    // A stamp-only change: silent.
    ASSERT_TRUE(db.exec("UPDATE vireonix_patients SET updateTimeStamp = ? WHERE patientID = ?",
                        {"2026-03-01 10:00:00", ids[2]}));
    ASSERT_TRUE(waitForWatcher(8, [&] { return watchers->patients()->getPatient(ids[2]).updateTimeStamp.startsWith("2026-03-01"); }));
    sig.lines.clear();
    ASSERT_TRUE(model.refresh(false));
    EXPECT_TRUE(sig.lines.isEmpty()) << sig.lines.join("; ").toStdString();

    // Two neighbours and one more removed, two added, two neighbours changed, 15 -> 30.
    remove(ids[1]);
    remove(ids[2]);
    remove(ids[5]);
    const int n1 = add("N1");
    const int n2 = add("N2");
    setState(ids[3], 5);
    setState(ids[4], 5);
    setState(ids[6], 30);
    ASSERT_TRUE(waitForWatcher(7, [&] {
        return watchers->patients()->getConnectionState(ids[6]) == 30 && watchers->patients()->getConnectionState(ids[4]) == 5
               && watchers->patients()->getConnectionState(ids[3]) == 5;
    }));
    sig.lines.clear();
    ASSERT_TRUE(model.refresh(false));
    // Rows 0,3,4,6,7 stay (new 0..4), n1 and n2 are new rows 5 and 6.
    EXPECT_EQ(sig.lines, (QStringList{"removed 5-5", "removed 1-2", "inserted 5-6", "changed 1,0-3,7 roles 0"}));
    EXPECT_EQ(column(model, 0), (QStringList{QString::number(ids[0]), QString::number(ids[3]), QString::number(ids[4]),
                                             QString::number(ids[6]), QString::number(ids[7]), QString::number(n1),
                                             QString::number(n2)}));
    EXPECT_EQ(model.index(3, 6).data().toInt(), 30);

    // A series of refreshes under the model tester.
    for (int round = 0; round < 3; ++round) {
        const int added = add(QString("S%1").arg(round));
        const int gone = model.index(round, 0).data().toInt();
        remove(gone);
        setState(model.index(model.rowCount() - 1, 0).data().toInt(), 15 + round);
        ASSERT_TRUE(waitForWatcher(7, [&] {
            return watchers->patients()->getPatient(added).patientID == added
                   && watchers->patients()->getPatient(gone).patientID != gone;
        }));
        ASSERT_TRUE(model.refresh(false));
        QStringList expected;
        for (const s_patientGUIData& patient : watchers->patients()->getPatients())
            expected << QString::number(patient.patientID);
        EXPECT_EQ(column(model, 0), expected);
    }
}

TEST_F(PatientsTableModelTest, ColumnsFlagsHeadersAndEditsFollowTheTable)
{
    const int p = add("Label");
    db.addFile(p, "/rec/a.edf", "2026-01-01 22:00:00");
    const int onlyErrors = add("Errors");
    db.addFile(onlyErrors, "/rec/b.edf", "2026-01-01 22:00:00", "256/1", 2560, 2, 3);
    // A new stamp makes the watcher read the file lists again.
    ASSERT_TRUE(db.exec("UPDATE vireonix_patients SET updateTimeStamp = ?", {"2026-01-05 10:00:00"}));
    ASSERT_TRUE(waitForWatcher(2, [&] { return watchers->patients()->hasPatientFiles(p) && !watchers->patients()->getPatientFiles(onlyErrors).empty(); }));
    PatientsTableModel model;
    ASSERT_TRUE(model.init(watchers->patients()));
    ASSERT_TRUE(model.refresh(false));
    const QStringList shown{QString::number(p), "Label", "Last Label", "First Label", "2001-02-03", "Dr. A", "10", "1"};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(model.index(0, c).data().toString(), shown[c]) << c;
        EXPECT_FALSE(model.index(0, c).data(Qt::EditRole).isValid());
        EXPECT_EQ(model.flags(model.index(0, c)),
                  c == 7 ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable)
                         : (Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    }
    EXPECT_EQ(model.index(1, 7).data().toInt(), 0);
    EXPECT_EQ(model.headerData(6, Qt::Horizontal).toString(), "Connection");
    EXPECT_FALSE(model.headerData(8, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(1, Qt::Vertical).isValid());
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy headerSpy(&model, &QAbstractItemModel::headerDataChanged);
    EXPECT_TRUE(model.setHeaderData(1, Qt::Horizontal, "ID"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "ID");
    EXPECT_FALSE(model.setHeaderData(8, Qt::Horizontal, "x"));
    EXPECT_EQ(headerSpy.count(), 0);
    EXPECT_FALSE(model.setData(model.index(0, 2), "Other"));
    EXPECT_EQ(model.index(0, 2).data().toString(), "Last Label");
}

TEST(SortFilterProxyModelTest, SearchSkipsExcludedColumnsAndMatchesTranslatedUnselected)
{
    QStandardItemModel source(0, 8);
    source.appendRow({new QStandardItem("41"), new QStandardItem("A-1"), new QStandardItem("Miller"),
                      new QStandardItem("Anna"), new QStandardItem("1990-01-01"), new QStandardItem("unselected"),
                      new QStandardItem("30"), new QStandardItem("1")});
    source.appendRow({new QStandardItem("42"), new QStandardItem("B-2"), new QStandardItem("Smith"),
                      new QStandardItem("Bob"), new QStandardItem("1980-01-01"), new QStandardItem("Dr. X"),
                      new QStandardItem("10"), new QStandardItem("0")});
    SortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterKeyColumn(-1);
    proxy.setExcludedColumns({0, 6, 7});
    struct Case { QString pattern; int rows; };
    for (const Case& c : {Case{"", 2}, Case{"mill", 1}, Case{"41", 0}, Case{"30", 0}, Case{"unsel", 1},
                          Case{"dr. x", 1}, Case{"19", 2}, Case{"zzz", 0}}) {
        proxy.setFilterRegularExpression(QRegularExpression(QRegularExpression::escape(c.pattern),
                                                            QRegularExpression::CaseInsensitiveOption));
        EXPECT_EQ(proxy.rowCount(), c.rows) << c.pattern.toStdString();
    }
    proxy.setFilterRegularExpression(QRegularExpression("41"));
    proxy.setExcludedColumns({6, 7});
    EXPECT_EQ(proxy.rowCount(), 1);
    proxy.setFilterKeyColumn(2);
    EXPECT_EQ(proxy.rowCount(), 0);
    proxy.setFilterKeyColumn(9);
    EXPECT_EQ(proxy.rowCount(), 2);
}

TEST(OpenButtonDelegateTest, OnlyALeftReleaseStrictlyInsideTheSquareOpens)
{
    QStandardItemModel model(0, 8);
    QList<QStandardItem*> row;
    for (const char* v : {"77", "L", "", "", "", "", "10", "1"})
        row << new QStandardItem(QString(v));
    model.appendRow(row);
    QList<QStandardItem*> empty;
    for (const char* v : {"78", "M", "", "", "", "", "10", "0"})
        empty << new QStandardItem(QString(v));
    model.appendRow(empty);
    OpenButtonDelegate delegate;
    QSignalSpy spy(&delegate, &OpenButtonDelegate::sig_openPatient);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 40, 30); // square from (10, 5) to (30, 25)
    struct Case { QPoint at; Qt::MouseButton button; QEvent::Type type; int row; int column; bool handled; bool opens; };
    const Case cases[] = {
        {{11, 6}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 7, true, true},
        {{29, 24}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 7, true, true},
        {{10, 15}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 7, true, false},
        {{30, 15}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 7, true, false},
        {{20, 5}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 7, true, false},
        {{20, 25}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 7, true, false},
        {{2, 2}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 7, true, false},
        {{20, 15}, Qt::RightButton, QEvent::MouseButtonRelease, 0, 7, false, false},
        {{20, 15}, Qt::LeftButton, QEvent::MouseButtonPress, 0, 7, false, false},
        {{20, 15}, Qt::LeftButton, QEvent::MouseButtonRelease, 0, 6, false, false},
        {{20, 15}, Qt::LeftButton, QEvent::MouseButtonRelease, 1, 7, false, false},
    };
    for (const Case& c : cases) {
        spy.clear();
        QMouseEvent event(c.type, c.at, c.button, c.button, Qt::NoModifier);
        EXPECT_EQ(delegate.editorEvent(&event, &model, option, model.index(c.row, c.column)), c.handled)
            << c.at.x() << "," << c.at.y();
        ASSERT_EQ(spy.count(), c.opens ? 1 : 0) << c.at.x() << "," << c.at.y();
        if (c.opens)
            EXPECT_EQ(spy.at(0).at(0).toInt(), 77);
    }
}
