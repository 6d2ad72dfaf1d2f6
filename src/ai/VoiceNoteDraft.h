#pragma once

#include <QString>

#include <optional>

namespace pellum {

// A note proposed from a voice transcript: a title and a Markdown body.
struct VoiceNoteDraft {
    QString title;
    QString body;

    // From the tidied reply: the first line that is not blank gives the
    // title (leading "#" and gaps removed), the lines after it the body;
    // none when no title is left.
    static std::optional<VoiceNoteDraft> fromText(const QString &text);

    friend bool operator==(const VoiceNoteDraft &, const VoiceNoteDraft &) = default;
};

// Removes U+0009 to U+000D, U+2028, U+2029, U+FEFF and every space
// separator at both ends; U+0085 and U+200B stay.
QString aiTrimmed(const QString &text);

} // namespace pellum
