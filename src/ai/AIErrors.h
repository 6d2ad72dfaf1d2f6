#pragma once

// The errors of the AI polish, each with its fixed Turkish text. Every one
// derives from DescribedError, so a view shows `description()` of whatever
// reached it.

#include <QString>

#include <exception>
#include <optional>

namespace pellum {

class DescribedError : public std::exception {
public:
    // The text the user sees.
    virtual QString description() const = 0;
    const char *what() const noexcept override { return "AI polish error"; }
};

// A failure of the AI service or of the way to it.
class AnthropicError final : public DescribedError {
public:
    enum class Kind { invalidKey, noCredit, rateLimited, unavailable, refused, tooLong, failed, emptyText, offline };
    explicit AnthropicError(Kind kind)
        : kind_(kind)
    { }
    Kind kind() const { return kind_; }
    QString description() const override;
    friend bool operator==(const AnthropicError &a, const AnthropicError &b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// The checks of the polish model before and after a request.
class AIPolishError final : public DescribedError {
public:
    enum class Kind { locked, disabled, noteChanged };
    explicit AIPolishError(Kind kind)
        : kind_(kind)
    { }
    Kind kind() const { return kind_; }
    QString description() const override;

private:
    Kind kind_;
};

// An entered key that is not shaped like one of the service's keys.
class AIKeyFormatError final : public DescribedError {
public:
    QString description() const override;
};

// The secure store refused to keep the key.
class AnthropicKeyStoreError final : public DescribedError {
public:
    QString description() const override;
};

// Sharing the key with the account's other devices did not go through.
class SharedKeyError final : public DescribedError {
public:
    QString description() const override;
};

// The voice-to-note conversion's own failures.
class VoiceConvertError final : public DescribedError {
public:
    enum class Kind { unavailable, noSpeech, tooLong, refused, failed, incomplete, sourceDeleted };
    explicit VoiceConvertError(Kind kind)
        : kind_(kind)
    { }
    Kind kind() const { return kind_; }
    QString description() const override;
    friend bool operator==(const VoiceConvertError &a, const VoiceConvertError &b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// The text a failure of the AI features shows: a DescribedError's own, the
// fallback for any other error, none for a cancellation (which shows
// nothing).
std::optional<QString> describedErrorText(const std::exception_ptr &failure, const QString &fallback);

} // namespace pellum
