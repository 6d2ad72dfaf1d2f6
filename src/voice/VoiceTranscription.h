#pragma once

// The value types of speech recognition and the replaceable transcription
// service that the voice-to-note conversion uses.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

// The whole text of a recording, and whether enough loud audio lay outside
// every recognised stretch that parts may be missing.
struct VoiceTranscript {
    QString text;
    bool mayBeIncomplete = false;
    friend bool operator==(const VoiceTranscript &, const VoiceTranscript &) = default;
};

// One recognised stretch: seconds from the start of the samples handed to
// one recognition run.
struct RecognizedChunk {
    double start = 0;
    double end = 0;
    QString text;
    friend bool operator==(const RecognizedChunk &, const RecognizedChunk &) = default;
};

// Collects the results of one recognition run: a later result for the same
// stretch replaces what it revises, a new utterance is appended.
class RecognizedChunkAssembler {
public:
    // A text that is blank after trimming is ignored; otherwise every chunk
    // that starts at or after the new start goes and the new one (its text
    // untrimmed) is appended.
    void add(const QString &text, double start, double end);
    const std::vector<RecognizedChunk> &chunks() const { return chunks_; }

private:
    std::vector<RecognizedChunk> chunks_;
};

// The spoken language of a recording, identified by its tag.
enum class VoiceLanguage { turkish, english };

// Every case, in this order.
inline constexpr VoiceLanguage kVoiceLanguages[] = { VoiceLanguage::turkish, VoiceLanguage::english };
// "tr-TR", "en-US".
QString voiceLanguageTag(VoiceLanguage language);
// "Türkçe", "English".
QString voiceLanguageLabel(VoiceLanguage language);

enum class SpeechPermission { granted, denied, notDetermined };

// A stop asked for by the one who started a transcription; the worker reads
// it at every point where the run may end early.
using VoiceStopFlag = std::shared_ptr<std::atomic<bool>>;

// Speech to text for the voice-to-note conversion. Every operation may be
// awaited from the GUI thread; the work itself never runs there.
class VoiceTranscriber {
public:
    virtual ~VoiceTranscriber() = default;

    // The permission as it stands, without asking.
    virtual QCoro::Task<SpeechPermission> speechPermission() = 0;
    virtual QCoro::Task<SpeechPermission> requestPermission() = 0;
    // The languages that can be recognised on this device, in the order of
    // kVoiceLanguages.
    virtual QCoro::Task<std::vector<VoiceLanguage>> supportedVoiceLanguages() = 0;
    // Transcribes the plain bytes of a recording of the given MIME type.
    // progress receives fractions from 0 to 1 on the worker thread. Throws
    // AttachmentException(tampered) for audio that cannot be decoded,
    // VoiceConvertError for the recogniser's and the length's failures, and
    // CancellationError once stop is set.
    virtual QCoro::Task<VoiceTranscript> transcribe(QByteArray audio, QString mimeType, VoiceLanguage language,
        std::function<void(double)> progress, VoiceStopFlag stop)
        = 0;
};

} // namespace pellum
