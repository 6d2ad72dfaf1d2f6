#pragma once

// Helpers of the decoding and recognition tests: the command-line tools
// that make and check their audio (./dev installs every one of them), WAVE
// bytes built in memory and the words of a transcript.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pellum::test {

// The tool's path; a missing tool fails the test with its name.
inline QString requireTool(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    EXPECT_FALSE(path.isEmpty()) << name.toStdString() << " is not installed: ./dev test installs it";
    return path;
}

// Runs a tool to its end; its standard output goes to *output when given.
inline bool runTool(const QString &name, const QStringList &arguments, QByteArray *output = nullptr)
{
    const QString path = requireTool(name);
    if (path.isEmpty())
        return false;
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForStarted(30000))
        return false;
    process.closeWriteChannel();
    QByteArray out;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    out += process.readAllStandardOutput();
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    EXPECT_TRUE(ok) << name.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    if (output)
        *output = out;
    return ok;
}

inline QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline std::vector<float> floatsOf(const QByteArray &f32le)
{
    std::vector<float> out(std::size_t(f32le.size()) / sizeof(float));
    std::memcpy(out.data(), f32le.constData(), out.size() * sizeof(float));
    return out;
}

inline void appendLE(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A 16-bit PCM WAVE file of the interleaved samples.
inline QByteArray wavBytes(const std::vector<std::int16_t> &samples, int rate, int channels = 1)
{
    const auto data = std::uint32_t(samples.size() * 2);
    QByteArray out("RIFF");
    appendLE(out, 36 + data, 4);
    out.append("WAVEfmt ");
    appendLE(out, 16, 4);
    appendLE(out, 1, 2);
    appendLE(out, std::uint32_t(channels), 2);
    appendLE(out, std::uint32_t(rate), 4);
    appendLE(out, std::uint32_t(rate * channels * 2), 4);
    appendLE(out, std::uint32_t(channels * 2), 2);
    appendLE(out, 16, 2);
    out.append("data");
    appendLE(out, data, 4);
    out.append(reinterpret_cast<const char *>(samples.data()), qsizetype(data));
    return out;
}

// `seconds` of a 440 Hz tone at that rate, mono, as 16-bit samples.
inline std::vector<std::int16_t> toneSamples(double seconds, int rate, double amplitude = 0.3)
{
    std::vector<std::int16_t> out(std::size_t(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(std::lrint(amplitude * 32767 * std::sin(2 * M_PI * 440.0 * double(i) / rate)));
    return out;
}

inline std::vector<float> floatsOf(const std::vector<std::int16_t> &samples)
{
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = float(samples[i]) / 32768.0f;
    return out;
}

} // namespace pellum::test
