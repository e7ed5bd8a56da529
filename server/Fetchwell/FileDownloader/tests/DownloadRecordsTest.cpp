/*
 * Compares decodePackageText() with Qt's strict Base64 decoder, on valid texts of many lengths and
 * on systematically damaged ones. Each text goes through both decoders, and status and bytes must
 * agree, so Qt's behaviour on malformed input is the expected result.
 */
#include <filedownloader/DownloadRecords.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// The same bytes and status as Qt's strict decoding.
void expectAsQt(const QByteArray& text)
{
    const auto qt = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    const auto ours = fetchwell::decodePackageText(text);
    // The statuses are compared as int, and the message shows just the first 40 characters because
    // some texts are very long.
    EXPECT_EQ(int(ours.decodingStatus), int(qt.decodingStatus)) << text.left(40).toStdString();
    EXPECT_TRUE(ours.decoded == qt.decoded) << text.left(40).toStdString();
}

} // namespace

TEST(DownloadRecordsTest, PackageTextDecodesAsQtsStrictBase64)
{
    // The fixed seed gives the same data on every run.
    std::mt19937 random(7);
    QList<int> lengths;
    for (int n = 0; n <= 66; ++n)
        lengths << n;
    // Divided by three these leave 1, 2 and 0, so long texts also end with two, one and no "=".
    lengths << 100000 << 100001 << 100002;
    for (int n : lengths) {
        QByteArray data(n, Qt::Uninitialized);
        for (char& c : data)
            c = char(random());
        const QByteArray text = data.toBase64();
        expectAsQt(text);
        // Checks against the original bytes too, not just against Qt.
        if (n > 0)
            EXPECT_TRUE(*fetchwell::decodePackageText(text) == data) << n;
    }
    // Every single-byte change of canonical texts without, with one and with two "=".
    const char changes[] = {'=', '-', '_', ' ', '\n', '\r', '\0', '\xff', '\x80', '.', 'A', '/', '+', 'z'};
    for (const QByteArray base : {QByteArray("QUJDREVG"), QByteArray("QUJDREU="), QByteArray("QUJDRA=="),
                                  QByteArray("QUJDREVGR0hJSktM")}) {
        for (int i = 0; i < base.size(); ++i) {
            for (char c : changes) {
                QByteArray text = base;
                text[i] = c;
                expectAsQt(text);
            }
        }
        // Cuts at every length, including those that are not a multiple of four.
        for (int cut = 1; cut < base.size(); ++cut)
            expectAsQt(base.left(cut));
        expectAsQt(base + '=');
        expectAsQt(base + "A");
        expectAsQt(base + "\n");
    }
    // Unused bits set, padding in odd places, texts of padding alone.
    for (const char* text : {"QR==", "QUF=", "QUE=", "QQ==", "QUI=", "====", "A===", "AA=A", "AA==AAAA", "=AAA", "AAA=",
                             "AA==", "AAA", "A", "AAAAA", "QUJD\nREVG", "QUJD-_EG"})
        expectAsQt(QByteArray(text));
}
