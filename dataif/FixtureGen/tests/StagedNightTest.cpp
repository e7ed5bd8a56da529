#include <fixturegen/Fixtures.h>
#include <fixturegen/ImplantSignal.h>
#include <fixturegen/StagedNight.h>

#include <sealport/Sealport.h>
#include <testsupport/TempDataFolder.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace vx::fixture;

namespace {

QString md5Of(const QString& path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("unreadable");
  return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

double meanSquare(const std::vector<int>& v, bool differences)
{
  double sum = 0.0;
  for (size_t i = differences ? 1 : 0; i < v.size(); ++i) {
    const double x = differences ? 0.1 * (v[i] - v[i - 1]) : 0.1 * v[i];
    sum += x * x;
  }
  return sum / double(v.size());
}

} // namespace

// The recordings written without staged nights keep the bytes they had before staged nights
// existed (the landed tests rely on them).
TEST(StagedNight, DefaultImplantRecordingsKeepTheirBytes)
{
  vx::test::TempDataFolder data;
  struct Case {
    double hours;
    std::map<QString, QString> md5;
  };
  const Case cases[] = {
      {0.0,
       {{"Events.xml", "dbeee88e002dcc3da998048bf09410db"},
        {"implant_01.edf", "9dbfa7275cb149748977998272eefe43"},
        {"implant_02.edf", "7df8264a19e26e68663d96e521c8e3d2"},
        {"truth.json", "9f2a5d03617c683ee2369d69b536b1d5"}}},
      {6.0,
       {{"implant_long.edf", "4915fa37e9582660138befe7f1a9630f"}, {"truth.json", "ed4bfcf61946a71d2f8eff10b110c8aa"}}},
  };
  for (const Case& c : cases) {
    FixtureOptions options;
    options.key = Sealport::configuredKey();
    options.kinds = QStringList{QStringLiteral("implant")};
    options.implantHours = c.hours;
    QStringList written;
    QString error;
    ASSERT_TRUE(generateFixtures(data.root() + QStringLiteral("/h%1").arg(c.hours), options, written, error)) << error.toStdString();
    for (const auto& [name, md5] : c.md5)
      EXPECT_EQ(md5Of(data.root() + QStringLiteral("/h%1/implant/").arg(c.hours) + name), md5) << c.hours << " h " << name.toStdString();
  }
}

// A staged day: the night in cycles of N1, N2, N3 (early), REM (longer late), on whole epochs,
// a nap in the afternoon; the same seed draws the same day, another seed another one.
TEST(StagedNight, NightsRunInCyclesDrawnByTheSeed)
{
  auto staged = [](quint64 seed) {
    ImplantPlan plan = makeImplantPlan(24.0, seed);
    StagedNights::apply(plan, true);
    return plan;
  };
  const ImplantPlan plan = staged(5);
  ASSERT_TRUE(plan.stagedNights);
  const auto& nights = plan.stagedNights->nights();
  ASSERT_EQ(nights.size(), 2u);
  const StagedNights::Night& night = nights[0];
  const StagedNights::Night& nap = nights[1];
  EXPECT_FALSE(night.nap);
  EXPECT_TRUE(nap.nap);
  EXPECT_GT(nap.begin, night.end + 3600.0);
  EXPECT_LE(nap.end - nap.begin, 80.0 * 60.0 + 30.0);
  for (const StagedNights::Night* n : {&night, &nap}) {
    ASSERT_FALSE(n->spans.empty());
    EXPECT_EQ(n->spans.front().begin, n->begin);
    EXPECT_EQ(n->spans.back().end, n->end);
    EXPECT_EQ(n->spans.front().stage, SleepStage::N1);
    for (size_t i = 0; i < n->spans.size(); ++i) {
      EXPECT_EQ(std::fmod(n->spans[i].begin, 30.0), 0.0);
      if (i > 0)
        EXPECT_EQ(n->spans[i].begin, n->spans[i - 1].end);
    }
  }
  // REM periods: one per cycle, the last ones longer than the first; N3 in the first half.
  std::vector<double> rem;
  double n3Early = 0.0, n3Late = 0.0;
  const double middle = (night.begin + night.end) / 2;
  for (const auto& s : night.spans) {
    if (s.stage == SleepStage::REM)
      rem.push_back(s.end - s.begin);
    if (s.stage == SleepStage::N3)
      (s.begin < middle ? n3Early : n3Late) += s.end - s.begin;
  }
  ASSERT_GE(rem.size(), 3u);
  EXPECT_GT(rem[rem.size() - 2], rem.front());
  EXPECT_GT(n3Early, 2 * n3Late);
  // Spindles and K-complexes lie in N2, sawtooth waves and eye movements in REM.
  for (const auto& t : night.transients) {
    const SleepStage s = plan.stagedNights->stageAt(t.begin);
    if (t.kind == StagedNights::TransientKind::KComplex)
      EXPECT_EQ(s, SleepStage::N2);
    if (t.kind == StagedNights::TransientKind::Sawtooth || t.kind == StagedNights::TransientKind::EyeMovement)
      EXPECT_EQ(s, SleepStage::REM);
  }
  // The truth: every epoch of the file, its stage at the epoch's middle.
  const QJsonObject truth = QJsonDocument::fromJson(truthJson(plan)).object();
  const QJsonArray files = truth.value("sleepStages").toArray();
  ASSERT_EQ(files.size(), 1);
  const QJsonArray stages = files[0].toObject().value("stages").toArray();
  ASSERT_EQ(stages.size(), 2880);
  for (int i = 0; i < stages.size(); ++i)
    ASSERT_EQ(stages[i].toInt(), int(plan.stagedNights->stageAt(30.0 * i + 15.0))) << i;
  EXPECT_EQ(files[0].toObject().value("napSecondsInFile").toArray(), (QJsonArray{QJsonArray{nap.begin, nap.end}}));

  EXPECT_EQ(staged(5).stagedNights->nights()[0].spans.size(), night.spans.size());
  EXPECT_EQ(staged(5).stagedNights->nights()[0].begin, night.begin);
  const ImplantPlan other = staged(6);
  EXPECT_TRUE(other.stagedNights->nights()[0].begin != night.begin || other.stagedNights->nights()[0].end != night.end);
}

// Each stage's signature in the signal: slow waves of N3 far above REM, muscle tone awake far
// above REM's.
TEST(StagedNight, StagesShowInTheSignal)
{
  ImplantPlan plan = makeImplantPlan(24.0, 11);
  StagedNights::apply(plan, false);
  const double rate = plan.layout.rate();
  auto epochOf = [&](SleepStage stage) {
    for (const auto& s : plan.stagedNights->nights()[0].spans)
      if (s.stage == stage && s.end - s.begin >= 120.0)
        return s.begin + 30.0;
    return -1.0;
  };
  auto samples = [&](double begin) {
    ImplantSignal signal(plan, 0);
    std::vector<int> out(size_t(30 * rate));
    signal.fill(int64_t(begin * rate), 0, out.data(), int(out.size()));
    return out;
  };
  const double n3 = epochOf(SleepStage::N3), rem = epochOf(SleepStage::REM);
  ASSERT_GT(n3, 0.0);
  ASSERT_GT(rem, 0.0);
  const std::vector<int> slow = samples(n3), dreaming = samples(rem), awake = samples(plan.stagedNights->nights()[0].begin - 300.0);
  EXPECT_GT(meanSquare(slow, false), 8 * meanSquare(dreaming, false));
  EXPECT_GT(meanSquare(awake, true), 3 * meanSquare(dreaming, true));
}
