/*
 * Lets the user pick a period and requests a system report for it from the host. init opens the
 * database, configures the host client with it and connects the signals; the button then sends the
 * patient's GUID and the two dates. The host's answer comes back as a signal: success writes the
 * audit row and runs the download progress dialog, an error shows a box, and both end by closing
 * this dialog. patientID is not set by init, yet the request and the audit row depend on it.
 */
#include <vireonixviewerpatientmanager/SystemReportDateSelectionDialog.h>

#include <vireonixviewerpatientmanager/HostDialogSupport.h>
#include <vireonixviewerpatientmanager/SystemReportDownloadProgressDialog.h>

#include <platform/FailureBox.h>
#include <transactionlogger/TransactionLogger.h>

#include <QCalendarWidget>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

SystemReportDateSelectionDialog::SystemReportDateSelectionDialog(QWidget* parent)
    : QDialog(parent), haldenHostClient(nullptr)
{
    setupUi();
    setWindowFlags(Qt::FramelessWindowHint);
}

void SystemReportDateSelectionDialog::setupUi()
{
    setObjectName(QStringLiteral("SystemReportDateSelectionDialog"));
    resize(825, 358);
    // The window is frameless, so this border is what sets it off from the window behind.
    setStyleSheet(QStringLiteral("QDialog{border:1px solid gray;}"));
    setModal(true);
    setWindowTitle(tr("Dialog"));
    QFont font;
    font.setPointSize(9);
    auto* vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));

    auto* label = new QLabel(tr("Halden medical support may ask you to send a system report. Please use this option "
                                "only if advices by Halden medical."),
                             this);
    label->setObjectName(QStringLiteral("label"));
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    vertical->addWidget(label);

    auto* captions = new QHBoxLayout();
    captions->setObjectName(QStringLiteral("horizontalLayout_3"));
    auto* from = new QLabel(tr("Request system report from:"), this);
    from->setObjectName(QStringLiteral("label_2"));
    from->setFont(font);
    auto* until = new QLabel(tr("Request system report until:"), this);
    until->setObjectName(QStringLiteral("label_3"));
    until->setFont(font);
    captions->addWidget(from);
    captions->addWidget(until);
    vertical->addLayout(captions);

    auto* calendars = new QHBoxLayout();
    calendars->setObjectName(QStringLiteral("horizontalLayout"));
    // Both calendars are kept as fields because the slots read their dates and limit the second by
    // the first.
    calendarWidget = new QCalendarWidget(this);
    calendarWidget->setObjectName(QStringLiteral("calendarWidget"));
    calendarWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line_4"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    calendarWidget2 = new QCalendarWidget(this);
    calendarWidget2->setObjectName(QStringLiteral("calendarWidget2"));
    calendarWidget2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    calendars->addWidget(calendarWidget);
    calendars->addWidget(line);
    calendars->addWidget(calendarWidget2);
    vertical->addLayout(calendars);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    // The expanding spacer takes the free width and pushes both buttons to the right.
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    cancelBtn = new QPushButton(tr("Cancel"), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setFont(font);
    requestReportBtn = new QPushButton(tr("Request system report"), this);
    requestReportBtn->setObjectName(QStringLiteral("requestReportBtn"));
    requestReportBtn->setFont(font);
    buttons->addWidget(cancelBtn);
    buttons->addWidget(requestReportBtn);
    vertical->addLayout(buttons);
}

// Returns false as soon as a step fails, and the dialog is then not ready for use. Call it once
// per dialog: a second call would double the connections, and one click would send two requests.
bool SystemReportDateSelectionDialog::init(const DBConnectionArgs& args)
{
    connectionArgs = args;
    databaseQueryHandler.setConnectionArgs(args, QStringLiteral("SystemReportDateSelectionDialog"));
    if (!databaseQueryHandler.init()) {
        qCritical().noquote() << "SystemReportDateSelectionDialog::init(): Function databaseQueryHandler.init() "
                                 "returned with error.";
        return false;
    }
    // Needs the opened query handler, so it has to follow databaseQueryHandler.init().
    if (!configureHostClient(databaseQueryHandler, haldenHostClient,
                             QStringLiteral("SystemReportDateSelectionDialog::init()")))
        return false;
    // Called by hand because no selection change has happened yet; without it the second calendar
    // would start with no limits.
    slot_beginDateSelectionChanged();
    bool ok = true;
    // Connections by SIGNAL and SLOT text are checked only at run time, so a renamed slot or
    // changed parameter type shows up here as false. All of them are tried before the result is
    // judged.
    ok &= bool(connect(cancelBtn, SIGNAL(released()), this, SLOT(close())));
    ok &= bool(connect(requestReportBtn, SIGNAL(released()), this, SLOT(slot_sendReportBtnPressed())));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessSystemReport(QString)), this,
                       SLOT(slot_sendRequestSuccessSystemReport(QString))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendError(RequestTypes, QString)), this,
                       SLOT(slot_receivedErrorFromHaldenHost(RequestTypes, QString))));
    ok &= bool(connect(calendarWidget, SIGNAL(selectionChanged()), this, SLOT(slot_beginDateSelectionChanged())));
    if (!ok) {
        qCritical().noquote() << "SystemReportDateSelectionDialog::init() - Not all signal/slot connections "
                                 "successful.";
        return false;
    }
    return true;
}

void SystemReportDateSelectionDialog::slot_beginDateSelectionChanged()
{
    const QDate first = calendarWidget->selectedDate();
    // The end lies 1 to 30 days after the begin: with 1 March selected, 2 to 31 March can be
    // chosen. The calendar moves a selected end that falls outside the new range to the nearest
    // limit.
    calendarWidget2->setDateRange(first.addDays(1), first.addDays(30));
}

void SystemReportDateSelectionDialog::slot_sendReportBtnPressed()
{
    QString guid;
    if (!databaseQueryHandler.selectGUID(patientID, guid)) {
        vx::showFailureBox(vx::FailureLevel::Critical, tr("Database error"),
                           tr("Unable to fetch the GUID of the current patient. PatientID: %1").arg(patientID), this);
        // The dialog stays open, so the request can be tried again.
        return;
    }
    const QString from = calendarWidget->selectedDate().toString(Qt::ISODate);
    // The end sent is the day after the selected one: a selection of 1 to 3 March goes out as
    // 2026-03-01 and 2026-03-04. The audit row shows these sent dates, not the selected ones.
    const QString to = calendarWidget2->selectedDate().addDays(1).toString(Qt::ISODate);
    // The audit row follows the host's acceptance, not the button.
    requestedPeriod = {from, to};
    haldenHostClient.requestSendSystemReport(guid, from, to);
}

void SystemReportDateSelectionDialog::slot_sendRequestSuccessSystemReport(QString dataIdentifier)
{
    TransactionLogger::getInstance(connectionArgs)
        ->log(patientID, QStringLiteral("System log has been sent for the period %1 to %2")
                             .arg(requestedPeriod.first, requestedPeriod.second));
    // The estimate is 20 seconds per day between the two selected dates, so 1 to 4 March gives 3
    // days and 60 seconds. The date range keeps it between 20 and 600 seconds.
    const qint64 days = calendarWidget->selectedDate().daysTo(calendarWidget2->selectedDate());
    // The progress dialog borrows this dialog's database connection. exec() returns only when it
    // is closed, so the connection outlives its use.
    SystemReportDownloadProgressDialog download(patientID, dataIdentifier, 20 * days,
                                                databaseQueryHandler.connection(), nullptr);
    download.exec();
    close();
}

void SystemReportDateSelectionDialog::slot_receivedErrorFromHaldenHost(RequestTypes type, QString errorMessage)
{
    // Errors of other request types leave the dialog open and are not shown here.
    if (type != REQUEST_SYSTEMREPORT)
        return;
    vx::showFailureBox(vx::FailureLevel::Warning, tr("System report request failed"), errorMessage, this);
    close();
}
