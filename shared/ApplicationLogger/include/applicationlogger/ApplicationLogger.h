#pragma once

#include <QFile>
#include <QObject>
#include <QString>

// The log file of one program start. Each program makes one as a local object at the very
// start of main and calls init() at once; logging into the file ends when it is destroyed.
//   <data folder>/Velk/Log/<application>_2.2.0_build_<id>_<yyyyMMddTHHmmss>.log
class ApplicationLogger : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationLogger(const QString& applicationName, QObject* parent = nullptr);
    ~ApplicationLogger() override;

    // Deletes the application's month-old log files (unless keepOldLogFiles), logs the
    // operating system, creates the log file and hands it to the Logger. True when the file is
    // open and the handler installed.
    bool init(bool keepOldLogFiles);

    void deleteOldLogFiles();
    bool detectOperatingSystem();
    bool createLogFile();

    // Path of this start's log file (empty before createLogFile) and of the data folder
    // whose "Log" subfolder holds it.
    QString logFilePath() const { return logFile.fileName(); }
    QString logFolderPath() const { return logFolder; }

private:
    QString applicationName;
    QFile logFile;
    QString logFolder;
    bool keepOldLogFiles = false;
};
