#pragma once

// Speech to text on this device: the recording is decoded to 16 kHz mono
// samples one second at a time, cut into windows of at most 55 seconds at
// the quietest tenth of a second between 40 and 55 seconds, and each window
// that is not silent is recognised by itself. A coverage test marks a
// transcript in which stretches of loud audio produced no words.

#include "voice/VoiceTranscription.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pellum {

class VoiceSampleSource;

class OnDeviceVoiceTranscriber final : public VoiceTranscriber {
public:
    // Recognises one window: its 16 kHz samples, the language and the stop
    // flag of the run. Called on the transcription's worker thread, one
    // window at a time; throws the recogniser's errors or CancellationError.
    using RecognizeWindow
        = std::function<std::vector<RecognizedChunk>(const std::vector<float> &, VoiceLanguage, const VoiceStopFlag &)>;

    // With the device's own recogniser (SpeechRecognizer::recognize).
    OnDeviceVoiceTranscriber();
    // With another recogniser in its place; permission and languages stay
    // the device's.
    explicit OnDeviceVoiceTranscriber(RecognizeWindow recognizeWindow);

    QCoro::Task<SpeechPermission> speechPermission() override;
    QCoro::Task<SpeechPermission> requestPermission() override;
    QCoro::Task<std::vector<VoiceLanguage>> supportedVoiceLanguages() override;
    // Decodes and recognises on a thread of the job pool.
    QCoro::Task<VoiceTranscript> transcribe(QByteArray audio, QString mimeType, VoiceLanguage language,
        std::function<void(double)> progress, VoiceStopFlag stop) override;

    // The whole run on the calling thread, from the bytes.
    VoiceTranscript transcribeNow(QByteArray audio, const QString &mimeType, VoiceLanguage language,
        const std::function<void(double)> &progress, const VoiceStopFlag &stop) const;
    // The same from samples of any source.
    static VoiceTranscript transcribeSamples(VoiceSampleSource &source, VoiceLanguage language,
        const RecognizeWindow &recognizeWindow, const std::function<void(double)> &progress, const VoiceStopFlag &stop);

private:
    RecognizeWindow recognizeWindow_;
};

// The steps of a transcription on a buffer of 16 kHz samples.
namespace transcription {

inline constexpr std::size_t kReadBlock = 16000;
inline constexpr std::size_t kLongestWindow = 880000;
inline constexpr std::size_t kCutSearchStart = 640000;
inline constexpr std::size_t kFrame = 1600;
inline constexpr float kSilenceLevel = 0.003f;
inline constexpr qsizetype kTranscriptLimit = 40000;

// The root mean square of each 0.1 s frame of samples[begin, end), in
// single precision; the last frame may be shorter.
std::vector<float> frameLevels(const std::vector<float> &samples, std::size_t begin, std::size_t end);
// The length of the next window of the buffer.
std::size_t windowCut(const std::vector<float> &buffer);
// Every frame below the silence level (also when there is none).
bool isSilentWindow(const std::vector<float> &window);
// Whether 4 seconds of speech-level audio lie away from every chunk.
bool mayBeIncomplete(const std::vector<float> &window, const std::vector<RecognizedChunk> &chunks);

} // namespace transcription

} // namespace pellum
