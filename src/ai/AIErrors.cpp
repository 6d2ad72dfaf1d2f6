/*
 * Maps each error class and kind to the sentence shown to the user, and turns a caught exception
 * into such a sentence or into none. The description() switches have no default: one kind breaks
 * out to the return below the switch, so each path gives a text. describedErrorText() is the way
 * from a stored exception to the interface; it rethrows the exception and sorts it by type.
 */
#include "ai/AIErrors.h"

#include "sync/CancellationError.h"

namespace pellum {

QString AnthropicError::description() const
{
    switch (kind_) {
    case Kind::invalidKey:
        return QStringLiteral("Anthropic anahtarın geçersiz ya da yetkisi yok. Ayarlar'dan kontrol et.");
    case Kind::noCredit:
        return QStringLiteral("Anthropic hesabında yeterli kredi yok.");
    case Kind::rateLimited:
        return QStringLiteral("Anthropic hesabının sınırına ulaşıldı. Biraz sonra tekrar dene.");
    // Leaves the switch for the last return, which also serves a kind_ outside the enum.
    case Kind::unavailable:
        break;
    case Kind::refused:
        return QStringLiteral("Yapay zeka bu notu düzeltmedi.");
    case Kind::tooLong:
        return QStringLiteral("Bu not düzeltme için çok uzun.");
    case Kind::failed:
        return QStringLiteral("Düzeltme yapılamadı.");
    case Kind::emptyText:
        return QStringLiteral("Düzeltilecek metin yok.");
    case Kind::offline:
        return QStringLiteral("İnternet bağlantısı yok. Bağlanınca tekrar dene.");
    }
    return QStringLiteral("Yapay zeka şu an yanıt vermiyor. Biraz sonra tekrar dene.");
}

QString AIPolishError::description() const
{
    switch (kind_) {
    case Kind::locked:
        break;
    case Kind::disabled:
        return QStringLiteral("Önce Ayarlar'dan Anthropic anahtarını gir.");
    case Kind::noteChanged:
        return QStringLiteral("Not bu sırada değişti; düzeltme uygulanmadı.");
    }
    return QStringLiteral("Önce kasanın kilidini aç.");
}

QString AIKeyFormatError::description() const
{
    return QStringLiteral("Bu bir Anthropic anahtarına benzemiyor.");
}

QString AnthropicKeyStoreError::description() const
{
    return QStringLiteral("Bu sistemde anahtar güvenle saklanamıyor.");
}

QString SharedKeyError::description() const
{
    return QStringLiteral("Bağlantı gerekli. Paylaşım değişmedi.");
}

QString VoiceConvertError::description() const
{
    switch (kind_) {
    // Unlike AnthropicError's kind of the same name, this one tells the user that the device has
    // no speech recognition, not that the service is not answering.
    case Kind::unavailable:
        break;
    case Kind::noSpeech:
        return QStringLiteral("Bu kayıtta konuşma bulunamadı.");
    case Kind::tooLong:
        return QStringLiteral("Bu kayıt dönüştürme için çok uzun.");
    case Kind::refused:
        return QStringLiteral("Yapay zeka bu kaydı düzenlemedi.");
    case Kind::failed:
        return QStringLiteral("Düzenleme yapılamadı.");
    case Kind::incomplete:
        return QStringLiteral("Kaydın tamamı metne çevrilemedi, sonuç kullanılmadı. Tekrar dene.");
    case Kind::sourceDeleted:
        return QStringLiteral("Kaynak not silindiği için yeni not oluşturulmadı.");
    }
    return QStringLiteral("Konuşmayı metne çevirme bu cihazda yok.");
}

// failure must hold an exception, as rethrowing a null pointer is undefined; the key section tests
// it first. With a fallback F, a SharedKeyError gives its own text, a std::bad_alloc gives F and a
// CancellationError gives nullopt.
std::optional<QString> describedErrorText(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const DescribedError &e) {
        return e.description();
    } catch (...) {
        // An error without a text of its own gets the caller's fallback.
        return fallback;
    }
}

} // namespace pellum
