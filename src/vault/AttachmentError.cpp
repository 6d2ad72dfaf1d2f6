/*
 * Maps each AttachmentError value to two fixed texts: a Turkish message and an ASCII name for
 * what(). AttachmentException holds only the value and looks both texts up when asked. A new
 * enumerator needs a case in both switches.
 */
#include "vault/AttachmentError.h"

namespace pellum {

QString attachmentErrorText(AttachmentError error)
{
    switch (error) {
    case AttachmentError::unavailable:
        return QStringLiteral("Bu ek henüz yüklenmedi.");
    case AttachmentError::tampered:
        return QStringLiteral("Bu ek dosyası çözülemedi; veri kurcalanmış olabilir.");
    case AttachmentError::notFound:
        return QStringLiteral("Ek bulunamadı.");
    case AttachmentError::locked:
        return QStringLiteral("Önce kasanın kilidini aç.");
    case AttachmentError::invalidID:
        return QStringLiteral("Ek kimliği geçersiz.");
    case AttachmentError::sourceChanged:
        return QStringLiteral("Dosya okunurken değişti.");
    case AttachmentError::imageLimit:
        return QStringLiteral("Bu nota daha fazla görsel eklenemez");
    case AttachmentError::noteFull:
        return QStringLiteral("Not bu eki taşıyamayacak kadar uzun.");
    case AttachmentError::incomplete:
        return QStringLiteral("Bu ekin sunucudaki kopyası eksik; ek indirilemedi.");
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer. As the
    // switch has no default, a compiler can warn when an enumerator is left out.
    return QString();
}

// Returns string literals, which have static storage: nothing is allocated that could fail under
// noexcept, and the pointer stays valid after the exception is destroyed.
const char *AttachmentException::what() const noexcept
{
    switch (error_) {
    case AttachmentError::unavailable:
        return "AttachmentError.unavailable";
    case AttachmentError::tampered:
        return "AttachmentError.tampered";
    case AttachmentError::notFound:
        return "AttachmentError.notFound";
    case AttachmentError::locked:
        return "AttachmentError.locked";
    case AttachmentError::invalidID:
        return "AttachmentError.invalidID";
    case AttachmentError::sourceChanged:
        return "AttachmentError.sourceChanged";
    case AttachmentError::imageLimit:
        return "AttachmentError.imageLimit";
    case AttachmentError::noteFull:
        return "AttachmentError.noteFull";
    case AttachmentError::incomplete:
        return "AttachmentError.incomplete";
    }
    return "AttachmentError";
}

} // namespace pellum
