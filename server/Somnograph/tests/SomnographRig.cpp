/*
 * Builds a temporary program folder, starts the program there as a child process and hands back
 * its exit code, output, log and run time. The constructor copies the executables and records in
 * m_valid whether that worked, so callers check isValid() first; writeConfig then has to come
 * before a run that should reach a database. The configuration and the log folder lie outside the
 * temporary folder, so rigs share them and two runs must not overlap. The recording helpers work
 * without a rig: one generates the files, the other reads their metadata for registration.
 */
#include "SomnographRig.h"

#include <commonconfig/CommonConfig.h>
#include <eegloader/EEGLoader.h>
#include <fixturegen/Fixtures.h>
#include <platform/Folders.h>
#include <testdatabase/CommonConfigWriter.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace vx::test {

namespace {

bool copyExecutable(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, so an older file has to go first; the result is ignored
    // because the file may not exist.
    QFile::remove(to);
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

QString logFolder()
{
    return vx::machineDataFolder() + QStringLiteral("/Velk/Log");
}

} // namespace

SomnographRig::SomnographRig()
{
    const QString bin = vx::programFolder();
    const QDir dir(m_folder.path());
    // The chain stops at the first step that fails, and m_valid then stays false. The fake
    // detector is copied under the name Noctiscan.
    m_valid = m_folder.isValid() && copyExecutable(bin + QStringLiteral("/Somnograph"), dir.filePath(QStringLiteral("Somnograph")))
              && copyExecutable(bin + QStringLiteral("/FakeNoctiscan"), dir.filePath(QStringLiteral("Noctiscan")))
              && QFile::copy(bin + QStringLiteral("/firebird.conf"), dir.filePath(QStringLiteral("firebird.conf")))
              && QFile::link(bin + QStringLiteral("/Resources"), dir.filePath(QStringLiteral("Resources")));
    if (!m_valid)
        m_failure = QStringLiteral("cannot prepare the program folder from ") + bin;
}

bool SomnographRig::writeConfig(const DBConnectionArgs& args, QString* error)
{
    return writeConfigFile(
        commonConfigFilePath(),
        [&](QSettings& s) {
            writeDatabaseConfig(s, args, args.isFirebird());
            writeServerConfig(s, {QStringLiteral("7070"), m_folder.path(), QString(), QString()});
            writeEmptyStoredConfigs(s);
        },
        error);
}

RunResult SomnographRig::run(const QStringList& arguments, const QProcessEnvironment& extra, int timeoutMs)
{
    RunResult r;
    // The log folder is emptied first so that r.log holds this run's lines only.
    QDir(logFolder()).removeRecursively();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The copied program lies apart from its libraries, so the loader is pointed at the real
    // program folder. The extra variables follow and can replace this one.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), vx::programFolder());
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(QDir(m_folder.path()).filePath(QStringLiteral("Somnograph")), arguments);
    r.finished = p.waitForStarted(10000) && p.waitForFinished(timeoutMs);
    r.seconds = timer.elapsed() / 1000.0;
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A crash or a kill after the timeout gives -1000, which no normal exit code (0 to 255) can
    // equal.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1000;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.log = readJoinedFiles(logFolder(), QStringLiteral("Somnograph*.log"));
    return r;
}

bool SomnographRig::probe(const QStringList& files, std::vector<RecordingInfo>& out, QString* error)
{
    EEGLoader loader;
    Rational::Rational<int> rate;
    std::vector<QString> labels, refs;
    std::vector<ElecType> types;
    boost::posix_time::ptime start, end;
    QMap<QString, QString> montages;
    QString err, warning;
    if (loader.initSources(files, s_viewerparams::DeepSleep, rate, labels, refs, types, start, end, montages, true, 0, false, err,
                           warning, DBConnectionArgs(), -1, -1, nullptr)
        < 0) {
        // On failure out keeps its former content, as it is cleared only after the loader has
        // succeeded.
        if (error)
            *error = err;
        return false;
    }
    out.clear();
    for (const auto& kv : loader.getFileEntries()) {
        const s_fileEntry& e = kv.second;
        RecordingInfo info;
        info.path = e.filePath;
        // The ISO text has a T at index 10, as in 2026-03-14T22:00:00; the tables use a blank
        // there.
        QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(e.startTime));
        text[10] = QLatin1Char(' ');
        info.start = text;
        info.samples = e.numberOfSamples;
        info.rate = QStringLiteral("%1/%2").arg(e.samplingRate.numerator()).arg(e.samplingRate.denominator());
        QStringList l, r;
        for (const QString& s : e.channelLabels)
            l << s;
        for (const QString& s : e.referenceLabels)
            r << s;
        info.labels = l.join(QLatin1Char(','));
        info.references = r.join(QLatin1Char(','));
        out.push_back(info);
    }
    return true;
}

QStringList implantRecordings(const QString& folder, double hours)
{
    // An existing implant folder counts as complete, whatever hours is, so another length needs
    // another folder. An empty list means that the generation failed or the folder holds no EDF
    // file.
    const QDir implant(folder + QStringLiteral("/implant"));
    if (!implant.exists()) {
        vx::fixture::FixtureOptions options;
        options.key = QByteArray(32, '\x5a');
        options.implantHours = hours;
        options.kinds = QStringList{QStringLiteral("implant")};
        QStringList written;
        QString error;
        if (!vx::fixture::generateFixtures(folder, options, written, error))
            return {};
    }
    QStringList out;
    for (const QString& name : implant.entryList({QStringLiteral("*.edf")}, QDir::Files, QDir::Name))
        out << implant.filePath(name);
    return out;
}

} // namespace vx::test
