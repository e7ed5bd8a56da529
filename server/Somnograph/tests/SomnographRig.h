#pragma once

// Runs the real Somnograph program for the tests and the benchmark: a program folder of its own
// (copies of Somnograph and the stand-in detector as "Noctiscan", the engine configuration and
// the network), the common configuration naming the test's database, and recordings registered
// as the file manager registers them.

#include <commonconfig/DBConnectionArgs.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <vector>

namespace vx::test {


struct RunResult
{
    int exitCode = 0;       // low 8 bits, as the process ends on Linux
    bool finished = false;
    QString out;            // standard output
    QString log;            // the run's log files
    double seconds = 0.0;
};

// One recording file as the EEG loader reads it.
struct RecordingInfo
{
    QString path;
    QString start;          // "yyyy-MM-dd HH:mm:ss[.zzz]"
    qint64 samples = 0;
    QString rate;           // "6625/32"
    QString labels, references;
};

class SomnographRig
{
public:
    SomnographRig();
    bool isValid() const { return m_valid; }
    QString failure() const { return m_failure; }
    QString programFolder() const { return m_folder.path(); }

    // The common configuration naming `args` (every key the reader insists on).
    bool writeConfig(const DBConnectionArgs& args, QString* error = nullptr);
    RunResult run(const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment(),
                  int timeoutMs = 600000);

    // The files' metadata as the EEG loader reads them from the files.
    static bool probe(const QStringList& files, std::vector<RecordingInfo>& out, QString* error);

private:
    QTemporaryDir m_folder;
    bool m_valid = false;
    QString m_failure;
};

// Generated implant recordings (hours 0: two 10-minute files with a gap), made once per folder.
QStringList implantRecordings(const QString& folder, double hours);

} // namespace vx::test
