// The designed sleep network on generated recordings of backgrounds other than the fixture's
// default: relaxed daytime wake with little muscle tone must stay wake, and the night asleep.
#include <sleepdesign/SleepNetwork.h>

#include <fixturegen/ImplantSignal.h>
#include <fixturegen/StagedNight.h>
#include <fixturegen/Sweep.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

struct Staged
{
    std::vector<int> truth, stages;
};

Staged stageRecording(const vx::fixture::ImplantBackground& background, double hours, quint64 seed)
{
    vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(hours, seed, {}, {}, 0, background);
    vx::fixture::StagedNights::apply(plan, false);
    const int64_t n = plan.files.front().samples();
    std::vector<float> interleaved(size_t(n) * 2);
    std::vector<int> digital(static_cast<size_t>(n), 0);
    for (int c = 0; c < 2; ++c) {
        vx::fixture::ImplantSignal signal(plan, 0);
        signal.fill(0, c, digital.data(), int(n));
        for (int64_t i = 0; i < n; ++i)
            interleaved[size_t(i * 2 + c)] = 0.1f * float(digital[size_t(i)]);
    }
    Staged s;
    s.stages = sleepdesign::referenceStages(interleaved);
    const double epochSeconds = sleepdesign::kEpochSamples / plan.layout.rate();
    for (size_t e = 0; e < s.stages.size(); ++e)
        s.truth.push_back(int(plan.stagedNights->stageAt((double(e) + 0.5) * epochSeconds)));
    return s;
}

// The evening's first 280 epochs staged wake, of 280.
int eveningWake(const Staged& s)
{
    int wake = 0;
    for (size_t e = 0; e < std::min<size_t>(s.stages.size(), 280); ++e)
        wake += s.stages[e] == 0 ? 1 : 0;
    return wake;
}

} // namespace

// Relaxed wake: a waxing and waning alpha rhythm well above theta over a 1/f background, with
// little muscle tone. The evening before the night (at least 2 h 20 min of it) is wake, the
// night's N2 and N3 asleep.
TEST(SleepDesign, RelaxedWakeWithLittleMuscleToneIsWake)
{
    struct Case
    {
        double alphaLow, alphaHigh, alphaUv, muscleUv, pinkUv;
    };
    const Case cases[] = {{9.0, 11.5, 10.0, 1.0, 10.0}, {8.0, 10.0, 20.0, 0.5, 6.0}};
    for (const Case& c : cases) {
        vx::fixture::ImplantBackground b;
        b.set = true;
        b.alphaLowHz = c.alphaLow;
        b.alphaHighHz = c.alphaHigh;
        b.alphaUv = c.alphaUv;
        b.muscleUv = c.muscleUv;
        b.pinkUv = c.pinkUv;
        b.whiteUv = 1.5;
        const Staged s = stageRecording(b, 8.0, 424242);
        int deep = 0, deepAsleep = 0;
        for (size_t e = 0; e < s.stages.size(); ++e) {
            if (s.truth[e] == 2 || s.truth[e] == 3) {
                ++deep;
                deepAsleep += s.stages[e] > 0 ? 1 : 0;
            }
        }
        ASSERT_GT(deep, 200) << c.alphaUv;
        EXPECT_GE(eveningWake(s), 280 * 95 / 100) << "alpha " << c.alphaUv << " uV, tone " << c.muscleUv << " uV";
        EXPECT_GE(deepAsleep, deep * 95 / 100) << "alpha " << c.alphaUv << " uV, tone " << c.muscleUv << " uV";
    }
}

// A noisy night: white noise and mains hum on the background. Each recording is judged against
// its own noise, so the night's five stages agree with the truth in 80 % of its epochs and
// the evening stays wake; without it white noise takes N2 for N1 and wake.
TEST(SleepDesign, NoisyNightsAreStagedAgainstTheirOwnNoise)
{
    // The sweep's noisy design night with more white noise.
    vx::fixture::ImplantBackground b;
    for (const vx::fixture::SweepCorner& c : vx::fixture::sweepCorners())
        if (QLatin1String(c.name) == QLatin1String("noisy nights: white 16, hum 8"))
            b = c.background;
    ASSERT_TRUE(b.set);
    b.whiteUv = 20.0;
    const Staged s = stageRecording(b, 14.0, 515151);
    int night = 0, agree = 0;
    for (size_t e = 0; e < s.stages.size(); ++e)
        if (s.truth[e] > 0) {
            ++night;
            agree += s.stages[e] == s.truth[e] ? 1 : 0;
        }
    std::cout << agree << " of " << night << " night epochs\n";
    ASSERT_GT(night, 800);
    EXPECT_GE(eveningWake(s), 280 * 95 / 100);
    EXPECT_GE(agree, night * 80 / 100) << agree << " of " << night << " night epochs";
}
