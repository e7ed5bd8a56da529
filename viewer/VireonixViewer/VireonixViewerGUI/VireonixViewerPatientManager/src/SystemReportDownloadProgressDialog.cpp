/*
 * Follows the download of one system report by polling its row in vireonix_systemreportfiles once
 * a second. The constructor builds the widgets, finds or inserts the row and starts the timer.
 * Each check reads cacheState and either finishes, fails or moves the progress bar. Bar and
 * remaining time are only an estimate from the clock and expectedSeconds; the end of the download
 * is decided by cacheState alone. Finishing and failing both stop the timer and leave the dialog
 * open to show the result.
 */
#include <vireonixviewerpatientmanager/SystemReportDownloadProgressDialog.h>

#include <databaseconnector/DatabaseConn.h>

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>

SystemReportDownloadProgressDialog::SystemReportDownloadProgressDialog(int patient, const QString& identifier,
                                                                       qint64 expected, DatabaseConn* db,
                                                                       QWidget* parent)
    : QDialog(parent), patientID(patient), reportIdentifier(identifier), expectedSeconds(expected), database(db),
      timer(nullptr)
{
    setObjectName(QStringLiteral("SystemReportDownloadProgressDialog"));
    setWindowTitle(QStringLiteral("Downloading..."));
    setModal(true);
    resize(282, 175);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto* row0 = new QHBoxLayout();
    row0->setObjectName(QStringLiteral("horizontalLayout_3"));
    iconArea = new QLabel(this);
    iconArea->setObjectName(QStringLiteral("iconArea"));
    iconArea->setFixedSize(40, 40);
    informationLabel = new QLabel(tr("Download in progress"), this);
    informationLabel->setObjectName(QStringLiteral("informationLabel"));
    informationLabel->setAlignment(Qt::AlignCenter);
    informationLabel->setWordWrap(true);
    row0->addWidget(iconArea);
    row0->addWidget(informationLabel);
    grid->addLayout(row0, 0, 0);

    auto* row1 = new QHBoxLayout();
    row1->setObjectName(QStringLiteral("horizontalLayout_2"));
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    etaLabel = new QLabel(QStringLiteral("ETA:"), this);
    etaLabel->setObjectName(QStringLiteral("etaLabel"));
    etaValue = new QLabel(QStringLiteral("00:00"), this);
    etaValue->setObjectName(QStringLiteral("etaValue"));
    row1->addWidget(progressBar);
    row1->addWidget(etaLabel);
    row1->addWidget(etaValue);
    grid->addLayout(row1, 1, 0);

    auto* row2 = new QHBoxLayout();
    row2->setObjectName(QStringLiteral("horizontalLayout"));
    openDownloadLocationButton = new QPushButton(tr("Open system report"), this);
    openDownloadLocationButton->setObjectName(QStringLiteral("openDownloadLocationButton"));
    openDownloadLocationButton->setEnabled(false);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    row2->addWidget(openDownloadLocationButton);
    row2->addWidget(cancelButton);
    grid->addLayout(row2, 2, 0);

    // Set before the first check, which measures the elapsed time from here.
    startTime = QDateTime::currentDateTime();
    setStatusIcon(QStyle::SP_MessageBoxInformation);

    // Runs after the widgets are built, because a failure is written straight into them.
    const StatusAndValue entry = getSystemReportEntry();
    if (!entry.status) {
        setDownloadFailed(tr("A database error occured. Aborting."));
        return;
    }
    // An existing row is reused, so opening the dialog again for the same report does not add a
    // second one. An insert is tried only when the query succeeded and found nothing.
    if (entry.value || insertSystemReportEntry()) {
        connect(cancelButton, &QPushButton::clicked, this, &SystemReportDownloadProgressDialog::slot_cancelButtonClicked);
        timer.setInterval(1000);
        connect(&timer, &QTimer::timeout, this, &SystemReportDownloadProgressDialog::slot_checkDownloadProgress);
        timer.start();
        // Checks at once instead of waiting a second, so a report that is already there is shown
        // as finished immediately.
        slot_checkDownloadProgress();
        return;
    }
    setDownloadFailed(tr("A database error occured. Aborting."));
}

// Formats seconds as minutes and seconds with two digits each: 125 gives "02:05". Minutes are not
// carried into hours, so 3725 gives "62:05".
QString SystemReportDownloadProgressDialog::etaText(qint64 remaining)
{
    return QStringLiteral("%1:%2")
        .arg(QString::number(remaining / 60), 2, QLatin1Char('0'))
        .arg(QString::number(remaining % 60), 2, QLatin1Char('0'));
}

// Tells three outcomes apart: status false means the query failed, status true without a value
// means there is no such row, and a value carries the row's state and path. If several rows match,
// the first one returned is used.
StatusAndValue SystemReportDownloadProgressDialog::getSystemReportEntry()
{
    StatusAndValue result;
    // The identifier comes from the host: its "_" and "%" match only themselves.
    QString pattern = reportIdentifier;
    // The escape character itself has to be doubled first; done later, it would also double the
    // marks added for "%" and "_". "A_1!" becomes "A!_1!!".
    pattern.replace(QLatin1Char('!'), QStringLiteral("!!"))
        .replace(QLatin1Char('%'), QStringLiteral("!%"))
        .replace(QLatin1Char('_'), QStringLiteral("!_"));
    QSqlQuery query(database->database);
    QString error;
    if (!database->executePreparedSelectQuery(
            QStringLiteral("SELECT cacheState, filePath FROM vireonix_systemreportfiles WHERE patientID = ? AND "
                           "filePath LIKE ? ESCAPE '!'"),
            {QString::number(patientID), QStringLiteral("%") + pattern + QStringLiteral("%")}, query, error)) {
        qCritical().noquote() << "Select query failed";
        return result;
    }
    result.status = true;
    if (query.next()) {
        SystemReportProperties properties;
        properties.cacheState = query.value(0).toInt();
        properties.filePath = query.value(1).toString();
        result.value = properties;
    }
    return result;
}

// Adds the row with cacheState 0 and the identifier in place of a path. The insert runs in a
// transaction where the driver supports one, and a failed insert or commit is rolled back so that
// the connection is not left inside an open transaction.
bool SystemReportDownloadProgressDialog::insertSystemReportEntry()
{
    QSqlDriver* driver = database->driver;
    const bool transactions = driver && driver->hasFeature(QSqlDriver::Transactions);
    if (transactions)
        driver->beginTransaction();
    int key = 0;
    QString error;
    if (!database->executeInsertQuery(QStringLiteral("vireonix_systemreportfiles"), false, QString(),
                                      {QStringLiteral("patientID"), QStringLiteral("filepath"),
                                       QStringLiteral("cacheState")},
                                      {patientID, reportIdentifier, 0}, key, error)) {
        if (transactions)
            driver->rollbackTransaction();
        qCritical().noquote() << "Insert query failed";
        return false;
    }
    if (transactions && !driver->commitTransaction()) {
        driver->rollbackTransaction();
        qCritical().noquote() << "Insert query failed";
        return false;
    }
    return true;
}

void SystemReportDownloadProgressDialog::slot_checkDownloadProgress()
{
    const StatusAndValue entry = getSystemReportEntry();
    // The row exists once polling has begun, so a missing row is treated like a failed query.
    if (!entry.status || !entry.value) {
        setDownloadFailed(tr("A database error occured. Aborting."));
        return;
    }
    const int state = entry.value->cacheState;
    // 2 ends in success and 3 or 4 in failure; any other value means the download is still
    // running.
    if (state == 2) {
        setDownloadFinished(entry.value->filePath);
        return;
    }
    if (state == 3 || state == 4) {
        setDownloadFailed(tr("Download failed due to a communication error."));
        return;
    }
    // With 60 seconds expected, 15 elapsed give 25 percent and "00:45". Once the expected time has
    // passed, bar and text stay as they are and polling goes on until the state changes.
    const qint64 elapsed = startTime.secsTo(QDateTime::currentDateTime());
    if (elapsed == expectedSeconds) {
        progressBar->setValue(99);
        etaValue->setText(QStringLiteral("00:01"));
    } else if (elapsed < expectedSeconds) {
        progressBar->setValue(int(double(elapsed) / double(expectedSeconds) * 100.0));
        etaValue->setText(etaText(expectedSeconds - elapsed));
    }
}

void SystemReportDownloadProgressDialog::slot_cancelButtonClicked()
{
    // Ends only the polling. The row stays in the table, and a later dialog for the same
    // identifier finds it again.
    timer.stop();
    close();
}

void SystemReportDownloadProgressDialog::setDownloadFailed(const QString& message)
{
    setWindowTitle(tr("Download failed"));
    setStatusIcon(QStyle::SP_MessageBoxWarning);
    // Without this the next check could overwrite the message. Stopping a timer that was never
    // started does no harm, so the constructor can call this too.
    timer.stop();
    progressBar->setValue(0);
    informationLabel->setText(message);
    etaValue->setText(QStringLiteral("--:--"));
}

void SystemReportDownloadProgressDialog::setDownloadFinished(const QString& filePath)
{
    const QFileInfo file(filePath);
    // The row can say finished while the file cannot be reached from this computer, which counts
    // as a failure.
    if (!file.exists()) {
        setDownloadFailed(tr("Download finished but system report is not accessible"));
        return;
    }
    setWindowTitle(tr("Download finished"));
    // No further check may run after this point, as each one would connect the button again and
    // open the folder several times.
    timer.stop();
    progressBar->setValue(100);
    informationLabel->setText(tr("Download of system report finished."));
    etaValue->setText(QStringLiteral("00:00"));
    openDownloadLocationButton->setEnabled(true);
    // The button opens the folder that holds the report, not the report itself.
    const QString folder = file.absoluteDir().absolutePath();
    connect(openDownloadLocationButton, &QPushButton::clicked, this, [this, folder] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        close();
    });
}

void SystemReportDownloadProgressDialog::setStatusIcon(QStyle::StandardPixmap kind)
{
    iconArea->setPixmap(style()->standardIcon(kind).pixmap(iconArea->size()));
}
