/*
 * Reads a head model (electrode labels and positions, source points and the lead-field matrix)
 * from plain or enciphered XML and keeps a binary cache of the parsed result. A read tries the
 * cache first and accepts it only if its stored date equals the source file's and its matrices fit
 * together. Otherwise the file is read, deciphered if need be, validated against the schema,
 * parsed and written to the cache. The loading and saving methods share one field order, so a
 * change to it must be made in both. Status is 0 for success and -1 for failure.
 */
#include <calccommon/HeadModelCommon.h>
#include <calccommon/HeadModelCipher.h>

#include <applicationpath/ApplicationPath.h>
#include <platform/Folders.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <cstring>

namespace {

const char kPrefix[] = "CalcCommon / HeadModelCommon: ";

// Writes the two dimensions, then the coefficients as one raw block in Eigen's column-major order.
// The stream settles the byte order of the dimensions but not of the doubles, which stay as they
// are in memory.
void writeMatrix(QDataStream& out, const Eigen::MatrixXd& m)
{
    out << static_cast<qint32>(m.rows()) << static_cast<qint32>(m.cols());
    out << QByteArray(reinterpret_cast<const char*>(m.data()),
                      static_cast<int>(m.size() * static_cast<Eigen::Index>(sizeof(double))));
}

// False when the record is cut off or its byte array does not hold rows x cols doubles.
bool readMatrix(QDataStream& in, Eigen::MatrixXd& m)
{
    qint32 rows = -1, cols = -1;
    QByteArray bytes;
    in >> rows >> cols >> bytes;
    if (in.status() != QDataStream::Ok || rows < 0 || cols < 0)
        return false;
    // Worked out in 64 bits: 25 rows and 3000 columns need 25 * 3000 * 8 = 600000 bytes, and the
    // array must have exactly that length before m is resized.
    const qint64 expected = static_cast<qint64>(rows) * cols * static_cast<qint64>(sizeof(double));
    if (expected != bytes.size())
        return false;
    m.resize(rows, cols);
    // An empty matrix may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (expected > 0)
        std::memcpy(m.data(), bytes.constData(), static_cast<size_t>(expected));
    return true;
}

// The stream's list-of-strings encoding, read string by string: a damaged count must not make
// the list reserve room for billions of entries.
bool readLabels(QDataStream& in, std::vector<QString>& labels)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || in.device() == nullptr)
        return false;
    const qint64 left = in.device()->bytesAvailable();
    // Each string begins with a 32-bit length, so a count of 1000 with 3999 bytes left is refused
    // before reserve() runs.
    if (static_cast<qint64>(count) * 4 > left) // every string takes at least 4 bytes
        return false;
    labels.clear();
    labels.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString label;
        in >> label;
        if (in.status() != QDataStream::Ok)
            return false;
        labels.push_back(label);
    }
    return true;
}

// Both names are joined into one file name below the cache folder, so either kind of separator is
// refused on every platform. An empty name passes.
bool isPlainName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String("..");
}

// Shapes that fit one head model (with or without the "Remote" row).
bool shapesFit(const std::vector<QString>& labels, const Eigen::MatrixXd& leadField,
               const Eigen::MatrixXd& sourceSpace, const Eigen::MatrixXd& positions, bool appendRemote)
{
    const Eigen::Index electrodes = positions.rows();
    // With 25 electrodes, 1000 source points and the extra row, the lead field must be 26 x 3000
    // with 26 labels, while the positions stay 25 x 3. The label test comes last: by then the
    // label count equals rows, which is at least 1, so back() has an element to return.
    const Eigen::Index rows = electrodes + (appendRemote ? 1 : 0);
    return electrodes >= 1 && positions.cols() == 3 && sourceSpace.cols() == 3
        && leadField.rows() == rows && static_cast<Eigen::Index>(labels.size()) == rows
        && leadField.cols() == 3 * sourceSpace.rows()
        && (!appendRemote || labels.back() == QLatin1String("Remote"));
}

} // namespace

// Sets result only on success and creates the folder when it is absent. Caller "Abc" and base name
// "adult" give "Abc_adult_cache.dat". In spite of that ending, the cache is an ordinary Qt data
// stream and does not pass through the head-model cipher.
int HeadModelCommon::getCacheFileName(QString qsCallerName, QString qsBaseName, QString& result)
{
    if (!isPlainName(qsCallerName) || !isPlainName(qsBaseName)) {
        qCritical().nospace().noquote() << "HeadModelCommon::getCacheFileName(): caller name \"" << qsCallerName
                                        << "\" or base name \"" << qsBaseName << "\" holds a path separator.";
        return -1;
    }
    const QString folder = vx::machineDataFolder() + QStringLiteral("/Velk");
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qCritical().nospace().noquote() << "HeadModelCommon::getCacheFileName(): creating directory " << folder
                                        << " failed.";
        return -1;
    }
    result = folder + QLatin1Char('/') + qsCallerName + QLatin1Char('_') + qsBaseName + QStringLiteral("_cache.dat");
    return 0;
}

// Reads everything into local objects and moves them to the arguments at the very end, so on -1
// the caller's labels and matrices are unchanged. A missing, damaged or outdated cache is an
// ordinary case here: the caller goes on to the source file.
int HeadModelCommon::loadHeadModelFromCacheFile(QString qsCallerName, QString qsBaseName, QDateTime fileDate,
                                                std::vector<QString>& labels, Eigen::MatrixXd& leadField,
                                                Eigen::MatrixXd& sourceSpace, Eigen::MatrixXd& electrodePositions)
{
    QString cacheName;
    if (getCacheFileName(qsCallerName, qsBaseName, cacheName) != 0) {
        qCritical().nospace().noquote()
            << "HeadModelCommon::loadHeadModelFromCacheFile(): call getCacheFileName() returned error. (Inputs: qsCallerName="
            << qsCallerName << ", qsBaseName=" << qsBaseName << " )";
        return -1;
    }
    QFile file(cacheName);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("HeadModelCommon: binary cache file was not found. Loading from dat/xml.");
        return -1;
    }
    // Neither this stream nor the one that saves sets a version, so both use Qt's default; setting
    // one here means setting it there too.
    QDataStream in(&file);
    QDateTime stored;
    in >> stored;
    if (in.status() != QDataStream::Ok) {
        qWarning("HeadModelCommon: binary cache file is damaged. Loading from dat/xml.");
        return -1;
    }
    // Any difference counts, older as well as newer, so putting back an earlier source file also
    // discards the cache.
    if (stored != fileDate) {
        qWarning().nospace().noquote() << "HeadModelCommon: head-model-file date changed. Loading from dat/xml. (so far="
                                       << stored.toString(Qt::TextDate) << ", new=" << fileDate.toString(Qt::TextDate)
                                       << ")";
        return -1;
    }
    Eigen::MatrixXd space, positions, lead;
    std::vector<QString> storedLabels;
    // The reads follow the order of saveHeadModelToCacheFile(), and && stops at the first that
    // fails. Bytes left over after the labels also count as damage.
    const bool ok = readMatrix(in, space) && readMatrix(in, positions) && readMatrix(in, lead)
        && readLabels(in, storedLabels) && in.atEnd();
    // The cache has no flag for the "Remote" row, so it is inferred from the last label together
    // with one lead-field row more than there are positions. Passing the inferred value to
    // shapesFit() lets both kinds of cache load; the caller then compares with the kind it wants.
    const bool remote = !storedLabels.empty() && storedLabels.back() == QLatin1String("Remote")
        && lead.rows() == positions.rows() + 1;
    if (!ok || !shapesFit(storedLabels, lead, space, positions, remote)) {
        qWarning("HeadModelCommon: binary cache file is damaged. Loading from dat/xml.");
        return -1;
    }
    sourceSpace = std::move(space);
    electrodePositions = std::move(positions);
    leadField = std::move(lead);
    labels = std::move(storedLabels);
    return 0;
}

int HeadModelCommon::saveHeadModelToCacheFile(QString qsCallerName, QString qsBaseName, QDateTime fileDate,
                                              const std::vector<QString>& labels, const Eigen::MatrixXd& leadField,
                                              const Eigen::MatrixXd& sourceSpace,
                                              const Eigen::MatrixXd& electrodePositions)
{
    QString cacheName;
    if (getCacheFileName(qsCallerName, qsBaseName, cacheName) != 0) {
        qCritical().nospace().noquote()
            << "HeadModelCommon::saveHeadModelToCacheFile(): call getCacheFileName() returned error. (Inputs: qsCallerName="
            << qsCallerName << ", qsBaseName=" << qsBaseName << " )";
        return -1;
    }
    // Written beside and renamed over the old cache, so a reader never sees half a file.
    QSaveFile file(cacheName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().nospace().noquote() << kPrefix << "error opening file \"" << cacheName
                                        << "\" for write. Error: \"" << file.errorString() << "\"";
        return -1;
    }
    QDataStream out(&file);
    // The date goes first so that the loader can turn down an outdated cache before it reads the
    // matrices.
    out << fileDate;
    writeMatrix(out, sourceSpace);
    writeMatrix(out, electrodePositions);
    writeMatrix(out, leadField);
    out << QStringList(labels.begin(), labels.end());
    // commit() is reached only when the stream reports no error; without it QSaveFile drops its
    // temporary file and the former cache stays in place.
    if (out.status() != QDataStream::Ok || !file.commit()) {
        qCritical().nospace().noquote() << kPrefix << "error writing file \"" << cacheName << "\". Error: \""
                                        << file.errorString() << "\"";
        return -1;
    }
    return 0;
}

// Fills the arguments step by step while parsing, so after -1 they may hold a partial model and
// must not be used. On 0 row i of the lead field belongs to label i, and columns 3*v to 3*v+2
// belong to source point v.
int HeadModelCommon::readHeadModelXmlFile(QString qsCallerName, QString folder, QString fileName,
                                          std::vector<QString>& vChannelLabels, Eigen::MatrixXd& leadField,
                                          Eigen::MatrixXd& sourceSpace, Eigen::MatrixXd& electrodePositions,
                                          bool appendRemote)
{
    QString resources = resolveApplicationPath(QStringLiteral("/Resources/"));
    // Trailing separators go because the schema name is appended with its own.
    while (resources.endsWith(QLatin1Char('/')) || resources.endsWith(QLatin1Char('\\')))
        resources.chop(1);
    const QString schema = (folder.isEmpty() ? resources : folder) + QStringLiteral("/HeadModel.xsd");
    // An absolute fileName is used as it stands, and a relative one without a folder is resolved
    // against the current directory. The schema does not follow the file: it is looked for in
    // folder, or in the resources when folder is empty.
    const QString path = (QFileInfo(fileName).isRelative() && !folder.isEmpty())
        ? folder + QLatin1Char('/') + fileName
        : fileName;
    const QFileInfo info(path);
    // Taken before the content is read: if the file is replaced in between, the cache gets the
    // earlier date and is refused on the next call.
    const QDateTime fileDate = info.lastModified();
    // baseName() ends at the first dot, so "adult.xml", "adult.dat" and "adult.v2.xml" all give
    // "adult". For one caller they share a cache file, and the stored date tells them apart.
    const QString baseName = info.baseName();

    if (loadHeadModelFromCacheFile(qsCallerName, baseName, fileDate, vChannelLabels, leadField, sourceSpace,
                                   electrodePositions) == 0) {
        // The cache knows nothing of appendRemote: one of the other shape is read anew.
        if (shapesFit(vChannelLabels, leadField, sourceSpace, electrodePositions, appendRemote))
            return 0;
        qWarning("HeadModelCommon: binary cache file was written for another \"Remote\" setting. Loading from dat/xml.");
    }

    qDebug().noquote() << "HeadModelCommon: readHeadModelXmlFile(): Before file open, file=" + path;
    QByteArray text;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical().nospace().noquote() << kPrefix << "error opening file \"" << path
                                            << "\" for read. Error: \"" << file.errorString() << "\"";
            return -1;
        }
        text = file.readAll();
    }
    if (text.isEmpty()) {
        qCritical().nospace().noquote() << kPrefix << "file " << path << " is empty.";
        return -1;
    }
    // The ending alone decides, with case taken into account; writeHeadModelFile() makes the same
    // test, and the two must agree.
    if (path.endsWith(QLatin1String(".dat")))
        text = decipherHeadModel(text, headModelKey());

    if (VelkXMLValidator().validateXMLfile(text, schema) != 0) {
        qCritical().nospace().noquote() << kPrefix << "Validation of \"" << path << "\" by \"" << schema
                                        << "\" failed.";
        return -1;
    }
    QDomDocument doc;
    QString parseError;
    if (!doc.setContent(text, false, &parseError)) {
        qCritical().nospace().noquote() << kPrefix << "Failed to parse xml file \"" << path << " :" << parseError
                                        << ".";
        return -1;
    }
    // The elements come in document order, which becomes the row order of labels, positions and
    // lead field.
    const QDomNodeList electrodes = doc.elementsByTagName(QStringLiteral("Electrode"));
    const QDomNodeList spaces = doc.elementsByTagName(QStringLiteral("SourceSpace"));
    if (electrodes.size() < 1) {
        qCritical().nospace().noquote() << kPrefix << "Erroneous xml file \"" << path
                                        << " : no \"Electrode\" tag found.";
        return -1;
    }
    if (spaces.size() != 1) {
        qCritical().nospace().noquote() << kPrefix << "Erroneous xml file \"" << path
                                        << " : \"SourceSpace\" tag count is not 1.";
        return -1;
    }
    const int count = electrodes.size();
    electrodePositions.resize(count, 3);
    // The list may still hold the labels of a cache that was refused for its "Remote" setting.
    vChannelLabels.clear();
    const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    Eigen::Index voxels = 0;
    QString firstLabel;
    for (int i = 0; i < count; ++i) {
        const QDomElement e = electrodes.at(i).toElement();
        const QString label = e.attribute(QStringLiteral("label"));
        vChannelLabels.push_back(label);
        const QString position = e.attribute(QStringLiteral("position"));
        const QStringList parts = position.split(QLatin1Char(','));
        if (parts.size() != 3) {
            qCritical().nospace().noquote() << kPrefix << "Erroneous head-model-xml file \"" << path
                                            << " : \"Electrode\" tag with invalid \"position\" definition. Label="
                                            << label << ", position=" << position;
            return -1;
        }
        for (int c = 0; c < 3; ++c)
            electrodePositions(i, c) = parts[c].toDouble(); // not a number: 0
        // Just the first child node is looked at, so a comment or element ahead of the numbers is
        // refused.
        const QDomNode child = e.firstChild();
        if (child.isNull() || !child.isText()) {
            qCritical().nospace().noquote() << kPrefix << "Erroneous xml file \"" << path
                                            << " : electrode without voxel data. (electrode label:\"" << label
                                            << "\").";
            return -1;
        }
        // Without trimmed(), leading or trailing white space would give empty entries and spoil
        // the count. Blank text splits into one empty string, so n is 1 and fails the count test
        // below.
        const QStringList numbers = child.toText().data().trimmed().split(whiteSpace);
        const auto n = static_cast<Eigen::Index>(numbers.size());
        // The first electrode sets the size for the rest: 3000 numbers mean 1000 voxels with three
        // columns each, and each later electrode must bring 3000 as well. As n is at least 1 and a
        // multiple of 3, voxels is at least 1 from here on.
        if (i == 0) {
            if (n % 3 != 0) {
                qCritical().nospace().noquote() << kPrefix << "Invalid content in xml file \"" << path
                                                << " : data count at electrode \"" << label << "\" (=" << n
                                                << ") is not multiple of 3.";
                return -1;
            }
            voxels = n / 3;
            firstLabel = label;
            // The "Remote" row is reserved now because resize() does not keep the coefficients
            // when the size changes, so it could not be added after the loop.
            leadField.resize(count + (appendRemote ? 1 : 0), n);
            sourceSpace.resize(voxels, 3);
        } else if (n != 3 * voxels) {
            qCritical().nospace().noquote() << kPrefix << "Invalid content in xml file \"" << path
                                            << " : voxel count are not the same for each electrodes. (\"" << label
                                            << "\"=>" << n / 3 << ", \"" << firstLabel << "\"=>" << voxels << ")";
            return -1;
        }
        for (Eigen::Index j = 0; j < n; ++j) {
            bool ok = false;
            const double v = numbers[static_cast<int>(j)].toDouble(&ok);
            if (!ok) {
                qCritical().nospace().noquote() << kPrefix << "Invalid content in xml file \"" << path
                                                << " : data could not be interpreted as double: "
                                                << numbers[static_cast<int>(j)];
                return -1;
            }
            leadField(i, j) = v;
        }
    }
    // The extra channel gets zeros, meaning no contribution from any source, and no position. The
    // positions therefore have one row less than the lead field, which shapesFit() and the cache
    // loader count on.
    if (appendRemote) {
        leadField.row(count).setZero();
        vChannelLabels.push_back(QStringLiteral("Remote"));
    }
    const QDomNode spaceText = spaces.at(0).firstChild();
    if (spaceText.isNull() || !spaceText.isText()) {
        qCritical().nospace().noquote() << kPrefix << "Erroneous xml file \"" << path
                                        << " : SourceSpace tag without data.";
        return -1;
    }
    const QStringList numbers = spaceText.toText().data().trimmed().split(whiteSpace);
    // This equality also keeps the row index k / 3 below voxels in the loop that follows.
    if (numbers.size() != 3 * voxels) {
        qCritical().nospace().noquote() << kPrefix << "Invalid content in xml file \"" << path
                                        << " : data count at sourcespace (" << numbers.size()
                                        << ") differs from data count at electrodes (" << 3 * voxels << ").";
        return -1;
    }
    for (int k = 0; k < numbers.size(); ++k) {
        bool ok = false;
        const double v = numbers[k].toDouble(&ok);
        if (!ok) {
            qCritical().nospace().noquote() << kPrefix << "Invalid content in xml file \"" << path
                                            << " : data could not be interpreted as double: " << numbers[k];
            return -1;
        }
        // The numbers run x, y, z point by point: number 7 goes to row 2, column 1.
        sourceSpace(k / 3, k % 3) = v;
    }
    // A failed save is only logged, since the model in memory is complete; the next call parses
    // the file again.
    if (saveHeadModelToCacheFile(qsCallerName, baseName, fileDate, vChannelLabels, leadField, sourceSpace,
                                 electrodePositions) != 0)
        qWarning().noquote() << QString::fromLatin1(kPrefix)
                                    + QStringLiteral("saveHeadModelToCacheFile() call returned error.");
    qDebug().noquote() << "HeadModelCommon: readHeadModelXmlFile: end OK, vChannelLabels.size()="
                              + QString::number(vChannelLabels.size());
    return 0;
}
