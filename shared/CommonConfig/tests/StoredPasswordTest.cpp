/*
 * Checks the AES-256 block cipher and the stored form of passwords built on it: UTF-8 text, filled
 * up with zero bytes, encrypted block by block without chaining and written as Base64. The cipher
 * is first held against a published vector and against its own run-of-blocks calls, then serves to
 * confirm the layout of the stored form. Later tests cover damaged or foreign input, telling
 * stored forms from plain text, and where the key comes from. Calls that pass no key depend on the
 * common settings, so the tests that write settings create a TempDataFolder first.
 */
#include <commonconfig/AesCipher.h>
#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QSettings>
#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }
// The pointer borrows the array's buffer and is good only while that array lives unchanged; a
// temporary passed in lasts to the end of the calling statement.
const std::uint8_t* bytes(const QByteArray& a) { return reinterpret_cast<const std::uint8_t*>(a.constData()); }

// The 32 key bytes 00 to 1f of the FIPS-197 example, also used below as a key that differs from
// the built-in one.
QByteArray fipsKey() { return hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"); }

} // namespace

TEST(AesCipherTest, MatchesFips197Aes256ExampleVector)
{
    const QByteArray key = fipsKey();
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    const QByteArray expected = hex("8ea2b7ca516745bfeafc49904b496089");
    AesCipher cipher(bytes(key));
    QByteArray out(16, '\0');
    cipher.encrypt(bytes(plain), reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_EQ(out.toHex(), expected.toHex());
    QByteArray back(16, '\0');
    cipher.decrypt(bytes(out), reinterpret_cast<std::uint8_t*>(back.data()));
    EXPECT_EQ(back.toHex(), plain.toHex());
}

// Runs of blocks (OpenSSL) against the block-by-block rounds: the FIPS-197 vector, then random
// runs of several lengths and keys, also transformed in place.
TEST(AesCipherTest, RunsOfBlocksMatchTheBlockByBlockCipher)
{
    AesCipher fips(bytes(fipsKey()));
    QByteArray block = hex("00112233445566778899aabbccddeeff");
    // Source and target of both calls below are this one buffer, so the vector also covers a
    // single block transformed in place.
    auto* b = reinterpret_cast<std::uint8_t*>(block.data());
    ASSERT_TRUE(fips.encryptBlocks(b, b, 1));
    EXPECT_EQ(block.toHex(), QByteArray("8ea2b7ca516745bfeafc49904b496089"));
    ASSERT_TRUE(fips.decryptBlocks(b, b, 1));
    EXPECT_EQ(block.toHex(), QByteArray("00112233445566778899aabbccddeeff"));

    // A fixed start value makes the "random" bytes the same in each run, so a failure can be
    // repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        return static_cast<char>(seed >> 24);
    };
    // A run of 0 blocks has to succeed too and leave empty output; 4096 blocks are 65,536 bytes.
    for (const int blocks : {0, 1, 2, 7, 4096}) {
        QByteArray key(AesCipher::kKeySize, '\0'), data(blocks * AesCipher::kBlockSize, '\0');
        for (char& c : key)
            c = next();
        for (char& c : data)
            c = next();
        AesCipher cipher(bytes(key));
        QByteArray oneByOne(data.size(), '\0'), back(data.size(), '\0');
        // Both directions start from the same random data, so decrypt is compared on arbitrary
        // blocks and not only on the output of encrypt.
        for (int offset = 0; offset < data.size(); offset += AesCipher::kBlockSize) {
            cipher.encrypt(bytes(data) + offset, reinterpret_cast<std::uint8_t*>(oneByOne.data()) + offset);
            cipher.decrypt(bytes(data) + offset, reinterpret_cast<std::uint8_t*>(back.data()) + offset);
        }
        QByteArray run(data.size(), '\0');
        ASSERT_TRUE(cipher.encryptBlocks(bytes(data), reinterpret_cast<std::uint8_t*>(run.data()), blocks)) << blocks;
        EXPECT_EQ(run, oneByOne) << blocks;
        QByteArray inPlace = data;
        // The copy shares its bytes with data until this non-const data() call detaches it; data
        // itself stays as it was.
        auto* p = reinterpret_cast<std::uint8_t*>(inPlace.data());
        ASSERT_TRUE(cipher.decryptBlocks(p, p, blocks)) << blocks;
        EXPECT_EQ(inPlace, back) << blocks;
    }
    // With no key set, a run has to report false, which callers can tell from a finished
    // transformation.
    AesCipher keyless;
    std::uint8_t none[AesCipher::kBlockSize] = {};
    EXPECT_FALSE(keyless.decryptBlocks(none, none, 1));
}

TEST(StoredPasswordTest, StoredFormIsZeroPaddedEcbInBase64)
{
    const QByteArray key = fipsKey();
    // A full block is followed by the encrypted all-zero padding block.
    const QString text16 = QStringLiteral("0123456789abcdef");
    // 16 bytes of text fill one block and still get a padding block, hence 32 bytes; the empty
    // text is padding alone, 16 bytes.
    const QByteArray cipher16 = QByteArray::fromBase64(encryptStoredPassword(text16, key).toLatin1());
    const QByteArray cipherEmpty = QByteArray::fromBase64(encryptStoredPassword(QString(), key).toLatin1());
    ASSERT_EQ(cipher16.size(), 32);
    ASSERT_EQ(cipherEmpty.size(), 16);
    EXPECT_EQ(cipher16.mid(16), cipherEmpty); // padding block of a full block
    AesCipher cipher(bytes(key));
    QByteArray first(16, '\0');
    cipher.encrypt(bytes(text16.toLatin1()), reinterpret_cast<std::uint8_t*>(first.data()));
    EXPECT_EQ(cipher16.left(16), first);
    // No chaining: equal plain blocks give equal cipher blocks.
    const QByteArray twice = QByteArray::fromBase64(encryptStoredPassword(text16 + text16, key).toLatin1());
    // The text twice gives blocks 0 and 1 with equal content, at bytes 0 to 15 and 16 to 31.
    EXPECT_EQ(twice.left(16), twice.mid(16, 16));
}

TEST(StoredPasswordTest, LengthsAndRoundTrips)
{
    struct Case
    {
        QString text;
        // Characters of Base64 for n UTF-8 bytes: n / 16 + 1 blocks of 16 bytes, then 4 characters
        // for every 3 bytes begun. 15 bytes give 1 block and 24 characters, 16 give 2 blocks and
        // 44, 32 give 3 blocks and 64.
        int storedLength;
    };
    const Case cases[] = {
        {QString(), 24},
        {QString(15, QLatin1Char('a')), 24},
        {QString(16, QLatin1Char('b')), 44},
        {QString(17, QLatin1Char('c')), 44},
        {QString(31, QLatin1Char('d')), 44},
        {QString(32, QLatin1Char('e')), 64},
        {QStringLiteral("Grüße"), 24},
        {QStringLiteral("Grüße aus Köln"), 44}, // 14 characters, 17 bytes
        {QStringLiteral("café crème – naïve façade"), 44},
        {QStringLiteral("pässwörd€"), 24},
        {QStringLiteral("日本語のパスワード"), 44},
    };
    for (const Case& c : cases) {
        // Neither call passes a key, so both look up the same one and the round trip holds
        // whichever key is in effect.
        const QString stored = encryptStoredPassword(c.text);
        EXPECT_EQ(stored.size(), c.storedLength) << c.text.toStdString();
        EXPECT_EQ(decryptStoredPassword(stored), c.text) << c.text.toStdString();
    }
}

TEST(StoredPasswordTest, DecryptionToleratesWhitespaceAndStopsAtZero)
{
    const QString stored = encryptStoredPassword(QStringLiteral("secret-value-with-more-than-16"));
    QString broken = stored;
    // The later position goes first: an insertion at 5 before this one would shift the place meant
    // by 20.
    broken.insert(20, QStringLiteral("\r\n"));
    broken.insert(5, QLatin1Char(' '));
    broken.append(QLatin1Char('\n'));
    EXPECT_EQ(decryptStoredPassword(broken), QStringLiteral("secret-value-with-more-than-16"));

    // Zero bytes are the padding, so decryption ends the text at the first one, and whatever
    // follows a zero in the password is lost.
    const QString withZero = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    EXPECT_EQ(decryptStoredPassword(encryptStoredPassword(withZero)), QStringLiteral("abc"));
}

TEST(StoredPasswordTest, NonStoredFormsDecryptWithoutFailure)
{
    // Empty and blank input hold no cipher block and give an empty text.
    EXPECT_EQ(decryptStoredPassword(QString()), QString());
    EXPECT_EQ(decryptStoredPassword(QStringLiteral("   ")), QString());
    // Plain text stored by hand, a truncated stored form, another key's stored form: some
    // value comes back and nothing crashes.
    (void)decryptStoredPassword(QStringLiteral("plain password!"));
    (void)decryptStoredPassword(encryptStoredPassword(QStringLiteral("abcdefghijklmnopq")).left(30));
    // The stored form is cipher blocks and nothing else, so a foreign key shows only in the
    // different text that comes back, not as an error.
    EXPECT_NE(decryptStoredPassword(encryptStoredPassword(QStringLiteral("x"), fipsKey())), QStringLiteral("x"));
}

TEST(StoredPasswordTest, StoredFormsAreToldFromPlainText)
{
    // Covers the empty text, a short one, one of exactly 16 bytes with its extra padding block,
    // and one with a character of two bytes.
    for (const QString& plain : {QString(), QStringLiteral("root"), QStringLiteral("a-sixteen-chars!"),
                                 QStringLiteral("Pässwort with a long tail of text")})
        EXPECT_TRUE(isStoredForm(encryptStoredPassword(plain))) << plain.toStdString();
    // Blank text counts as stored, in line with its decryption to an empty password. Below, length
    // alone rules out "root" (3 bytes after Base64) and the form cut to 24 characters (18 bytes),
    // but the foreign key's form has a proper length and must be refused by what it decrypts to.
    EXPECT_TRUE(isStoredForm(QStringLiteral("  ")));
    // Plain user names, Base64 of the wrong length, another key's stored form, a cut stored form.
    for (const QString& text : {QStringLiteral("root"), QStringLiteral("vireonix"), QStringLiteral("user name"),
                                QStringLiteral("cm9vdA=="), encryptStoredPassword(QStringLiteral("x"), fipsKey()),
                                encryptStoredPassword(QStringLiteral("abcdefghijklmnopq")).left(24)})
        EXPECT_FALSE(isStoredForm(text)) << text.toStdString();
    // The message has to name the setting within the command, so that it can be typed as shown.
    EXPECT_TRUE(storedFormRefusal(QStringLiteral("DatabaseConfig/DatabaseUser"))
                    .contains(QStringLiteral("StoreSecret DatabaseConfig/DatabaseUser")));
}

TEST(StoredPasswordTest, BuiltInKeyStaysTheSame)
{
    // Stored forms in existing configuration files depend on the built-in key: changing it
    // makes every stored password unreadable.
    const QByteArray key = defaultStoredPasswordKey();
    // Fatal on a wrong length, since encryption with such a key returns an empty string and the
    // comparison below would say little.
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(encryptStoredPassword(QStringLiteral("sa"), key), QStringLiteral("rQymrgqhePY8bJrBdNuEii=="));
}

TEST(StoredPasswordTest, KeyComesFromTheSettingWhenValid)
{
    vx::test::TempDataFolder folder;
    const QByteArray configured = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff");
    {
        const auto settings = openCommonSettings();
        // Written in upper case, while toHex gives lower case: the reader has to accept upper-case
        // digits.
        settings->setValue(QLatin1String(kStoredPasswordKeySetting), QString::fromLatin1(configured.toHex().toUpper()));
    }
    EXPECT_EQ(storedPasswordKey(), configured);
    const QString stored = encryptStoredPassword(QStringLiteral("db-password"));
    // Encrypted without a key argument and decrypted with the configured one, which proves that
    // the short form of the call uses the setting; the next check rules out the built-in key.
    EXPECT_EQ(decryptStoredPassword(stored, configured), QStringLiteral("db-password"));
    EXPECT_NE(decryptStoredPassword(stored, defaultStoredPasswordKey()), QStringLiteral("db-password"));
    EXPECT_EQ(decryptStoredPassword(stored), QStringLiteral("db-password"));
}

TEST(StoredPasswordTest, InvalidKeySettingFallsBackWithoutRevealingIt)
{
    vx::test::TempDataFolder folder;
    const QByteArray fallback = defaultStoredPasswordKey();
    // One digit short of the 64 that 32 bytes need.
    const QString tooShort = QString(63, QLatin1Char('a'));
    // The right length of 64 but two characters that are no digits. QByteArray::fromHex skips such
    // characters silently, so a reader has to check for them itself.
    const QString notHex = QStringLiteral("zz") + QString(62, QLatin1Char('1'));
    for (const QString& value : {tooShort, notHex}) {
        const auto settings = openCommonSettings();
        settings->setValue(QStringLiteral("Test/Key"), value);
        // Starts after the setting is written and anew for each value, so a warning found here
        // belongs to this one read.
        vx::test::LogCapture log;
        EXPECT_EQ(readKeySetting(*settings, QStringLiteral("Test/Key"), fallback), fallback);
        EXPECT_TRUE(log.contains(QStringLiteral("Test/Key"), QtWarningMsg)) << log.joined().toStdString();
        // The rejected value may be a mistyped real key, so the warning names the setting and
        // leaves its content out.
        EXPECT_FALSE(log.joined().contains(value));
    }
    vx::test::LogCapture log;
    // A setting that is absent is the normal case and gives the fallback without a message, unlike
    // one that is present but invalid.
    EXPECT_EQ(readKeySetting(QStringLiteral("Test/Missing"), fallback), fallback);
    EXPECT_EQ(log.messages().size(), 0);
    // A 16-byte key for another user of the helper.
    const auto settings = openCommonSettings();
    settings->setValue(QStringLiteral("Test/Short"), QStringLiteral("00112233445566778899aabbccddeeff"));
    // With a fallback of 16 bytes, 32 digits are a full key, whereas the 32-byte fallback above
    // goes with 64.
    EXPECT_EQ(readKeySetting(*settings, QStringLiteral("Test/Short"), QByteArray(16, 'k')),
              hex("00112233445566778899aabbccddeeff"));
}

TEST(StoredPasswordTest, WrongKeyLengthIsRefused)
{
    vx::test::LogCapture log;
    // Refusal means an empty result and a critical message naming the function. QString() compares
    // equal to any empty string, so the check does not tell null from empty.
    EXPECT_EQ(encryptStoredPassword(QStringLiteral("x"), QByteArray(16, 'k')), QString());
    EXPECT_EQ(decryptStoredPassword(QStringLiteral("AAAA"), QByteArray(31, 'k')), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("encryptStoredPassword"), QtCriticalMsg));
    EXPECT_TRUE(log.contains(QStringLiteral("decryptStoredPassword"), QtCriticalMsg));
}
