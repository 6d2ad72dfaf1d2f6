#pragma once

// Wiping texts that held secrets (a password, a note's plaintext) before
// their memory is freed. A QString or QByteArray shares one buffer between
// its copies: only the copy that holds the buffer alone may overwrite it
// for itself, and the last holder to let go is the one that wipes it. A
// literal's static characters are never written.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pellum::platform {

// Overwrites the text's characters (its whole allocation) when this copy is
// the buffer's only holder, then empties it; a shared buffer is only let go.
void wipeText(QString &text);
void wipeText(QStringList &texts);
void wipeBytes(QByteArray &bytes);

// Overwrites the buffer in place for every holder of it, then empties this
// copy: for a secret that every holder is done with (the typed master
// password once its unlock has ended), whose copies would otherwise each be
// freed unwiped.
void wipeSharedText(QString &text);

// Overwrites the buffer when exactly `holders` copies share it (this one
// among them), then empties this copy: for a text held by an owner that
// frees it unwiped (a clipboard's contents), which this copy overwrites for
// it, but never when a further copy, somebody else's, still reads it.
void wipeTextHeldBy(QString &text, int holders);

// Wipes a text (wipeText) when the scope ends: for a secret a coroutine takes
// by value, whose frame lives until its last step.
class TextWipe {
public:
    explicit TextWipe(QString &text)
        : text_(text)
    { }
    TextWipe(const TextWipe &) = delete;
    TextWipe &operator=(const TextWipe &) = delete;
    ~TextWipe() { wipeText(text_); }

private:
    QString &text_;
};

// The same for bytes (wipeBytes): a plaintext built to be sealed.
class BytesWipe {
public:
    explicit BytesWipe(QByteArray &bytes)
        : bytes_(bytes)
    { }
    BytesWipe(const BytesWipe &) = delete;
    BytesWipe &operator=(const BytesWipe &) = delete;
    ~BytesWipe() { wipeBytes(bytes_); }

private:
    QByteArray &bytes_;
};

} // namespace pellum::platform
