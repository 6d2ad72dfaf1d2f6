#pragma once

// The on-device speech recogniser of the voice-to-note conversion: which
// languages this device can recognise, and one window of 16 kHz mono
// samples turned into timed words. Nothing leaves the computer.

#include "voice/VoiceTranscription.h"

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace pellum {

class SpeechRecognizer {
public:
    // The desktop has no speech-recognition permission of its own.
    static SpeechPermission permission() { return SpeechPermission::granted; }
    // English when its model is installed; Turkish never (no model exists).
    // In the order of kVoiceLanguages.
    static std::vector<VoiceLanguage> supportedVoiceLanguages();

    // The words of up to 55 seconds of samples, one chunk each, with times
    // in seconds from the first sample; empty when nothing was said. Blocks
    // the calling thread (never the GUI thread) for the whole run; one fresh
    // recogniser serves each call. The samples go in one second at a time and
    // the stop flag is read before each second. Throws
    // VoiceConvertError(unavailable) when the language has no model,
    // VoiceConvertError(incomplete) when the recogniser cannot start or take
    // the audio, and CancellationError once stop is set.
    static std::vector<RecognizedChunk> recognize(
        const std::vector<float> &samples, VoiceLanguage language, const VoiceStopFlag &stop);
};

// The text of a recognised word as it goes into the transcript: none for the
// recogniser's markers of sentence start, end and silence ("<s>", "</s>",
// "<sil>") and its noise fillers ("[NOISE]", "++BREATH++"); an alternative
// pronunciation loses its number ("read(2)" is "read").
std::optional<QString> recognizedWordText(std::string_view word);

} // namespace pellum
