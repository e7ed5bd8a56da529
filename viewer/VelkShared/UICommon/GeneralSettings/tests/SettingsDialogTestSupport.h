/*
 * Prepares the viewer's ini file, a database and the common configuration, then opens the settings
 * dialog on them and gives tests access to its marker tables. The order matters:
 * writeViewerDefaults and SettingsDatabase::create come first, and OpenedDialog last, because it
 * initialises in its constructor. Afterwards viewerValue and viewerFileBytes read the ini file
 * back, while countType and columnsOf query the database over the connection that create opened. A
 * ColorDialogAnswerer has to be alive before the step that opens a colour dialog.
 */
#pragma once

// The settings dialog as the main window runs it, on a fresh data folder with the viewer file's
// start-up defaults and a database of layout 2.2 that the common configuration names.

#include "SettingsTestSupport.h"

#include <generalsettings/SettingsDialog.h>

#include <commonconfig/CommonConfig.h>
#include <databasecreator/DatabaseCreator.h>
#include <databaseconnector/DatabaseConn.h>
#include <dbwatcher/WatcherSupport.h>
#include <testdatabase/CommonConfigWriter.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/TempDataFolder.h>

#include <QColorDialog>
#include <QLineEdit>
#include <QTest>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace vx::test {

inline const QString kViewerName = QStringLiteral("Vireonix_Viewer_V2_2");

inline QString viewerFilePath()
{
    return userSettingsFilePath(kViewerName);
}

// The viewer's start-up defaults: every key written only when missing.
inline void writeViewerDefaults()
{
    QSettings s(viewerFilePath(), QSettings::IniFormat);
    // A key already present keeps its value, so a test can store its own setting first and call
    // this afterwards; a second call changes nothing.
    const auto put = [&s](const QString& key, const QVariant& value) {
        if (!s.contains(key))
            s.setValue(key, value);
    };
    for (const char* key : {"globalAreaPercentMovementValue", "trendingAreaPercentMovementValue",
                            "eegAreaPercentMovementValue"})
        put(QStringLiteral("UserSettings/PageMovementSettings/") + QLatin1String(key), QStringLiteral("90"));
    put(QStringLiteral("UserSettings/PageMovementSettings/autoScrollSecondsValue"), QStringLiteral("1"));
    put(QStringLiteral("UserSettings/General/xAxisResolutionIndex"), QStringLiteral("4"));
    put(QStringLiteral("UserSettings/General/yAxisResolutionIndex"), QStringLiteral("4"));
    put(QStringLiteral("UserSettings/General/sessionCheckBox"), QStringLiteral("false"));
    // Each type becomes two keys: User, for example, gives MarkerTypes/UserMarkerTypes/User/Color
    // = 0,0,255 and the same path with /SelectionType. QSettings writes a string with commas in
    // quotes, so the colour reads back as one string and not as a list.
    const auto type = [&](const QString& group, const QString& name, const QString& color, const QString& selection) {
        put(QStringLiteral("MarkerTypes/") + group + QLatin1Char('/') + name + QStringLiteral("/Color"), color);
        put(QStringLiteral("MarkerTypes/") + group + QLatin1Char('/') + name + QStringLiteral("/SelectionType"),
            selection);
    };
    const QString all = QStringLiteral("allChannels");
    type("PluginMarkerTypes", "Seizure-rhythmic", "210,0,0", all);
    type("PluginMarkerTypes", "Seizure-rhythmic +", "255,50,0", all);
    type("PluginMarkerTypes", "Seizure-tonic", "150,0,27", all);
    type("PluginMarkerTypes", "Seizure-Vireonix", "210,0,0", all);
    type("PreDefinedMarker", "Undefined", "128,128,128", all);
    type("PreDefinedMarker", "User seizure marker", "255,0,0", all);
    type("PreDefinedMarker", "Sleep-nocturnal", "64,0,191", all);
    type("PreDefinedMarker", "Sleep-daytime", "255,255,0", all);
    type("PreDefinedMarker", "Sleep-backup", "64,0,191", all);
    type("PreDefinedMarker", "User patient-reported event", "0,128,0", all);
    type("UserMarkerTypes", "User", "0,0,255", "allChannels__;__U");
    type("Micromed", "Note", "10,20,30", "allChannels__;__M");
    type("ITMed", "Remark", "11,21,31", "allChannels__;__R");
    type("XLTEK", "Spike", "12,22,32", "allChannels__;__S");
    type("DICOM", "Dicom-event", "13,23,33", "allChannels__;__");
    type("EMS", "Ems-event", "14,24,34", "allChannels__;__E");
    type("EDF", "EDF Annotation", "15,25,35", "allChannels__;__A");
    type("XML", "External XML", "16,26,36", all);
    type("NihonKohden", "Nk-event", "17,27,37", "allChannels__;__K");
    s.sync();
}

inline QByteArray viewerFileBytes()
{
    return readFile(viewerFilePath());
}

// A missing key gives an invalid QVariant, which toString turns into an empty string; isValid
// tells it from a stored empty text.
inline QVariant viewerValue(const QString& key)
{
    QSettings s(viewerFilePath(), QSettings::IniFormat);
    return s.value(key);
}

// A database of layout 2.2 (embedded Firebird or the shared MariaDB server) that the common
// configuration names as the one in use.
class SettingsDatabase
{
public:
    // False means either a failure, with its text in error, or that the MariaDB programs are not
    // available; in that case error is left alone and only skip was handed to the check. The
    // common configuration is written last, so a failed step before it leaves that file untouched
    // by this method.
    bool create(bool mariaDb, QString& error, QString* skip = nullptr)
    {
        m_mariaDb = mariaDb;
        if (!mariaDb) {
            ensureFirebirdEnvironment();
            m_firebird = std::make_unique<FirebirdTestDatabase>();
            m_args = m_firebird->args();
        } else {
            if (!MariaDbServer::binariesAvailable(skip))
                return false;
            MariaDbServer& server = MariaDbServer::shared();
            if (!server.isRunning()) {
                error = server.startError();
                return false;
            }
            const QString name = MariaDbServer::uniqueName(QStringLiteral("settings"));
            if (!server.createDatabase(name, &error))
                return false;
            m_args = server.args(name);
        }
        if (DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), m_args, error) != 0)
            return false;
        if (!m_conn.openDatabase(m_args, QStringLiteral("SettingsTestSeed"), false)) {
            error = m_conn.lastErrorText();
            return false;
        }
        auto s = openCommonSettings();
        writeDatabaseConfig(*s, m_args, !mariaDb);
        if (!mariaDb) {
            // As the database page stores a Firebird file: no user, no password.
            s->setValue(QStringLiteral("DatabaseConfig/DatabaseUser"), QString());
            // Both blanks must follow writeDatabaseConfig, so that they are what the file ends up
            // with. m_args is not changed by this, and args() still returns it as the database was
            // opened with.
            s->setValue(QStringLiteral("DatabaseConfig/DatabasePassword"), QString());
        }
        writeEmptyStoredConfigs(*s);
        setStorageMode(*s, mariaDb ? QStringLiteral("multiuser") : QStringLiteral("singleuser"));
        setDistributorIsLocal(*s, true);
        setDistributorAutoStartUp(*s, true);
        setDistributorHostname(*s, QStringLiteral("127.0.0.1"));
        setDistributorPort(*s, QStringLiteral("7070"));
        setIsEnglish(*s, true);
        setIsGerman(*s, false);
        s->sync();
        return true;
    }

    DBConnectionArgs args() const { return m_args; }
    bool isMariaDb() const { return m_mariaDb; }

    bool insertType(const QString& name, int isDefault, const QString& color = QStringLiteral("1,2,3"))
    {
        QSqlQuery q(m_conn.database);
        q.prepare(QStringLiteral("INSERT INTO vireonix_markerTypes (markerTypeName, isDefaultUndefined, color, "
                                 "selectionType) VALUES (?, ?, ?, ?)"));
        q.addBindValue(name);
        q.addBindValue(isDefault);
        q.addBindValue(color);
        q.addBindValue(QStringLiteral("allChannels"));
        return q.exec();
    }
    // Rows of that exact name.
    int countType(const QString& name)
    {
        QSqlQuery q(m_conn.database);
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM vireonix_markerTypes WHERE markerTypeName = ?"));
        q.addBindValue(name);
        // A failed query gives -1, so that an error can't pass for a count of 0.
        if (!q.exec() || !q.next())
            return -1;
        return q.value(0).toInt();
    }
    QStringList columnsOf(const QString& name)
    {
        QSqlQuery q(m_conn.database);
        q.prepare(QStringLiteral("SELECT isDefaultUndefined, color, selectionType FROM vireonix_markerTypes WHERE "
                                 "markerTypeName = ?"));
        q.addBindValue(name);
        // The values come in the order of the SELECT, from the first row only. An empty list
        // stands for no such row and also for a failed query; countType tells the two apart.
        if (!q.exec() || !q.next())
            return {};
        return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    }

private:
    bool m_mariaDb = false;
    std::unique_ptr<FirebirdTestDatabase> m_firebird;
    DBConnectionArgs m_args;
    // Declared after m_firebird because members are destroyed in reverse order: the connection
    // goes before the Firebird database object it was opened on.
    DatabaseConn m_conn;
};

// Steps 1 to 3 of the main window's sequence; show() makes it visible as exec would.
struct OpenedDialog
{
    std::unique_ptr<SettingsDialog> dialog;
    bool initialised = false;

    OpenedDialog()
    {
        dialog = std::make_unique<SettingsDialog>(nullptr, kViewerName, QString::fromLatin1(kCommonConfigName));
        // The second step runs only when the first succeeded. A failure is only recorded, so a
        // test has to check initialised before it relies on the dialog.
        initialised = dialog->init(QStringLiteral("VireonixDefaultMontages.xml")) && dialog->initFromUserSettings();
    }
    void show()
    {
        // show returns at once where exec would block, so the test can go on driving the dialog;
        // processEvents then lets the pending show and layout events through.
        dialog->show();
        QApplication::processEvents();
    }
    SettingsDialog& operator*() { return *dialog; }
    SettingsDialog* operator->() { return dialog.get(); }
    QTableWidget* systemTable() { return dialog->markerTypeEditor->predefinedTypesTableWidget; }
    QTableWidget* userTable() { return dialog->markerTypeEditor->userdefinedTypesTableWidget; }
};

inline QStringList columnTexts(const QTableWidget* table, int column)
{
    QStringList texts;
    // Each row adds one entry, so the list index is the row number. The placeholder tells a cell
    // without an item from one with empty text.
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

inline int rowOf(const QTableWidget* table, const QString& name)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == name)
            return row;
    return -1;
}

// Closes the name editor that a new row opened (as Esc in it would).
inline void closeOpenEditor(QTableWidget* table)
{
    // Item views parent their editors to the viewport. An editor already closed can stay there
    // hidden until its deferred deletion, and the visibility test passes it over.
    for (QLineEdit* edit : table->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible())
            QTest::keyClick(edit, Qt::Key_Escape);
}

// Answers the next colour dialog: the colour chosen, or cancelled when `color` is invalid.
class ColorDialogAnswerer : public QObject
{
public:
    explicit ColorDialogAnswerer(QColor color) : m_color(color)
    {
        m_timer.setInterval(5);
        // A modal dialog blocks the code that opened it, but its own event loop still runs timers,
        // so polling can answer from inside. The timer goes on until this object is destroyed:
        // each further colour dialog it finds gets the same answer and adds one to seen.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    int seen = 0;
    QColor initial;
    QString title;

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QColorDialog*>(widget);
            if (!dialog || !dialog->isVisible() || m_handled.contains(dialog))
                continue;
            m_handled.append(dialog);
            ++seen;
            initial = dialog->currentColor();
            title = dialog->windowTitle();
            if (m_color.isValid()) {
                // Set first, because accept takes the current colour as the selected one.
                dialog->setCurrentColor(m_color);
                dialog->accept();
            } else {
                dialog->reject();
            }
        }
    }
    QColor m_color;
    QTimer m_timer;
    // QPointer turns null when its dialog is deleted, so a later dialog at the same address isn't
    // taken for one already answered.
    QList<QPointer<QWidget>> m_handled;
};

} // namespace vx::test
