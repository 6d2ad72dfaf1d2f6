/*
 * Runs the speech recogniser on audio and checks its words, times, languages and cancellation,
 * then tests two text helpers with plain values. The recogniser tests share a fixture that ends a
 * test early when no English model is found and owns the stop flag handed to the runs. Samples go
 * in as floats at 16 kHz, read from a raw recording, built in memory or taken from the audio
 * decoder. A set flag makes a run throw, so a test that sets it has to clear it before it expects
 * words again.
 */
#include "voice/SpeechRecognition.h"

#include "SpeechTestSupport.h"
#include "ai/AIErrors.h"
#include "platform/desktop/SpeechDecoder.h"
#include "sync/CancellationError.h"
#include "voice/VoiceAudioDecoder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pellum {
namespace {

const QString kGoForward = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// Keeps the texts in chunk order and drops the times, so that a test can join them with spaces and
// compare a whole sentence.
QStringList words(const std::vector<RecognizedChunk> &chunks)
{
    QStringList out;
    for (const RecognizedChunk &chunk : chunks)
        out.append(chunk.text);
    return out;
}

// pocketsphinx's own recording: 16 kHz, 16-bit, mono, no header.
std::vector<float> goForward()
{
    const QByteArray raw = test::readWholeFile(kGoForward);
    EXPECT_FALSE(raw.isEmpty()) << "pocketsphinx-testdata is not installed: ./dev test installs it";
    std::vector<std::int16_t> samples(std::size_t(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    // The overload for 16-bit samples divides by 32768: -32768 becomes -1.0 and 16384 becomes 0.5.
    return test::floatsOf(samples);
}

// True only for a VoiceConvertError of exactly this kind. Work that throws nothing gives false; an
// exception of another type passes through and fails the test in gtest.
bool isConvertError(const std::function<void()> &work, VoiceConvertError::Kind kind)
{
    try {
        work();
    } catch (const VoiceConvertError &e) {
        return e.kind() == kind;
    }
    return false;
}

class SpeechRecognition : public ::testing::Test {
protected:
    void SetUp() override
    {
        // After a fatal failure in SetUp gtest skips the test body, so a missing model gives this
        // message and not a string of failed word checks.
        ASSERT_TRUE(platform::findEnglishSpeechModel())
            << "the English speech model is not installed (pocketsphinx-en-us): ./dev test installs it";
    }
    // Shared ownership lets another thread keep the flag too. gtest builds a new fixture for each
    // test, so each one starts with the flag cleared.
    VoiceStopFlag stop = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(SpeechRecognition, EnglishIsTheOnlyLanguageWithAModel)
{
    EXPECT_EQ(SpeechRecognizer::supportedVoiceLanguages(), std::vector<VoiceLanguage> { VoiceLanguage::english });
    EXPECT_EQ(SpeechRecognizer::permission(), SpeechPermission::granted);
    const std::vector<float> samples = goForward();
    // The samples hold real speech and the flag is clear, which leaves the language as the reason
    // for the refusal.
    EXPECT_TRUE(isConvertError([&] { (void)SpeechRecognizer::recognize(samples, VoiceLanguage::turkish, stop); },
        VoiceConvertError::Kind::unavailable));
    EXPECT_EQ(VoiceConvertError(VoiceConvertError::Kind::unavailable).description(),
        QStringLiteral("Konuşmayı metne çevirme bu cihazda yok."));
}

TEST_F(SpeechRecognition, GivesOneChunkPerWordInOrder)
{
    const std::vector<float> samples = goForward();
    const std::vector<RecognizedChunk> chunks = SpeechRecognizer::recognize(samples, VoiceLanguage::english, stop);
    EXPECT_EQ(words(chunks).join(QLatin1Char(' ')), QStringLiteral("go forward ten meters"));
    const double seconds = double(samples.size()) / 16000;
    // A word may start exactly where the one before it ended, but not earlier; beginning at 0 also
    // rules out a negative first start.
    double previous = 0;
    for (const RecognizedChunk &chunk : chunks) {
        EXPECT_GE(chunk.start, previous) << chunk.text.toStdString();
        EXPECT_GT(chunk.end, chunk.start) << chunk.text.toStdString();
        EXPECT_LE(chunk.end, seconds) << chunk.text.toStdString();
        previous = chunk.end;
    }
}

TEST_F(SpeechRecognition, TimesCountFromTheFirstSampleOfTheWindow)
{
    const std::vector<float> plain = goForward();
    // 3 * 16000 zeros put three seconds of silence before the same speech. If times were counted
    // from the first word, both runs would give the same start and the difference would be near 0,
    // not 3.
    std::vector<float> delayed(3 * 16000, 0.0f);
    delayed.insert(delayed.end(), plain.begin(), plain.end());
    const std::vector<RecognizedChunk> early = SpeechRecognizer::recognize(plain, VoiceLanguage::english, stop);
    const std::vector<RecognizedChunk> late = SpeechRecognizer::recognize(delayed, VoiceLanguage::english, stop);
    ASSERT_EQ(words(late), words(early));
    // Two empty results would pass the comparison above, and front() needs at least one chunk.
    ASSERT_FALSE(early.empty());
    EXPECT_NEAR(late.front().start - early.front().start, 3.0, 0.05);
}

TEST_F(SpeechRecognition, AnEspeakSentenceThroughTheDecoder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sentence.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), path,
            QStringLiteral("i think we should go to the store and buy some fresh bread and milk") }));
    // espeak-ng speaks at 22.05 kHz: the decoder brings it to 16 kHz.
    VoiceAudioDecoder decoder(test::readWholeFile(path), QStringLiteral("audio/wav"));
    std::vector<float> samples;
    // An empty block marks the end of the audio, so it ends the loop and adds nothing.
    for (std::vector<float> block = decoder.read(); !block.empty(); block = decoder.read())
        samples.insert(samples.end(), block.begin(), block.end());
    const QStringList heard = words(SpeechRecognizer::recognize(samples, VoiceLanguage::english, stop));
    // The model was trained on human voices and hears synthetic speech only
    // in part: the plainest words of the sentence come through.
    EXPECT_TRUE(heard.join(QLatin1Char(' ')).contains(QStringLiteral("fresh bread")))
        << heard.join(QLatin1Char(' ')).toStdString();
}

TEST_F(SpeechRecognition, SilenceAndNoAudioGiveNoWords)
{
    // Five seconds of zeros are audio without speech, while the next call has no samples at all.
    // Both must return an empty list and not throw.
    EXPECT_TRUE(SpeechRecognizer::recognize(std::vector<float>(5 * 16000, 0.0f), VoiceLanguage::english, stop).empty());
    EXPECT_TRUE(SpeechRecognizer::recognize({}, VoiceLanguage::english, stop).empty());
}

TEST_F(SpeechRecognition, LoudSamplesAreClampedNotWrapped)
{
    // Twice full scale: wrapped around, the samples would be noise.
    std::vector<float> samples = goForward();
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    ASSERT_GT(peak, 0.0f);
    // The loudest sample ends at 2.0 or -2.0 whatever the recording's level: with a peak of 0.5
    // the factor is 4. The peak is the divisor, hence the check above that it is not zero.
    for (float &s : samples)
        s *= 2.0f / peak;
    const QStringList heard = words(SpeechRecognizer::recognize(samples, VoiceLanguage::english, stop));
    EXPECT_TRUE(heard.contains(QStringLiteral("forward"))) << heard.join(QLatin1Char(' ')).toStdString();
}

TEST_F(SpeechRecognition, AStopBeforeOrDuringARunEndsItOnce)
{
    stop->store(true);
    EXPECT_THROW((void)SpeechRecognizer::recognize(goForward(), VoiceLanguage::english, stop), CancellationError);

    // Forty seconds of speech take many seconds to recognise, far longer
    // than the moment the stop comes after (about when the model is loaded
    // and the first seconds go in); the run ends at the next second.
    stop->store(false);
    const std::vector<float> once = goForward();
    std::vector<float> samples;
    // Whole copies are added until at least 640000 samples are there, so the length may pass forty
    // seconds by part of a recording.
    while (samples.size() < 40 * 16000u)
        samples.insert(samples.end(), once.begin(), once.end());
    // recognize() blocks this thread, so the flag has to be set from a second one, which holds its
    // own copy of the shared pointer.
    std::thread stopper([flag = stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        flag->store(true);
    });
    EXPECT_THROW((void)SpeechRecognizer::recognize(samples, VoiceLanguage::english, stop), CancellationError);
    // Destroying a thread that is still joinable ends the program. The check above is an EXPECT,
    // which does not return on failure, so this line is reached either way.
    stopper.join();
    // The flag is still set from the stopped run, so a further run must end in the same way.
    EXPECT_THROW((void)SpeechRecognizer::recognize(samples, VoiceLanguage::english, stop), CancellationError);
    // The next run after a stop works again: nothing of the last one is left.
    stop->store(false);
    EXPECT_EQ(words(SpeechRecognizer::recognize(once, VoiceLanguage::english, stop)).join(QLatin1Char(' ')),
        QStringLiteral("go forward ten meters"));
}

TEST(RecognizedWords, MarkersAndFillersAreDroppedVariantsLoseTheirNumber)
{
    // A number in round brackets is cut only when it ends a word: "read(2)" gives "read". "(2)"
    // has no word before it and "x(a)" has no digits, so both stay whole.
    const struct {
        const char *word;
        const char *text; // null: dropped
    } cases[] = {
        { "go", "go" },
        { "<s>", nullptr },
        { "</s>", nullptr },
        { "<sil>", nullptr },
        { "[NOISE]", nullptr },
        { "[SPEECH]", nullptr },
        { "++BREATH++", nullptr },
        { "++UM++", nullptr },
        { "read(2)", "read" },
        { "the(12)", "the" },
        { "o'clock", "o'clock" },
        { "(2)", "(2)" },
        { "x(a)", "x(a)" },
        { "", nullptr },
    };
    for (const auto &c : cases) {
        const std::optional<QString> text = recognizedWordText(c.word);
        if (c.text)
            EXPECT_EQ(text, std::optional<QString>(QString::fromUtf8(c.text))) << c.word;
        else
            EXPECT_FALSE(text) << c.word;
    }
}

TEST(RecognizedChunkAssembler, ARevisionReplacesWhatItRevisesANewStretchIsAppended)
{
    RecognizedChunkAssembler assembler;
    assembler.add(QStringLiteral("   \t"), 0.0, 1.0);
    EXPECT_TRUE(assembler.chunks().empty());
    assembler.add(QStringLiteral("merhaba"), 0.0, 1.0);
    // The same start as the held chunk makes this a revision: it takes that chunk's place and
    // brings its own later end.
    assembler.add(QStringLiteral("merhaba dünya"), 0.0, 2.0);
    // 3.2 lies after the held start, so this is a new stretch. The spaces around the word are
    // kept, unlike the text of gaps alone above, which added nothing.
    assembler.add(QStringLiteral(" nasılsın "), 3.2, 4.0);
    EXPECT_EQ(assembler.chunks(),
        (std::vector<RecognizedChunk> {
            { 0.0, 2.0, QStringLiteral("merhaba dünya") }, { 3.2, 4.0, QStringLiteral(" nasılsın ") } }));
    // An earlier start drops every chunk at or after it.
    assembler.add(QStringLiteral("yeniden"), 2.5, 5.0);
    // The start 2.5 lies before 3.2 but after 0.0, so the second chunk went and the first stayed.
    EXPECT_EQ(assembler.chunks(),
        (std::vector<RecognizedChunk> {
            { 0.0, 2.0, QStringLiteral("merhaba dünya") }, { 2.5, 5.0, QStringLiteral("yeniden") } }));
    // -1.0 lies before both held starts, so both chunks go and the new one is left alone, although
    // it ends at 0.5.
    assembler.add(QStringLiteral("baştan"), -1.0, 0.5);
    EXPECT_EQ(assembler.chunks(), (std::vector<RecognizedChunk> { { -1.0, 0.5, QStringLiteral("baştan") } }));
}

} // namespace
} // namespace pellum
