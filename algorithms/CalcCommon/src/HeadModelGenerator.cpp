/*
 * Builds an artificial head model and writes it as XML, enciphered when the path ends in ".dat".
 * Electrodes are placed on a sphere from a table of angles, sources fill a cubic grid inside a
 * smaller sphere, and the lead field follows from a closed formula for each electrode and source.
 * The XML has the element layout and number order that readHeadModelXmlFile() parses.
 */
#include <calccommon/HeadModelGenerator.h>
#include <calccommon/HeadModelCipher.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Polar angle from the vertex and azimuth from the right ear towards the nose, in degrees.
struct Placement { const char* label; double polar; double azimuth; };
const Placement kPlacements[] = {
    {"Fp1", 72, 108}, {"Fp2", 72, 72},  {"F7", 72, 144},  {"F3", 52, 130}, {"Fz", 36, 90},
    {"F4", 52, 50},   {"F8", 72, 36},   {"T3", 72, 180},  {"C3", 36, 180}, {"Cz", 0, 0},
    {"C4", 36, 0},    {"T4", 72, 0},    {"T5", 72, 216},  {"P3", 52, 230}, {"Pz", 36, 270},
    {"P4", 52, 310},  {"T6", 72, 324},  {"O1", 72, 252},  {"O2", 72, 288}, {"Fpz", 72, 90},
    {"Oz", 72, 270},  {"A1", 105, 180}, {"A2", 105, 0},
    // The implant's two subcutaneous contacts, behind the left ear.
    {"sp1", 95, 200}, {"sp2", 95, 225},
};

// QString::number() writes a decimal point in every locale, as the reader expects. Fifteen
// significant digits do not always restore a double to its last bit.
QString number(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

QStringList defaultHeadModelLabels()
{
    QStringList labels;
    for (const Placement& p : kPlacements)
        labels << QLatin1String(p.label);
    return labels;
}

// Turns the table's angles into x towards the right ear, y towards the nose and z towards the
// vertex. "Fz" (36, 90) at radius 100 gives about (0, 58.8, 80.9). Case is ignored, and position
// is untouched when the label is unknown.
bool headModelElectrodePosition(const QString& label, double radius, Eigen::Vector3d& position)
{
    for (const Placement& p : kPlacements) {
        if (label.compare(QLatin1String(p.label), Qt::CaseInsensitive) == 0) {
            const double theta = p.polar * kPi / 180.0;
            const double phi = p.azimuth * kPi / 180.0;
            position << radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                radius * std::cos(theta);
            return true;
        }
    }
    return false;
}

int makeSyntheticHeadModel(const SyntheticHeadModelOptions& options, HeadModelData& model, QString& error)
{
    const QStringList labels = options.labels.isEmpty() ? defaultHeadModelLabels() : options.labels;
    // The comparisons are negated so that NaN is refused too: a comparison such as NaN > 0 is
    // false.
    if (!(options.radius > 0) || !(options.sourceRadius > 0) || !(options.sourceRadius < options.radius)
        || !(options.gridStep > 0) || !(options.conductivity > 0)) {
        error = QStringLiteral("makeSyntheticHeadModel: radii, grid step and conductivity must be positive, "
                               "the sources inside the scalp.");
        return -1;
    }
    // From here the model is overwritten, so after an unknown label it is left partly filled.
    model.labels.clear();
    model.electrodePositions.resize(labels.size(), 3);
    for (int i = 0; i < labels.size(); ++i) {
        Eigen::Vector3d p;
        if (!headModelElectrodePosition(labels[i], options.radius, p)) {
            error = QStringLiteral("makeSyntheticHeadModel: no position known for the electrode \"%1\".").arg(labels[i]);
            return -1;
        }
        model.labels.push_back(labels[i]);
        model.electrodePositions.row(i) = p.transpose();
    }
    // Cubic grid, centred on the origin, clipped to the source sphere.
    std::vector<Eigen::Vector3d> sources;
    // A source radius of 70 and a step of 20 give 3, so indices run from -3 to 3 and 343 grid
    // points are tested. A step wider than the radius gives 0 and leaves the origin as the single
    // source.
    const int steps = static_cast<int>(std::floor(options.sourceRadius / options.gridStep));
    for (int ix = -steps; ix <= steps; ++ix)
        for (int iy = -steps; iy <= steps; ++iy)
            for (int iz = -steps; iz <= steps; ++iz) {
                const Eigen::Vector3d s(ix * options.gridStep, iy * options.gridStep, iz * options.gridStep);
                if (s.norm() <= options.sourceRadius)
                    sources.push_back(s);
            }
    const auto voxels = static_cast<Eigen::Index>(sources.size());
    model.sourceSpace.resize(voxels, 3);
    for (Eigen::Index v = 0; v < voxels; ++v)
        model.sourceSpace.row(v) = sources[static_cast<size_t>(v)].transpose();

    // V = p . d / (4 pi sigma |d|^3); d in metres, p in A m; microvolts per nanoampere-metre.
    const double scale = 1e-9 / (4.0 * kPi * options.conductivity) * 1e6;
    model.leadField.resize(labels.size(), 3 * voxels);
    for (Eigen::Index e = 0; e < model.electrodePositions.rows(); ++e) {
        for (Eigen::Index v = 0; v < voxels; ++v) {
            // Positions are in millimetres, hence 1e-3. Sources lie inside the electrode sphere,
            // so d is not zero and the division below is defined. With conductivity 0.33 and d =
            // (0, 0, 0.05), the three entries are 0, 0 and about 0.0965.
            const Eigen::Vector3d d = (model.electrodePositions.row(e) - model.sourceSpace.row(v)).transpose() * 1e-3;
            const double r3 = std::pow(d.norm(), 3);
            for (int c = 0; c < 3; ++c)
                model.leadField(e, 3 * v + c) = scale * d[c] / r3;
        }
    }
    return 0;
}

QByteArray headModelToXml(const HeadModelData& model)
{
    QString xml;
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    xml += QStringLiteral("<HeadModel version=\"1\" unit=\"mm; uV/nAm\">\n");
    xml += QStringLiteral("  <Description>Synthetic head model: dipoles in a homogeneous conductor</Description>\n");
    xml += QStringLiteral("  <Electrodes>\n");
    for (Eigen::Index e = 0; e < model.electrodePositions.rows(); ++e) {
        const QString label = static_cast<size_t>(e) < model.labels.size() ? model.labels[static_cast<size_t>(e)] : QString();
        // The four-argument arg() replaces all places at once, so a "%2" inside a label is not
        // taken for a placeholder. Escaping keeps quotes and angle brackets in a label from
        // breaking the attribute.
        xml += QStringLiteral("    <Electrode label=\"%1\" position=\"%2,%3,%4\">")
                   .arg(label.toHtmlEscaped(), number(model.electrodePositions(e, 0)),
                        number(model.electrodePositions(e, 1)), number(model.electrodePositions(e, 2)));
        QStringList values;
        for (Eigen::Index j = 0; j < model.leadField.cols(); ++j)
            values << number(model.leadField(e, j));
        xml += values.join(QLatin1Char(' '));
        xml += QStringLiteral("</Electrode>\n");
    }
    xml += QStringLiteral("  </Electrodes>\n  <SourceSpace>");
    QStringList values;
    // Point by point as x, y, z, the same order as the lead field's column triples.
    for (Eigen::Index v = 0; v < model.sourceSpace.rows(); ++v)
        for (int c = 0; c < 3; ++c)
            values << number(model.sourceSpace(v, c));
    xml += values.join(QLatin1Char(' '));
    xml += QStringLiteral("</SourceSpace>\n</HeadModel>\n");
    return xml.toUtf8();
}

int writeHeadModelFile(const HeadModelData& model, const QString& path, QString& error)
{
    QByteArray content = headModelToXml(model);
    if (path.endsWith(QLatin1String(".dat")))
        content = encipherHeadModel(content, headModelKey());
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("writeHeadModelFile: cannot create the folder \"%1\".").arg(folder);
        return -1;
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a short write leaves an earlier file as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        error = QStringLiteral("writeHeadModelFile: cannot write \"%1\": %2").arg(path, file.errorString());
        return -1;
    }
    return 0;
}
