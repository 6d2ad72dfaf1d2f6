/*
 * Turns one window of float samples into timed words. recognize finds the model, feeds a decoder
 * 16-bit samples block by block and reads its segments only after the decoder has been ended;
 * recognizedWordText then filters each segment's word, and an assembler collects what remains.
 * Decoder and assembler are locals of one call, so nothing carries over from window to window.
 */
#include "voice/SpeechRecognition.h"

#include "ai/AIErrors.h"
#include "platform/desktop/SpeechDecoder.h"
#include "sync/CancellationError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pellum {

namespace {

bool stopped(const VoiceStopFlag &stop)
{
    // A null flag counts as not stopped.
    return stop && stop->load();
}

std::int16_t toInt16(float sample)
{
    // NaN counts as silence; everything else is clamped to full scale.
    if (!(sample == sample))
        return 0;
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    // Scaling by 32767 keeps both ends inside 16 bits: 1.0 gives 32767 and -1.0 gives -32767, so
    // -32768 never occurs.
    return static_cast<std::int16_t>(std::lrint(clamped * 32767.0f));
}

} // namespace

std::vector<VoiceLanguage> SpeechRecognizer::supportedVoiceLanguages()
{
    std::vector<VoiceLanguage> out;
    for (const VoiceLanguage language : kVoiceLanguages)
        if (language == VoiceLanguage::english && platform::findEnglishSpeechModel())
            out.push_back(language);
    return out;
}

std::vector<RecognizedChunk> SpeechRecognizer::recognize(
    const std::vector<float> &samples, VoiceLanguage language, const VoiceStopFlag &stop)
{
    if (stopped(stop))
        throw CancellationError();
    const std::optional<platform::SpeechModel> model
        = language == VoiceLanguage::english ? platform::findEnglishSpeechModel() : std::nullopt;
    if (!model)
        throw VoiceConvertError(VoiceConvertError::Kind::unavailable);

    std::vector<platform::SpeechSegment> segments;
    try {
        platform::SpeechDecoder decoder(*model);
        decoder.begin();
        constexpr std::size_t kBlock = platform::SpeechDecoder::kSampleRate;
        std::vector<std::int16_t> block;
        block.reserve(kBlock);
        for (std::size_t at = 0; at < samples.size(); at += kBlock) {
            if (stopped(stop))
                throw CancellationError();
            // The last block may be shorter: 40000 samples go in as 16000, 16000 and 8000.
            const std::size_t count = std::min(kBlock, samples.size() - at);
            block.resize(count);
            std::transform(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + count),
                block.begin(), toInt16);
            decoder.process(block.data(), block.size());
        }
        decoder.end();
        segments = decoder.segments();
    } catch (const platform::SpeechDecodeError &) {
        // The recogniser could not load its model or take the audio: what
        // it heard so far is not the whole window.
        throw VoiceConvertError(VoiceConvertError::Kind::incomplete);
    }

    RecognizedChunkAssembler assembler;
    for (const platform::SpeechSegment &segment : segments) {
        const std::optional<QString> text = recognizedWordText(segment.word);
        if (!text)
            continue;
        const double start = double(segment.firstFrame) / platform::SpeechDecoder::kFramesPerSecond;
        // lastFrame is inclusive, so one is added; a word that occupies a single frame then lasts
        // one frame, not zero.
        const double end = double(segment.lastFrame + 1) / platform::SpeechDecoder::kFramesPerSecond;
        assembler.add(*text, start, end);
    }
    return assembler.chunks();
}

std::optional<QString> recognizedWordText(std::string_view word)
{
    // The size test keeps the two marks from sharing characters: "+++" starts and ends with "++"
    // but is too short to be a marker.
    const auto enclosed = [word](std::string_view open, std::string_view close) {
        return word.size() >= open.size() + close.size() && word.starts_with(open) && word.ends_with(close);
    };
    if (enclosed("<", ">") || enclosed("[", "]") || enclosed("++", "++"))
        return std::nullopt;
    // "word(2)": the second pronunciation of the same word.
    if (word.ends_with(')')) {
        // There must be text before the bracket and at least one digit inside: "read(2)" has open
        // 4 and size 7, so 6 < 7 holds, while "read()" has size 6 and is kept whole.
        const std::size_t open = word.rfind('(');
        if (open != std::string_view::npos && open > 0 && open + 2 < word.size()
            && std::all_of(
                word.begin() + std::ptrdiff_t(open + 1), word.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
            word = word.substr(0, open);
    }
    const QString text = QString::fromUtf8(word.data(), qsizetype(word.size())).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace pellum
