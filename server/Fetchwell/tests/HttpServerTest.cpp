// The embedded HTTPS server: request reading, response writing and the connection pool, over
// real TLS with a request handler that echoes what it read.
#include "FetchwellTestSupport.h"

#include "HttpConnectionHandler.h"
#include "HttpConnectionHandlerPool.h"
#include "HttpListener.h"
#include "HttpRequest.h"
#include "HttpRequestHandler.h"
#include "HttpResponse.h"

#include <testsupport/LogCapture.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vx::test;

namespace {

// Answers with the method, path, version, chosen parameters and body the server has read, so a
// test can check parsing by comparing one text. Two paths leave the echo out to test how replies
// are written: one writes in two parts, the other writes nothing.
class EchoHandler : public HttpRequestHandler
{
public:
    void service(HttpRequest& request, HttpResponse& response) override
    {
        const QByteArray path = request.path();
        if (path == "/chunked") {
            // The first write does not say it is the last, so the total length is still unknown
            // when the header goes out; that is what leads to chunked writing.
            response.write("first part ");
            response.write("second part", true);
            return;
        }
        if (path == "/silent")
            return;
        QByteArray out = request.method() + ' ' + path + ' ' + request.version();
        // "a" and "A" are both asked for to show that names are case-sensitive. Several values of
        // one name are joined with commas, in the order the request delivers them.
        for (const char* name : {"a", "b", "c d", "A", "field", "upload"})
            out += QByteArray("\n") + name + '=' + request.parameters(name).join(',');
        out += "\nbody=" + request.body();
        response.write(out, true);
    }
};

// Starts a listener on a free port for each test, with certificates and settings of its own, and
// opens TLS connections to it.
class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(install.prepare(&error)) << error.toStdString();
        settings = std::make_unique<QSettings>(install.configFile(), QSettings::IniFormat);
        // The group stays open, because the listener gets this object and reads its keys relative
        // to the group.
        settings->beginGroup(QStringLiteral("VireonixServer"));
        listener = std::make_unique<HttpListener>(settings.get(), &handler);
        ASSERT_TRUE(listener->isListening());
        port = listener->serverPort();
    }
    // The listener holds plain pointers to the settings and the handler, so it goes first.
    void TearDown() override { listener.reset(); }

    std::unique_ptr<HostConnection> connect()
    {
        auto connection = std::make_unique<HostConnection>(install.certificates());
        QString error;
        EXPECT_TRUE(connection->open(port, &error)) << error.toStdString();
        return connection;
    }
    // A missing reply is recorded as a failure but does not end the test; the caller then gets a
    // reply without content.
    NotificationReply exchange(HostConnection& connection, const QByteArray& raw)
    {
        connection.sendRaw(raw);
        NotificationReply reply;
        EXPECT_TRUE(connection.waitForReply(reply, 10000)) << raw.toStdString();
        return reply;
    }

    SpyInstallation install;
    EchoHandler handler;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<HttpListener> listener;
    quint16 port = 0;
};

TEST_F(HttpServerTest, ParametersFromQueryFormAndMultipartBodies)
{
    auto c = connect();
    // "%41" becomes "A" and "+" a blank, while the malformed "%zz" and the cut-off "%4" stay as
    // they are. Of the two values of "a" the later comes first, giving "2,1".
    NotificationReply r = exchange(*c, "GET /p%41th?a=1&b&a=2&c+d=%41%zz%4 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.statusText, "OK");
    EXPECT_EQ(r.body, "GET /pAth HTTP/1.1\na=2,1\nb=\nc d=A%zz%4\nA=\nfield=\nupload=\nbody=");

    const QByteArray form = "a=9&b=x+y";
    // The form's value comes before the one in the query, hence "9,1", and the raw body remains
    // readable.
    r = exchange(*c, "POST /f?a=1 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                         + QByteArray::number(form.size()) + "\r\n\r\n" + form);
    EXPECT_EQ(r.body, "POST /f HTTP/1.1\na=9,1\nb=x y\nc d=\nA=\nfield=\nupload=\nbody=" + form);

    // A body of another type is not searched for parameters, although "a=5" looks like one.
    r = exchange(*c, "POST /f?a=1 HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\na=5");
    EXPECT_EQ(r.body, "POST /f HTTP/1.1\na=1\nb=\nc d=\nA=\nfield=\nupload=\nbody=a=5");

    // A part with a file name yields that name as the parameter's value, not the file's bytes, and
    // a multipart request has an empty body.
    const QByteArray multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue 1\r\n"
                                 "--XyZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"f.txt\"\r\n"
                                 "Content-Type: text/plain\r\n\r\nfile bytes\r\n--XyZ--\r\n";
    r = exchange(*c, "POST /m HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"XyZ\"\r\nContent-Length: "
                         + QByteArray::number(multipart.size()) + "\r\n\r\n" + multipart);
    EXPECT_EQ(r.body, "POST /m HTTP/1.1\na=\nb=\nc d=\nA=\nfield=value 1\nupload=f.txt\nbody=") << r.body.toStdString();
}

TEST_F(HttpServerTest, ARequestInPiecesAndTwoRequestsInOnePacket)
{
    auto c = connect();
    // The cuts fall inside the protocol version and inside a header name, so an unfinished line
    // has to be kept until its rest arrives.
    for (const QByteArray& piece : {QByteArray("GET /x?a=1 HT"), QByteArray("TP/1.1\r\n"), QByteArray("Ho"),
                                    QByteArray("st: h\r\n"), QByteArray("\r\n")}) {
        c->sendRaw(piece);
        // The pause lets a piece arrive by itself instead of together with the next.
        QTest::qWait(100);
    }
    NotificationReply r;
    ASSERT_TRUE(c->waitForReply(r, 5000));
    EXPECT_TRUE(r.body.startsWith("GET /x HTTP/1.1\na=1"));

    // Without content-length the request ends at the empty line; what follows is the next one.
    c->sendRaw("GET /one HTTP/1.1\r\n\r\nGET /two?a=2 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(c->waitForReply(r, 5000));
    EXPECT_TRUE(r.body.startsWith("GET /one ")) << r.body.toStdString();
    ASSERT_TRUE(c->waitForReply(r, 5000));
    EXPECT_TRUE(r.body.startsWith("GET /two HTTP/1.1\na=2")) << r.body.toStdString();
}

TEST_F(HttpServerTest, MalformedOrOversizedRequestsGetThe413TextAndTheConnectionCloses)
{
    const QByteArray text = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
    // In turn: a blank too many in the request line, a wrong protocol, a plain and a multipart
    // body announced too large, and an endless request line. The two large bodies are not sent, so
    // the length header alone must lead to the refusal.
    const QList<QByteArray> requests{
        "GET /a b HTTP/1.1\r\n\r\n",
        "GET /a FTP/1.1\r\n\r\n",
        "POST /a HTTP/1.1\r\nContent-Length: 999990\r\n\r\n",
        "POST /a HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 10000001\r\n\r\n",
        "GET /" + QByteArray(1000001, 'x') + " HTTP/1.1\r\n\r\n",
    };
    for (const QByteArray& request : requests) {
        auto c = connect();
        c->sendRaw(request);
        // Waiting for the close first ensures that the whole answer has arrived, and that nothing
        // follows it.
        EXPECT_TRUE(c->waitForDisconnected(10000)) << request.left(60).toStdString();
        EXPECT_EQ(c->received(), text) << request.left(60).toStdString() << " received " << c->received().size()
                                       << " bytes: " << QByteArray(c->received()).replace("\r\n", "~").left(400).toStdString();
    }
    // Within the limit a body is read.
    auto c = connect();
    NotificationReply r = exchange(*c, "POST /a HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 999000\r\n\r\n"
                                           + QByteArray(999000, 'b'));
    EXPECT_EQ(r.status, 200);
}

TEST_F(HttpServerTest, KeepAliveCloseAndChunkedWriting)
{
    auto c = connect();
    NotificationReply r = exchange(*c, "GET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.header("Content-Length").toInt(), r.body.size());
    r = exchange(*c, "GET /chunked HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(r.chunked);
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(r.body, "first part second part");
    // A handler that writes nothing still gets a complete reply, so the client does not wait for
    // one.
    r = exchange(*c, "GET /silent HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_TRUE(r.body.isEmpty());
    // Gives an unwanted close time to show before the connection is checked.
    QTest::qWait(300);
    EXPECT_TRUE(c->isConnected()) << "an HTTP/1.1 reply with a length keeps the connection";

    // The header value is matched whatever its case, and HTTP/1.0 closes by default. Since
    // HTTP/1.0 has no chunks, the two-part reply goes out plain and ends with the close.
    for (const QByteArray& request : {QByteArray("GET /a HTTP/1.1\r\nConnection: Close\r\n\r\n"),
                                      QByteArray("GET /a HTTP/1.0\r\n\r\n"),
                                      QByteArray("GET /chunked HTTP/1.0\r\n\r\n")}) {
        auto closing = connect();
        r = exchange(*closing, request);
        EXPECT_EQ(r.header("Connection"), "close") << request.toStdString();
        EXPECT_FALSE(r.chunked) << request.toStdString();
        EXPECT_TRUE(closing->waitForDisconnected(5000)) << request.toStdString();
    }
}

TEST_F(HttpServerTest, TheHundredAndFirstConnectionGetsThe503Text)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < HttpConnectionHandlerPool::kMaxHandlers; ++i) {
        // Plain sockets that never begin TLS are enough to occupy a handler each.
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    HttpConnectionHandlerPool* pool = listener->connectionPool();
    // Connections are accepted by the event loop, so the pool must be seen full before the extra
    // one is opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool->busyHandlerCount() == 100; }, 20000)) << pool->busyHandlerCount();
    QTcpSocket extra;
    QByteArray received;
    QObject::connect(&extra, &QTcpSocket::readyRead, [&] { received += extra.readAll(); });
    extra.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return extra.state() == QAbstractSocket::UnconnectedState; }, 10000));
    received += extra.readAll();
    // Read from a plain socket, so the refusal is sent without TLS.
    EXPECT_EQ(received, "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n");

    sockets.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool->busyHandlerCount() == 0; }, 20000));
    // Closed connections leave their handlers idle in the pool; they are not removed until
    // cleanup() runs.
    EXPECT_EQ(pool->handlerCount(), 100);
    // A call removes one idle handler: two calls take 100 to 98, and 200 more stop at 1.
    pool->cleanup();
    pool->cleanup();
    EXPECT_EQ(pool->handlerCount(), 98);
    for (int i = 0; i < 200; ++i)
        pool->cleanup();
    EXPECT_EQ(pool->handlerCount(), 1);
    // The one left serves the next connection.
    auto c = connect();
    EXPECT_EQ(exchange(*c, "GET /a HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(HttpServerTest, AHandlerWhoseDescriptorCannotBeAdoptedIsIdleAgain)
{
    HttpConnectionHandlerPool* pool = listener->connectionPool();
    // The handler counts as busy from here on, before it has a connection, so a failed start must
    // give it back.
    HttpConnectionHandler* handler = pool->acquireHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->isBusy());
    LogCapture log;
    // -1 is no valid descriptor, so adopting it fails.
    QMetaObject::invokeMethod(handler, "handleConnection", Qt::QueuedConnection, Q_ARG(tSocketDescriptor, -1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !handler->isBusy(); }, 5000));
    EXPECT_TRUE(log.contains("HttpConnectionHandler: cannot initialize socket: ", QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_EQ(pool->acquireHandler(), handler) << "the idle handler is handed out again";
}

TEST_F(HttpServerTest, IdleConnectionsCloseSilentlyAfterSixtySeconds)
{
    auto idle = connect();
    // One connection never sends a request and the other has finished one; the time limit has to
    // cover both.
    auto used = connect();
    NotificationReply r = exchange(*used, "GET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(idle->waitForDisconnected(75000));
    EXPECT_TRUE(used->waitForDisconnected(15000));
    // The clock starts after the connections were opened, so slightly less than 60 seconds can
    // pass on it.
    EXPECT_GE(clock.elapsed(), 58000);
    EXPECT_TRUE(idle->received().isEmpty());
    EXPECT_TRUE(used->received().isEmpty());
}

TEST_F(HttpServerTest, TheHostSettingChoosesTheAddress)
{
    HttpListener other(settings.get(), &handler);
    // Without a host the listener takes every address, a text that is not an IP address leads to
    // all IPv4 addresses, and a plain address is used as given.
    const QList<QPair<QString, QHostAddress>> cases{{QString(), QHostAddress(QHostAddress::Any)},
                                                    {QStringLiteral("https://127.0.0.1"), QHostAddress(QHostAddress::AnyIPv4)},
                                                    {QStringLiteral("127.0.0.1"), QHostAddress(QHostAddress::LocalHost)}};
    for (const auto& c : cases) {
        // A server that is already listening cannot listen again, so it is closed before each
        // case.
        other.close();
        settings->setValue(QStringLiteral("SpyHost"), c.first);
        other.listen(QString(), QStringLiteral("0"));
        ASSERT_TRUE(other.isListening()) << c.first.toStdString();
        EXPECT_EQ(other.serverAddress(), c.second) << c.first.toStdString();
    }
}

TEST_F(HttpServerTest, APortInUseIsLoggedAndNothingElseFails)
{
    LogCapture log;
    HttpListener second(settings.get(), &handler);
    // Ends any listening begun on construction, so the next call tries the port the fixture's
    // listener holds.
    second.close();
    second.listen(QStringLiteral("127.0.0.1"), QString::number(port));
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(log.contains("HttpListener: Cannot bind on port " + QString::number(port) + " ", QtCriticalMsg))
        << log.joined().toStdString();
}

} // namespace
