#pragma once

// Sleep-staging quality of the network on a generated recording with staged nights: every 30-s
// epoch of the recording is staged as the deep-sleep calculator stages it (blocks of 3000 s with
// the network's context before and after) and compared with the truth file's stages.

#include <QString>
#include <QTextStream>

#include <array>
#include <vector>

namespace vx::sleepquality {

struct Figures {
  // Epochs inside the sleep periods: rows the truth's stage, columns the network's (Wake, N1,
  // N2, N3, REM).
  std::array<std::array<long, 5>, 5> confusion{};
  long epochs = 0;          // every epoch of the recording
  long wakeSleepAgree = 0;  // of them, those where both say awake or both asleep
  struct Edge {
    bool nap = false;
    bool found = false;
    double onsetError = 0.0;  // seconds, detected minus true
    double offsetError = 0.0;
  };
  std::vector<Edge> edges;  // per sleep period of the truth
  double networkSeconds = 0.0;
  double recordedSeconds = 0.0;

  void add(const Figures& other);
};

// Stages the recording at `edfPath` (two channels) with the network at `modelPath` and compares
// it with the staged nights of the truth file at `truthPath`. False with `error` when a file
// cannot be read, the truth holds no staged nights or the network fails.
bool measure(const QString& edfPath, const QString& truthPath, const QString& modelPath, Figures& figures,
             QString* error);

// The figures as text: five-stage agreement (and kappa) with the confusion matrix, REM recall,
// wake/sleep agreement, and each sleep period's edge errors.
void print(const Figures& figures, QTextStream& out);

// measure, then print.
bool report(const QString& edfPath, const QString& truthPath, const QString& modelPath, QTextStream& out,
            QString* error);

// The sleep periods of a hypnogram by the sleep-marker detector's onset and offset rule (a
// change to asleep with 14 of the next 20 and 40 of the next 80 epochs asleep; a change to awake
// with 27 of 40 and 60 of 120 awake), as epoch index pairs [onset, offset).
std::vector<std::pair<int, int>> sleepPeriods(const std::vector<int>& stages);

} // namespace vx::sleepquality
