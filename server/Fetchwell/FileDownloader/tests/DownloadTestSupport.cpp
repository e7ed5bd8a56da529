/*
 * Helpers for the download tests: they build sealed recordings in memory, provide one set of test
 * certificates, enter it in the common settings and list the files a test left behind.
 * configureHostTls() relies on certificates(), which generates the set on first use.
 */
#include "DownloadTestSupport.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <fixturegen/EdfWriter.h>
#include <fixturegen/Fixtures.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <sealport/Sealport.h>

#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace fetchtest {

// Returns an empty array if building, sealing or reading back fails, and the error text is
// dropped, so callers should check for emptiness. The sealing key is the one configured at the
// time of the call.
QByteArray sealedRecording(const QString& implant, const QDateTime& start, int seconds, int channels)
{
    vx::fixture::EdfSpec spec;
    spec.kind = vx::fixture::EdfKind::EdfPlusC;
    spec.patient = implant.toLatin1() + " X X X";
    spec.recording = "Startdate " + start.date().toString(QStringLiteral("dd-MMM-yyyy")).toUpper().toLatin1() + " X X X";
    spec.startDate = start.toString(QStringLiteral("dd.MM.yy")).toLatin1();
    spec.startTime = start.toString(QStringLiteral("HH.mm.ss")).toLatin1();
    spec.records = seconds;
    for (int c = 0; c < channels; ++c) {
        vx::fixture::EdfSignal signal;
        // Neighbouring channels share a number: channel 0 is "EEG T1-T2", channel 1 "EEG T2-T3".
        signal.label = "EEG T" + QByteArray::number(c + 1) + "-T" + QByteArray::number(c + 2);
        signal.samplesPerRecord = 256;
        spec.signalList.push_back(signal);
    }
    spec.annotations = {{1.0, -1.0, "BUTTON PRESSED"}, {2.0, 0.5, "Button Double Pressed"}, {3.0, -1.0, "APP BUTTON PRESSED"}};
    QString error;
    const QByteArray plain = vx::fixture::buildEdf(spec, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.edfe"));
    if (plain.isEmpty() || !vx::fixture::sealToFile(plain, Sealport::configuredKey(), QByteArray(16, '\x02'), path, error))
        return QByteArray();
    // Read completely before returning, since the temporary folder and the sealed file in it
    // vanish with dir.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder is static so that the certificate files exist as long as the test process uses their
// paths.
vx::test::TestCertificates& certificates()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static vx::test::TestCertificates certs;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QString error;
        certs.generate(dir->path(), error);
    }
    return certs;
}

// Overwrites the common settings, with the pass phrase stored encrypted. sync() writes them out,
// so settings objects opened later see the values.
void configureHostTls()
{
    const vx::test::TestCertificates& certs = certificates();
    const auto settings = openCommonSettings();
    settings->setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificateFileSetting), certs.clientPkcs12File);
    settings->setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificatePassPhraseSetting),
                       encryptStoredPassword(QString::fromLatin1(certs.clientPassPhrase)));
    settings->setValue(QString::fromLatin1(HTTPErrorSender::kRootCertificateFileSetting), certs.caCertificateFile);
    settings->sync();
}

// Hidden files are included, so leftover temporary files show up too. Paths are relative to the
// folder and sorted, because the iterator promises no order.
QStringList filesBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace fetchtest
