#pragma once

// Word and character (grapheme cluster) counts of a note body, kept up to
// date cheaply while the user types. The body is cut into chunks at places
// where neither a word nor a character can span the cut (after a space, tab
// or line feed between ASCII characters); an edit recounts only the chunks
// it touches. Counts equal wordCount() and a grapheme walk of the whole text.

#include <QString>

#include <vector>

namespace pellum {

class NoteCounts {
public:
    NoteCounts() = default;
    explicit NoteCounts(const QString &body) { reset(body); }

    // Counts the whole body anew.
    void reset(const QString &body);
    // The body changed from what the counts were taken of to `body`.
    void update(const QString &body);

    qint64 words() const { return words_; }
    // wordCount(title + " " + body) and the characters of title + body.
    qint64 wordsWithTitle(const QString &title) const;
    qint64 charactersWithTitle(const QString &title) const;

    // Characters (grapheme clusters) of a text.
    static qint64 graphemeCount(const QString &text);

private:
    friend struct NotesTestAccess;

    struct Chunk {
        qsizetype length = 0;
        qint64 words = 0;
        qint64 characters = 0;
    };
    void chunkRange(const QString &body, qsizetype from, qsizetype to, std::vector<Chunk> &out) const;
    QString head() const;

    QString body_;
    std::vector<Chunk> chunks_;
    qint64 words_ = 0;
    qint64 characters_ = 0;
};

} // namespace pellum
