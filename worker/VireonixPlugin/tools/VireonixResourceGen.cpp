// Writes the seizure worker's installation data into the resource folder: the seizure network
// for half-second cycles, the head model with the implant's electrodes, and the algorithm
// description enciphered as "Vireonix_algorithm.enc" (the network's byte size filled in).
#include <algorithm/AlgorithmCipher.h>
#include <calccommon/HeadModelGenerator.h>
#include <ictanetdesign/DesignedNetwork.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

bool copyReplacing(const QString& from, const QString& to, QString& error)
{
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "VireonixResourceGen <resource folder> <algorithm description template>\n";
        return 2;
    }
    const QString out = args[1];
    QString error;
    QTemporaryDir work;
    if (!work.isValid() || !QDir().mkpath(out)) {
        err << "VireonixResourceGen: no working folder\n";
        return 1;
    }

    // Network units of two half-second cycles of the implant (2 x 104 samples at 207.03125 Hz).
    ictanetdesign::DesignOptions options;
    options.samplesPerUnit = 208;
    options.timeUnit = 208.0 * 128.0 / 26500.0;
    int byteSize = 0;
    if (ictanetdesign::writeDesignedModel(work.path(), options, byteSize, error) != 0
        || !copyReplacing(work.filePath(QLatin1String(ictanetdesign::kSealedGraphFile)), out + "/Vireonix_seizure.dat", error)
        || !copyReplacing(work.filePath(QLatin1String(ictanetdesign::kParameterFile)), out + "/Vireonix_seizure.json", error)) {
        err << "VireonixResourceGen: " << error << "\n";
        return 1;
    }

    // The implant's electrodes under their prefixed labels, placed behind the left ear.
    SyntheticHeadModelOptions headOptions;
    headOptions.labels = QStringList{QStringLiteral("sp1"), QStringLiteral("T5"), QStringLiteral("sp2")};
    HeadModelData model;
    if (makeSyntheticHeadModel(headOptions, model, error) != 0) {
        err << "VireonixResourceGen: " << error << "\n";
        return 1;
    }
    model.labels = {QStringLiteral("__TesselHalden__KX_P"), QStringLiteral("__TesselHalden__KX_C"),
                    QStringLiteral("__TesselHalden__KX_D")};
    if (writeHeadModelFile(model, out + "/Vireonix_headmodel.xml", error) != 0) {
        err << "VireonixResourceGen: " << error << "\n";
        return 1;
    }

    QFile templ(args[2]);
    if (!templ.open(QIODevice::ReadOnly)) {
        err << "VireonixResourceGen: cannot read " << args[2] << "\n";
        return 1;
    }
    QByteArray plain = templ.readAll();
    plain.replace("@MODEL_BYTE_SIZE@", QByteArray::number(byteSize));
    QByteArray cipher;
    if (encryptAlgorithmDescription(plain, algorithmDescriptionKey(), cipher, error) != 0
        || !writeFile(out + "/Vireonix_algorithm.enc", cipher, error)) {
        err << "VireonixResourceGen: " << error << "\n";
        return 1;
    }
    QTextStream(stdout) << "ModelByteSize " << byteSize << "\n";
    return 0;
}
