/*
 * Runs the patient importer from start to finish against a real database, on Firebird and on
 * MariaDB, and checks the dialogs it shows and the rows it leaves. A test seeds patients through
 * the fixture's own connection, writes generated EDF files into a fixture folder and starts the
 * import slot. The slot runs synchronously while helper objects answer its modal dialogs, so those
 * helpers have to exist before the import starts. Afterwards the box texts are compared literally
 * and the tables are read back over the seeding connection. A last test checks the importer's
 * static time helpers without a database.
 */
#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include "MessageBoxAnswerer.h"
#include "MountFixture.h"

#include <databasecreator/DatabaseCreator.h>
#include <databaseconnector/DatabaseConn.h>
#include <eegloader/EEGLoader.h>
#include <fixturegen/Fixtures.h>
#include <portselect/DataIF.h>
#include <sealport/Sealport.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <transactionlogger/TransactionLogger.h>
#include <testsupport/TempDataFolder.h>

#include <taskwarden/ORMLayer.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QInputDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vx::test;
using namespace vx::fixture;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace that holds QString. These macros open that namespace when Qt is built with one and
// expand to nothing otherwise. With it, a failed comparison prints the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The parameter of the suite. It picks the database a test runs on, and through folder() also
// whether the import folder lies on the local disk or on the network share.
enum class Backend { Firebird, MariaDB };

// What a dialog drew, saved for a developer to look at when VX_SCREENSHOT_DIR names a folder.
// Empty when the widget drew nothing but one colour.
QImage screenshot(QWidget& widget, const QString& name)
{
    // grab() renders the widget at this moment, so callers take the picture before they accept,
    // reject or click the dialog away.
    QImage image = widget.grab().toImage();
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Every second pixel in both directions is sampled, which is enough to tell a drawn dialog
    // from a blank one. The image is saved before this check, so a blank dialog can still be
    // looked at, while the caller gets a null image and can test it with isNull().
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size() > 1 ? image : QImage();
}

// One recording file of a folder.
struct Recording {
    // The name carries the extension as well. The kind below does not add or change one, so a test
    // that wants a sealed name has to write .edfe here itself.
    QString name;
    QByteArray serial = "IMP-1";
    // Date and time are in the EDF header form, dd.mm.yy and hh.mm.ss. The defaults read back from
    // the database as 2026-03-14 22:00:00.
    QByteArray date = "14.03.26";
    QByteArray time = "22.00.00";
    // A label holds the signal type, the channel and its reference. "EEG KX_P-KX_C" is stored as
    // type EEG, channel KX_P and reference KX_C. The default pair is one the importer accepts, so
    // a test changes just the part it wants refused.
    std::vector<QByteArray> labels{"EEG KX_P-KX_C", "EEG KX_D-KX_C"};
    // A data record lasts one second here, so 256 samples per record give the stored rate "256/1".
    // With the default 4 records a file has 4 x 256 = 1024 samples and lasts 4 s; expected ends
    // and sample counts in the tests rest on these numbers.
    int samplesPerRecord = 256;
    int records = 4;
    std::vector<EdfAnnotation> annotations;
    // Truncated and OtherKey are sealed files too, one cut to half its length and one sealed with
    // a different key. PlainUnderSealedName has the same bytes as Plain and differs only through
    // the .edfe name the test gives it.
    enum Kind { Plain, Sealed, PlainUnderSealedName, Truncated, OtherKey } kind = Plain;
};

// Answers the serial-number selection: each call of `choose` gets the items shown and answers
// with the item to take, or an empty text to cancel.
class SelectionAnswerer : public QObject
{
public:
    // `shown` counts from 1, because the items are added to `seen` before the call. When no
    // function is set the answer is empty, which cancels the dialog.
    std::function<QString(const QStringList& items, int shown)> choose;
    // One entry for each time a dialog was answered, so its size tells how often the user was
    // asked.
    QList<QStringList> seen;
    QString label;
    // Taken from the first dialog only; it stays null if none appeared or if the dialog drew a
    // single colour.
    QImage grab;

    SelectionAnswerer()
    {
        // The import blocks inside the dialog's own event loop, and a timer still fires there.
        // Without this polling the modal dialog would wait for a user and the test would hang.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        // The dialog is created inside the importer, so the test has no pointer to it and searches
        // the top-level windows. Hidden dialogs and those already answered are passed over.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QInputDialog*>(widget);
            if (!dialog || !dialog->isVisible() || m_handled.contains(dialog))
                continue;
            // Marked before it is answered, so that a later poll finding the same dialog still
            // visible does not answer it again or add a second entry to `seen`.
            m_handled.append(dialog);
            seen << dialog->comboBoxItems();
            label = dialog->labelText();
            if (grab.isNull())
                grab = screenshot(*dialog, QStringLiteral("PatientImporter-serial-selection"));
            const QString answer = choose ? choose(dialog->comboBoxItems(), int(seen.size())) : QString();
            if (answer.isEmpty()) {
                dialog->reject();
            } else {
                // The value has to be set before accept(), since accepting ends the dialog and the
                // importer then reads the chosen text.
                dialog->setTextValue(answer);
                dialog->accept();
            }
            // The same dialog may be shown again.
            QTimer::singleShot(0, this, [this, guard = QPointer<QWidget>(dialog)] {
                // Runs once control is back in an event loop, and clears the mark so that a dialog
                // shown again gets a new answer. Walking backwards keeps the indexes still to be
                // visited valid after a removal. Entries whose dialog has been deleted are dropped
                // along the way.
                for (int i = m_handled.size() - 1; i >= 0; --i)
                    if (m_handled[i].isNull() || m_handled[i] == guard)
                        m_handled.removeAt(i);
            });
        }
    }

    QTimer m_timer;
    // Guarded pointers turn null when a dialog is deleted. With raw pointers, a new dialog created
    // at the address of an old one would be taken for one already handled and left unanswered.
    QList<QPointer<QWidget>> m_handled;
};

// Gives a test its own database, its own mount table and helpers to seed, import and read back.
// Helpers that return a value check with EXPECT, because GoogleTest's ASSERT macros return without
// a value and compile only in void functions.
class ImporterTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // The importer's decision between local disk and network share is to follow the fixture's
        // mount table instead of the machine's real mounts. It is installed before anything else
        // so that it holds for the whole test.
        vx::MountTable::setSystemTableForTests(&m_mounts.table());
        QString error;
        if (GetParam() == Backend::Firebird) {
            // The environment is prepared before the database object is created. The object is
            // kept in m_firebird so that the database lives as long as the fixture.
            ensureFirebirdEnvironment();
            m_firebird = std::make_unique<FirebirdTestDatabase>();
            m_args = m_firebird->args();
        } else {
            QString skip;
            // A machine without the MariaDB programs skips the test with the reason given.
            // Programs that are present but a server that does not start count as a failure, which
            // the next assertion reports.
            if (!MariaDbServer::binariesAvailable(&skip))
                GTEST_SKIP() << skip.toStdString();
            MariaDbServer& server = MariaDbServer::shared();
            ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
            // The server is shared between tests, so the database name has to be unique or rows of
            // one test would show up in another.
            const QString name = MariaDbServer::uniqueName("importer");
            ASSERT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
            m_args = server.args(name);
        }
        // The tables have to exist before m_seed is opened and used by the seeding helpers. A
        // result of 0 means the layout was made; otherwise the assertion ends SetUp and the test
        // body does not run.
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", m_args, error), 0) << error.toStdString();
        ASSERT_TRUE(m_seed.openDatabase(m_args, "ImporterSeed", false)) << m_seed.lastErrorText().toStdString();
    }

    // Runs after a skipped or failed SetUp as well. The pointer has to be taken back here, while
    // m_mounts still exists, because the members are destroyed after TearDown and the global would
    // otherwise point into a dead object.
    void TearDown() override { vx::MountTable::setSystemTableForTests(nullptr); }

    // Returns the key of the new row, which callers use to link further rows to it. A failed
    // insert is reported as a test failure, but the test goes on.
    int insert(const QString& table, const QString& key, const QList<QString>& fields, const QList<QVariant>& values)
    {
        int id = -1;
        QString error;
        EXPECT_TRUE(m_seed.executeInsertQuery(table, true, key, fields, values, id, error)) << error.toStdString();
        return id;
    }

    void exec(const QString& sql)
    {
        QSqlQuery q(m_seed.database);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }

    // A patient with its implant (serial, location, orientation) and its own session row.
    int addPatient(const QString& serial, int location = 1, int orientation = 2, const QString& begin = QString(),
                   const QString& end = QString())
    {
        // Patient and implant refer to each other. The patient is therefore inserted first with
        // implant 0, the implant then takes the new patient's key, and the update below puts the
        // real implant key into the patient row. A null serial gives a patient who has no number
        // yet.
        const int patient = insert("vireonix_patients", "patientID", {"patientLabel", "implantID"}, {"P", 0});
        const int implant = insert("vireonix_implants", "implantID",
                                   {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                                   {patient, serial, location, orientation});
        QString error;
        EXPECT_TRUE(m_seed.executeUpdateQuery("vireonix_patients", {"implantID"}, {implant},
                                              QStringLiteral("WHERE patientID = %1").arg(patient), error));
        // The session row is what the importer hangs markers and the recording period on. Its key
        // is kept in m_sessions under the patient's key so that a test can read that row back.
        // Without begin and end the session has no period yet.
        m_sessions[patient] = insert("vireonix_SessionsWorkedUp", "sessionWorkUpID",
                                     {"patientID", "pluginName", "processedBegin", "processedEnd"},
                                     {patient, "CorvaneVireonix", begin, end});
        return patient;
    }

    // Reads the whole result into memory, so the query is finished before the caller goes on. The
    // columns stand in the order of the SELECT list, and the tests address them by index.
    QList<QList<QVariant>> rows(const QString& sql)
    {
        QList<QList<QVariant>> out;
        QSqlQuery q(m_seed.database);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        while (q.next()) {
            QList<QVariant> row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c);
            out << row;
        }
        return out;
    }

    // First column of the first row. An empty result gives an invalid QVariant, which reads as 0
    // with toInt() and as an empty text with toString().
    QVariant value(const QString& sql)
    {
        const auto r = rows(sql);
        return r.isEmpty() ? QVariant() : r.first().value(0);
    }

    // A folder that the database's back end accepts: a server database takes files from the
    // network share only, a Firebird file from the local disk too.
    QString folder(const QString& name) { return folderOn(name, GetParam() == Backend::MariaDB); }

    // A folder on the fixture's local disk, or on its network share.
    QString folderOn(const QString& name, bool share)
    {
        // The prefix decides which of the fixture's two mounts the folder belongs to. Asking for
        // the same name again returns the same folder with its files still in it.
        const QString path = m_mounts.path((share ? "share/" : "disk/") + name);
        QDir().mkpath(path);
        return path;
    }

    QString write(const QString& dir, const Recording& r)
    {
        EdfSpec spec;
        spec.kind = EdfKind::EdfPlusC;
        // The first word of the EDF+ patient field is the patient code, and that is where the
        // importer reads the implant's serial number. The remaining words are fillers that
        // complete the field.
        spec.patient = r.serial.isEmpty() ? QByteArray("X X X Fixture") : r.serial + " X X Fixture";
        spec.startDate = r.date;
        spec.startTime = r.time;
        spec.records = r.records;
        for (const QByteArray& label : r.labels) {
            EdfSignal s;
            s.label = label;
            s.samplesPerRecord = r.samplesPerRecord;
            spec.signalList.push_back(s);
        }
        spec.annotations = r.annotations;
        QString error;
        const QByteArray plain = buildEdf(spec, error);
        EXPECT_FALSE(plain.isEmpty()) << error.toStdString();
        const QString path = dir + "/" + r.name;
        // The plain bytes are built first for every kind, so a refused file differs from a good
        // one only in how those bytes are stored.
        switch (r.kind) {
        case Recording::Plain:
        case Recording::PlainUnderSealedName:
            EXPECT_TRUE(writeFileBytes(path, plain, error)) << error.toStdString();
            break;
        case Recording::Sealed:
        case Recording::Truncated:
            EXPECT_TRUE(sealToFile(plain, Sealport::defaultKey(), QByteArray(), path, error)) << error.toStdString();
            // Cut after sealing, so the file begins like a real sealed recording and is missing
            // its second half.
            if (r.kind == Recording::Truncated) {
                QFile f(path);
                EXPECT_TRUE(f.resize(f.size() / 2));
            }
            break;
        case Recording::OtherKey:
            // The content is a valid recording; only the key differs from the default one used for
            // the Sealed kind, so the importer lists the file as unreadable.
            EXPECT_TRUE(sealToFile(plain, QByteArray(32, '\x33'), QByteArray(), path, error)) << error.toStdString();
            break;
        }
        return path;
    }

    // Some tests make a new importer for a second import and others reuse the first, so that state
    // kept between imports is covered too. The test owns the object and lets go of it before
    // m_parent is destroyed with the fixture.
    std::unique_ptr<VireonixPatientImporter> makeImporter()
    {
        auto importer = std::make_unique<VireonixPatientImporter>(&m_parent);
        EXPECT_TRUE(importer->init(m_args));
        return importer;
    }

    // Starts an import as the patient panel does, the folder chosen in the folder dialog.
    void import(VireonixPatientImporter& importer, int patient, const QString& dir, MessageBoxAnswerer& boxes)
    {
        // The answer to the folder dialog has to be in place before the slot starts, because the
        // call below returns only after the import has ended.
        boxes.fileAnswers = QStringList{dir};
        QMetaObject::invokeMethod(&importer, "slot_openPatientImporter", Qt::DirectConnection, Q_ARG(int, patient));
    }

    // The texts in the order the boxes appeared. Comparing the complete list also catches a box
    // that should not have been shown.
    QStringList boxTexts(const MessageBoxAnswerer& boxes) const
    {
        QStringList texts;
        for (const SeenBox& b : boxes.boxes)
            texts << b.text;
        return texts;
    }

    // Counts rows the test seeded itself along with imported ones, so expected numbers have to
    // include the seeded rows.
    int fileCount(int patient)
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations WHERE patientID = %1").arg(patient))
            .toInt();
    }

    // Members are destroyed in reverse order. The seeding connection therefore goes before the
    // Firebird database it is connected to, and the temporary data folder goes last.
    TempDataFolder m_data;
    MountFixture m_mounts;
    std::unique_ptr<FirebirdTestDatabase> m_firebird;
    DBConnectionArgs m_args;
    DatabaseConn m_seed;
    QWidget m_parent;
    QMap<int, int> m_sessions;
};

// Single presses come first, then the double ones, 0.25 s apart from 0.2507 s on. The odd 0.7 ms
// shows whether marker times are cut or rounded to milliseconds. The double text is in mixed case,
// so the comparison has to ignore letter case.
std::vector<EdfAnnotation> presses(int single, int doubles)
{
    std::vector<EdfAnnotation> out;
    for (int i = 0; i < single + doubles; ++i)
        out.push_back({0.25 * i + 0.2507, -1.0, i < single ? "BUTTON PRESSED" : "Button Double Pressed"});
    return out;
}

TEST_P(ImporterTest, AcceptedFilesAreRegisteredWithTheirRowsMarkersAndSessionPeriod)
{
    // The patient starts without a number and the folder holds a single new one, IMP-1, so the
    // importer can take it over without asking.
    const int patient = addPatient(QString());
    // This setting ends up as importHostName in the file rows. Without it the importer stores the
    // local host name, which the test of rejected files checks.
    insert("vireonix_globalSettings", "settingID", {"settingKey", "settingValue"}, {"calculationServer", "calc-7"});
    const QString dir = folder("in");
    Recording a;
    a.name = "a.edf";
    // Only whole button texts are presses: the app's press and texts that merely hold one are not.
    a.annotations = {{1.0, -1.0, "recording start"}, {2.5, -1.0, "button pressed"}, {3.0, -1.0, "APP BUTTON PRESSED"},
                     {3.5, -1.0, "BUTTON PRESSED BUTTON DOUBLE PRESSED"}};
    write(dir, a);
    Recording b;
    b.name = "b.EDFE";
    b.kind = Recording::Sealed;
    b.time = "23.00.00";
    // The 257 presses run up to 0.25 x 256 + 0.2507 = 64.2507 s, so the recording needs more than
    // 64 one-second records to hold them.
    b.records = 70;
    b.annotations = presses(200, 57);
    write(dir, b);

    auto importer = makeImporter();
    // The spy has to be connected before the import, because the signal is sent while the slot is
    // still running.
    QSignalSpy finished(importer.get(), &VireonixPatientImporter::sig_importFinished);
    {
        MessageBoxAnswerer boxes;
        import(*importer, patient, dir, boxes);
        ASSERT_EQ(finished.count(), 1) << boxes.describeAll();
        // The annotations that are no button presses are named, not dropped without a word.
        EXPECT_EQ(boxTexts(boxes), QStringList{"Import process for implant serial no. IMP-1 has finished.\n2 files "
                                               "have been inserted into the database.\n\n3 annotation(s) became no "
                                               "marker: only the button presses \"BUTTON PRESSED\" and \"BUTTON DOUBLE "
                                               "PRESSED\" are imported as markers. These annotations are:\na.edf: "
                                               "recording start\na.edf: APP BUTTON PRESSED\na.edf: BUTTON PRESSED "
                                               "BUTTON DOUBLE PRESSED\n"});
        EXPECT_EQ(boxes.lastFileDialogCaption, "Select directory");
    }
    // The new serial number is the patient's now.
    EXPECT_EQ(value(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = %1").arg(patient))
                  .toString(),
              "IMP-1");
    const auto files = rows(QStringLiteral(
        "SELECT filepath, startTime, modality, channelLabels, channelTypes, referenceLabels, samplingRate, "
        "numberOfSamples, cacheState, calculationState, calculationStateSleep, isManuallyImported, importHostName "
        "FROM vireonix_fileassociations WHERE patientID = %1 ORDER BY startTime")
                                .arg(patient));
    ASSERT_EQ(files.size(), 2);
    // 1024 is 4 records of 256 samples. The two channels are joined with commas into one text, as
    // are their types and references. The values are compared as text below, so the same list fits
    // whichever variant types the two database drivers return.
    const QList<QVariant> expectedA{dir + "/a.edf", "2026-03-14 22:00:00", "EEG", "KX_P,KX_D", "EEG,EEG",
                                    "KX_C,KX_C", "256/1", 1024, 2, 0, 0, 1, "calc-7"};
    for (int c = 0; c < expectedA.size(); ++c)
        EXPECT_EQ(files[0][c].toString(), expectedA[c].toString()) << "column " << c;
    EXPECT_EQ(files[1][0].toString(), dir + "/b.EDFE");
    EXPECT_EQ(files[1][7].toInt(), 70 * 256);

    // The session period covers both files.
    const auto session = rows(QStringLiteral("SELECT processedBegin, processedEnd FROM vireonix_SessionsWorkedUp "
                                             "WHERE sessionWorkUpID = %1")
                                  .arg(m_sessions[patient]));
    // The begin comes from a.edf. The end is the start of b.EDFE plus its 70 records of one
    // second: 23:00:00 + 70 s = 23:01:10.
    EXPECT_EQ(session[0][0].toString(), "2026-03-14 22:00:00");
    EXPECT_EQ(session[0][1].toString(), "2026-03-14 23:01:10");

    // Marker types made once; 1 + 257 presses as locked markers of the patient's session.
    const auto types = rows("SELECT markerTypeName, color, selectionType, isDefaultUndefined FROM "
                            "vireonix_markerTypes WHERE markerTypeName IN ('Status check', 'Patient-reported event')");
    ASSERT_EQ(types.size(), 2);
    for (const auto& t : types) {
        EXPECT_EQ(t[1].toString(), "90,90,90");
        EXPECT_EQ(t[2].toString(), "allChannels");
        EXPECT_EQ(t[3].toInt(), 0);
    }
    const auto markers = rows(QStringLiteral(
        "SELECT t.markerTypeName, m.beginTime, m.endTime, m.comment, m.visible, m.deleted, m.montageid, m.isFromFile, "
        "m.rating, m.creationtimeStamp FROM vireonix_markers m JOIN vireonix_markerTypes t ON t.markertypeid = "
        "m.markertypeid WHERE m.sessionWorkUpId = %1 ORDER BY m.beginTime")
                                  .arg(m_sessions[patient]));
    // One press in a.edf and 200 + 57 in b.EDFE. The other three annotations of a.edf leave no
    // marker.
    ASSERT_EQ(markers.size(), 258);
    int single = 0;
    for (const auto& m : markers) {
        // The comparison adds 1 for a single press and 0 otherwise. The expected 201 are the 200
        // single presses of b.EDFE and the lower-case "button pressed" of a.edf.
        single += m[0].toString() == "Status check";
        EXPECT_EQ(m[3].toString(), "");
        EXPECT_EQ(m[4].toInt(), 1);
        EXPECT_EQ(m[5].toInt(), 0);
        EXPECT_EQ(m[6].toInt(), -1);
        EXPECT_EQ(m[7].toInt(), 1);
        EXPECT_EQ(m[8].toInt(), 4);
        // The creation time depends on the clock, so only its length is checked: "2026-03-14
        // 22:00:00" has 19 characters, which leaves no room for fractions of a second.
        EXPECT_EQ(m[9].toString().size(), 19) << m[9].toString().toStdString();
    }
    EXPECT_EQ(single, 201);
    // Ordered by begin time, the first marker is the press 2.5 s into a.edf and the second is the
    // first press of b.EDFE. Begin and end of a press are the same moment.
    EXPECT_EQ(markers[0][1].toString(), "2026-03-14 22:00:02.500");
    EXPECT_EQ(markers[1][1].toString(), "2026-03-14 23:00:00.250"); // 250.7 ms, truncated
    EXPECT_EQ(markers[1][2].toString(), "2026-03-14 23:00:00.250");

    // The calculation manager's queue takes the rows for its own host name only.
    for (const auto& [host, expected] : {std::pair<QString, int>{"calc-7", 2}, {"other-host", 0}}) {
        // The importer's rows are read through the very statement the queue uses, so a changed
        // state column or host name would show here as files that are not picked up. The statement
        // returns a row per file, hence 2 for the patient.
        QSqlQuery q(m_seed.database);
        ASSERT_TRUE(q.prepare(ORMLayer::newPatientsStatement()));
        q.addBindValue(host);
        ASSERT_TRUE(q.exec());
        int n = 0;
        while (q.next())
            n += q.value(0).toInt() == patient;
        EXPECT_EQ(n, expected) << host.toStdString();
    }
    // The registered recordings open through the viewer's loader with the patient's rows.
    {
        // Both files are opened as one recording: a rate of 256, one set of labels, and the start
        // of the earlier file. This fails if the stored labels or rates do not fit what the loader
        // reads from the files.
        EEGLoader loader;
        Rational::Rational<int> rate;
        std::vector<QString> labels, references;
        std::vector<ElecType> types;
        boost::posix_time::ptime start, end;
        QMap<QString, QString> montages;
        QString error, warning;
        EXPECT_GE(loader.initSources({files[0][0].toString(), files[1][0].toString()}, s_viewerparams::Viewer, rate,
                                     labels, references, types, start, end, montages, true, 0, false, error, warning,
                                     m_args, -1, patient, nullptr),
                  0)
            << error.toStdString();
        EXPECT_EQ(rate, Rational::Rational<int>(256));
        EXPECT_EQ(labels, (std::vector<QString>{"KX_P", "KX_D"}));
        EXPECT_EQ(start, boost::posix_time::time_from_string("2026-03-14 22:00:00"));
    }

    // A second import of the same folder registers nothing.
    {
        MessageBoxAnswerer boxes;
        import(*importer, patient, dir, boxes);
        const QStringList texts = boxTexts(boxes);
        ASSERT_EQ(texts.size(), 2) << boxes.describeAll();
        EXPECT_TRUE(texts[0].startsWith("The import directory contains EDF file(s) which are already known by "
                                        "database.\nThese files will be omitted.\nThese files are:\n"));
        EXPECT_EQ(texts[1], "The selected folder does not contain any new files.");
    }
    EXPECT_EQ(fileCount(patient), 2);
    EXPECT_EQ(value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 258);
    // One audit entry for the import that wrote files.
    // One audit entry for the import that wrote files (the process-wide logger writes into the
    // database of its first use).
    const DBConnectionArgs logged = TransactionLogger::getInstance(m_args)->connectionArgs;
    if (logged.host == m_args.host && logged.databaseName == m_args.databaseName)
        EXPECT_EQ(value("SELECT COUNT(*) FROM vireonix_transactionLog").toInt(), 1);
}

// A path registered in other letter case is left out before reading; the same recording under
// another path (same start and length for the patient) is not inserted and its pair is listed.
TEST_P(ImporterTest, RegisteredFilesAreLeftOutUnderAnyLetterCaseOrPath)
{
    const int patient = addPatient("IMP-1");
    const int other = addPatient("IMP-2");
    const QString dir = folder("known");
    Recording a;
    a.name = "a.edf";
    write(dir, a);
    Recording b;
    b.name = "b.edf";
    b.time = "23.00.00";
    write(dir, b);
    // Belongs to the other patient and has a start and length that fit no file here, so only the
    // path can match. It shows that a known path is left out whichever patient it is registered
    // for.
    insert("vireonix_fileassociations", "fileassocid", {"patientID", "filepath", "startTime", "numberOfSamples"},
           {other, (dir + "/A.EDF").toUpper(), "2026-01-01 00:00:00", 10});
    // The reverse case: a different path, but the same patient, the same start 23:00:00 and the
    // same 4 x 256 = 1024 samples as b.edf.
    insert("vireonix_fileassociations", "fileassocid", {"patientID", "filepath", "startTime", "numberOfSamples"},
           {patient, "/moved/b-old.edf", "2026-03-14 23:00:00", 1024});

    auto importer = makeImporter();
    MessageBoxAnswerer boxes;
    import(*importer, patient, dir, boxes);
    const QStringList texts = boxTexts(boxes);
    ASSERT_EQ(texts.size(), 3) << boxes.describeAll();
    // The box shows the spelling stored in the database, not the one found in the folder.
    EXPECT_EQ(texts[0], "The import directory contains EDF file(s) which are already known by database.\nThese files "
                        "will be omitted.\nThese files are:\n" + (dir + "/A.EDF").toUpper() + "\n");
    EXPECT_EQ(texts[1], "The import directory contains EDF file(s) which are already known by database.\nThese files "
                        "will be omitted.\nThese files are (file name in database; new file name):\n/moved/b-old.edf; "
                        + dir + "/b.edf\n");
    EXPECT_EQ(texts[2], "The selected folder does not contain any importable file for the current patient with "
                        "implant serial no. 'IMP-1'");
    // The one row is the one seeded above for the moved file; neither a.edf nor b.edf was added.
    EXPECT_EQ(fileCount(patient), 1);
}

TEST_P(ImporterTest, RejectedFilesAreReportedAndNeverRegistered)
{
    // Implant location 0 is chosen for the sleep state checked at the end: the accepted file gets
    // 5 there, while location 1 in the first test gives 0.
    const int patient = addPatient("IMP-1", 0, 3);
    const QString dir = folder("mixed");
    Recording good;
    good.name = "good.edf";
    write(dir, good);
    // Starts from a recording that would be accepted and changes one property, so a file can only
    // be refused for that property. The path is returned to look the file up in the boxes.
    const auto variant = [&](const QString& name, const std::function<void(Recording&)>& change) {
        Recording r;
        r.name = name;
        change(r);
        return write(dir, r);
    };
    const QString one = variant("one.edf", [](Recording& r) { r.labels = {"EEG KX_P-KX_C"}; });
    // The added channel also has a label the importer does not know. The file is still expected in
    // the list about the channel count.
    const QString three = variant("three.edf", [](Recording& r) { r.labels.push_back("EEG Fp1-Ref"); });
    const QString label = variant("label.edf", [](Recording& r) { r.labels[1] = "EEG KX_D-Ref"; });
    // One second before the limit of 2010-01-01. With its 4 s the recording runs into 2010, so it
    // is the start that counts and not the end.
    const QString early = variant("early.edf", [](Recording& r) {
        r.date = "31.12.09";
        r.time = "23.59.59";
    });
    const QString plain = variant("plain.edfe", [](Recording& r) { r.kind = Recording::PlainUnderSealedName; });
    const QString cut = variant("cut.edfe", [](Recording& r) { r.kind = Recording::Truncated; });
    const QString foreign = variant("foreign.edfe", [](Recording& r) { r.kind = Recording::OtherKey; });
    const QString unknown = variant("serial.edf", [](Recording& r) { r.serial = "UNKNOWN"; });
    // The header carries the good serial IMP-1 here. The file is refused for its name alone and
    // lands in the same list as the one whose serial is UNKNOWN.
    const QString named = variant("unknown_implant_1.edf", [](Recording&) {});
    QString ignored;
    writeFileBytes(dir + "/notes.txt", "not a recording", ignored);
    // A BDF recording is named as one of another format; other files are no recordings.
    writeFileBytes(dir + "/other.BDF", "0       a bdf header", ignored);

    auto importer = makeImporter();
    MessageBoxAnswerer boxes;
    LogCapture log;
    import(*importer, patient, dir, boxes);
    const QStringList texts = boxTexts(boxes);
    // Finds a box by the beginning of its text, so the checks do not depend on the order in which
    // the reports appear. A missing box gives an empty text, which fails the checks that follow.
    const auto boxWith = [&](const QString& header) {
        for (const QString& t : texts)
            if (t.startsWith(header))
                return t;
        return QString();
    };
    // Each unreadable file is listed with the reason the data interface gave for it.
    const QString unreadable = boxWith("The import directory contains EDF file(s) which cannot be read.");
    QStringList reasons;
    for (const QString& f : {plain, cut, foreign}) {
        // An entry reads "path: reason" on a line of its own. The reason starts after the line
        // break, the path and the colon with its blank, hence the 3 added to the path length, and
        // runs to the next line break. The same text has to be in the log as a warning.
        const int at = unreadable.indexOf("\n" + f + ": ");
        ASSERT_GE(at, 0) << unreadable.toStdString();
        const QString reason = unreadable.mid(at + f.size() + 3).section('\n', 0, 0);
        EXPECT_FALSE(reason.trimmed().isEmpty()) << f.toStdString();
        EXPECT_TRUE(log.contains(f + ": " + reason, QtWarningMsg)) << reason.toStdString();
        reasons << reason;
    }
    // Three distinct reasons show that the user can tell a plain file under a sealed name, a cut
    // file and a foreign key apart.
    EXPECT_EQ(QSet<QString>(reasons.begin(), reasons.end()).size(), 3) << reasons.join(" | ").toStdString();
    EXPECT_TRUE(boxWith("The import directory contains EDF file(s) which contain more os less than 2 channels.")
                    .contains(one));
    EXPECT_TRUE(boxWith("The import directory contains EDF file(s) which contain more os less than 2 channels.")
                    .contains(three));
    const QString labels = boxWith("The import directory contains EDF file(s) having channel labels which are not known");
    EXPECT_TRUE(labels.contains(label));
    EXPECT_TRUE(labels.contains("Accepted channel and reference labels: KX_C, KX_D, KX_P.")) << labels.toStdString();
    EXPECT_EQ(boxWith("The import directory contains BDF file(s). Vireonix imports EDF+ and encrypted EDF files"),
              "The import directory contains BDF file(s). Vireonix imports EDF+ and encrypted EDF files (.edf, .edfe) "
              "only.\nThese files will be omitted. These files are:\n" + dir + "/other.BDF\n");
    EXPECT_FALSE(texts.join("\n").contains("notes.txt"));
    EXPECT_TRUE(boxWith("The import directory contains EDF file(s) having start time before 2010-01-01.").contains(early));
    const QString serials = boxWith("The import directory contains EDF file(s) with unknown implant serial no.");
    EXPECT_TRUE(serials.contains(unknown) && serials.contains(named)) << serials.toStdString();
    EXPECT_EQ(texts.last(), "Import process for implant serial no. IMP-1 has finished.\n1 files have been inserted "
                            "into the database.")
        << boxes.describeAll();
    const auto files = rows(QStringLiteral("SELECT filepath, calculationStateSleep, importHostName FROM "
                                           "vireonix_fileassociations WHERE patientID = %1")
                                .arg(patient));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0][0].toString(), dir + "/good.edf");
    EXPECT_EQ(files[0][1].toInt(), 5); // implant location 0
    // No calculationServer setting is seeded in this test, so the importer falls back to the name
    // of this machine.
    EXPECT_EQ(files[0][2].toString(), QHostInfo::localHostName());
}

TEST_P(ImporterTest, ReportListsShowTenNamesAndLogAll)
{
    const int patient = addPatient("IMP-1");
    // Ten names still fit into the box and eleven are one too many, so the pair tests both sides
    // of the limit. The files have a single channel, which gets them refused and listed.
    for (const int count : {10, 11}) {
        const QString dir = folder(QStringLiteral("many%1").arg(count));
        for (int i = 0; i < count; ++i) {
            Recording r;
            r.name = QStringLiteral("f%1.edf").arg(i, 2, 10, QLatin1Char('0'));
            r.labels = {"EEG KX_P-KX_C"};
            write(dir, r);
        }
        auto importer = makeImporter();
        MessageBoxAnswerer boxes;
        LogCapture log;
        import(*importer, patient, dir, boxes);
        ASSERT_GE(boxes.boxes.size(), 1);
        const QString text = boxes.boxes.first().text;
        EXPECT_EQ(text.count(".edf\n"), 10) << count;
        EXPECT_EQ(text.endsWith("... there are too many files to show."), count > 10) << text.toStdString();
        // The last name is f09.edf or f10.edf. With eleven files the box leaves one name out, but
        // the log has to hold the last one as well.
        EXPECT_TRUE(log.contains(QStringLiteral("f%1.edf").arg(count - 1, 2, 10, QLatin1Char('0')), QtWarningMsg));
        EXPECT_EQ(boxes.boxes.last().text,
                  "The selected folder does not contain any EEG file which could be used by Vireonix.");
    }
}

TEST_P(ImporterTest, TwoNewSerialNumbersAskWhichIsThePatients)
{
    const int patient = addPatient(QString());
    const QString dir = folder("two");
    Recording a;
    a.name = "a.edf";
    a.serial = "SER-B";
    a.time = "22.00.00";
    write(dir, a);
    Recording b;
    b.name = "b.edf";
    b.serial = "SER-A";
    b.time = "23.00.00";
    write(dir, b);

    // Cancel: nothing written, no number stored.
    {
        auto importer = makeImporter();
        MessageBoxAnswerer boxes;
        SelectionAnswerer selection;
        import(*importer, patient, dir, boxes);
        ASSERT_EQ(selection.seen.size(), 1);
        // The prompt is itself the first item of the list. The numbers follow in the order of the
        // files, SER-B from a.edf before SER-A from b.edf, and are not sorted by name.
        EXPECT_EQ(selection.seen[0], (QStringList{"Please select an implant serial number", "SER-B", "SER-A"}));
        EXPECT_EQ(boxTexts(boxes),
                  QStringList{"You have cancelled implant serial no. selection. Import process is aborted."});
        EXPECT_EQ(fileCount(patient), 0);
        // A cancelled import must not leave a half-made choice behind, or the next import would
        // take the patient's number as settled and not ask.
        EXPECT_EQ(value(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = %1")
                            .arg(patient))
                      .toString(),
                  "");
    }
    // OK on the prompt asks again; then SER-A is chosen and only its file is written.
    auto importer = makeImporter();
    MessageBoxAnswerer boxes;
    SelectionAnswerer selection;
    // The first time the prompt itself is returned, which is no serial number, so the importer
    // shows a box and asks again. The second time item 2, SER-A, is taken.
    selection.choose = [](const QStringList& items, int shown) { return shown == 1 ? items[0] : items[2]; };
    import(*importer, patient, dir, boxes);
    ASSERT_EQ(selection.seen.size(), 2) << boxes.describeAll();
    EXPECT_FALSE(selection.grab.isNull());
    EXPECT_EQ(selection.label, "The selected folder contains more than one unknown implant serial number.\nPlease "
                               "select which implant serial no. belongs to the current patient.");
    ASSERT_GE(boxes.boxes.size(), 2);
    EXPECT_EQ(boxes.boxes[0].title, "User selection is needed");
    EXPECT_EQ(boxes.boxes.last().text, "Import process for implant serial no. SER-A has finished.\n1 files have been "
                                       "inserted into the database.");
    EXPECT_EQ(value(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = %1").arg(patient))
                  .toString(),
              "SER-A");
    // Only b.edf carries SER-A. The file of the number that was not chosen is left unregistered.
    EXPECT_EQ(value(QStringLiteral("SELECT filepath FROM vireonix_fileassociations WHERE patientID = %1").arg(patient))
                  .toString(),
              dir + "/b.edf");
}

TEST_P(ImporterTest, FilesOfOtherRegisteredPatientsAreImportedForTheirOwnersOnlyWhenAsked)
{
    const int current = addPatient("CUR-1");
    const int other = addPatient("OTH-2");
    const QString dir = folder("both");
    Recording mine;
    mine.name = "mine.edf";
    mine.serial = "CUR-1";
    write(dir, mine);
    Recording theirs;
    theirs.name = "theirs.edf";
    theirs.serial = "oth-2"; // the registered number in other letter case
    theirs.time = "21.00.00";
    write(dir, theirs);
    Recording fresh;
    fresh.name = "fresh.edf";
    fresh.serial = "NEW-9";
    write(dir, fresh);

    {
        auto importer = makeImporter();
        // The answerer gives No to the question about the other patient's file. The file of the
        // current patient is imported all the same, and the unknown NEW-9 is only reported.
        MessageBoxAnswerer boxes(QMessageBox::No);
        import(*importer, current, dir, boxes);
        const QStringList texts = boxTexts(boxes);
        EXPECT_TRUE(texts.contains("The selected directory contains file(s) with implant serial numbers which are not "
                                   "known by Vireonix. If you want to import these file(s), please create a new "
                                   "patient first."))
            << boxes.describeAll();
        EXPECT_EQ(texts.count("The selected folder contains EEG files, which belongs not to the current patient, but "
                              "to another patient which is known by Vireonix. Do you want to import these files?"),
                  1);
        EXPECT_EQ(fileCount(current), 1);
        EXPECT_EQ(fileCount(other), 0);
    }
    // Yes: the other patient's file is written for its owner, found without regard to case.
    const QString again = folder("again");
    // The folder holds nothing for the current patient, so the row counted for the other patient
    // can come from this file only.
    theirs.name = "theirs2.edf";
    write(again, theirs);
    auto importer = makeImporter();
    {
        MessageBoxAnswerer boxes(QMessageBox::Yes);
        import(*importer, current, again, boxes);
        EXPECT_EQ(boxes.boxes.last().text, "Import process for implant serial no. oth-2 has finished.\n1 files have "
                                           "been inserted into the database.")
            << boxes.describeAll();
    }
    EXPECT_EQ(fileCount(other), 1);
    EXPECT_EQ(fileCount(current), 1);
    // The importer ends on the owner of the files it wrote last, not on the patient the import was
    // started for. Code that reads the current patient afterwards has to expect this.
    EXPECT_EQ(importer->currentPatientID(), other);

    // A number with two owners (letter case aside) is written for neither.
    const int twin = addPatient("Oth-2");
    const QString third = folder("third");
    theirs.name = "theirs3.edf";
    // A new start time keeps the file from being left out as the recording already registered from
    // theirs2.edf, which would hide the case tested here.
    theirs.time = "20.00.00";
    write(third, theirs);
    MessageBoxAnswerer refused(QMessageBox::Yes);
    import(*importer, current, third, refused);
    // The box at index 0 is the question answered with Yes; the error follows it at index 1.
    EXPECT_EQ(boxTexts(refused).value(1), "A database error occured while handling files with known implants.")
        << refused.describeAll();
    EXPECT_EQ(fileCount(other), 1);
    EXPECT_EQ(fileCount(twin), 0);
}

// The patient's own number in other letter case is the patient's number: no question about
// another patient, the files written for the patient; two spellings of a new number are one.
TEST_P(ImporterTest, SerialNumbersCompareWithoutLetterCase)
{
    const int patient = addPatient("SN100");
    const int fresh = addPatient(QString());
    const QString dir = folder("cases");
    Recording upper;
    upper.name = "upper.edf";
    upper.serial = "SN100";
    write(dir, upper);
    Recording lower;
    lower.name = "lower.edf";
    lower.serial = "sn100";
    lower.time = "23.00.00";
    write(dir, lower);
    {
        auto importer = makeImporter();
        // No is the telling answer. If "sn100" were taken for another patient's number, the
        // question would appear in the box list and lower.edf would be missing from the count of
        // 2.
        MessageBoxAnswerer boxes(QMessageBox::No);
        import(*importer, patient, dir, boxes);
        EXPECT_EQ(boxTexts(boxes), QStringList{"Import process for implant serial no. SN100 has finished.\n2 files "
                                               "have been inserted into the database."})
            << boxes.describeAll();
        EXPECT_EQ(fileCount(patient), 2);
    }
    const QString next = folder("cases-new");
    Recording a;
    a.name = "a.edf";
    a.serial = "new-7";
    write(next, a);
    Recording b;
    b.name = "b.edf";
    b.serial = "NEW-7";
    b.time = "23.00.00";
    write(next, b);
    auto importer = makeImporter();
    MessageBoxAnswerer boxes;
    SelectionAnswerer selection;
    import(*importer, fresh, next, boxes);
    // Two spellings of one new number are no choice, so the selection dialog must stay away. The
    // number is reported as "new-7", the spelling of the first file.
    EXPECT_TRUE(selection.seen.isEmpty());
    EXPECT_EQ(boxTexts(boxes), QStringList{"Import process for implant serial no. new-7 has finished.\n2 files have "
                                           "been inserted into the database."})
        << boxes.describeAll();
    EXPECT_EQ(fileCount(fresh), 2);
}

// EDF+ writes "X" for an unknown patient code: such a file names no implant and gives the
// patient no number.
TEST_P(ImporterTest, AnUnknownPatientCodeIsNoSerialNumber)
{
    const int patient = addPatient(QString());
    const QString dir = folder("x");
    Recording r;
    r.name = "x.edf";
    // write() turns this into the patient field "X X X Fixture", the form EDF+ uses when the code
    // is not known.
    r.serial = "X";
    write(dir, r);
    auto importer = makeImporter();
    {
        MessageBoxAnswerer boxes;
        import(*importer, patient, dir, boxes);
        EXPECT_EQ(boxTexts(boxes),
                  (QStringList{"The import directory contains EDF file(s) with unknown implant serial no.\nThe serial "
                               "no. is read from the patient field of an EDF+ header: a plain EDF file has none and "
                               "must be written as EDF+.\nThese files will be omitted. These files are:\n"
                                   + dir + "/x.edf\n",
                               "The selected folder does not contain any EEG file which could be used by Vireonix."}))
            << boxes.describeAll();
    }
    EXPECT_EQ(value(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = %1").arg(patient))
                  .toString(),
              "");
    EXPECT_EQ(fileCount(patient), 0);

    // A patient given "X" by an earlier import takes the first real number.
    const int marked = addPatient("X");
    const QString real = folder("x-real");
    r.name = "real.edf";
    r.serial = "IMP-5";
    write(real, r);
    MessageBoxAnswerer later;
    import(*importer, marked, real, later);
    EXPECT_EQ(boxTexts(later), QStringList{"Import process for implant serial no. IMP-5 has finished.\n1 files have "
                                           "been inserted into the database."})
        << later.describeAll();
    EXPECT_EQ(value(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = %1").arg(marked))
                  .toString(),
              "IMP-5");
}

TEST_P(ImporterTest, SessionBeginAndFiveYearsLimitTheFilesWritten)
{
    // The session begins at 2021-01-01 00:00:00, and both limits are measured from there. Files
    // that start earlier are ignored, as are files that end more than 5 x 365 days later.
    const int patient = addPatient("IMP-1", 1, 1, "2021-01-01 00:00:00", "2021-01-01 01:00:00");
    // An earlier file at 256/1 gives the patient a sampling rate, which rate.edf with its 128
    // samples a second then contradicts.
    insert("vireonix_fileassociations", "fileassocid", {"patientID", "filepath", "startTime", "samplingRate",
                                                         "numberOfSamples", "cacheState"},
           {patient, "/elsewhere/old.edf", "2021-01-01 00:00:00", "256/1", 1024, 2});
    const QString dir = folder("period");
    const auto rec = [&](const QString& name, const QByteArray& date, const QByteArray& time, int records,
                         int rate = 256) {
        Recording r;
        r.name = name;
        r.date = date;
        r.time = time;
        r.records = records;
        r.samplesPerRecord = rate;
        write(dir, r);
    };
    // Starts one second too early and ends exactly at the session begin, so it lies wholly before
    // the period.
    rec("before.edf", "31.12.20", "23.59.59", 1);
    rec("within.edf", "01.01.25", "00.00.00", 8);
    // 2025-12-31 00:00:00 is 43800 h after the session begin: a file ending then is taken, one
    // ending a second later is not.
    rec("edge.edf", "30.12.25", "23.59.58", 2);
    rec("late.edf", "30.12.25", "23.59.59", 2);
    rec("rate.edf", "02.01.25", "00.00.00", 2, 128);

    auto importer = makeImporter();
    MessageBoxAnswerer boxes;
    import(*importer, patient, dir, boxes);
    const QStringList texts = boxTexts(boxes);
    EXPECT_TRUE(texts.contains("Some files for implant serial no. IMP-1 lie before the start time of recording. These "
                               "files are ignored. The number of ignored files is: 1"))
        << boxes.describeAll();
    EXPECT_TRUE(texts.contains("Some files for implant serial no. IMP-1 lie after more than 5*365 days of the start "
                               "time of recording. These files are ignored. The number of ignored files is: 1"));
    bool rateBox = false;
    for (const QString& t : texts)
        rateBox |= t.startsWith("The import directory contains EDF file(s) having a sampling rate different") &&
                   t.contains("rate.edf");
    EXPECT_TRUE(rateBox);
    // The filter on isManuallyImported leaves out the seeded file, which was inserted without that
    // column.
    const auto files = rows(QStringLiteral("SELECT filepath FROM vireonix_fileassociations WHERE patientID = %1 AND "
                                           "isManuallyImported = 1 ORDER BY startTime")
                                .arg(patient));
    ASSERT_EQ(files.size(), 2) << boxes.describeAll();
    EXPECT_EQ(files[0][0].toString(), dir + "/within.edf");
    EXPECT_EQ(files[1][0].toString(), dir + "/edge.edf");
    // The period's end moved forward (to the end of the latest file, the ignored ones included),
    // its begin stays.
    const auto session = rows(QStringLiteral("SELECT processedBegin, processedEnd FROM vireonix_SessionsWorkedUp WHERE "
                                             "sessionWorkUpID = %1")
                                  .arg(m_sessions[patient]));
    EXPECT_EQ(session[0][0].toString(), "2021-01-01 00:00:00");
    // This is the end of late.edf, 23:59:59 plus 2 s, although the file itself was not registered.
    EXPECT_EQ(session[0][1].toString(), "2025-12-31 00:00:01");
}

// A file whose marker insert fails leaves no row; the next import registers it whole.
TEST_P(ImporterTest, AFileWhoseMarkersFailIsNotRegisteredAndTheNextImportTakesItWhole)
{
    const int patient = addPatient("IMP-1");
    const QString dir = folder("trigger");
    Recording r;
    r.name = "a.edf";
    r.annotations = presses(3, 1);
    write(dir, r);
    // The trigger makes the database refuse any marker, so the failure comes after the importer
    // has begun to write the file. Firebird needs a named exception to raise; MariaDB signals an
    // error state directly.
    if (GetParam() == Backend::Firebird) {
        exec("CREATE EXCEPTION no_markers 'markers refused'");
        exec("CREATE TRIGGER refuse_markers FOR vireonix_markers BEFORE INSERT AS BEGIN EXCEPTION no_markers; END");
    } else {
        exec("CREATE TRIGGER refuse_markers BEFORE INSERT ON vireonix_markers FOR EACH ROW SIGNAL SQLSTATE '45000' "
             "SET MESSAGE_TEXT = 'markers refused'");
    }
    auto importer = makeImporter();
    {
        MessageBoxAnswerer boxes;
        QSignalSpy finished(importer.get(), &VireonixPatientImporter::sig_importFinished);
        import(*importer, patient, dir, boxes);
        // The patient's number is registered: the file is written as one of a known implant.
        EXPECT_EQ(boxTexts(boxes), QStringList{"A database error occured while handling files with known implants."});
        // The signal stands for an import that wrote its files, so listeners must not get it after
        // a database error.
        EXPECT_EQ(finished.count(), 0);
    }
    // The file row has to go together with its markers. If it stayed, the next import would leave
    // the file out as already known and its presses would be lost.
    EXPECT_EQ(fileCount(patient), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
    exec("DROP TRIGGER refuse_markers");
    {
        MessageBoxAnswerer boxes;
        import(*importer, patient, dir, boxes);
        EXPECT_EQ(boxTexts(boxes), QStringList{"Import process for implant serial no. IMP-1 has finished.\n1 files have "
                                               "been inserted into the database."});
    }
    EXPECT_EQ(fileCount(patient), 1);
    // Three single presses and one double press, now written by the same importer object that
    // failed before.
    EXPECT_EQ(value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 4);
    // The types made by the failed write are found again, not made twice.
    EXPECT_EQ(value("SELECT COUNT(*) FROM vireonix_markerTypes WHERE markerTypeName IN ('Status check', "
                    "'Patient-reported event')")
                  .toInt(),
              2);
}

TEST_P(ImporterTest, AbortWhileReadingWritesNothing)
{
    const int patient = addPatient("IMP-1");
    const QString dir = folder("abort");
    for (int i = 0; i < 5; ++i) {
        Recording r;
        r.name = QStringLiteral("f%1.edf").arg(i);
        write(dir, r);
    }
    auto importer = makeImporter();
    MessageBoxAnswerer boxes;
    QTimer abort;
    // An interval of 0 fires whenever the event loop is idle, so the click comes as soon as the
    // importer lets events through while reading. Five files give it several chances.
    abort.setInterval(0);
    QImage progress;
    QString title;
    QObject::connect(&abort, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* p = qobject_cast<QProgressDialog*>(w);
            // The label tells the reading phase from other progress dialogs, so the abort happens
            // before anything is written.
            if (!p || !p->isVisible() || p->labelText() != "Gathering file information, please wait.")
                continue;
            // Title and picture are taken before the click, because the dialog may be gone
            // afterwards.
            title = p->windowTitle();
            progress = screenshot(*p, QStringLiteral("PatientImporter-reading-progress"));
            for (QPushButton* button : p->findChildren<QPushButton*>())
                if (button->text() == "Abort")
                    button->click();
        }
    });
    abort.start();
    import(*importer, patient, dir, boxes);
    EXPECT_EQ(boxTexts(boxes), QStringList{"Import process has been stopped due to user interruption."});
    EXPECT_FALSE(progress.isNull());
    EXPECT_EQ(title, "Halden Vireonix Vovozede 2.2.0");
    EXPECT_EQ(fileCount(patient), 0);
}

TEST_P(ImporterTest, LocalFoldersAreRefusedWithAServerDatabaseOnly)
{
    const int patient = addPatient("IMP-1");
    for (const bool share : {false, true}) {
        const QString dir = folderOn(QStringLiteral("where%1").arg(share), share);
        Recording r;
        r.name = QStringLiteral("a%1.edf").arg(share);
        // The two rounds import for the same patient. With equal start and length the second file
        // would be left out as the same recording under another path.
        r.time = share ? "12.00.00" : "11.00.00";
        write(dir, r);
        auto importer = makeImporter();
        MessageBoxAnswerer boxes;
        import(*importer, patient, dir, boxes);
        // Only the pair of local folder and server database is refused. A Firebird database takes
        // both folders, which gives 2 files at the end against 1 for MariaDB.
        const bool refused = !share && GetParam() == Backend::MariaDB;
        EXPECT_EQ(boxTexts(boxes).value(0) ==
                      "The selected folder is a local drive, and remote database is configured.\nOnly a local database "
                      "allows importing files from local drives.",
                  refused)
            << boxes.describeAll();
    }
    EXPECT_EQ(fileCount(patient), GetParam() == Backend::MariaDB ? 1 : 2);
}

TEST_P(ImporterTest, EmptyFolderAndDeadDatabaseGiveTheirBoxes)
{
    const int patient = addPatient("IMP-1");
    auto importer = makeImporter();
    // With a host service configured the user is warned first; No ends before the folder dialog.
    importer->hostConfigured = true;
    {
        MessageBoxAnswerer boxes(QMessageBox::No);
        import(*importer, patient, folder("empty"), boxes);
        ASSERT_EQ(boxes.boxes.size(), 1);
        EXPECT_EQ(boxes.boxes[0].title, "Vireonix 2.2.0");
        EXPECT_TRUE(boxes.boxes[0].text.startsWith("WARNING\n \nYou are attempting to manually import patient data"));
        EXPECT_TRUE(boxes.boxes[0].text.endsWith("\n\nDo you want to continue?"));
        // Without a default button the user has to make a deliberate choice; pressing Enter does
        // not settle the warning.
        EXPECT_FALSE(boxes.boxes[0].hasDefaultButton);
        // Shows that No stops the import before a folder is even asked for.
        EXPECT_EQ(boxes.fileDialogs, 0);
    }
    importer->hostConfigured = false;
    {
        MessageBoxAnswerer boxes;
        import(*importer, patient, folder("empty"), boxes);
        EXPECT_EQ(boxTexts(boxes),
                  QStringList{"The selected folder does not contain any EDF (*.edf) or EDFe (*.EDFe) file."});
    }
    // The database goes away under the importer.
    if (GetParam() == Backend::MariaDB)
        exec(QStringLiteral("DROP DATABASE %1").arg(m_args.databaseName));
    else
        exec("DROP TABLE vireonix_fileassociations");
    // The database is broken by now, in different ways: MariaDB has lost the whole database,
    // Firebird one table. The folder holds a recording so that the box for an empty folder cannot
    // be the one that appears.
    const QString dir = folder("dead");
    Recording r;
    r.name = "a.edf";
    write(dir, r);
    MessageBoxAnswerer boxes;
    import(*importer, patient, dir, boxes);
    ASSERT_EQ(boxes.boxes.size(), 1) << boxes.describeAll();
    // Which query fails first depends on what is gone, so either text is accepted. What matters is
    // that exactly one box tells the user.
    EXPECT_TRUE(boxes.boxes[0].text == "A database error occured while trying to read the database."
                || boxes.boxes[0].text == "An entry cannot be fetched for the currently selected patient from "
                                          "Vireonix database.")
        << boxes.describeAll();
}

// Runs each test of the fixture once per back end and puts the back end's name at the end of the
// test name instead of an index, so one back end can be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Backends, ImporterTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const auto& info) { return info.param == Backend::Firebird ? "Firebird" : "MariaDB"; });

TEST(ImporterTimes, TextsAndDurationsFollowTheStoredForms)
{
    namespace pt = boost::posix_time;
    // The fraction of 250700 microseconds is kept whole in a file time. A marker time is cut to
    // the three digits .250, and a time without a fraction gets no fraction at all.
    const pt::ptime t = pt::time_from_string("2021-03-04 05:06:07.250700");
    EXPECT_EQ(VireonixPatientImporter::fileTimeText(t), "2021-03-04 05:06:07.250700");
    EXPECT_EQ(VireonixPatientImporter::markerTimeText(t), "2021-03-04 05:06:07.250");
    EXPECT_EQ(VireonixPatientImporter::markerTimeText(pt::time_from_string("2021-03-04 05:06:07")),
              "2021-03-04 05:06:07");
    pt::ptime parsed;
    EXPECT_TRUE(VireonixPatientImporter::parseTimeText("2021-03-04 05:06:07.25", parsed));
    EXPECT_EQ(parsed, pt::time_from_string("2021-03-04 05:06:07.250"));
    // An empty text is valid and means that no time is set, as for a session without a period.
    // Callers therefore have to check for a special value even when parsing succeeds.
    EXPECT_TRUE(VireonixPatientImporter::parseTimeText("", parsed));
    EXPECT_TRUE(parsed.is_special());
    // A month out of range, a text without digits, a date without a time and a fraction that is no
    // number are refused by the return value.
    for (const char* bad : {"2021-13-04 05:06:07", "yesterday", "2021-03-04", "2021-03-04 05:06:07.x"})
        EXPECT_FALSE(VireonixPatientImporter::parseTimeText(bad, parsed)) << bad;
    // The duration is the number of samples divided by the rate, where the rate is a fraction
    // given as text: 1024 / (256/1) = 4 s.
    EXPECT_EQ(VireonixPatientImporter::calculateFileDuration("256/1", "1024"), pt::seconds(4));
    // A leading blank is accepted. 265 x 10000 / 2070312 is a little over 1.28 s, and the rest
    // below one microsecond is dropped.
    EXPECT_EQ(VireonixPatientImporter::calculateFileDuration(" 2070312/10000", "265").total_microseconds(), 1280000);
    // A zero denominator and a rate of zero both leave no duration to compute. They throw, so
    // callers that pass on texts from the database have to be ready for an exception.
    EXPECT_THROW(VireonixPatientImporter::calculateFileDuration("256/0", "1"), std::exception);
    EXPECT_THROW(VireonixPatientImporter::calculateFileDuration("0/1", "1"), std::exception);
}

} // namespace
