#pragma once

// The benchmarks' baseline for whole-signal FIR filtering: the fastest of scipy's ways
// (lfilter, direct and FFT convolution, overlap-add convolution), run by the system's Python
// on the same signal and taps, in float32 or float64.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace benchsupport {

inline const char* scipyScript()
{
    return R"(
import sys, time
import numpy as np
import scipy.signal as ss
x = np.fromfile(sys.argv[1], dtype=np.float64).astype(sys.argv[3])
h = np.fromfile(sys.argv[2], dtype=np.float64).astype(sys.argv[3])
ways = {
    'lfilter': lambda: ss.lfilter(h, [1.0], x),
    'convolve direct': lambda: ss.convolve(x, h, method='direct'),
    'convolve fft': lambda: ss.fftconvolve(x, h),
    'oaconvolve': lambda: ss.oaconvolve(x, h),
}
best_name, best = None, 1e30
for name, run in ways.items():
    for _ in range(3):
        t = time.perf_counter()
        run()
        t = time.perf_counter() - t
        if t < best:
            best_name, best = name, t
print(best, best_name)
)";
}

struct ScipyResult {
    double seconds = -1.0; // negative: not available
    QString way;
};

// The best time of scipy for filtering x with h in `dtype` ("float32", "float64").
inline ScipyResult scipyBest(const std::vector<double>& x, const std::vector<double>& h,
                             const char* dtype)
{
    ScipyResult result;
    QTemporaryDir dir;
    const QString xPath = dir.filePath(QStringLiteral("x.f64"));
    const QString hPath = dir.filePath(QStringLiteral("h.f64"));
    const QString script = dir.filePath(QStringLiteral("best.py"));
    QFile fx(xPath), fh(hPath), fs(script);
    if (!fx.open(QIODevice::WriteOnly) || !fh.open(QIODevice::WriteOnly)
        || !fs.open(QIODevice::WriteOnly))
        return result;
    fx.write(reinterpret_cast<const char*>(x.data()), qint64(x.size() * sizeof(double)));
    fh.write(reinterpret_cast<const char*>(h.data()), qint64(h.size() * sizeof(double)));
    fs.write(scipyScript());
    fx.close();
    fh.close();
    fs.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {script, xPath, hPath, QString::fromLatin1(dtype)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return result;
    const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() < 2)
        return result;
    result.seconds = parts[0].toDouble();
    result.way = QString::fromUtf8(parts.mid(1).join(' '));
    return result;
}

} // namespace benchsupport
