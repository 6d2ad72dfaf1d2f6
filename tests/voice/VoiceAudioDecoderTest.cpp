/*
 * Checks the audio decoder in two ways: on WAVE bytes built in memory, where block sizes and
 * sample values are known beforehand, and on encoded files, where ffmpeg's conversion of the same
 * file is the reference. Both read the decoder until it hands out an empty block and expect mono
 * floats at 16 kHz. The last test feeds it bytes that are empty, cut short, overwritten or given
 * the wrong type, and wants the tampered error for each. Files made with the recorder's encoder
 * are read only once that encoder has finished and is gone.
 */
#include "voice/VoiceAudioDecoder.h"

#include "SpeechTestSupport.h"
#include "vault/AttachmentError.h"
#include "voice/AacFileEncoder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace pellum {
namespace {

// The samples joined in reading order, with the block sizes beside them, since the joined samples
// no longer show where one block ended.
struct Decoded {
    std::vector<float> samples;
    // Includes the 0 of the closing empty block, so there is one entry more than there are blocks
    // with samples.
    std::vector<std::size_t> blocks;
};

Decoded decodeAll(VoiceAudioDecoder &decoder)
{
    Decoded out;
    for (;;) {
        const std::vector<float> block = decoder.read();
        // Noted before the end check, so that the empty block that ends the reading is listed too.
        out.blocks.push_back(block.size());
        if (block.empty())
            return out;
        out.samples.insert(out.samples.end(), block.begin(), block.end());
    }
}

Decoded decodeBytes(const QByteArray &bytes, const QString &mime)
{
    // Built inside this function so that an error from opening the bytes and one from reading them
    // reach the caller in the same way.
    VoiceAudioDecoder decoder(bytes, mime);
    return decodeAll(decoder);
}

// An attachment error other than tampered gives false, as does work that throws nothing; an
// exception of another type passes through and fails the test.
bool isTampered(const std::function<void()> &work)
{
    try {
        work();
    } catch (const AttachmentException &e) {
        return e.error() == AttachmentError::tampered;
    }
    return false;
}

// Root mean square over [begin, end), with `end` itself left out: the samples 3 and -4 give
// sqrt(25 / 2), about 3.54. An empty range gives 0 and avoids a division by zero. `end` must not
// be greater than the number of samples.
double rms(const std::vector<float> &samples, std::size_t begin, std::size_t end)
{
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
}

TEST(VoiceAudioDecoder, HandsOutOneSecondBlocksAndAShortLastOne)
{
    const QByteArray wav = test::wavBytes(test::toneSamples(2.5, 16000), 16000);
    const Decoded decoded = decodeBytes(wav, QStringLiteral("audio/wav"));
    // 2.5 seconds at 16 kHz are 40000 samples: two full blocks, the remaining 8000, then the empty
    // block.
    EXPECT_EQ(decoded.blocks, (std::vector<std::size_t> { 16000, 16000, 8000, 0 }));
    // Same rate: the samples come through as they are.
    const std::vector<float> expected = test::floatsOf(test::toneSamples(2.5, 16000));
    // Has to be fatal, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(decoded.samples.size(), expected.size());
    // The step of 997 picks 41 samples spread over the whole length, at differing points of the
    // tone's wave.
    for (std::size_t i = 0; i < expected.size(); i += 997)
        EXPECT_NEAR(decoded.samples[i], expected[i], 1e-6) << i;

    VoiceAudioDecoder decoder(wav, QStringLiteral("audio/wav"));
    (void)decodeAll(decoder);
    EXPECT_TRUE(decoder.read().empty()) << "reading past the end stays empty";
}

TEST(VoiceAudioDecoder, EstimatesTheLengthAtSixteenKilohertz)
{
    const QByteArray wav = test::wavBytes(test::toneSamples(10, 44100), 44100);
    VoiceAudioDecoder decoder(wav, QStringLiteral("audio/x-wav"));
    // Asked before the first read: 441000 samples at 44.1 kHz make 441000 * 16000 / 44100 =
    // 160000. The estimate must be exact, while the decoded count may differ by two.
    EXPECT_EQ(decoder.estimatedFrames(), 160000);
    const Decoded decoded = decodeAll(decoder);
    EXPECT_NEAR(double(decoded.samples.size()), 160000.0, 2.0);
    // Ten full blocks, then the end.
    EXPECT_EQ(decoded.blocks.size(), 11u);
}

TEST(VoiceAudioDecoder, RecognisesAContainerWhenTheTypeNamesNone)
{
    const QByteArray wav = test::wavBytes(test::toneSamples(1.5, 22050), 22050);
    VoiceAudioDecoder decoder(wav, QStringLiteral("application/octet-stream"));
    // 1.5 seconds at 22.05 kHz are 33075 samples, which make 24000 at 16 kHz. A type that names no
    // container must lead to the same result as the right one.
    EXPECT_EQ(decoder.estimatedFrames(), 24000);
    EXPECT_NEAR(double(decodeAll(decoder).samples.size()), 24000.0, 2.0);
}

// The decoder's output against ffmpeg's own conversion of the same file.
// Both come out of the same libraries, so the counts agree to a few samples
// (far less than one AAC frame); an undrained resampler alone loses 16 or
// more, and a lost tail shows in the last stretch too.
class AgainstFfmpeg : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Decodes the file with ffmpeg and with the decoder, then compares the sample counts and the
    // strength of the difference between the two signals. The file must hold more than a second of
    // sound. A failed ASSERT leaves only this function, so a caller's loop goes on to its next
    // file.
    void compare(const QString &path, const QString &mime, std::size_t countTolerance)
    {
        QByteArray reference;
        // ffmpeg writes bare 32-bit floats, mono at 16 kHz, to its standard output: the decoder's
        // own format, with no header to skip.
        ASSERT_TRUE(test::runTool(QStringLiteral("ffmpeg"),
            { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-") },
            &reference));
        const std::vector<float> theirs = test::floatsOf(reference);
        const Decoded ours = decodeBytes(test::readWholeFile(path), mime);
        ASSERT_GT(theirs.size(), 16000u);
        // The sizes are unsigned, so the smaller one is taken from the larger; 5 - 8 would wrap to
        // a huge number.
        const std::size_t gap = ours.samples.size() > theirs.size() ? ours.samples.size() - theirs.size()
                                                                    : theirs.size() - ours.samples.size();
        EXPECT_LE(gap, countTolerance) << "ours " << ours.samples.size() << ", ffmpeg's " << theirs.size();
        const std::size_t n = std::min(ours.samples.size(), theirs.size());
        std::vector<float> difference(n);
        for (std::size_t i = 0; i < n; ++i)
            difference[i] = ours.samples[i] - theirs[i];
        // The limits below are fractions of the reference's own level, so loud and quiet files are
        // judged alike. At a level of 0.2 the difference may reach just under 0.002.
        const double level = rms(theirs, 0, n);
        ASSERT_GT(level, 0.01);
        EXPECT_LT(rms(difference, 0, n), 0.01 * level);
        // The last tenth of a second, where an undrained tail would be zeros.
        EXPECT_LT(rms(difference, n - 1600, n), 0.02 * level);
        // Compares the strength of the two tails alone: zeros at the end would give 0 here and
        // fail.
        EXPECT_GT(rms(ours.samples, n - 1600, n), 0.5 * rms(theirs, n - 1600, n));
    }
};

TEST_F(AgainstFfmpeg, TheRecordersOwnM4a)
{
    const QString path = dir.filePath(QStringLiteral("recording.m4a"));
    {
        // The inner block destroys the encoder before the file is read back.
        AacFileEncoder encoder(std::make_unique<EncodedOutput>(path), platform::PcmFormat {});
        // A sweep, so that a shifted or missing stretch cannot look alike.
        std::vector<std::int16_t> pcm(std::size_t(3.3 * 44100));
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            const double t = double(i) / 44100;
            // The phase 2π(200 + 300t)t gives a momentary frequency of 200 + 600t Hz, so the tone
            // climbs from 200 Hz to about 2180 Hz in 3.3 seconds. That stays far below 8 kHz, the
            // highest frequency that 16 kHz sampling can carry.
            pcm[i] = std::int16_t(9000 * std::sin(2 * M_PI * (200 + 300 * t) * t));
        }
        ASSERT_TRUE(
            encoder.write(QByteArrayView(reinterpret_cast<const char *>(pcm.data()), qsizetype(pcm.size() * 2))));
        // Must come before the reading: the index is written last, and a file without it is
        // refused, as the truncated case in the last test shows.
        ASSERT_TRUE(encoder.finish());
    }
    // Within one AAC frame at 16 kHz.
    compare(path, QStringLiteral("audio/mp4"), 8);
}

TEST_F(AgainstFfmpeg, SoxWaveFiles)
{
    const struct {
        const char *name;
        QStringList format;
    } cases[] = {
        { "stereo 48 kHz",
            { QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"),
                QStringLiteral("-b"), QStringLiteral("16") } },
        { "8-bit 11.025 kHz",
            { QStringLiteral("-r"), QStringLiteral("11025"), QStringLiteral("-c"), QStringLiteral("1"),
                QStringLiteral("-b"), QStringLiteral("8") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name, with dashes for spaces: "stereo-48-kHz.wav".
        const QString path = dir.filePath(
            QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".wav"));
        // Left and right differ, so that a wrong down-mix shows.
        QStringList arguments { QStringLiteral("-n") };
        // sox applies the format options to the file named after them, and -n means there is no
        // input because synth makes the sound. In the stereo file one channel sweeps from 300 to
        // 900 Hz while the other holds 500 Hz.
        arguments << c.format << path << QStringLiteral("synth") << QStringLiteral("2.7") << QStringLiteral("sine")
                  << QStringLiteral("300-900") << QStringLiteral("sine") << QStringLiteral("500")
                  << QStringLiteral("vol") << QStringLiteral("0.5");
        ASSERT_TRUE(test::runTool(QStringLiteral("sox"), arguments));
        compare(path, QStringLiteral("audio/wav"), 8);
    }
}

TEST_F(AgainstFfmpeg, ContainersRecognisedFromTheBytes)
{
    const QString source = dir.filePath(QStringLiteral("source.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("sox"),
        { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
            QStringLiteral("2"), source, QStringLiteral("synth"), QStringLiteral("3.1"), QStringLiteral("sine"),
            QStringLiteral("200-1200"), QStringLiteral("vol"), QStringLiteral("0.5") }));
    const struct {
        const char *file;
        const char *codec;
        const char *mime;
    } cases[] = {
        { "probed.mp3", "libmp3lame", "audio/mpeg" },
        { "probed.ogg", "libopus", "audio/ogg" },
        { "probed.flac", "flac", "audio/flac" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromUtf8(c.file));
        // The codec is named outright, and ffmpeg chooses the container by the file's ending.
        ASSERT_TRUE(test::runTool(QStringLiteral("ffmpeg"),
            { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), source,
                QStringLiteral("-c:a"), QString::fromUtf8(c.codec), path }));
        // What a lossy codec changes does not count against the decoder, since ffmpeg's reference
        // is made from this same encoded file and not from the source.
        compare(path, QString::fromUtf8(c.mime), 8);
    }
}

TEST_F(AgainstFfmpeg, DamagedBytesAreTampered)
{
    const QString path = dir.filePath(QStringLiteral("recording.m4a"));
    {
        AacFileEncoder encoder(std::make_unique<EncodedOutput>(path), platform::PcmFormat {});
        const std::vector<std::int16_t> pcm = test::toneSamples(2, 44100);
        ASSERT_TRUE(
            encoder.write(QByteArrayView(reinterpret_cast<const char *>(pcm.data()), qsizetype(pcm.size() * 2))));
        ASSERT_TRUE(encoder.finish());
    }
    const QByteArray m4a = test::readWholeFile(path);
    // The audio packets overwritten in the middle; the index is intact.
    QByteArray garbled = m4a;
    const qsizetype media = garbled.indexOf("mdat");
    ASSERT_GT(media, 0);
    // Starts 2000 bytes past the box name, which leaves the first packets whole, and overwrites at
    // most 4000 bytes. The pattern follows from the position alone. Writing to `garbled` detaches
    // it from `m4a`, which stays whole for the truncated case.
    for (qsizetype i = media + 2000; i < media + 6000 && i < garbled.size(); ++i)
        garbled[i] = char(0xff ^ (i * 37));
    const QByteArray wav = test::wavBytes(test::toneSamples(1, 16000), 16000);
    // The 20 bytes of the cut wave header end right after the size of its fmt chunk, before the
    // first format field. In the two swapped cases the bytes are sound in themselves: a type that
    // names a container is held to, and no other container is tried.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *mime;
    } cases[] = {
        { "empty", QByteArray(), "audio/mp4" },
        { "empty, any type", QByteArray(), "audio/ogg" },
        // The recorder writes the index last: half a file has none.
        { "truncated m4a", m4a.left(m4a.size() / 2), "audio/mp4" },
        { "truncated wave header", wav.left(20), "audio/wav" },
        { "garbled packets", garbled, "audio/mp4" },
        { "wave bytes said to be m4a", wav, "audio/mp4" },
        { "m4a bytes said to be wave", m4a, "audio/wav" },
        { "no audio at all", QByteArray(4096, 'x'), "audio/mpeg" },
    };
    // Each case is decoded to its end, because garbled packets may show only in a later read and
    // not when the bytes are opened.
    for (const auto &c : cases)
        EXPECT_TRUE(isTampered([&] { (void)decodeBytes(c.bytes, QString::fromUtf8(c.mime)); })) << c.name;
}

} // namespace
} // namespace pellum
