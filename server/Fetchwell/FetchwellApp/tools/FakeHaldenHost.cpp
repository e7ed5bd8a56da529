// The host service's stand-in for the main job: generates the test PKI (and the notification
// server's PKCS#12 file), serves one recording in packages, announces it on Fetchwell's server
// once that listens, and ends when the markers of the patient arrived at the result route.
//
// FakeHaldenHost <pki folder> <recording files> <patient GUID> <data identifier> <packages>
//                <Fetchwell's port> <seconds to wait>
// Recording files are separated by commas; the n-th is announced as "<data identifier>_<n>".
// Writes "<pki folder>/host.url" (the host's address) when it listens, and beside it the stored
// forms of the two pass phrases ("server.pass.stored", "client.pass.stored") for the
// configuration. Exit code 0 when the
// markers arrived, 1 otherwise (also when "<pki folder>/host.stop" appears first).
#include <commonconfig/StoredPassword.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/TestCertificates.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>
#include <utility>

namespace {

// Takes the body of a result post as Base64 text of a zip archive and unpacks its one entry
// entirely in memory. An archive that doesn't open, or one without markerData.json, gives an empty
// array; main then parses that into an empty object without markers and skips the request.
QByteArray markerDocument(const QByteArray& body)
{
    // The archive reads from the buffer and the file reads from the archive, so the three must be
    // declared in this order: destruction runs backwards and the buffer has to outlive both
    // readers.
    QBuffer buffer;
    buffer.setData(QByteArray::fromBase64(body));
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(QStringLiteral("markerData.json")))
        return {};
    QuaZipFile file(&zip);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Serves events for `ms` milliseconds without spinning.
void wait(int ms)
{
    // main never calls app.exec(), so these nested loops are where network events of this thread
    // get handled. A plain sleep here would stall the requests in progress.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    // Seven arguments and the program's name make 8. A wrong count ends with 2, which keeps it
    // apart from the failures that end with 1.
    if (args.size() != 8) {
        out << "usage: FakeHaldenHost <pki folder> <recording> <GUID> <data identifier> <packages> <Fetchwell port> "
               "<seconds>\n";
        return 2;
    }
    const QString pki = args[1], guid = args[3], identifier = args[4];
    const int packages = args[5].toInt();
    const int waitSeconds = args[7].toInt();
    vx::test::TestCertificates certs;
    QString error;
    if (!certs.generate(pki, error)) {
        out << "certificates: " << error << "\n";
        return 1;
    }
    // execute() blocks until openssl ends and returns a negative number when it can't be started
    // or crashes, so the comparison with 0 covers a missing openssl as well.
    if (QProcess::execute(QStringLiteral("openssl"),
                          {"pkcs12", "-export", "-in", certs.serverCertificateFile, "-inkey", certs.serverKeyFile,
                           "-out", pki + "/ServerCertificate.pfx", "-passout", "pass:spytest"})
        != 0) {
        out << "openssl pkcs12 failed\n";
        return 1;
    }
    // The first phrase must equal the one given to openssl above, as it opens the PKCS#12 file
    // written there. The pair type is spelled out because a braced list needs elements of one
    // type.
    for (const auto& [name, phrase] : {std::pair<QString, QString>{"server.pass.stored", "spytest"},
                                       std::pair<QString, QString>{"client.pass.stored", QString::fromLatin1(certs.clientPassPhrase)}}) {
        QFile stored(pki + "/" + name);
        if (!stored.open(QIODevice::WriteOnly) || stored.write(encryptStoredPassword(phrase).toLatin1()) <= 0) {
            out << name << " not written\n";
            return 1;
        }
    }
    QList<QPair<QString, QByteArray>> recordings;
    // Empty parts are dropped before the numbering: "a,,b" with the identifier X gives X_1 for a
    // and X_2 for b, without a gap.
    const QStringList files = args[2].split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < files.size(); ++i) {
        QFile recording(files[i]);
        if (!recording.open(QIODevice::ReadOnly)) {
            out << "recording not readable: " << files[i] << "\n";
            return 1;
        }
        recordings.append({identifier + QStringLiteral("_%1").arg(i + 1), vx::test::gzip(recording.readAll())});
    }
    vx::test::FakeHostService host;
    if (!host.start(certs, error)) {
        out << "host: " << error << "\n";
        return 1;
    }
    // The replies and all packages are set up before host.url is written and before the first
    // announcement, so whoever reacts to either finds the routes ready.
    host.setReply("/haldenhost/api/v1/eeg/result", 200, "{\"result\":\"ok\"}");
    host.setReply("/haldenhost/api/v1/logging/upload", 200, "{\"result\":\"ok\"}");
    host.setReply("/haldenhost/api/v1/error", 200, "{}");
    for (const auto& recording : recordings)
        host.servePackages(vx::test::FakeHostService::kRecordingPackageRoute, guid, recording.first, recording.second,
                           packages);
    QFile urlFile(pki + "/host.url");
    if (!urlFile.open(QIODevice::WriteOnly) || urlFile.write(host.baseUrl().toLatin1()) <= 0) {
        out << "host.url not written\n";
        return 1;
    }
    // Closed here because the object lives until main ends; closing flushes the address to disk
    // for a reader waiting for the file.
    urlFile.close();
    out << "host: listening on " << host.baseUrl() << "\n";
    out.flush();

    // The client side of the host towards Fetchwell's server.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile pfx(certs.clientPkcs12File);
    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> chain;
    if (!pfx.open(QIODevice::ReadOnly)
        || !QSslCertificate::importPkcs12(&pfx, &key, &certificate, &chain, certs.clientPassPhrase)) {
        out << "client certificate not readable\n";
        return 1;
    }
    tls.setPrivateKey(key);
    tls.setLocalCertificate(certificate);
    // Replaces the default authorities, so Fetchwell's server has to present a certificate that
    // chains to the test authority.
    tls.setCaCertificates(QSslCertificate::fromPath(certs.caCertificateFile));
    QNetworkAccessManager manager;
    QElapsedTimer clock;
    // One clock covers the announcements and the wait for the markers. With 60 seconds allowed and
    // 15 spent announcing, 45 remain for the markers.
    clock.start();
    bool announced = false;
    for (const auto& recording : recordings) {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("patientGuid"), guid);
        form.addQueryItem(QStringLiteral("dataIdentifier"), recording.first);
        form.addQueryItem(QStringLiteral("numberPackages"), QString::number(packages));
        // Reset for each recording, and the first failure leaves the loop, so true after the loop
        // means that every recording was announced.
        announced = false;
        // Widened before multiplying, since int milliseconds would overflow above 2,147,483
        // seconds. An argument that is no number becomes 0, and nothing is posted.
        while (!announced && clock.elapsed() < qint64(waitSeconds) * 1000) {
            QNetworkRequest request(
                QUrl(QStringLiteral("https://127.0.0.1:%1/vireonix/api/v1/eeg/edf/dataready").arg(args[6])));
            request.setSslConfiguration(tls);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            QNetworkReply* reply = manager.post(request, form.toString(QUrl::FullyEncoded).toLatin1());
            while (!reply->isFinished())
                wait(50);
            // Without an HTTP answer, such as a refused connection while the server isn't
            // listening yet, the attribute is invalid and converts to 0. That counts as not
            // announced and is tried again after a second.
            announced = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
            if (announced)
                out << "host: recording " << recording.first << " announced for " << guid << " (" << packages
                    << " packages)\n";
            reply->deleteLater();
            if (!announced)
                wait(1000);
        }
        if (!announced)
            break;
    }
    out.flush();
    if (!announced) {
        out << "host: Fetchwell's server did not take the announcement\n";
        return 1;
    }
    while (clock.elapsed() < qint64(waitSeconds) * 1000 && !QFile::exists(pki + "/host.stop")) {
        // Each round goes through the recorded requests from the beginning, so posts rejected
        // earlier are parsed and skipped again. The first post with this patient's GUID and at
        // least one marker ends the run.
        for (const auto& r : host.requests()) {
            if (r.path() != "/haldenhost/api/v1/eeg/result")
                continue;
            const QJsonObject doc = QJsonDocument::fromJson(markerDocument(r.body)).object();
            const QJsonArray markers = doc.value(QStringLiteral("MarkerInfo")).toArray();
            if (doc.value(QStringLiteral("FileInfo")).toObject().value(QStringLiteral("guid")).toString() != guid
                || markers.isEmpty())
                continue;
            out << "host: markerData.json received for " << guid << " with " << markers.size() << " markers; first:\n"
                << QJsonDocument(markers.first().toObject()).toJson(QJsonDocument::Indented);
            // Counts requests, not distinct packages: a package fetched twice adds 2.
            int packageRequests = 0;
            for (const auto& p : host.requests())
                packageRequests += p.path() == vx::test::FakeHostService::kRecordingPackageRoute ? 1 : 0;
            out << "host: " << packageRequests << " package requests served, "
                << host.requests().size() << " requests in all\n";
            return 0;
        }
        wait(500);
    }
    // The number tells two failures apart: 0 means nothing was posted to the result route, more
    // means that posts came but none held markers for this patient.
    int results = 0;
    for (const auto& r : host.requests())
        results += r.path() == "/haldenhost/api/v1/eeg/result" ? 1 : 0;
    out << "host: no markers of " << guid << " arrived (" << results << " result posts in all)\n";
    return 1;
}
