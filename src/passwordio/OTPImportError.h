#pragma once

#include <QString>

#include <exception>

namespace pellum {

// A problem of a whole one-time-code import source; an unusable entry is
// never one (it is counted as skipped).
class OTPImportError final : public std::exception {
public:
    enum class Kind { encrypted, tooLarge, imageTooLarge, tooManyCodes, unrecognized, unreadableImage, noQRCode };
    explicit OTPImportError(Kind kind)
        : kind_(kind)
    { }
    Kind kind() const { return kind_; }
    // The fixed Turkish text shown to the user.
    QString text() const;
    const char *what() const noexcept override;
    friend bool operator==(const OTPImportError &a, const OTPImportError &b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

} // namespace pellum
