#pragma once

// Follows one system report: makes sure vireonix_systemreportfiles holds its row, reads the row
// once a second until the file manager marks it downloaded (2) or failed (3, 4), shows an
// estimated progress with the remaining time, and offers to open the folder of the file.

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStyle>
#include <QTimer>

#include <optional>

class DatabaseConn;
class QLabel;
class QProgressBar;
class QPushButton;

struct SystemReportProperties
{
    int cacheState = 0;
    QString filePath;
};

// A status (false: the query failed) and, when a row was found, its properties.
struct StatusAndValue
{
    bool status = false;
    std::optional<SystemReportProperties> value;
};

class SystemReportDownloadProgressDialog : public QDialog
{
    Q_OBJECT

public:
    // database: the opener's connector, not owned.
    SystemReportDownloadProgressDialog(int patientID, const QString& reportIdentifier, qint64 expectedSeconds,
                                       DatabaseConn* database, QWidget* parent);

    // "MM:SS" of the remaining seconds (minutes may run past two digits).
    static QString etaText(qint64 remainingSeconds);

    StatusAndValue getSystemReportEntry();
    bool insertSystemReportEntry();

    int patientID;
    QString reportIdentifier;
    qint64 expectedSeconds;
    DatabaseConn* database;
    QLabel* iconArea = nullptr;
    QLabel* informationLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* etaLabel = nullptr;
    QLabel* etaValue = nullptr;
    QPushButton* openDownloadLocationButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QTimer timer;
    QDateTime startTime;

private slots:
    void slot_checkDownloadProgress();
    void slot_cancelButtonClicked();

private:
    void setDownloadFailed(const QString& message);
    void setDownloadFinished(const QString& filePath);
    void setStatusIcon(QStyle::StandardPixmap kind);
};
