#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Start-up helpers of the distributor: its configuration file, the per-user instance file, the
// instance rule and the record of the workers it started.
namespace vx::hub {

struct HubConfigValues
{
    QByteArray address;   // at most 39 bytes
    QByteArray port;      // at most 5 characters
    QByteArray portEnd;   // at most 5 characters; set only in multi-user mode
    bool multiUser = false;
};

// "VireonixHub.xml" validated against "VireonixHub.xsd" in the resources folder. 0 when read,
// -1 otherwise (logged; the schema failure also through the failure box).
int readConfigFile(HubConfigValues& values);

// True when more than `count` running processes of this user run the program `exeName` of
// our program folder.
bool countProcessesByName(const QString& exeName, int count);

// The per-user ini file of that name: the user's data location, "/Velk/", the name, ".ini".
QString userIniFilePath(const QString& name);
// Removes the instance file of "VireonixHub"; false only when it exists and stays.
bool removeUserIniFile();

// The machine-wide folder ("Velk" in the data folder) where clients find the certificate.
QString machineVelkFolder();

// The folder of the distributor's key material (Corvane.crt, Corvane.key, CorvaneClientCA.crt):
// the data folder's key set "HubKeys" in machineVelkFolder() when it holds the certificate and
// its key, so that every program folder started on one data folder shares one set; otherwise
// the program folder.
QString keyFolder();

// Started workers, recorded by process id and start time in the data folder, so that the next
// start ends exactly those that still run as recorded.
void recordStartedWorker(qint64 pid);
void forgetStartedWorker(qint64 pid);
// Ends (SIGKILL) every recorded worker that still runs as recorded; empties the record.
// Returns how many were ended.
int endRecordedWorkers();

} // namespace vx::hub
