#!/usr/bin/python3
"""Fits the designed sleep network's prototypes and feature weights on the features that
SleepDesignSurvey --dump wrote from the robustness sweep's design corners (never the held-out
ones). Prototypes are each stage's medians; the weights start at the inverse of the pooled
within-stage spread and are then searched coordinate by coordinate (fixed steps, fixed order,
no randomness) for the best worst-corner figure: wake/sleep agreement over the day, five-stage
agreement in the nights and REM recall. Prints the C++ lines of sleepWeights().

Usage: fit_sleep_prototypes.py features.bin
"""
import sys

import numpy as np

FEATURES = 9
NAMES = ["delta", "slowTh", "theta", "alpha", "sigma", "muscle", "spindle", "kcompl", "a/theta"]
LOWER = np.array([-6.0, -6.0, -6.0, -6.0, -6.0, -5.5, 0.0, 0.0, -4.0])
SMOOTH = np.array([0.15, 0.2, 0.3, 0.2, 0.15])
FLOOR = 6.0
PASSES = 4


def load(path):
    rows = np.fromfile(path, dtype=np.float32).reshape(-1, 3 + FEATURES).astype(np.float64)
    return rows[:, 0].astype(int), rows[:, 1].astype(int), rows[:, 2].astype(int), rows[:, 3:]


def stages_of(f, proto, weight, upper):
    fc = np.clip(f, LOWER, upper)
    pc = np.clip(proto, LOWER, upper)
    d = ((fc[:, None, :] - pc[None, :, :]) ** 2 * weight).sum(axis=2)  # epochs x stages
    score = -d
    rel = np.maximum(0.0, score - score.max(axis=1, keepdims=True) + FLOOR)
    padded = np.vstack([np.zeros((2, 5)), rel, np.zeros((2, 5))])
    sm = sum(SMOOTH[k] * padded[k:k + len(rel)] for k in range(5))
    return sm.argmax(axis=1)


def figures(corner, truth, night, f, proto, weight, upper):
    out = []
    for c in np.unique(corner):
        m = corner == c
        st = stages_of(f[m], proto, weight, upper)
        t, n = truth[m], night[m]
        ws = np.mean((t > 0) == (st > 0))
        agree = np.mean(t[n == 1] == st[n == 1]) if n.sum() else 1.0
        rem = np.mean(st[t == 4] == 4) if (t == 4).sum() else 1.0
        out.append((ws, agree, rem))
    return np.array(out)


def objective(fig):
    # the worst corner against the targets (95 %, 80 %, 70 %), then the mean
    margin = np.minimum(np.minimum(fig[:, 0] - 0.95, fig[:, 1] - 0.80), fig[:, 2] - 0.70)
    return margin.min() + 0.2 * margin.mean()


def main():
    corner, truth, night, f = load(sys.argv[1])
    proto = np.zeros((5, FEATURES))
    for s in range(5):
        proto[s] = np.median(f[truth == s], axis=0)
    upper = np.array([0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 6.0, 6.0, 4.0])
    # more muscle tone and more alpha over theta than the wake prototype say nothing more
    upper[5] = proto[0][5]
    upper[8] = proto[0][8]
    spread = np.zeros(FEATURES)
    for s in range(5):
        x = np.clip(f[truth == s], LOWER, upper)
        spread += np.median(np.abs(x - np.median(x, axis=0)), axis=0)
    weight = 1.0 / np.maximum(spread / 5.0, 0.05) ** 2
    weight /= weight.max()
    best = objective(figures(corner, truth, night, f, proto, weight, upper))
    for sweep in range(PASSES):
        for k in range(FEATURES):
            for factor in (0.0, 0.5, 0.7, 1.4, 2.0) if weight[k] > 0 else (0.0,):
                trial = weight.copy()
                trial[k] = trial[k] * factor if weight[k] > 0 else 0.1
                value = objective(figures(corner, truth, night, f, proto, trial, upper))
                if value > best + 1e-4:
                    best, weight = value, trial
        # then each prototype's coordinates by steps of 0.2
        for s in range(5):
            for k in range(FEATURES):
                for step in (-0.4, -0.2, 0.2, 0.4):
                    trial = proto.copy()
                    trial[s, k] += step
                    value = objective(figures(corner, truth, night, f, trial, weight, upper))
                    if value > best + 1e-4:
                        best, proto = value, trial
        print("pass", sweep, "objective", round(best, 4), file=sys.stderr)
    fig = figures(corner, truth, night, f, proto, weight, upper)
    for c, (ws, agree, rem) in zip(np.unique(corner), fig):
        print(f"// corner {c}: wake/sleep {100 * ws:.1f} %, stages {100 * agree:.1f} %, REM {100 * rem:.1f} %")
    names = ["Wake", "N1", "N2", "N3", "REM"]
    for s in range(5):
        values = ", ".join(f"{v:.2f}f" for v in proto[s])
        print(f"    w.prototype[{s}] = {{{{{values}}}}}; // {names[s]}")
    scale = 1.0
    print("    w.weight = {{" + ", ".join(f"{scale * v:.3f}f" for v in weight) + "}};")
    print("    w.upper = {{" + ", ".join(f"{v:.2f}f" for v in upper) + "}};")


if __name__ == "__main__":
    main()
