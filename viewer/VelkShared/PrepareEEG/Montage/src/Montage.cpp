/*
 * Turns recorded channel labels and XML montage definitions into matrices over one sorted
 * electrode list. setRecordedMontage has to run first: it fixes the electrode columns, the
 * recorded matrix and its pseudo-inverse, which the later steps read. setOutputMontage then reads
 * or generates a definition, resolves its references and groups into matrix rows, drops rows the
 * recording cannot support, and stores the result by name for the getters. Label matching goes
 * through normalizeLabel, whose prefix list is shared by the whole process behind a mutex; the
 * matrices and the montage map belong to the object and have no lock.
 */
#include <montage/Montage.h>

#include <applicationpath/ApplicationPath.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmlStreamWriter>

#include <algorithm>
#include <set>

namespace {

// Process-wide: shared by every Montage object.
QStringList& channelPrefixes()
{
    static QStringList prefixes;
    return prefixes;
}

// Empty means the default Resources folder. Guarded by prefixMutex, like the prefix list.
QString& prefixFolder()
{
    static QString folder;
    return folder;
}

// Guards both the prefix list and the folder. It is not recursive, so code holding it must not
// call getChannelPrefixes or normalizeLabel.
QMutex& prefixMutex()
{
    static QMutex mutex;
    return mutex;
}

void logCritical(const QString& text)
{
    // noquote keeps the quotation marks inside the messages from being escaped.
    qCritical().noquote() << text;
}

// The reserved name, in whatever case, stands for the recorded montage itself; the getters answer
// it from the recorded members, not from outputMontages.
bool isRecordingName(const QString& name)
{
    return name.compare(QLatin1String("recording"), Qt::CaseInsensitive) == 0;
}

// Splits a name into its text and its trailing digits.
void splitTrailingDigits(const QString& name, QString& text, QString& digits)
{
    // The pattern also matches the empty string at the end, so a name without a number gives empty
    // digits: "LA12" splits into "LA" and "12", "CZ" into "CZ" and "".
    static const QRegularExpression trailing(QStringLiteral("[0-9]*$"));
    const QRegularExpressionMatch m = trailing.match(name);
    const int at = m.hasMatch() ? m.capturedStart() : name.size();
    text = name.left(at);
    digits = name.mid(at);
}

} // namespace

Montage::Montage() = default;

void Montage::setResourceFolder(const QString& folder)
{
    QMutexLocker lock(&prefixMutex());
    prefixFolder() = folder;
}

QStringList Montage::getChannelPrefixes()
{
    QMutexLocker lock(&prefixMutex());
    // Returns a copy made under the lock, so the caller can loop over it while another thread
    // appends.
    return channelPrefixes();
}

void Montage::readChannelPrefixes()
{
    QMutexLocker lock(&prefixMutex());
    const QString folder = prefixFolder().isEmpty() ? resolveApplicationPath(QStringLiteral("/Resources/"))
                                                    : prefixFolder() + QLatin1Char('/');
    QFile file(folder + QStringLiteral("channelPrefix.txt"));
    // A missing file is not an error: labels are then cleaned with whatever prefixes were loaded
    // earlier, or just stripped of spaces.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Montage::setRecordedMontag - file 'channelPrefix.txt' does not exist. It will be not evaluated.";
        return;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty())
            channelPrefixes().append(line.trimmed());
    }
}

// Reduces a label to the form used for matching: spaces go first, then the prefixes in list order,
// each applied to what the previous one left. With "EEG" in the list, "EEG Fp1" becomes "EEGFp1"
// and then "Fp1". Case is kept, so callers fold it themselves.
QString Montage::normalizeLabel(const QString& label)
{
    QString text = label.trimmed();
    text.remove(QLatin1Char(' '));
    const QStringList prefixes = getChannelPrefixes();
    for (const QString& p : prefixes) {
        // A blank line in the file is stored as an empty prefix, which would match the start of
        // every label.
        if (p.isEmpty())
            continue;
        // A match at either end triggers the removal, which then takes out each occurrence in the
        // label, not just the one at that end.
        if (text.trimmed().endsWith(p, Qt::CaseInsensitive) || text.startsWith(p, Qt::CaseInsensitive))
            text.remove(p, Qt::CaseInsensitive);
    }
    return text;
}

bool Montage::sameName(const QString& a, const QString& b)
{
    return normalizeLabel(a).compare(normalizeLabel(b), Qt::CaseInsensitive) == 0;
}

std::vector<QString> Montage::splitLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    // An empty label gives one empty name, not an empty list; setRecordedMontage removes that name
    // again after collecting.
    if (trimmed.isEmpty())
        return {QString()};
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    std::vector<QString> out;
    for (const QString& piece : trimmed.split(separators, Qt::SkipEmptyParts))
        out.push_back(piece);
    return out;
}

std::vector<QString> Montage::splitElectrodeList(const QString& text)
{
    // Unlike in splitLabel, a semicolon does not separate names here. Empty text gives an empty
    // list.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    std::vector<QString> out;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts))
        out.push_back(normalizeLabel(piece));
    return out;
}

// Pairs up equal names of two lists, ignoring case and prefixes. positionsA[i] and positionsB[i]
// belong together, and each distinct name yields one pair; if it occurs several times, the last
// pair found wins. For listA {FP1, CZ} and listB {Cz, O2, fp1} the result is {0, 1} and {2, 0}.
void Montage::matchLabels(const std::vector<QString>& listA, const std::vector<QString>& listB,
                          std::vector<int>& positionsA, std::vector<int>& positionsB)
{
    std::map<QString, std::pair<int, int>> byName;
    for (size_t a = 0; a < listA.size(); ++a) {
        const QString nameA = normalizeLabel(listA[a]).toUpper();
        for (size_t b = 0; b < listB.size(); ++b)
            if (nameA == normalizeLabel(listB[b]).toUpper())
                byName[nameA] = {static_cast<int>(a), static_cast<int>(b)};
    }
    std::vector<std::pair<int, int>> pairs;
    for (const auto& kv : byName)
        pairs.push_back(kv.second);
    // The map is ordered by name, so sorting brings the pairs back into the order of listA.
    // Callers choose their argument order by this: fillPriorityRefArray puts its preference list
    // first.
    std::sort(pairs.begin(), pairs.end());
    positionsA.clear();
    positionsB.clear();
    for (const auto& p : pairs) {
        positionsA.push_back(p.first);
        positionsB.push_back(p.second);
    }
}

// Searching for a single name gives at most one index; an empty result means the name is not in
// the list.
std::vector<int> Montage::findLabel(const std::vector<QString>& list, const QString& name)
{
    std::vector<int> a;
    std::vector<int> b;
    matchLabels(list, {name}, a, b);
    return a;
}

int Montage::setRecordedMontage(std::vector<QString>& labels, std::vector<QString>& refs)
{
    vLabelsPos_rec = labels;
    vLabelsRef_rec = refs;
    vLabelsRef_rec.resize(vLabelsPos_rec.size());
    // The prefixes must be loaded before the labels below are normalized, or the electrode names
    // would keep them.
    readChannelPrefixes();

    std::set<QString> names;
    auto addNames = [&](const QString& label) {
        // Pieces are normalized a second time because a prefix in the middle of a combined label
        // reaches the start or end of a name only after the split.
        for (const QString& piece : splitLabel(normalizeLabel(label.toUpper())))
            names.insert(normalizeLabel(piece));
    };
    for (const QString& l : vLabelsPos_rec)
        addNames(l);
    for (const QString& r : vLabelsRef_rec)
        addNames(r);
    // The set makes the names unique and sorted. This order defines the columns of Mrec and of
    // each output matrix, so it must not change while those are in use.
    vElectrodes.assign(names.begin(), names.end());
    // An empty name sorts before the others, so checking the first entry is enough.
    if (!vElectrodes.empty() && vElectrodes.front().isEmpty())
        vElectrodes.erase(vElectrodes.begin());

    const Eigen::Index channels = static_cast<Eigen::Index>(vLabelsPos_rec.size());
    const Eigen::Index electrodes = static_cast<Eigen::Index>(vElectrodes.size());
    // One row per channel, one column per electrode. A channel FP1 against CZ has +1 under FP1 and
    // -1 under CZ; with an empty reference just the +1 remains.
    Mrec = Eigen::MatrixXd::Zero(channels, electrodes);
    for (Eigen::Index i = 0; i < channels; ++i) {
        const std::vector<int> plus = findLabel(vElectrodes, vLabelsPos_rec[static_cast<size_t>(i)]);
        for (int p : plus)
            Mrec(i, p) += 1.0 / static_cast<double>(plus.size());
        const std::vector<int> minus = findLabel(vElectrodes, vLabelsRef_rec[static_cast<size_t>(i)]);
        for (int p : minus)
            Mrec(i, p) -= 1.0 / static_cast<double>(minus.size());
    }
    // The small diagonal term keeps the matrix invertible when channels depend on each other. Two
    // identical channels with weight 1 give [[1,1],[1,1]], whose determinant is 0; with the term
    // it is about 0.000002. The cost is a tiny deviation from the exact pseudo-inverse.
    const Eigen::MatrixXd gram = Mrec * Mrec.transpose() + 0.000001 * Eigen::MatrixXd::Identity(channels, channels);
    MrecPinv = Mrec.transpose() * gram.partialPivLu().inverse();
    return 0;
}

int Montage::readMontageFile(QString xsdFolder, QString montageSource, QString montageName, QDomNode& root,
                             QString& error)
{
    if (xsdFolder.isEmpty())
        xsdFolder = QStringLiteral(".");
    const QString schema = xsdFolder + QStringLiteral("/Montage.xsd");
    // Gives the failure paths one result, -2 with the text in error. Failed schema validation is
    // the one case that is not logged here.
    auto fail = [&](const QString& text, bool log) {
        error = text;
        if (log)
            logCritical(text);
        return -2;
    };
    if (!QFileInfo::exists(schema))
        return fail(QStringLiteral("readMontageFile(): could not find \"%1\".").arg(schema), true);

    const QString source = montageSource.trimmed();
    // The content decides how the source is read: XML text is taken as the definition itself,
    // anything else as a folder. With XML text, montageName plays no part in the lookup.
    const bool isString = source.startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive);
    QByteArray bytes;
    QString file;
    if (isString) {
        bytes = source.toLocal8Bit();
    } else {
        // The name becomes part of a file path below, so separators and ".." are refused to keep
        // the lookup inside the given folder.
        if (montageName.contains(QLatin1Char('/')) || montageName.contains(QLatin1Char('\\'))
            || montageName.contains(QLatin1String("..")))
            return fail(QStringLiteral("readMontageFile(): invalid montage name \"%1\": a montage name must not contain \"/\", \"\\\" or \"..\".")
                            .arg(montageName),
                        true);
        QString folder = source;
        // Trailing separators are cut so that the path gets exactly one: "montages//" leads to
        // "montages/<name>.xml".
        while (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        file = folder + QLatin1Char('/') + montageName + QStringLiteral(".xml");
        if (!QFileInfo::exists(file))
            return fail(QStringLiteral("readMontageFile(): could not find montage file  \"%1\".").arg(file), true);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("readMontageFile(): could not open montage file  \"%1\".").arg(file), true);
        bytes = f.readAll();
        f.close();
        if (bytes.isEmpty())
            return fail(QStringLiteral("readMontageFile(): montage file  \"%1\" is empty.").arg(file), true);
    }

    VelkXMLValidator validator;
    // Validation precedes parsing, so the fill methods work on a document that has passed the
    // schema.
    if (validator.validateXMLfile(bytes, schema) != 0) {
        if (isString) {
            QString text = source;
            // A definition can be long, so the message quotes at most its first 80 characters.
            if (text.size() > 80)
                text = text.left(80) + QStringLiteral(" ...");
            return fail(QStringLiteral("readMontageFile(): validation of montage string \"%1\" by \"%2\" failed.")
                            .arg(text, schema),
                        false);
        }
        return fail(QStringLiteral("readMontageFile(): validation of \"%1\" by \"%2\" failed.").arg(file, schema), false);
    }
    QDomDocument doc;
    QString message;
    if (!doc.setContent(bytes, false, &message))
        return fail(QStringLiteral("readMontageFile(): failed to parse xml file \"%1\". Error: ").arg(file) + message, true);
    root = doc.documentElement();
    return 0;
}

// Resolves each named average to electrode columns. Names that were not recorded drop out, and an
// average left without electrodes is not stored, so a group that refers to it finds nothing under
// that name.
int Montage::fillAverageRefArray(QDomNode& root, std::map<QString, s_AverageReferenceElement>& refs, QString&)
{
    refs.clear();
    const QDomElement groups = root.firstChildElement(QStringLiteral("MontageGroups"));
    for (QDomElement e = groups.firstChildElement(QStringLiteral("AverageReference")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("AverageReference"))) {
        const std::vector<QString> names = splitElectrodeList(e.text());
        std::vector<int> columns;
        std::vector<int> positions;
        matchLabels(vElectrodes, names, columns, positions);
        if (columns.empty())
            continue;
        const QString name = e.attribute(QStringLiteral("name"));
        // The first usable definition of a name wins; later ones are ignored.
        if (refs.count(name))
            continue;
        QStringList parts;
        for (int p : positions)
            parts << names[static_cast<size_t>(p)];
        s_AverageReferenceElement element;
        // The label lists the electrodes in column order, not in the order written: "CZ,AF3,XX"
        // under the name CAVG, with AF3 and CZ recorded, becomes "CAVG(AF3;CZ)".
        element.label = name + QLatin1Char('(') + parts.join(QLatin1Char(';')) + QLatin1Char(')');
        element.electrodes = columns;
        refs[name] = element;
    }
    return 0;
}

int Montage::fillPriorityRefArray(QDomNode& root, std::map<QString, s_PriorityReference>& refs, QString&)
{
    refs.clear();
    const QDomElement groups = root.firstChildElement(QStringLiteral("MontageGroups"));
    for (QDomElement e = groups.firstChildElement(QStringLiteral("PriorityReference")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("PriorityReference"))) {
        const std::vector<QString> names = splitElectrodeList(e.text());
        std::vector<int> positions;
        std::vector<int> columns;
        // The definition's list goes first, so the front pair is the earliest listed electrode
        // that was recorded. For "Cz,Fz,Pz" with FZ and PZ recorded, Fz is chosen.
        matchLabels(names, vElectrodes, positions, columns);
        if (positions.empty())
            continue;
        const QString name = e.attribute(QStringLiteral("name"));
        if (refs.count(name))
            continue;
        s_PriorityReference ref;
        ref.electrode = names[static_cast<size_t>(positions.front())];
        for (size_t c = 0; c < vElectrodes.size(); ++c) {
            if (vElectrodes[c].compare(ref.electrode, Qt::CaseInsensitive) == 0) {
                ref.column = static_cast<int>(c);
                break;
            }
        }
        // Used when the names agree only after normalizing. columns.front() comes from the same
        // pair as positions.front(), so it is the same electrode.
        if (ref.column < 0)
            ref.column = columns.front();
        refs[name] = ref;
    }
    return 0;
}

// Collects the groups and counts the rows they will need; fillOutputMontage sizes its matrix from
// this count, so the two must follow the same rules. A referential group needs one row per
// electrode, a bipolar group one row per neighbouring pair.
int Montage::fillMontageGroupArray(QDomNode& root, std::vector<s_Group>& groups, int& channelCount, QString& error)
{
    groups.clear();
    channelCount = 0;
    const QDomElement montageGroups = root.firstChildElement(QStringLiteral("MontageGroups"));
    for (QDomElement e = montageGroups.firstChildElement(QStringLiteral("Group")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Group"))) {
        s_Group group;
        // Electrodes that were not recorded are dropped before pairing. A bipolar group "A1,A2,A3"
        // without a recorded A2 therefore gives the single channel A1-A3.
        for (const QString& name : splitElectrodeList(e.text()))
            if (!findLabel(vElectrodes, name).empty())
                group.electrodes.push_back(name);
        const QString type = e.attribute(QStringLiteral("Type"));
        const int kept = static_cast<int>(group.electrodes.size());
        if (type.compare(QLatin1String("referential"), Qt::CaseInsensitive) == 0) {
            group.type = 1;
            group.reference = e.attribute(QStringLiteral("Reference"));
            channelCount += kept;
        } else if (type.compare(QLatin1String("bipolar"), Qt::CaseInsensitive) == 0) {
            group.type = 0;
            // A chain of n electrodes has n - 1 pairs; one electrode or none gives no channel, and
            // the check keeps an empty group from lowering the count.
            if (kept > 1)
                channelCount += kept - 1;
        } else {
            error = QStringLiteral("fillMontageGroupArray(): unknown montage group type: \"") + type;
            logCritical(error);
            return -1;
        }
        group.electrodeType = e.attribute(QStringLiteral("electrodeType"));
        const QStringList color = e.attribute(QStringLiteral("Color")).split(QLatin1Char(','));
        // A missing attribute also ends here, since splitting an empty string gives one part.
        // Within three parts, one that is not a number counts as 0.
        if (color.size() != 3) {
            error = QStringLiteral("fillMontageGroupArray(): Error - found invalid RGB Color Value in XML file.");
            logCritical(error);
            return -1;
        }
        group.red = color[0].trimmed().toInt(nullptr, 10);
        group.green = color[1].trimmed().toInt(nullptr, 10);
        group.blue = color[2].trimmed().toInt(nullptr, 10);
        groups.push_back(group);
    }
    return 0;
}

int Montage::addElectrodeToOutputMontage(e_Polarity polarity, s_Group& group, int, int electrodeIndex, int row,
                                         s_OutputMontage& out, QString&)
{
    const QString& name = group.electrodes[static_cast<size_t>(electrodeIndex)];
    const std::vector<int> columns = findLabel(vElectrodes, name);
    // Weights are added, not assigned, so an electrode used on both sides of a channel cancels to
    // 0.
    for (int c : columns)
        out.Mout(row, c) += polarity == Plus ? 1.0 : -1.0;
    if (polarity == Plus)
        out.vLabelsPos_out[static_cast<size_t>(row)] = name;
    else
        out.vLabelsRef_out[static_cast<size_t>(row)] = name;
    return 0;
}

// Fills the matrix row by row in group order; r is the next free row and group.rows records which
// rows a group received. Reduces channelCount when a group is dropped, and returns -3 if nothing
// remains.
int Montage::fillOutputMontage(std::vector<s_Group>& groups, int& channelCount,
                               std::map<QString, s_AverageReferenceElement>& averageRefs,
                               std::map<QString, s_PriorityReference>& priorityRefs, s_OutputMontage& out,
                               QString& error)
{
    const Eigen::Index electrodes = static_cast<Eigen::Index>(vElectrodes.size());
    out.Mout = Eigen::MatrixXd::Zero(channelCount, electrodes);
    out.vLabelsPos_out.assign(static_cast<size_t>(channelCount), QString());
    out.vLabelsRef_out.assign(static_cast<size_t>(channelCount), QString());
    int r = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        s_Group& group = groups[g];
        group.rows.clear();
        const int count = static_cast<int>(group.electrodes.size());
        if (group.type == 0) {
            for (int i = 0; i + 1 < count; ++i) {
                addElectrodeToOutputMontage(Plus, group, static_cast<int>(g), i, r, out, error);
                addElectrodeToOutputMontage(Minus, group, static_cast<int>(g), i + 1, r, out, error);
                group.rows.push_back(r);
                ++r;
            }
            continue;
        }
        std::vector<int> refColumns;
        QString refLabel;
        bool hasReference = false;
        // With no reference given, the rows hold just the electrode's +1 and the reference label
        // stays empty.
        if (!group.reference.isEmpty()) {
            // The order of the lookups sets the precedence: a recorded electrode hides an average
            // of the same name, and an average hides a priority reference.
            const std::vector<int> electrode = findLabel(vElectrodes, group.reference);
            if (!electrode.empty()) {
                refColumns = electrode;
                refLabel = group.reference;
                hasReference = true;
            } else if (averageRefs.count(group.reference)) {
                refColumns = averageRefs[group.reference].electrodes;
                refLabel = averageRefs[group.reference].label;
                hasReference = true;
            } else if (priorityRefs.count(group.reference)) {
                refColumns = {priorityRefs[group.reference].column};
                refLabel = priorityRefs[group.reference].electrode;
                hasReference = true;
            } else {
                // A group whose reference cannot be resolved takes no rows, and r stays put so
                // that the used rows remain contiguous. If a group of 4 is dropped before one of
                // 3, the count falls from 7 to 3 and the second group fills rows 0 to 2. The
                // dropped group stays in the list with empty rows.
                channelCount -= count;
                continue;
            }
        }
        for (int i = 0; i < count; ++i) {
            addElectrodeToOutputMontage(Plus, group, static_cast<int>(g), i, r, out, error);
            if (hasReference) {
                // The reference weight is shared equally. With 4 columns each gets -0.25, and an
                // electrode that is itself part of the average ends up at 0.75.
                for (int c : refColumns)
                    out.Mout(r, c) -= 1.0 / static_cast<double>(refColumns.size());
                out.vLabelsRef_out[static_cast<size_t>(r)] = refLabel;
            }
            group.rows.push_back(r);
            ++r;
        }
    }
    out.vLabelsPos_out.resize(static_cast<size_t>(qMax(0, channelCount)));
    out.vLabelsRef_out.resize(static_cast<size_t>(qMax(0, channelCount)));
    // Cuts off the unused rows at the bottom that dropped groups left; the filled rows on top keep
    // their values.
    out.Mout.conservativeResize(qMax(0, channelCount), electrodes);
    if (channelCount <= 0) {
        error = QStringLiteral("fillOutputMontage(): applying this montage removes all channels");
        return -3;
    }
    return 0;
}

// Removes output channels that the recorded channels cannot reproduce well enough, and keeps
// labels, group rows and matrix rows in step. Returns -3 if none is left.
int Montage::removeInvalidChannels(s_OutputMontage& out, QString& error)
{
    const Eigen::MatrixXd& M = out.Mout;
    // The diagonal holds the squared part of each output row that lies outside the span of the
    // recorded rows; about 0 means it can be derived.
    const Eigen::MatrixXd W = M * M.transpose() - M * MrecPinv * Mrec * M.transpose();
    const int n = static_cast<int>(M.rows());
    std::vector<int> valid;
    // Going from the last row to the first keeps the indices of rows still to be checked valid
    // while labels are erased.
    for (int i = n - 1; i >= 0; --i) {
        // Example: for an output channel FP1 without reference, a recording of just FP1-REF leaves
        // about 0.5, so it is removed. If CZ-REF is recorded too, about 0.33 is left and the
        // channel stays.
        if (W(i, i) > 0.49) {
            out.vLabelsPos_out.erase(out.vLabelsPos_out.begin() + i);
            out.vLabelsRef_out.erase(out.vLabelsRef_out.begin() + i);
            for (s_GroupInfo& info : out.vGroupInfo) {
                info.rows.erase(std::remove(info.rows.begin(), info.rows.end(), i), info.rows.end());
                // Later rows move up by one: removing row 4 from {3, 4, 5} leaves {3, 4}.
                for (int& row : info.rows)
                    if (row > i)
                        --row;
            }
        } else {
            valid.insert(valid.begin(), i);
        }
    }
    if (static_cast<int>(valid.size()) == n)
        return 0;
    if (valid.empty()) {
        error = QStringLiteral("Montage::removeInvalidChannels(): all channels removed.");
        return -3;
    }
    // M refers to out.Mout itself, so the remaining rows are gathered in a separate matrix before
    // it is overwritten.
    Eigen::MatrixXd kept(static_cast<Eigen::Index>(valid.size()), M.cols());
    for (size_t i = 0; i < valid.size(); ++i)
        kept.row(static_cast<Eigen::Index>(i)) = M.row(valid[i]);
    out.Mout = kept;
    return 0;
}

int Montage::setOutputMontage(bool replace, const QString& xsdFolder, const QString& montageSource,
                              const QString& montageName, QString& error)
{
    error.clear();
    if (isRecordingName(montageName))
        return 0;
    const auto stored = outputMontages.find(montageName);
    if (stored != outputMontages.end()) {
        // Without replace, a stored montage counts as done and the given source is not read.
        if (!replace)
            return 0;
        // The old entry goes before the new definition is read, so if reading fails the name is no
        // longer found by the getters.
        outputMontages.erase(stored);
    }

    QDomNode root;
    QString readError;
    int rc;
    const bool dbrBipolar = montageName.compare(QLatin1String("DBRBipolar"), Qt::CaseInsensitive) == 0;
    const bool dbrCavg = montageName.compare(QLatin1String("DBRcavg"), Qt::CaseInsensitive) == 0;
    // These two names ignore montageSource: the definition is generated from the recorded
    // electrodes and then passes through the same validation and parsing as a stored one.
    if (dbrBipolar || dbrCavg) {
        QString xml;
        if (makeDBRmontage(vElectrodes, dbrBipolar ? DBRbipolar : DBRcavg, xml) != 0) {
            qCritical() << "Failed to call Montage::makeDBRmontage() from Montage::setOutputMontage().";
            return -2;
        }
        rc = readMontageFile(xsdFolder, xml, montageName, root, readError);
    } else {
        rc = readMontageFile(xsdFolder, montageSource, montageName, root, readError);
    }
    if (rc != 0) {
        qCritical() << "Failed to call Montage::readMontageFile() from Montage::setOutputMontage().";
        error = readError;
        return -2;
    }

    std::map<QString, s_AverageReferenceElement> averageRefs;
    std::map<QString, s_PriorityReference> priorityRefs;
    std::vector<s_Group> groups;
    int channelCount = 0;
    QString inner;
    // The two reference maps must be filled before fillOutputMontage looks names up in them. Both
    // calls return 0; an unusable reference is just absent from its map.
    fillAverageRefArray(root, averageRefs, inner);
    fillPriorityRefArray(root, priorityRefs, inner);
    if (fillMontageGroupArray(root, groups, channelCount, inner) != 0) {
        error = QStringLiteral("setOutputMontage(): parsing montage file  \"%1\" failed. Error: ").arg(montageName) + inner;
        logCritical(error);
        return -1;
    }
    s_OutputMontage out;
    if (fillOutputMontage(groups, channelCount, averageRefs, priorityRefs, out, inner) == -3) {
        error = QStringLiteral("setOutputMontage(): applying montage defined in file  \"%1\" failed. Error: ").arg(montageName)
            + inner;
        qWarning().noquote() << error;
        // An empty montage is stored under the name, so the getters report success with no
        // channels and a later call without replace returns 0. The other failures store nothing.
        outputMontages[montageName] = s_OutputMontage();
        return -3;
    }
    // Must stand between the two steps: fillOutputMontage assigns the rows copied here, and
    // removeInvalidChannels renumbers them in vGroupInfo.
    for (const s_Group& g : groups) {
        s_GroupInfo info;
        info.rows = g.rows;
        info.type = g.type == 1 ? QLatin1Char('r') : QLatin1Char('b');
        info.red = g.red;
        info.green = g.green;
        info.blue = g.blue;
        info.electrodeType = g.electrodeType;
        out.vGroupInfo.push_back(info);
    }
    const int removed = removeInvalidChannels(out, inner);
    if (removed != 0) {
        error = QStringLiteral("setOutputMontage(): removing invalid channels (applying montage: \"%1\") failed. Error: ")
                    .arg(montageName)
            + inner;
        logCritical(error);
        return removed;
    }
    outputMontages[montageName] = out;
    return 0;
}

int Montage::getOutputChannels(const QString montageName, std::vector<QString>& positiveLabels,
                               std::vector<QString>& referenceLabels, QString& error) const
{
    if (isRecordingName(montageName)) {
        // Recorded labels are returned as they were passed in, with prefixes and case intact.
        positiveLabels = vLabelsPos_rec;
        referenceLabels = vLabelsRef_rec;
        return 0;
    }
    const auto it = outputMontages.find(montageName);
    if (it == outputMontages.end()) {
        positiveLabels.clear();
        referenceLabels.clear();
        error = QStringLiteral("getOutputChannels(): internal error: output montage \"%1\" could not be found.").arg(montageName);
        logCritical(error);
        return -1;
    }
    positiveLabels = it->second.vLabelsPos_out;
    referenceLabels = it->second.vLabelsRef_out;
    return 0;
}

// The matrix stays owned by this object. Adding other montages does not move it, but replacing
// this one through setOutputMontage ends the pointer's validity. Apart from the reserved recording
// name, the lookup is case-sensitive.
int Montage::getOutputMontageMatrix(QString montageName, const Eigen::MatrixXd*& matrix, QString& error) const
{
    if (isRecordingName(montageName)) {
        matrix = &Mrec;
        return 0;
    }
    const auto it = outputMontages.find(montageName);
    if (it == outputMontages.end()) {
        matrix = nullptr;
        error = QStringLiteral("getOutputMontageMatrix(): internal error: output montage \"%1\" could not be found.")
                    .arg(montageName);
        logCritical(error);
        return -1;
    }
    matrix = &it->second.Mout;
    return 0;
}

// Both pointers refer to members, so their contents change with the next setRecordedMontage. The
// recorded matrix is channels x electrodes, the pseudo-inverse electrodes x channels.
void Montage::getMatrixOperands(const Eigen::MatrixXd*& recorded, const Eigen::MatrixXd*& pseudoInverse) const
{
    recorded = &Mrec;
    pseudoInverse = &MrecPinv;
}

bool Montage::compareDBRLabels(const QString& a, const QString& b)
{
    QString textA, digitsA, textB, digitsB;
    splitTrailingDigits(a, textA, digitsA);
    splitTrailingDigits(b, textB, digitsB);
    if (textA != textB)
        return textA < textB;
    // Numbers are compared as values, so "L2" comes before "L10", which plain text order would
    // reverse.
    if (!digitsA.isEmpty() && !digitsB.isEmpty())
        return static_cast<int>(digitsA.toFloat()) < static_cast<int>(digitsB.toFloat());
    return false;
}

// Builds a definition from the electrodes whose names start with L or R. Sorted by name and
// number, they are cut into runs of consecutive numbers, and each run becomes one group. L1, L2,
// L3, R1, R2 gives the groups "L1,L2,L3" and "R1,R2".
int Montage::makeDBRmontage(std::vector<QString> electrodes, e_DBRmontageType type, QString& xml)
{
    std::stable_sort(electrodes.begin(), electrodes.end(), compareDBRLabels);
    std::vector<QString> selected;
    for (const QString& e : electrodes) {
        const QChar c = e.isEmpty() ? QChar() : e.at(0);
        if (c == QLatin1Char('L') || c == QLatin1Char('l') || c == QLatin1Char('R') || c == QLatin1Char('r'))
            selected.push_back(e);
    }
    // Trailing numbers; -1 for none.
    std::vector<int> numbers;
    // numbers stays parallel to selected. Names marked -1 appear neither in a run nor in the
    // common average.
    for (const QString& name : selected) {
        QString text, digits;
        splitTrailingDigits(name, text, digits);
        if (digits.isEmpty()) {
            numbers.push_back(-1);
            continue;
        }
        bool ok = false;
        const float value = digits.toFloat(&ok);
        if (!ok) {
            qCritical() << "toFloat() failed to convert label number string.";
            return -1;
        }
        numbers.push_back(static_cast<int>(value));
    }

    std::vector<QStringList> runs;
    size_t i = 0;
    while (i < selected.size()) {
        if (numbers[i] < 0) {
            runs.push_back(QStringList());
            ++i;
            continue;
        }
        QStringList run{selected[i]};
        int previous = numbers[i];
        ++i;
        while (i < selected.size()) {
            // A run goes on while the number rises by exactly 1; after L3 the number 1 of R1 is
            // not 4, so R1 is left for the next run.
            if (numbers[i] >= 0 && numbers[i] == previous + 1) {
                run << selected[i];
                previous = numbers[i];
                ++i;
            } else if (numbers[i] >= 0) {
                break;
            } else {
                ++i;
                break;
            }
        }
        runs.push_back(run);
    }

    xml.clear();
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    // The XML declaration is needed: readMontageFile recognizes a definition by its leading
    // "<?xml" and would otherwise take the text for a folder.
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Montage"));
    w.writeAttribute(QStringLiteral("name"), type == DBRbipolar ? QStringLiteral("DBRbipolar") : QStringLiteral("DBRcavg"));
    w.writeStartElement(QStringLiteral("ElectrodeTypes"));
    w.writeEmptyElement(QStringLiteral("ElecType"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("EEG"));
    w.writeAttribute(QStringLiteral("scaling_uPerCm"), QStringLiteral("70.0"));
    // Closes ElectrodeTypes; the empty ElecType element needs no end call of its own.
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("MontageGroups"));
    if (type == DBRcavg) {
        QStringList all;
        for (size_t k = 0; k < selected.size(); ++k)
            if (numbers[k] >= 0)
                all << selected[k];
        w.writeStartElement(QStringLiteral("AverageReference"));
        // Must equal the Reference attribute of the groups below, since fillOutputMontage finds
        // the average by this name.
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("CAVG"));
        w.writeCharacters(all.join(QLatin1Char(',')));
        w.writeEndElement();
    }
    for (const QStringList& run : runs) {
        w.writeStartElement(QStringLiteral("Group"));
        if (type == DBRbipolar) {
            w.writeAttribute(QStringLiteral("Type"), QStringLiteral("bipolar"));
        } else {
            w.writeAttribute(QStringLiteral("Type"), QStringLiteral("referential"));
            w.writeAttribute(QStringLiteral("Reference"), QStringLiteral("CAVG"));
        }
        w.writeAttribute(QStringLiteral("Color"), QStringLiteral("0,95,17"));
        w.writeAttribute(QStringLiteral("electrodeType"), QStringLiteral("DBR"));
        // The comma is what splitElectrodeList splits on. As a bipolar group, "L1,L2,L3" becomes
        // the channels L1-L2 and L2-L3.
        w.writeCharacters(run.join(QLatin1Char(',')));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError()) {
        qCritical() << "QXmlStreamWriter::hasError was true.";
        return -1;
    }
    return 0;
}
