/*
 * Words the failures of sharing operations as Turkish sentences for the user. shareFailureText
 * rethrows the stored exception and chooses by its type; for an HTTP failure it first asks
 * shareErrorMessage, so a known server code gets its fixed sentence.
 */
#include "sharing/ShareError.h"

#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/CryptoError.h"


namespace pellum::sharing {

std::optional<QString> shareErrorMessage(const QString &code)
{
    // Built once, on the first call, and then searched in order.
    static const std::pair<const char *, QString> table[] = {
        { "self", QStringLiteral("Kendinle paylaşamazsın.") },
        { "no_account", QStringLiteral("Bu e-postayla Pellum hesabı yok.") },
        { "no_key",
            QStringLiteral("Bu kişi Pellum'un yeni sürümünü henüz açmamış. Uygulamayı güncelleyip bir kez açınca "
                           "paylaşabilirsin.") },
        { "rate_limited", QStringLiteral("Çok fazla arama yaptın. Biraz sonra tekrar dene.") },
        { "forbidden", QStringLiteral("Bunun için iznin yok.") },
        { "not_found", QStringLiteral("Bu paylaşım artık yok.") },
        { "too_many_members", QStringLiteral("Bir not en çok 50 kişiyle paylaşılabilir.") },
        { "quota_exceeded", QStringLiteral("Paylaşım sınırına ulaştın.") },
    };
    for (const auto &[key, sentence] : table) {
        if (code == QLatin1String(key))
            return sentence;
    }
    return std::nullopt;
}

QString shareFailureText(std::exception_ptr error)
{
    const QString fallback = QStringLiteral("İşlem başarısız.");
    // Rethrowing a null exception_ptr is undefined, so it is answered before the try.
    if (!error)
        return fallback;
    try {
        // The order of the handlers matters: ShareError is a std::exception too and would lose its
        // own sentence if the general handler came first.
        std::rethrow_exception(error);
    } catch (const ShareError &e) {
        return e.message();
    } catch (const APIException &e) {
        const APIError &api = e.error();
        if (api.kind() == APIError::Kind::http) {
            // Known code first, then the server's own message, and the bare status last, as in
            // "Sunucu hatası (503).".
            if (std::optional<QString> known = shareErrorMessage(api.code()))
                return *known;
            if (api.message())
                return *api.message();
            return QStringLiteral("Sunucu hatası (") + QString::number(api.status()) + QStringLiteral(").");
        }
        // Failures other than HTTP ones describe themselves; an empty description would leave the
        // user with a blank message.
        const QString description = api.errorDescription();
        return description.isEmpty() ? fallback : description;
    } catch (const CryptoException &) {
        return QStringLiteral("Bu paylaşılan not açılamadı.");
    } catch (const CancellationError &) {
        return QStringLiteral("Kasa kilitlendi.");
    } catch (const std::exception &) {
        return fallback;
    } catch (...) {
        // Not a failure of ours at all; still worded.
        return fallback;
    }
}

} // namespace pellum::sharing
