/*
 * Keeps the recognised chunks of a run in order of their start and maps each language to its tag
 * and label.
 */
#include "voice/VoiceTranscription.h"

#include "markdown/ExtractedText.h"

#include <algorithm>

namespace pellum {

void RecognizedChunkAssembler::add(const QString &text, double start, double end)
{
    if (text::trimmedGaps(text).isEmpty())
        return;
    // With chunks starting at 0 and 4, a result starting at 3.5 removes the second.
    std::erase_if(chunks_, [start](const RecognizedChunk &chunk) { return chunk.start >= start; });
    chunks_.push_back(RecognizedChunk { start, end, text });
}

QString voiceLanguageTag(VoiceLanguage language)
{
    return language == VoiceLanguage::turkish ? QStringLiteral("tr-TR") : QStringLiteral("en-US");
}

QString voiceLanguageLabel(VoiceLanguage language)
{
    return language == VoiceLanguage::turkish ? QStringLiteral("Türkçe") : QStringLiteral("English");
}

} // namespace pellum
