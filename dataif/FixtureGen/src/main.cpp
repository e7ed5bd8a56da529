// FixtureGen: writes the deterministic test recordings.

#include <fixturegen/Fixtures.h>

#include <sealport/Sealport.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <edfseallib/edfseallib.h>

// Reads and checks the options, then hands them to generateFixtures in one call, so a mistake on
// the command line ends the run before a file is written. The exit code is 2 for a command line
// that cannot be used, 1 when the generator refuses or fails, and 0 for success or help. Messages
// go to stderr, and stdout carries only the help or the list of written paths, which a script can
// read.
int main(int argc, char* argv[])
{
  // Has to exist before QCoreApplication::arguments() is asked for below.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("FixtureGen"));
  QTextStream err(stderr);
  QTextStream out(stdout);

  QCommandLineParser parser;
  // The kinds are taken from the generator's own list, so the help names a new kind without a
  // change here.
  parser.setApplicationDescription(
      QStringLiteral("Writes deterministic EEG recordings for tests: EDF, EDF+, BDF, BDF+, encrypted "
                     "EDF, odd headers, and a two-channel implant recording at 207.03125 Hz with "
                     "Events.xml and a truth file (truth.json).\nKinds: ")
      + vx::fixture::fixtureKinds().join(QStringLiteral(", ")));
  parser.addHelpOption();
  const QCommandLineOption outOption({QStringLiteral("o"), QStringLiteral("out")},
                                     QStringLiteral("Folder to write into (required)."),
                                     QStringLiteral("folder"));
  const QCommandLineOption kindOption({QStringLiteral("k"), QStringLiteral("kind")},
                                      QStringLiteral("Kind to write; repeat or separate by commas "
                                                     "(default: all)."),
                                      QStringLiteral("kind"));
  const QCommandLineOption hoursOption(QStringLiteral("hours"),
                                       QStringLiteral("Write the implant recording as one file of "
                                                      "this many hours (e.g. 24) instead of two "
                                                      "10-minute files."),
                                       QStringLiteral("hours"));
  const QCommandLineOption daysApartOption(
      QStringLiteral("days-apart"),
      QStringLiteral("Start the implant's second 10-minute file this many days later (default 0: 12 "
                     "minutes after the first starts); its events and the night's sleep move along."),
      QStringLiteral("days"));
  const QCommandLineOption seedOption(QStringLiteral("seed"),
                                      QStringLiteral("Seed of the noise (default 20260314)."),
                                      QStringLiteral("number"));
  const QCommandLineOption keyOption(QStringLiteral("key-file"),
                                     QStringLiteral("File holding the 64-hex-digit key for .edfe "
                                                    "files (default: the configured key)."),
                                     QStringLiteral("file"));
  const QCommandLineOption referentialOption(
      QStringLiteral("referential"),
      QStringLiteral("Write the implant's electrodes KX_P, KX_C and KX_D against one common "
                     "electrode instead of the two bipolar channels."));
  const QCommandLineOption againstCOption(
      QStringLiteral("against-c"),
      QStringLiteral("Label the implant's two channels as its electrodes KX_P and KX_D against "
                     "KX_C (\"EEG KX_P-KX_C\", \"EEG KX_D-KX_C\")."));
  const QCommandLineOption rateOption(
      QStringLiteral("rate"),
      QStringLiteral("Samples per second of the implant recording (default 207.03125); records of "
                     "1.28 s where they hold a whole number of samples, else of 1 s."),
      QStringLiteral("Hz"));
  const QCommandLineOption stagedNightsOption(
      QStringLiteral("staged-nights"),
      QStringLiteral("Stage the implant recording's nights in 90-minute cycles (N1, N2, N3, REM, "
                     "arousals), drawn by the seed; the truth file gives each 30-s epoch's stage."));
  const QCommandLineOption napOption(QStringLiteral("nap"),
                                     QStringLiteral("Staged nights with a daytime nap in the afternoon "
                                                    "(where the recording reaches it)."));
  // The parser knows only options added before `parse` runs; one left out of these lists would be
  // reported as unknown.
  parser.addOptions({outOption, kindOption, hoursOption, daysApartOption, seedOption, keyOption, referentialOption, againstCOption,
                     rateOption, stagedNightsOption, napOption});
  // Drawn seizures and artefacts in place of the fixed ones.
  const QCommandLineOption seizuresOption(
      QStringLiteral("seizures"),
      QStringLiteral("Draw the implant recording's seizures (10-120 s, 40-250 uV, focal or on both channels, "
                     "each followed by post-ictal slowing) from these forms: all, or of burst, focalEvolving, "
                     "spikeWave, alphaTheta, lowVoltageFast."),
      QStringLiteral("forms"));
  const QCommandLineOption artefactsOption(
      QStringLiteral("artefacts"),
      QStringLiteral("Draw the implant recording's artefacts from these kinds: all, or of movement, chewing, "
                     "pop, flat, clipping, rhythmic."),
      QStringLiteral("kinds"));
  const QCommandLineOption seizureRateOption(QStringLiteral("seizures-per-day"),
                                             QStringLiteral("Drawn seizures per 24 h, 0 to 48 (48)."),
                                             QStringLiteral("number"));
  const QCommandLineOption artefactRateOption(QStringLiteral("artefacts-per-day"),
                                              QStringLiteral("Drawn artefacts per 24 h, 0 to 96 (48)."),
                                              QStringLiteral("number"));
  parser.addOptions({seizuresOption, artefactsOption, seizureRateOption, artefactRateOption});
  // `parse` returns on an error, where `process` would print and exit by itself with code 1. That
  // keeps 2 for a bad command line, but leaves --help to be handled by hand below.
  if (!parser.parse(QCoreApplication::arguments())) {
    err << "FixtureGen: " << parser.errorText() << "\n\n" << parser.helpText();
    return 2;
  }
  // Comes before the check for --out, so that --help alone succeeds.
  if (parser.isSet(QStringLiteral("help"))) {
    out << parser.helpText();
    return 0;
  }
  // Catches values separated by blanks: in `--kind edf bdf` the second word belongs to no option
  // and would otherwise be dropped silently.
  if (!parser.positionalArguments().isEmpty()) {
    err << "FixtureGen: unexpected argument '" << parser.positionalArguments().first() << "'\n\n"
        << parser.helpText();
    return 2;
  }
  if (!parser.isSet(outOption)) {
    err << "FixtureGen: the option --out is required\n\n" << parser.helpText();
    return 2;
  }

  // Options that are not given leave the defaults of this struct alone, which is why the numeric
  // ones below are assigned only when set.
  vx::fixture::FixtureOptions options;
  // Both ways of giving several kinds add up: `-k edf,bdf -k implant` yields edf, bdf, implant,
  // and the empty part in `edf,,bdf` is skipped. The names are checked by the generator, so an
  // unknown one ends with code 1. An empty list means all kinds.
  for (const QString& value : parser.values(kindOption))
    for (const QString& kind : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
      options.kinds << kind.trimmed();
  options.implantReferential = parser.isSet(referentialOption);
  options.implantAgainstC = parser.isSet(againstCOption);
  // --nap alone switches the staged nights on, since the nap is part of them.
  options.stagedNights = parser.isSet(stagedNightsOption) || parser.isSet(napOption);
  options.nap = parser.isSet(napOption);
  if (parser.isSet(hoursOption)) {
    bool ok = false;
    options.implantHours = parser.value(hoursOption).toDouble(&ok);
    // Zero is refused because it is the value that stands for the two-file form, which is had by
    // leaving the option out.
    if (!ok || options.implantHours <= 0) {
      err << "FixtureGen: --hours needs a positive number, not '" << parser.value(hoursOption) << "'\n";
      return 2;
    }
  }
  if (parser.isSet(daysApartOption)) {
    bool ok = false;
    // Only the notation is checked here: 1.5 is no whole number and gives code 2. A value of -1
    // passes and is refused by the generator's range of 0 to 366 with code 1.
    options.implantDaysApart = parser.value(daysApartOption).toInt(&ok);
    if (!ok) {
      err << "FixtureGen: --days-apart needs a whole number, not '" << parser.value(daysApartOption) << "'\n";
      return 2;
    }
  }
  if (parser.isSet(rateOption)) {
    bool ok = false;
    options.implantRate = parser.value(rateOption).toDouble(&ok);
    // Written as a negated comparison so that a NaN, for which every comparison is false, is
    // refused too. Whether the rate fits a record length is left to the generator: 207.5 passes
    // here and ends with code 1.
    if (!ok || !(options.implantRate > 0)) {
      err << "FixtureGen: --rate needs a positive number, not '" << parser.value(rateOption) << "'\n";
      return 2;
    }
  }
  if (parser.isSet(seedOption)) {
    bool ok = false;
    // Parsed as unsigned, so -3 is refused and the full 64-bit range is open to seeds.
    options.seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
      err << "FixtureGen: --seed needs a whole number, not '" << parser.value(seedOption) << "'\n";
      return 2;
    }
  }
  // Both lists go on as text. The generator parses them, so an unknown form or kind ends with code
  // 1 and the generator's message.
  options.implantSeizureForms = parser.value(seizuresOption);
  options.implantArtefacts = parser.value(artefactsOption);
  // The pairs hold pointers, so one loop reads either option and writes straight into its field of
  // `options`. The range is again the generator's matter: 200 artefacts per day parse here and are
  // refused there.
  for (const auto& [option, target] : {std::pair{&seizureRateOption, &options.implantSeizuresPerDay},
                                       std::pair{&artefactRateOption, &options.implantArtefactsPerDay}}) {
    if (!parser.isSet(*option))
      continue;
    bool ok = false;
    *target = parser.value(*option).toDouble(&ok);
    if (!ok) {
      // Each of these options has a single name, so the first one is the name the user typed.
      err << "FixtureGen: --" << option->names().first() << " needs a number, not '" << parser.value(*option) << "'\n";
      return 2;
    }
  }
  if (parser.isSet(keyOption)) {
    QFile file(parser.value(keyOption));
    if (!file.open(QIODevice::ReadOnly)) {
      err << "FixtureGen: cannot read the key file '" << file.fileName() << "'\n";
      return 2;
    }
    unsigned char key[EDFSEAL_KEY_BYTES];
    // Trimming lets the file end in a newline, as a text editor or `echo` leaves it; the parser
    // then sees just the digits.
    const QByteArray text = file.readAll().trimmed();
    if (edfseal_parse_key_hex(text.constData(), key) != 0) {
      err << "FixtureGen: the key file '" << file.fileName() << "' does not hold 64 hex digits\n";
      return 2;
    }
    // The length is given because a binary key may contain zero bytes, at which a plain C string
    // would end. The bytes are copied, so the key outlives the local array.
    options.key = QByteArray(reinterpret_cast<const char*>(key), EDFSEAL_KEY_BYTES);
  } else {
    options.key = Sealport::configuredKey();
  }

  QStringList written;
  QString error;
  // The path is made absolute first, so a relative --out counts from the working directory.
  if (!vx::fixture::generateFixtures(QDir(parser.value(outOption)).absolutePath(), options,
                                     written, error)) {
    err << "FixtureGen: " << error << "\n";
    return 1;
  }
  for (const QString& path : written)
    out << path << "\n";
  return 0;
}
