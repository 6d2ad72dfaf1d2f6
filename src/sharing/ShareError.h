#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace pellum::sharing {

// A failure the share manager detects itself; its message is the sentence
// the user sees.
class ShareError : public std::exception {
public:
    explicit ShareError(QString message)
        : message_(std::move(message))
        , what_(message_.toUtf8())
    { }
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return what_.constData(); }
    friend bool operator==(const ShareError &a, const ShareError &b) { return a.message_ == b.message_; }

private:
    QString message_;
    QByteArray what_;
};

// The sentence for a server error code of the sharing requests (exact
// match), or none.
std::optional<QString> shareErrorMessage(const QString &code);

// The sentence for any failure of a sharing operation; never fails.
QString shareFailureText(std::exception_ptr error);

namespace shareText {
inline const QString noAccount = QStringLiteral("Paylaşmak için Pellum hesabı gerekir.");
inline const QString keyNotReady = QStringLiteral("Paylaşım anahtarın henüz hazır değil. Bağlantı gelince tekrar dene.");
inline const QString keyUnreadable = QStringLiteral("Paylaşım anahtarın okunamadı.");
inline const QString shareGone = QStringLiteral("Bu paylaşım artık yok.");
inline const QString emptyEmail = QStringLiteral("E-posta adresini yaz.");
inline const QString badRole = QStringLiteral("Geçersiz yetki.");
inline const QString noteNotFound = QStringLiteral("Not bulunamadı.");
inline const QString hasAttachments = QStringLiteral("Ekli notlar henüz paylaşılamaz.");
inline const QString tooLong = QStringLiteral("Bu not paylaşmak için çok uzun.");
inline const QString ownerOnly = QStringLiteral("Üyeleri yalnız notun sahibi değiştirebilir.");
inline const QString alreadyMember = QStringLiteral("Bu kişi zaten paylaşımda.");
inline const QString notMember = QStringLiteral("Bu kişi paylaşımda değil.");
inline const QString lastMember = QStringLiteral("Son kişiyi çıkarmak yerine paylaşımı bitir.");
inline const QString memberKeyUnreadable = QStringLiteral("Bir üyenin anahtarı okunamadı. Daha sonra tekrar dene.");
inline const QString ownerCannotLeave = QStringLiteral("Sahip ayrılamaz; paylaşımı bitirebilir.");
inline const QString noEditRight = QStringLiteral("Bu notu düzenleme iznin yok.");
inline const QString personKeyChanged = QStringLiteral("Kişinin anahtarı değişti. Güvenlik kodunu yeniden karşılaştır.");
inline const QString self = QStringLiteral("Kendinle paylaşamazsın.");
inline const QString memberKeyChanged = QStringLiteral("Bir üyenin anahtarı değişti. Önce güvenlik kodunu karşılaştır.");
inline const QString keyNotShown = QStringLiteral("Güvenlik kodu gösterilmeden işaretlenemez.");
// Where the user's text went when it could not join the share.
inline const QString conflictCopied
    = QStringLiteral("Not bu arada değişmiş. Senin metnin \"Tüm notlar\"a kopya olarak kaydedildi.");
// A text nobody waited for could go neither to the share nor into a copy.
inline const QString copyNotStored = QStringLiteral(
    "Senin metnin paylaşılan nota da \"Tüm notlar\"a kopya olarak da kaydedilemedi. Metnin saklandı; yeniden "
    "denenecek.");
} // namespace shareText

} // namespace pellum::sharing
