/*
 * Exercises FakeHostService over real TLS connections, with certificates that TestCertificates
 * generates once for the suite. SetUp() starts the service for each test; send() then issues a
 * request and waits for its end, after which a test compares the reply with what the service
 * recorded. Waiting runs an event loop, so a Qt application object must exist.
 */
#include <testsupport/FakeHostService.h>
#include <testsupport/TestCertificates.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using vx::test::FakeHostService;
using vx::test::TestCertificates;

class FakeHostServiceTest : public ::testing::Test
{
protected:
    // Generating four RSA keys is slow, so the tests share one set of files and must not change
    // them.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        certs = new TestCertificates;
        QString error;
        ASSERT_TRUE(certs->generate(dir->path() + QStringLiteral("/pki"), error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete certs;
        delete dir;
    }

    // A client TLS configuration that trusts the test CA and, when asked, presents the client
    // certificate read from the PKCS#12 file.
    static QSslConfiguration clientConfiguration(bool withClientCertificate)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Replaces the system's CA list in this copy of the configuration, so only certificates
        // issued by the test CA verify.
        config.setCaCertificates(QSslCertificate::fromPath(certs->caCertificateFile));
        if (withClientCertificate) {
            QFile file(certs->clientPkcs12File);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            QSslKey key;
            QSslCertificate certificate;
            QList<QSslCertificate> chain;
            // The import fills key and certificate from the container, which also proves that Qt
            // can read what OpenSSL wrote.
            EXPECT_TRUE(QSslCertificate::importPkcs12(&file, &key, &certificate, &chain, certs->clientPassPhrase));
            config.setPrivateKey(key);
            config.setLocalCertificate(certificate);
        }
        return config;
    }

    // Returns a reply that has finished, successfully or not, so callers can read its status and
    // body at once. The reply is a child of the manager and is deleted with it.
    QNetworkReply* send(const QByteArray& method, const QString& target, const QByteArray& body,
                        bool withClientCertificate = true)
    {
        QNetworkRequest request(QUrl(service.baseUrl() + target));
        request.setSslConfiguration(clientConfiguration(withClientCertificate));
        request.setRawHeader("username", "tester");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        // The signal is emitted from the event loop, so a spy set up right after sending does not
        // miss it. Failed requests emit it too, which lets the refusal tests return without
        // waiting for the time-out.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        EXPECT_TRUE(finished.wait(10000));
        return reply;
    }

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(service.start(*certs, error)) << error.toStdString();
    }

    static QTemporaryDir* dir;
    static TestCertificates* certs;
    FakeHostService service;
    // Declared after the service and therefore destroyed before it, so the client side closes
    // first.
    QNetworkAccessManager manager;
};

QTemporaryDir* FakeHostServiceTest::dir = nullptr;
TestCertificates* FakeHostServiceTest::certs = nullptr;

TEST_F(FakeHostServiceTest, GeneratedFilesDescribeTheTestAuthority)
{
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(certs->caCertificateFile);
    ASSERT_EQ(ca.size(), 1);
    EXPECT_TRUE(ca.first().issuerDisplayName().contains(QStringLiteral("HaldenRoot")));
    const QList<QSslCertificate> server = QSslCertificate::fromPath(certs->serverCertificateFile);
    ASSERT_EQ(server.size(), 1);
    // Comparing the server's issuer name with the CA's subject name shows that the two files
    // belong together.
    EXPECT_EQ(server.first().issuerInfo(QSslCertificate::CommonName), ca.first().subjectInfo(QSslCertificate::CommonName));
    EXPECT_TRUE(server.first().subjectAlternativeNames().values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    QFile p12(certs->clientPkcs12File);
    ASSERT_TRUE(p12.open(QIODevice::ReadOnly));
    QSslKey key;
    QSslCertificate client;
    // The container must not open with another pass phrase; otherwise the successful import in
    // clientConfiguration() would prove little.
    EXPECT_FALSE(QSslCertificate::importPkcs12(&p12, &key, &client, nullptr, "wrong pass phrase"));
}

TEST_F(FakeHostServiceTest, RecordsRequestsAndAnswersPerPath)
{
    service.setReply("/haldenhost/api/v1/error", 201, "{\"ok\":true}");
    QNetworkReply* posted = send("POST", QStringLiteral("/haldenhost/api/v1/error?"), "{\"type\":\"x\"}");
    EXPECT_EQ(posted->error(), QNetworkReply::NoError) << posted->errorString().toStdString();
    EXPECT_EQ(posted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(posted->readAll(), QByteArray("{\"ok\":true}"));

    QNetworkReply* put = send("PUT", QStringLiteral("/logger?message=a%26b%23c%2Bd"), QByteArray());
    // No reply was set for /logger, so the service answers 404, yet it still records the request.
    EXPECT_EQ(put->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).method, QByteArray("POST"));
    EXPECT_EQ(requests.at(0).path(), QByteArray("/haldenhost/api/v1/error"));
    EXPECT_EQ(requests.at(0).body, QByteArray("{\"type\":\"x\"}"));
    // Sent as "username" and looked up in capitals: header names compare without regard to case.
    EXPECT_EQ(requests.at(0).header("USERNAME"), QByteArray("tester"));
    EXPECT_EQ(requests.at(0).header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(requests.at(0).clientCertificateSubject, QString::fromLatin1(TestCertificates::kClientCommonName));
    EXPECT_EQ(requests.at(1).method, QByteArray("PUT"));
    // The query must arrive still encoded. Here %26, %23 and %2B stand for '&', '#' and '+', and a
    // decoded '&' could no longer be told from a separator between parameters.
    EXPECT_EQ(requests.at(1).query(), QByteArray("message=a%26b%23c%2Bd"));
    EXPECT_TRUE(requests.at(1).body.isEmpty());
}

TEST_F(FakeHostServiceTest, RefusesClientsWithoutCertificate)
{
    QNetworkReply* reply = send("POST", QStringLiteral("/haldenhost/api/v1/error?"), "{}", false);
    // The exact error is left open: under TLS 1.3 a client can regard the handshake as complete
    // before the server's refusal arrives, so the failure may surface later as a closed
    // connection.
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    // Client and server notice the refusal at different moments, so the test waits for the count
    // instead of reading it at once.
    EXPECT_TRUE(service.waitForRefusedHandshakes(1));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(FakeHostServiceTest, UntrustedServerCertificateFailsVerification)
{
    QString error;
    // Starts the service that SetUp() already started once more, now with the last argument true.
    // send() asks for baseUrl() on each call, so it uses the current address.
    ASSERT_TRUE(service.start(*certs, error, true)) << error.toStdString();
    QNetworkReply* reply = send("POST", QStringLiteral("/haldenhost/api/v1/error?"), "{}");
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError) << reply->errorString().toStdString();
    // The client breaks off during the handshake, before any HTTP data is sent, so there is
    // nothing to record.
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
