/*
 * Turns encoded audio into text window by window. transcribe runs the work as a pool job,
 * transcribeNow on the calling thread; both hand a decoder to transcribeSamples. That loop fills a
 * buffer with samples, has windowCut choose where to cut, skips silent windows and passes the
 * others to the recognizer. mayBeIncomplete then compares the recognized chunks with the window's
 * loudness, and one suspicious window marks the whole transcript.
 */
#include "voice/OnDeviceVoiceTranscriber.h"

#include "ai/AIErrors.h"
#include "platform/BackgroundJob.h"
#include "platform/ThreadPools.h"
#include "sync/CancellationError.h"
#include "voice/SpeechRecognition.h"
#include "voice/VoiceAudioDecoder.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pellum {

namespace transcription {

// Gives the root mean square of each kFrame samples, counted from begin. A short last frame is
// divided by its own length: 0.6 and 0.8 alone give about 0.707. The result is empty when no
// samples lie in the range.
std::vector<float> frameLevels(const std::vector<float> &samples, std::size_t begin, std::size_t end)
{
    std::vector<float> levels;
    end = std::min(end, samples.size());
    if (begin >= end)
        return levels;
    levels.reserve((end - begin + kFrame - 1) / kFrame);
    for (std::size_t at = begin; at < end; at += kFrame) {
        const std::size_t stop = std::min(at + kFrame, end);
        float sum = 0.0f;
        for (std::size_t i = at; i < stop; ++i)
            sum += samples[i] * samples[i];
        levels.push_back(std::sqrt(sum / float(stop - at)));
    }
    return levels;
}

// Cuts an overlong buffer in the middle of its quietest frame between kCutSearchStart and
// kLongestWindow, where a cut is least likely to split a word. The result must not be zero for a
// buffer with samples, or transcribeSamples would never end.
std::size_t windowCut(const std::vector<float> &buffer)
{
    if (buffer.size() <= kLongestWindow)
        return buffer.size();
    const std::vector<float> levels = frameLevels(buffer, kCutSearchStart, kLongestWindow);
    std::size_t quietest = 0;
    // On equal levels the later frame wins.
    for (std::size_t i = 1; i < levels.size(); ++i)
        if (levels[i] <= levels[quietest])
            quietest = i;
    return std::min(kCutSearchStart + kFrame * quietest + kFrame / 2, kLongestWindow);
}

// One frame at or above kSilenceLevel is enough to send the window to the recognizer; an empty
// window counts as silent.
bool isSilentWindow(const std::vector<float> &window)
{
    const std::vector<float> levels = frameLevels(window, 0, window.size());
    return std::all_of(levels.begin(), levels.end(), [](float level) { return level < kSilenceLevel; });
}

// Looks for loud sound that got no text: true once 40 loud frames, 4 seconds at 0.1 s each, add up
// with no covered frame between them.
bool mayBeIncomplete(const std::vector<float> &window, const std::vector<RecognizedChunk> &chunks)
{
    constexpr double kMargin = 0.3;
    constexpr int kUncoveredSpeechFrames = 40;
    const std::vector<float> levels = frameLevels(window, 0, window.size());
    std::vector<bool> covered(levels.size(), false);
    std::vector<float> coveredLevels;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double middle = (double(i) + 0.5) * 0.1;
        // Chunk times are seconds from the window's start. A chunk from 1.0 to 2.0 covers frames 7
        // to 22, whose middles run from 0.75 to 2.25.
        covered[i] = std::any_of(chunks.begin(), chunks.end(), [middle](const RecognizedChunk &chunk) {
            return chunk.start - kMargin <= middle && middle <= chunk.end + kMargin;
        });
        if (covered[i])
            coveredLevels.push_back(levels[i]);
    }
    float speechLevel = 0.0075f;
    if (!coveredLevels.empty()) {
        std::sort(coveredLevels.begin(), coveredLevels.end());
        // Takes the 90th percentile rather than the peak, so one loud click among many frames does
        // not raise the bar: of 11 frames, index 9. A level of 0.1 there gives 0.025; 0.01 would
        // give 0.0025 and is raised to 0.006.
        const auto index = std::size_t(double(coveredLevels.size() - 1) * 0.9);
        speechLevel = std::max(0.006f, 0.25f * coveredLevels[index]);
    }
    int uncovered = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Quiet uncovered frames neither count nor reset, so pauses between words do not break a
        // run; only a covered frame does.
        if (covered[i])
            uncovered = 0;
        else if (levels[i] >= speechLevel && ++uncovered >= kUncoveredSpeechFrames)
            return true;
    }
    return false;
}

} // namespace transcription

OnDeviceVoiceTranscriber::OnDeviceVoiceTranscriber()
    : recognizeWindow_(&SpeechRecognizer::recognize)
{ }

OnDeviceVoiceTranscriber::OnDeviceVoiceTranscriber(RecognizeWindow recognizeWindow)
    : recognizeWindow_(std::move(recognizeWindow))
{ }

QCoro::Task<SpeechPermission> OnDeviceVoiceTranscriber::speechPermission()
{
    co_return SpeechRecognizer::permission();
}

QCoro::Task<SpeechPermission> OnDeviceVoiceTranscriber::requestPermission()
{
    co_return SpeechRecognizer::permission();
}

QCoro::Task<std::vector<VoiceLanguage>> OnDeviceVoiceTranscriber::supportedVoiceLanguages()
{
    // Looking for the model's files is disk access: off the GUI thread.
    QCoro::Task<std::vector<VoiceLanguage>> looking
        = platform::runJob(platform::jobPool(), &SpeechRecognizer::supportedVoiceLanguages);
    std::vector<VoiceLanguage> languages = co_await looking;
    co_return languages;
}

QCoro::Task<VoiceTranscript> OnDeviceVoiceTranscriber::transcribe(QByteArray audio, QString mimeType,
    VoiceLanguage language, std::function<void(double)> progress, VoiceStopFlag stop)
{
    // The job holds its own copies: neither this transcriber nor the caller's
    // frame has to outlive it.
    auto job = [audio = std::move(audio), mimeType = std::move(mimeType), language, progress = std::move(progress),
                   stop = std::move(stop), recognize = recognizeWindow_]() mutable {
        // Moves the audio out of the job's own copy, so the job can run only once.
        VoiceAudioDecoder decoder(std::move(audio), mimeType);
        return transcribeSamples(decoder, language, recognize, progress, stop);
    };
    QCoro::Task<VoiceTranscript> running = platform::runJob(platform::jobPool(), std::move(job));
    VoiceTranscript transcript = co_await running;
    co_return transcript;
}

VoiceTranscript OnDeviceVoiceTranscriber::transcribeNow(QByteArray audio, const QString &mimeType,
    VoiceLanguage language, const std::function<void(double)> &progress, const VoiceStopFlag &stop) const
{
    VoiceAudioDecoder decoder(std::move(audio), mimeType);
    return transcribeSamples(decoder, language, recognizeWindow_, progress, stop);
}

VoiceTranscript OnDeviceVoiceTranscriber::transcribeSamples(VoiceSampleSource &source, VoiceLanguage language,
    const RecognizeWindow &recognizeWindow, const std::function<void(double)> &progress, const VoiceStopFlag &stop)
{
    using namespace transcription;
    throwIfStopped(stop);
    // At least 1, so progress never divides by zero; the length is an estimate, so the quotient is
    // capped at 1 below.
    const double total = double(std::max<std::int64_t>(source.estimatedFrames(), 1));
    std::vector<float> buffer;
    buffer.reserve(kLongestWindow + kReadBlock);
    QStringList parts;
    qsizetype characters = 0;
    std::int64_t consumed = 0;
    bool incomplete = false;
    bool ended = false;
    for (;;) {
        // Reads on even at exactly kLongestWindow samples, so windowCut takes the buffer whole
        // only when the source has ended. What lies after a cut stays for the next window.
        while (!ended && buffer.size() <= kLongestWindow) {
            const std::vector<float> block = source.read();
            if (block.empty())
                ended = true;
            else
                buffer.insert(buffer.end(), block.begin(), block.end());
            throwIfStopped(stop);
        }
        if (buffer.empty())
            break;
        const std::size_t cut = windowCut(buffer);
        const std::vector<float> window(buffer.begin(), buffer.begin() + std::ptrdiff_t(cut));
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(cut));
        if (!isSilentWindow(window)) {
            const std::vector<RecognizedChunk> chunks = recognizeWindow(window, language, stop);
            throwIfStopped(stop);
            if (mayBeIncomplete(window, chunks))
                incomplete = true;
            if (!chunks.empty()) {
                QStringList texts;
                texts.reserve(qsizetype(chunks.size()));
                for (const RecognizedChunk &chunk : chunks)
                    texts.append(chunk.text);
                const QString part = texts.join(QLatin1Char(' '));
                // Each part counts with the space before it; the first
                // part's space is the one too many.
                characters += part.size() + 1;
                // Parts of 10 and 5 characters count 11 + 6 = 17 while the joined text has 16,
                // hence the extra 1 in the limit.
                if (characters > kTranscriptLimit + 1)
                    throw VoiceConvertError(VoiceConvertError::Kind::tooLong);
                parts.append(part);
            }
        }
        // Silent windows count too, so progress keeps moving through them.
        consumed += std::int64_t(cut);
        if (progress)
            progress(std::min(double(consumed) / total, 1.0));
        throwIfStopped(stop);
    }
    // A source without samples gives an empty text not marked incomplete, and progress is never
    // called.
    return VoiceTranscript { parts.join(QLatin1Char(' ')), incomplete };
}

} // namespace pellum
