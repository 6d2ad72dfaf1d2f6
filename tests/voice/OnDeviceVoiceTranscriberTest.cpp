#include "voice/OnDeviceVoiceTranscriber.h"

#include "SpeechTestSupport.h"
#include "ai/AIErrors.h"
#include "support/AsyncTest.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "voice/VoiceAudioDecoder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace pellum {
namespace {

// A square wave of that level: every frame's level is the level itself.
void appendLevel(std::vector<float> &out, double seconds, float level)
{
    const auto count = std::size_t(std::llround(seconds * 16000));
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(i % 2 ? -level : level);
}

std::vector<float> constant(double seconds, float level)
{
    std::vector<float> out;
    appendLevel(out, seconds, level);
    return out;
}

// One 0.1 s frame per level.
std::vector<float> frames(const std::vector<float> &levels)
{
    std::vector<float> out;
    for (float level : levels)
        appendLevel(out, 0.1, level);
    return out;
}

std::vector<float> repeat(std::size_t count, float level)
{
    return std::vector<float>(count, level);
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

class SampleSource final : public VoiceSampleSource {
public:
    SampleSource(std::vector<float> samples, std::int64_t estimate)
        : samples_(std::move(samples))
        , estimate_(estimate)
    { }
    std::vector<float> read() override
    {
        ++reads;
        if (failAt && reads == *failAt)
            throw AttachmentException(AttachmentError::tampered);
        const std::size_t count = std::min<std::size_t>(16000, samples_.size() - at_);
        std::vector<float> block(
            samples_.begin() + std::ptrdiff_t(at_), samples_.begin() + std::ptrdiff_t(at_ + count));
        at_ += count;
        if (onRead)
            onRead(reads);
        return block;
    }
    std::int64_t estimatedFrames() const override { return estimate_; }

    int reads = 0;
    std::optional<int> failAt;
    std::function<void(int)> onRead;

private:
    std::vector<float> samples_;
    std::int64_t estimate_;
    std::size_t at_ = 0;
};

// Stands in for the speech recogniser: keeps the windows it is given and
// answers from a script, window by window.
struct FakeRecognizer {
    std::vector<std::size_t> windows;
    std::function<std::vector<RecognizedChunk>(std::size_t index, const std::vector<float> &)> script;

    OnDeviceVoiceTranscriber::RecognizeWindow function()
    {
        return [this](const std::vector<float> &samples, VoiceLanguage language, const VoiceStopFlag &) {
            EXPECT_EQ(language, VoiceLanguage::english);
            windows.push_back(samples.size());
            return script ? script(windows.size() - 1, samples) : std::vector<RecognizedChunk> {};
        };
    }
};

class Transcription : public ::testing::Test {
protected:
    VoiceTranscript run(std::vector<float> samples)
    {
        SampleSource source(std::move(samples), 0);
        return run(source);
    }
    VoiceTranscript run(SampleSource &source)
    {
        return OnDeviceVoiceTranscriber::transcribeSamples(
            source, VoiceLanguage::english, recognizer.function(), [this](double p) { progress.push_back(p); }, stop);
    }

    FakeRecognizer recognizer;
    std::vector<double> progress;
    VoiceStopFlag stop = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(Transcription, ThirtySecondsAreOneWindow)
{
    SampleSource source(constant(30, 0.1f), 480000);
    recognizer.script = [](std::size_t, const std::vector<float> &) {
        return std::vector<RecognizedChunk> { { 0.5, 1.0, QStringLiteral("hello") } };
    };
    const VoiceTranscript transcript = run(source);
    EXPECT_EQ(recognizer.windows, std::vector<std::size_t> { 480000 });
    EXPECT_EQ(transcript.text, QStringLiteral("hello"));
    EXPECT_EQ(progress, std::vector<double> { 1.0 });
}

TEST_F(Transcription, LongAudioIsCutInTheMiddleOfTheQuietestFrame)
{
    const struct {
        const char *name;
        std::vector<float> samples;
        std::vector<std::size_t> windows;
    } cases[] = {
        // A dip at 47.0 s to 47.1 s: the cut lies at 47.05 s.
        { "a quiet dip", concat({ constant(47, 0.1f), constant(0.1, 0.01f), constant(12.9, 0.1f) }),
            { 752800, 960000 - 752800 } },
        // A dip before 40 s is outside the search.
        { "a dip too early", concat({ constant(30, 0.1f), constant(0.1, 0.001f), constant(29.9, 0.1f) }),
            { 879200, 960000 - 879200 } },
        // Equal levels: the last frame of the range.
        { "a constant level", constant(60, 0.1f), { 879200, 960000 - 879200 } },
        // Two frames equally quiet: the later one.
        { "two equal dips",
            concat({ constant(41, 0.1f), constant(0.1, 0.01f), constant(9, 0.1f), constant(0.1, 0.01f),
                constant(9.8, 0.1f) }),
            { 640000 + 16000 + 91 * 1600 + 800, 960000 - (640000 + 16000 + 91 * 1600 + 800) } },
        // Each window refills the buffer to 56 seconds before the next cut.
        { "150 seconds", constant(150, 0.1f), { 879200, 879200, 2400000 - 2 * 879200 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recognizer.windows.clear();
        (void)run(c.samples);
        EXPECT_EQ(recognizer.windows, c.windows);
    }
}

TEST_F(Transcription, ASilentWindowIsSkippedButCountsForTheProgress)
{
    SampleSource source(concat({ constant(55, 0.0029f), constant(5, 0.1f) }), 960000);
    recognizer.script = [](std::size_t, const std::vector<float> &) {
        return std::vector<RecognizedChunk> { { 0.0, 5.0, QStringLiteral("sonunda") } };
    };
    const VoiceTranscript transcript = run(source);
    EXPECT_EQ(recognizer.windows, std::vector<std::size_t> { 960000 - 879200 });
    EXPECT_EQ(progress, (std::vector<double> { 879200.0 / 960000.0, 1.0 }));
    EXPECT_EQ(transcript, (VoiceTranscript { QStringLiteral("sonunda"), false }));

    // Only silence, or nothing at all: an empty transcript, never sent.
    recognizer.windows.clear();
    EXPECT_EQ(run(constant(20, 0.002f)), VoiceTranscript {});
    EXPECT_EQ(run({}), VoiceTranscript {});
    EXPECT_TRUE(recognizer.windows.empty());
}

TEST_F(Transcription, ProgressNeverPassesOneWhateverTheEstimate)
{
    for (const std::int64_t estimate :
        { std::int64_t(0), std::int64_t(16000), std::int64_t(960000), std::int64_t(4000000) }) {
        SCOPED_TRACE(estimate);
        progress.clear();
        SampleSource source(constant(120, 0.1f), estimate);
        (void)run(source);
        ASSERT_EQ(progress.size(), 3u);
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_LE(progress[i], 1.0);
            EXPECT_GT(progress[i], 0.0);
            if (i > 0) {
                EXPECT_GE(progress[i], progress[i - 1]);
            }
        }
        const double total = double(std::max<std::int64_t>(estimate, 1));
        EXPECT_DOUBLE_EQ(progress.front(), std::min(879200.0 / total, 1.0));
        EXPECT_DOUBLE_EQ(progress.back(), std::min(1920000.0 / total, 1.0));
    }
}

TEST_F(Transcription, PartsAndWordsAreJoinedWithSingleSpaces)
{
    // Three windows; the middle one is heard but gives no words.
    recognizer.script = [](std::size_t index, const std::vector<float> &) {
        switch (index) {
        case 0:
            return std::vector<RecognizedChunk> { { 0, 1, QStringLiteral("bir") }, { 1, 2, QStringLiteral("iki") } };
        case 1:
            return std::vector<RecognizedChunk> {};
        default:
            return std::vector<RecognizedChunk> { { 0, 1, QStringLiteral("üç") } };
        }
    };
    EXPECT_EQ(run(constant(150, 0.1f)).text, QStringLiteral("bir iki üç"));
}

TEST_F(Transcription, TheTranscriptMayHoldFortyThousandUnits)
{
    const struct {
        std::vector<qsizetype> parts; // one window each
        bool fits;
    } cases[] = {
        { { 40000 }, true },
        { { 40001 }, false },
        { { 20000, 19999 }, true },
        { { 20000, 20000 }, false },
        // A window without words adds no separator.
        { { 20000, 0, 19999 }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parts.size() * 100000 + std::size_t(c.parts.back()));
        recognizer.windows.clear();
        recognizer.script = [&c](std::size_t index, const std::vector<float> &) {
            if (index >= c.parts.size() || c.parts[index] == 0)
                return std::vector<RecognizedChunk> {};
            // Two chunks: their joining space counts too.
            const qsizetype first = c.parts[index] / 2;
            return std::vector<RecognizedChunk> { { 0, 1, QString(first, QLatin1Char('a')) },
                { 2, 3, QString(c.parts[index] - first - 1, QChar(0x00e7)) } };
        };
        const double seconds = c.parts.size() == 1 ? 30 : c.parts.size() == 2 ? 100 : 150;
        try {
            const VoiceTranscript transcript = run(constant(seconds, 0.1f));
            EXPECT_TRUE(c.fits);
            qsizetype expected = qsizetype(c.parts.size()) - 1;
            for (qsizetype n : c.parts)
                expected += n;
            expected -= qsizetype(std::count(c.parts.begin(), c.parts.end(), 0));
            EXPECT_EQ(transcript.text.size(), expected);
            EXPECT_FALSE(transcript.text.contains(QStringLiteral("  ")));
        } catch (const VoiceConvertError &e) {
            EXPECT_FALSE(c.fits);
            EXPECT_EQ(e.kind(), VoiceConvertError::Kind::tooLong);
            // Raised with the window that crosses the limit.
            EXPECT_EQ(recognizer.windows.size(), c.parts.size());
        }
    }
}

TEST(TranscriptCoverage, FourSecondsOfUncoveredSpeechMayBeMissing)
{
    // A chunk over the first 2 s covers frames 0 to 22 (0.3 s margin).
    const std::vector<RecognizedChunk> chunk { { 0.0, 2.0, QStringLiteral("merhaba") } };
    const std::vector<float> covered = repeat(23, 0.1f);
    const struct {
        const char *name;
        std::vector<float> levels;
        std::vector<RecognizedChunk> chunks;
        bool incomplete;
    } cases[] = {
        { "40 loud frames", concat({ covered, repeat(40, 0.1f) }), chunk, true },
        { "39 loud frames", concat({ covered, repeat(39, 0.1f) }), chunk, false },
        { "quiet frames do not reset", concat({ covered, repeat(20, 0.1f), repeat(30, 0.001f), repeat(20, 0.1f) }),
            chunk, true },
        { "a covered frame resets", concat({ covered, repeat(20, 0.1f), repeat(7, 0.1f), repeat(20, 0.1f) }),
            { chunk[0], { 4.6, 4.6, QStringLiteral("ara") } }, false },
        // Speech level: a quarter of the loud covered level (0.2), 0.05.
        { "below a quarter of the speech", concat({ repeat(23, 0.2f), repeat(50, 0.049f) }), chunk, false },
        { "above a quarter of the speech", concat({ repeat(23, 0.2f), repeat(50, 0.051f) }), chunk, true },
        // ...but never below 0.006.
        { "quiet speech, 0.006 floor", concat({ repeat(23, 0.01f), repeat(50, 0.0059f) }), chunk, false },
        // No chunk at all: 0.0075.
        { "no chunks, just below", repeat(60, 0.0074f), {}, false },
        { "no chunks, just above", repeat(60, 0.0076f), {}, true },
        { "no frames", {}, {}, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(transcription::mayBeIncomplete(frames(c.levels), c.chunks), c.incomplete) << c.name;
}

TEST_F(Transcription, AnUncoveredWindowMarksTheWholeTranscript)
{
    // The first window's words cover only its start; the second is fine.
    recognizer.script = [](std::size_t index, const std::vector<float> &) {
        return std::vector<RecognizedChunk> { { 0.0, index == 0 ? 2.0 : 10.0, QStringLiteral("söz") } };
    };
    const VoiceTranscript transcript = run(constant(60, 0.1f));
    EXPECT_EQ(transcript, (VoiceTranscript { QStringLiteral("söz söz"), true }));
}

TEST(TranscriptLevels, FramesOfATenthOfASecondTheLastOneShorter)
{
    std::vector<float> samples = concat({ constant(0.2, 0.5f), std::vector<float>(800, 0.25f) });
    const std::vector<float> levels = transcription::frameLevels(samples, 0, samples.size());
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_FLOAT_EQ(levels[0], 0.5f);
    EXPECT_FLOAT_EQ(levels[2], 0.25f);
    EXPECT_TRUE(transcription::frameLevels(samples, 10, 10).empty());
    EXPECT_TRUE(transcription::isSilentWindow({}));
    EXPECT_TRUE(transcription::isSilentWindow(constant(2, 0.0029f)));
    EXPECT_FALSE(transcription::isSilentWindow(concat({ constant(2, 0.0f), constant(0.1, 0.0031f) })));
}

TEST_F(Transcription, EveryStopPointEndsTheRun)
{
    recognizer.script = [](std::size_t, const std::vector<float> &) {
        return std::vector<RecognizedChunk> { { 0, 1, QStringLiteral("x") } };
    };
    // Before the first block.
    {
        stop->store(true);
        SampleSource source(constant(60, 0.1f), 960000);
        EXPECT_THROW((void)run(source), CancellationError);
        EXPECT_EQ(source.reads, 0);
        stop->store(false);
    }
    // After a block.
    {
        SampleSource source(constant(60, 0.1f), 960000);
        source.onRead = [this](int read) {
            if (read == 3)
                stop->store(true);
        };
        EXPECT_THROW((void)run(source), CancellationError);
        EXPECT_EQ(source.reads, 3);
        EXPECT_TRUE(recognizer.windows.empty());
        stop->store(false);
    }
    // After a recognised window, before its text or progress counts.
    {
        SampleSource source(constant(60, 0.1f), 960000);
        recognizer.script = [this](std::size_t, const std::vector<float> &) {
            stop->store(true);
            return std::vector<RecognizedChunk> { { 0, 1, QStringLiteral("x") } };
        };
        EXPECT_THROW((void)run(source), CancellationError);
        EXPECT_TRUE(progress.empty());
        EXPECT_EQ(recognizer.windows.size(), 1u);
        stop->store(false);
    }
    // After a progress report: no further block is read.
    {
        recognizer.windows.clear();
        recognizer.script = nullptr;
        SampleSource source(constant(60, 0.1f), 960000);
        const VoiceStopFlag flag = stop;
        EXPECT_THROW(
            (void)OnDeviceVoiceTranscriber::transcribeSamples(
                source, VoiceLanguage::english, recognizer.function(), [flag](double) { flag->store(true); }, stop),
            CancellationError);
        EXPECT_EQ(source.reads, 56);
        EXPECT_EQ(recognizer.windows.size(), 1u);
        stop->store(false);
    }
    // A recogniser that stops by itself.
    {
        SampleSource source(constant(10, 0.1f), 160000);
        const OnDeviceVoiceTranscriber::RecognizeWindow stopping
            = [](const std::vector<float> &, VoiceLanguage, const VoiceStopFlag &) -> std::vector<RecognizedChunk> {
            throw CancellationError();
        };
        EXPECT_THROW(
            (void)OnDeviceVoiceTranscriber::transcribeSamples(source, VoiceLanguage::english, stopping, nullptr, stop),
            CancellationError);
    }
}

TEST_F(Transcription, FailuresOfReadingAndRecognitionComeThroughUnchanged)
{
    SampleSource broken(constant(10, 0.1f), 160000);
    broken.failAt = 4;
    try {
        (void)run(broken);
        ADD_FAILURE() << "a failed read went unnoticed";
    } catch (const AttachmentException &e) {
        EXPECT_EQ(e.error(), AttachmentError::tampered);
    }
    for (const auto kind : { VoiceConvertError::Kind::incomplete, VoiceConvertError::Kind::unavailable }) {
        SampleSource source(constant(10, 0.1f), 160000);
        const OnDeviceVoiceTranscriber::RecognizeWindow failing
            = [kind](const std::vector<float> &, VoiceLanguage, const VoiceStopFlag &) -> std::vector<RecognizedChunk> {
            throw VoiceConvertError(kind);
        };
        try {
            (void)OnDeviceVoiceTranscriber::transcribeSamples(source, VoiceLanguage::english, failing, nullptr, stop);
            ADD_FAILURE() << "a failed recognition went unnoticed";
        } catch (const VoiceConvertError &e) {
            EXPECT_EQ(e.kind(), kind);
        }
    }
}

// The service as the conversion uses it: from the bytes, on a worker.
class Transcriber : public ::testing::Test {
protected:
    static QByteArray wav(const std::vector<float> &samples)
    {
        std::vector<std::int16_t> pcm(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            pcm[i] = std::int16_t(std::lrint(samples[i] * 32767));
        return test::wavBytes(pcm, 16000);
    }
    VoiceStopFlag stop = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(Transcriber, RunsOnAWorkerAndReportsProgressThere)
{
    QThread *gui = QThread::currentThread();
    std::mutex lock;
    std::vector<QThread *> recognisedOn;
    std::vector<QThread *> reportedOn;
    OnDeviceVoiceTranscriber transcriber([&](const std::vector<float> &samples, VoiceLanguage, const VoiceStopFlag &) {
        std::lock_guard guard(lock);
        recognisedOn.push_back(QThread::currentThread());
        return std::vector<RecognizedChunk> { { 0, double(samples.size()) / 16000, QStringLiteral("tamam") } };
    });
    const std::function<void(double)> progress = [&](double) {
        std::lock_guard guard(lock);
        reportedOn.push_back(QThread::currentThread());
    };
    const VoiceTranscript transcript = test::awaitTask(transcriber.transcribe(
        wav(constant(70, 0.1f)), QStringLiteral("audio/wav"), VoiceLanguage::english, progress, stop));
    EXPECT_EQ(transcript, (VoiceTranscript { QStringLiteral("tamam tamam"), false }));
    ASSERT_EQ(recognisedOn.size(), 2u);
    ASSERT_EQ(reportedOn.size(), 2u);
    for (QThread *thread : recognisedOn)
        EXPECT_NE(thread, gui);
    for (QThread *thread : reportedOn)
        EXPECT_NE(thread, gui);
}

TEST_F(Transcriber, DamagedAudioAndAStopComeBackAsTheirErrors)
{
    OnDeviceVoiceTranscriber transcriber([](const std::vector<float> &, VoiceLanguage, const VoiceStopFlag &) {
        return std::vector<RecognizedChunk> {};
    });
    try {
        (void)test::awaitTask(transcriber.transcribe(
            QByteArray("not audio"), QStringLiteral("audio/mp4"), VoiceLanguage::english, nullptr, stop));
        ADD_FAILURE() << "damaged audio went unnoticed";
    } catch (const AttachmentException &e) {
        EXPECT_EQ(e.error(), AttachmentError::tampered);
    }
    stop->store(true);
    EXPECT_THROW((void)test::awaitTask(transcriber.transcribe(
                     wav(constant(5, 0.1f)), QStringLiteral("audio/wav"), VoiceLanguage::english, nullptr, stop)),
        CancellationError);
}

TEST_F(Transcriber, TheDevicesRecogniserHearsARecording)
{
    const QByteArray raw = test::readWholeFile(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    ASSERT_FALSE(raw.isEmpty()) << "pocketsphinx-testdata is not installed: ./dev test installs it";
    std::vector<std::int16_t> pcm(std::size_t(raw.size()) / 2);
    std::memcpy(pcm.data(), raw.constData(), pcm.size() * 2);
    OnDeviceVoiceTranscriber transcriber;
    const std::vector<VoiceLanguage> languages = test::awaitTask(transcriber.supportedVoiceLanguages());
    EXPECT_EQ(languages, std::vector<VoiceLanguage> { VoiceLanguage::english });
    EXPECT_EQ(test::awaitTask(transcriber.requestPermission()), SpeechPermission::granted);
    EXPECT_EQ(test::awaitTask(transcriber.speechPermission()), SpeechPermission::granted);
    const VoiceTranscript transcript = test::awaitTask(transcriber.transcribe(
        test::wavBytes(pcm, 16000), QStringLiteral("audio/wav"), VoiceLanguage::english, nullptr, stop));
    EXPECT_EQ(transcript, (VoiceTranscript { QStringLiteral("go forward ten meters"), false }));
}

} // namespace
} // namespace pellum
