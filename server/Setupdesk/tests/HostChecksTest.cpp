#include <setupdeskcore/HostChecks.h>

#include <QTcpServer>

#include <gtest/gtest.h>

using setupdesk::isLocalHostUrl;
using setupdesk::isPortAvailable;
using setupdesk::mapLocalHostUrl;

TEST(HostChecks, LocalHostUrls)
{
    EXPECT_TRUE(isLocalHostUrl("http://localhost:8080"));
    EXPECT_TRUE(isLocalHostUrl("HTTP://LOCALHOST"));
    EXPECT_TRUE(isLocalHostUrl("https://127.0.0.1"));
    EXPECT_TRUE(isLocalHostUrl("https://0.0.0.0"));
    EXPECT_TRUE(isLocalHostUrl("https://255.255.255.255"));
    EXPECT_FALSE(isLocalHostUrl("https://10.127.0.1"));
    EXPECT_FALSE(isLocalHostUrl("https://halden.local"));
}

TEST(HostChecks, LocalHostIsMappedToTheLastGlobalIPv4Address)
{
    const QList<QHostAddress> addresses = {QHostAddress("127.0.0.1"), QHostAddress("::1"),
                                           QHostAddress("10.0.0.4"),  QHostAddress("fe80::1"),
                                           QHostAddress("169.254.3.3"), QHostAddress("10.0.0.5"),
                                           QHostAddress("192.168.1.7")};
    bool mapped = false;
    EXPECT_EQ(mapLocalHostUrl("http://localhost:8080/path", addresses, mapped), "http://10.0.0.5");
    EXPECT_TRUE(mapped);
    EXPECT_EQ(mapLocalHostUrl("https://127.0.0.1", addresses, mapped), "https://10.0.0.5");

    const QList<QHostAddress> homeOnly = {QHostAddress("127.0.0.1"), QHostAddress("192.168.1.7"),
                                          QHostAddress("192.168.2.8")};
    EXPECT_EQ(mapLocalHostUrl("http://localhost", homeOnly, mapped), "http://localhost");
    EXPECT_FALSE(mapped);
}

TEST(HostChecks, PortProbe)
{
    QTcpServer held;
    ASSERT_TRUE(held.listen(QHostAddress::LocalHost, 0));
    const QString busy = QString::number(held.serverPort());
    EXPECT_FALSE(isPortAvailable("http://localhost", busy));
    EXPECT_FALSE(isPortAvailable("127.0.0.1", busy));
    held.close();
    EXPECT_TRUE(isPortAvailable("http://localhost", busy));
    EXPECT_TRUE(isPortAvailable("https://127.0.0.1", ""));    // any free port
    EXPECT_TRUE(isPortAvailable("https://127.0.0.1", "abc"));
    EXPECT_FALSE(isPortAvailable("http://192.0.2.1", "0")); // not this machine's
}
