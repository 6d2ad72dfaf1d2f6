/*
 * Sorts whatever a failed write threw into a kind and turns that kind into the Turkish sentences
 * the user reads. of() tells the exceptions apart and hands file-system errors to ofErrno(), which
 * leaves any errno without a kind of its own to systemReason(). The longer messages are built
 * around summary(), so each summary has to stay one complete sentence ending in a full stop.
 */
#include "vault/SaveFailure.h"

#include "vault/LocalStore.h"
#include "vault/VaultFileSystem.h"

#include <cerrno>

namespace pellum {

// The code is kept for the named kinds too, so EACCES and EPERM read the same to the user but
// compare as different failures.
SaveFailure SaveFailure::ofErrno(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return { Kind::diskFull, code };
    case EACCES:
    case EPERM:
    case EROFS:
        return { Kind::notWritable, code };
    default:
        return { Kind::system, code };
    }
}

// The pointer must not be null, which std::rethrow_exception requires. Rethrowing lets the
// handlers pick the kind by exception type.
SaveFailure SaveFailure::of(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileChangedError &) {
        return { Kind::fileChanged, 0 };
    } catch (const LocalStoreException &e) {
        if (e.error() == LocalStoreError::fileChanged)
            return { Kind::fileChanged, 0 };
        // The store's other errors carry no errno, so the code stays 0; they still count as worth
        // retrying.
        return { Kind::other, 0 };
    } catch (const FileSystemError &e) {
        return ofErrno(e.code());
    } catch (...) {
        // Classified, not dropped: the caller reports it as a failed write.
        return { Kind::other, 0 };
    }
}

namespace {

// Words the codes that ofErrno() files under system; a full disk and missing write permission have
// been sorted out before.
QString systemReason(int code)
{
    switch (code) {
    case EIO:
        return QStringLiteral("Diske yazılırken bir giriş/çıkış hatası oldu.");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Kasa klasörü bulunamadı.");
    case EISDIR:
        return QStringLiteral("Kasa dosyasının yerinde bir klasör var.");
    case EFBIG:
        return QStringLiteral("Kasa dosyası, dosya sisteminin izin verdiği boyutu aşıyor.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Açık dosya sayısı sınıra ulaştı.");
    case ENOMEM:
        return QStringLiteral("Bellek yetmedi.");
    case ENAMETOOLONG:
        return QStringLiteral("Kasa dosyasının yolu çok uzun.");
    case ELOOP:
        return QStringLiteral("Kasa dosyasının yolundaki bağlantılar bir döngü oluşturuyor.");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("Kasa dosyası şu anda başka bir işlem tarafından kullanılıyor.");
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case ETIMEDOUT:
        return QStringLiteral("Kasa dosyasının bulunduğu ağ diskine ulaşılamıyor.");
    case EXDEV:
        return QStringLiteral("Kasa dosyası, geçici dosyasıyla aynı diske taşınamadı.");
    default:
        // The number is the only clue to an unlisted error, so it goes into the text.
        return QStringLiteral("Kasa dosyası yazılamadı (sistem hata kodu %1).").arg(code);
    }
}

} // namespace

QString SaveFailure::summary() const
{
    switch (kind) {
    case Kind::diskFull:
        return QStringLiteral("Diskte yer kalmadı.");
    case Kind::notWritable:
        return QStringLiteral("Kasa klasörüne yazılamıyor.");
    case Kind::fileChanged:
        return QStringLiteral("Kasa dosyası bu pencerenin dışında değişti.");
    case Kind::system:
        return systemReason(code);
    case Kind::other:
        break;
    }
    return QStringLiteral("Kasa dosyası yazılamadı.");
}

QString SaveFailure::reason() const
{
    if (kind == Kind::fileChanged)
        return LocalStoreException(LocalStoreError::fileChanged).text();
    return summary();
}

QString SaveFailure::notice() const
{
    // Writing again cannot cure a changed file, so the promise of retries below must not be shown
    // for it.
    if (!worthRetrying())
        return reason();
    return QStringLiteral("Değişiklikler kasa dosyasına yazılamıyor: ") + summary()
        + QStringLiteral(" Yazılamayanlar Pellum açık kaldıkça bellekte duruyor; birkaç saniyede bir yeniden "
                         "deneniyor ve yazılabildiği an kaydedilecek.");
}

QString SaveFailure::lostNotice() const
{
    QString why = summary();
    // The sentence ends up inside parentheses in the middle of another one: "Diskte yer kalmadı."
    // becomes "(Diskte yer kalmadı) ve kayboldu".
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    return QStringLiteral("Pellum son kapandığında bazı değişiklikler kasa dosyasına yazılamamıştı (") + why
        + QStringLiteral(") ve kayboldu. Son yaptıklarını gözden geçir.");
}

} // namespace pellum
