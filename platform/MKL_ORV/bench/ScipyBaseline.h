#pragma once

// The benchmarks' baseline for whole-signal FIR filtering: the fastest of scipy's ways
// (lfilter, direct and FFT convolution, overlap-add convolution), run by the system's Python
// on the same signal and taps, in float32 or float64: the best of three runs of each, or of
// rounds of that which alternate with the caller's own.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace benchsupport {

struct ScipyResult {
    double seconds = -1.0; // negative: not available
    QString way;
};

// scipy's ways on one signal and taps in one process that keeps them, for runs that alternate
// with the caller's own: each round() runs every way three times in a row
// and gives the fastest of all rounds.
class ScipyRounds
{
public:
    ScipyRounds(const std::vector<double>& x, const std::vector<double>& h, const char* dtype)
    {
        const QString xPath = m_dir.filePath(QStringLiteral("x.f64"));
        const QString hPath = m_dir.filePath(QStringLiteral("h.f64"));
        const QString script = m_dir.filePath(QStringLiteral("rounds.py"));
        QFile fx(xPath), fh(hPath), fs(script);
        if (!fx.open(QIODevice::WriteOnly) || !fh.open(QIODevice::WriteOnly) || !fs.open(QIODevice::WriteOnly))
            return;
        fx.write(reinterpret_cast<const char*>(x.data()), qint64(x.size() * sizeof(double)));
        fh.write(reinterpret_cast<const char*>(h.data()), qint64(h.size() * sizeof(double)));
        fs.write(R"(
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
print("ready", flush=True)
for line in sys.stdin:
    best_name, best = None, 1e30
    for name, run in ways.items():
        for _ in range(3):
            t = time.perf_counter()
            run()
            t = time.perf_counter() - t
            if t < best:
                best_name, best = name, t
    print(best, best_name, flush=True)
)");
        fx.close();
        fh.close();
        fs.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
            env.insert(QString::fromLatin1(v), QStringLiteral("1"));
        m_python.setProcessEnvironment(env);
        m_python.start(QStringLiteral("/usr/bin/python3"), {script, xPath, hPath, QString::fromLatin1(dtype)});
        m_ok = readLine() == "ready";
    }

    ~ScipyRounds()
    {
        m_python.closeWriteChannel();
        if (!m_python.waitForFinished(60000))
            m_python.kill();
    }

    // One more round; the best of all rounds so far (seconds negative: not available).
    ScipyResult round()
    {
        if (!m_ok)
            return m_best;
        m_python.write("run\n");
        const QList<QByteArray> parts = readLine().split(' ');
        const double seconds = parts.size() >= 2 ? parts[0].toDouble() : -1.0;
        if (!(seconds > 0)) {
            m_ok = false;
            return m_best;
        }
        if (m_best.seconds < 0 || seconds < m_best.seconds) {
            m_best.seconds = seconds;
            m_best.way = QString::fromUtf8(parts.mid(1).join(' '));
        }
        return m_best;
    }

private:
    QByteArray readLine()
    {
        while (!m_python.canReadLine())
            if (!m_python.waitForReadyRead(600000))
                return QByteArray();
        return m_python.readLine().trimmed();
    }

    QTemporaryDir m_dir;
    QProcess m_python;
    bool m_ok = false;
    ScipyResult m_best;
};

// The best time of scipy for filtering x with h in `dtype` ("float32", "float64"): one round.
inline ScipyResult scipyBest(const std::vector<double>& x, const std::vector<double>& h, const char* dtype)
{
    ScipyRounds rounds(x, h, dtype);
    return rounds.round();
}

} // namespace benchsupport
