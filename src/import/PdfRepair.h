#pragma once

// A damaged PDF read through qpdf's recovery: a cross-reference table whose
// offsets are off, or one that is missing or broken, is rebuilt from the
// objects themselves, and the document is written anew with a sound table
// for the readers that do not recover as well.

#include <QByteArray>

#include <atomic>
#include <optional>

namespace pellum {

// The document as qpdf recovered it when reading it needed a repair. None
// when it reads as it is, when qpdf cannot read it at all (a password, not
// a PDF: the readers then try the bytes as they are) or when the stop flag
// was raised.
std::optional<QByteArray> repairedPdf(const QByteArray &data, const std::atomic<bool> &stop);

} // namespace pellum
