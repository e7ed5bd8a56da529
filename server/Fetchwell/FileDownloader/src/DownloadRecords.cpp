#include <filedownloader/DownloadRecords.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>

#include <fcntl.h>
#include <unistd.h>

namespace fetchwell {

void registerDownloadMetaTypes()
{
    flowbase::registerMetaTypes();
    registerRecordingMetaTypes();
    qRegisterMetaType<AnnotationFromFile>("AnnotationFromFile");
    qRegisterMetaType<QList<AnnotationFromFile>>("QList<AnnotationFromFile>");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<Rational::Rational<int>>("Rational::Rational<int>");
}

namespace {

constexpr unsigned char kNotBase64 = 64;

// The value of each byte in the standard Base64 alphabet; kNotBase64 for every other byte.
constexpr std::array<unsigned char, 256> base64Values()
{
    std::array<unsigned char, 256> values{};
    for (auto& v : values)
        v = kNotBase64;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = i;
    return values;
}

constexpr std::array<unsigned char, 256> kBase64Values = base64Values();

} // namespace

QByteArray::FromBase64Result decodePackageText(const QByteArray& text)
{
    const auto byQt = [&text] { return QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors); };
    const qsizetype size = text.size();
    if (size == 0 || size % 4 != 0)
        return byQt();
    const auto* in = reinterpret_cast<const unsigned char*>(text.constData());
    const int padding = in[size - 1] != '=' ? 0 : in[size - 2] != '=' ? 1 : 2;
    QByteArray bytes(size / 4 * 3 - padding, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    const auto& v = kBase64Values;
    const qsizetype whole = padding ? size - 4 : size;
    for (qsizetype i = 0; i < whole; i += 4, out += 3) {
        const unsigned a = v[in[i]], b = v[in[i + 1]], c = v[in[i + 2]], d = v[in[i + 3]];
        if ((a | b | c | d) & kNotBase64)
            return byQt();
        const unsigned bits = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
    }
    if (padding) {
        const unsigned a = v[in[size - 4]], b = v[in[size - 3]], c = padding == 2 ? 0 : v[in[size - 2]];
        // Unused bits that are set make the text non-canonical.
        if ((a | b | c) & kNotBase64 || (padding == 2 ? b & 0x0f : c & 0x03))
            return byQt();
        const unsigned bits = a << 18 | b << 12 | c << 6;
        out[0] = static_cast<unsigned char>(bits >> 16);
        if (padding == 1)
            out[1] = static_cast<unsigned char>(bits >> 8);
    }
    return QByteArray::FromBase64Result{bytes, QByteArray::Base64DecodingStatus::Ok};
}

bool commitDurably(QSaveFile& file)
{
    if (!file.commit())
        return false;
    // The new entry of the folder; without this the name may be lost while the data is kept.
    const QByteArray folder = QFile::encodeName(QFileInfo(file.fileName()).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace fetchwell
