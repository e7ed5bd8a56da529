/*
 * Joins the report's editing block, its data block and the PDF creator into one page for one
 * patient at a time. init receives the watchers and comes before refreshView, which selects the
 * patient. The PDF slot asks for a file through the prompts interface, so a replacement can answer
 * the dialogs without showing them.
 */
#pragma once

// The report page: wires the texts block to the data page, follows patient deletions and writes
// the PDF report.

#include <vireonixviewerreporting/ReportPrompts.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QFrame>
#include <QSet>
#include <QString>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;
class DBPatientsWatcher;
class QDateEdit;
class ReportDataWidget;
class ReportDatabaseQueryHandler;
class ReportEditWidget;
class ReportPDFCreator;

// The report page's dialogs beyond the warnings: the save dialog and the question. The default
// shows real dialogs.
class ReportPagePrompts : public ReportPrompts
{
public:
    // Qt's own save dialog returns an empty string when the user cancels, so a replacement should
    // answer a cancelled choice the same way.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& startPath,
                                 const QString& filter) = 0;
    virtual QMessageBox::StandardButton question(const QString& title, const QString& text) = 0;
    static ReportPagePrompts& dialogs();
};

class ReportWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ReportWidget(QWidget* parent);
    ~ReportWidget() override;

    // The arguments are copied, so later changes to the caller's object do not reach this page.
    void setDBConnectionArgs(const DBConnectionArgs& connectionArgs) { dbConnectionArgs = connectionArgs; }
    bool init(DBMarkersWatcher* dbMarkersWatcher, DBNocturnalSleepsWatcher* dbNocturnalSleepsWatcher);
    void refreshView(int patientID);
    void handlePatientsChanged(QSet<int> added, QSet<int> updated, QSet<int> removed);
    // The page's dialogs (real ones unless set); not owned.
    void setPrompts(ReportPagePrompts* prompts);

    QString lastFolder() const { return lastPDFFolder; }
    ReportPDFCreator* creator() const { return pdfCreator; }

    DBConnectionArgs dbConnectionArgs;

signals:
    void sig_sendGUIError();
    void sig_abort(QString errorMsg);

public slots:
    void slot_clearReportEditWidget();
    void slot_createPDFReport();

private:
    bool initializeDatabaseQueryHandler();
    bool initializeWidgets();
    bool makeConnections();
    QString selectPDFFilePath(const QString& patientLabel);

    DBPatientsWatcher* dbPatientsWatcher = nullptr;
    DBMarkersWatcher* dbMarkersWatcher = nullptr;
    DBNocturnalSleepsWatcher* dbNocturnalSleepsWatcher = nullptr;
    // The value -1 stands for no patient selected.
    int patientID = -1;
    ReportDatabaseQueryHandler* databaseQueryHandler = nullptr;
    ReportEditWidget* reportEditWidget = nullptr;
    ReportDataWidget* reportDataWidget = nullptr;
    QString lastPDFFolder;
    ReportPDFCreator* pdfCreator = nullptr;
    QDateEdit* reportRefPeriodBeginDateEdit = nullptr;
    QDateEdit* reportRefPeriodEndDateEdit = nullptr;
    QDateEdit* reportCurrentPeriodBeginDateEdit = nullptr;
    QDateEdit* reportCurrentPeriodEndDateEdit = nullptr;
    // Since the object is not owned, whoever sets it must keep it alive as long as the page can
    // open a dialog.
    ReportPagePrompts* prompts = nullptr;
};
