#pragma once

#include <QString>

#include <exception>

namespace pellum {

// The attachment features' errors, each with its fixed message.
enum class AttachmentError {
    unavailable,
    tampered,
    notFound,
    locked,
    invalidID,
    sourceChanged,
    imageLimit,
    noteFull,
    // The server stopped serving an attachment part-way through its download.
    incomplete,
};

QString attachmentErrorText(AttachmentError error);

class AttachmentException : public std::exception {
public:
    explicit AttachmentException(AttachmentError error)
        : error_(error)
    { }
    AttachmentError error() const { return error_; }
    QString text() const { return attachmentErrorText(error_); }
    const char *what() const noexcept override;

private:
    AttachmentError error_;
};

} // namespace pellum
