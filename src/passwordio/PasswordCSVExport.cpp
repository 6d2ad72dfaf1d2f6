#include "passwordio/PasswordCSVExport.h"

#include "platform/Crypto.h"
#include "platform/FileCalls.h"
#include "platform/NewUUID.h"
#include "vault/Sealing.h"
#include "vault/VaultFileSystem.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pellum {

namespace {

void appendRowField(QString &line, const QString &field, bool first)
{
    if (!first)
        line.append(u',');
    line.append(csvField(field));
}

} // namespace

QString passwordCSVFormatRawValue(PasswordCSVFormat format)
{
    return format == PasswordCSVFormat::apple ? QStringLiteral("apple") : QStringLiteral("google");
}

PasswordCSV::PasswordCSV(PasswordCSV &&other) noexcept
    : data(std::move(other.data))
    , written(other.written)
    , skipped(other.skipped)
    , droppedOTP(other.droppedOTP)
{
    other.data = QByteArray();
}

PasswordCSV &PasswordCSV::operator=(const PasswordCSV &other)
{
    if (this != &other) {
        wipe();
        data = other.data;
        written = other.written;
        skipped = other.skipped;
        droppedOTP = other.droppedOTP;
    }
    return *this;
}

PasswordCSV &PasswordCSV::operator=(PasswordCSV &&other) noexcept
{
    if (this != &other) {
        wipe();
        data = std::move(other.data);
        other.data = QByteArray();
        written = other.written;
        skipped = other.skipped;
        droppedOTP = other.droppedOTP;
    }
    return *this;
}

PasswordCSV::~PasswordCSV()
{
    wipe();
}

void PasswordCSV::wipe()
{
    // A copy shares the buffer: only the last holder overwrites it.
    if (data.isDetached() && !data.isEmpty())
        std::memset(data.data(), 0, static_cast<std::size_t>(data.size()));
    data = QByteArray();
}

PasswordCSV PasswordCSV::build(const std::vector<PasswordPayload> &payloads, PasswordCSVFormat format)
{
    const bool apple = format == PasswordCSVFormat::apple;
    QString text = apple ? QStringLiteral("Title,URL,Username,Password,Notes,OTPAuth\r\n")
                         : QStringLiteral("name,url,username,password,note\r\n");
    PasswordCSV csv;
    for (const PasswordPayload &p : payloads) {
        const bool keep = !p.password.isEmpty() || (apple && !p.otpauth.isEmpty());
        if (!keep)
            continue;
        ++csv.written;
        appendRowField(text, p.title, true);
        appendRowField(text, p.url, false);
        appendRowField(text, p.username, false);
        appendRowField(text, p.password, false);
        appendRowField(text, p.notes, false);
        if (apple)
            appendRowField(text, p.otpauth, false);
        else if (!p.otpauth.isEmpty())
            ++csv.droppedOTP;
        text.append(QStringLiteral("\r\n"));
    }
    csv.skipped = static_cast<int>(payloads.size()) - csv.written;
    csv.data = text.toUtf8();
    text.fill(QChar(u'\0'));
    return csv;
}

QString PasswordExportError::text() const
{
    switch (kind_) {
    case Kind::wrongMaster:
        return QStringLiteral("Ana parola yanlış.");
    case Kind::nothingToExport:
        return QStringLiteral("Dışa aktarılacak parola yok.");
    case Kind::locked:
        return QStringLiteral("Önce kasanın kilidini aç.");
    }
    return QStringLiteral("Önce kasanın kilidini aç.");
}

const char *PasswordExportError::what() const noexcept
{
    switch (kind_) {
    case Kind::wrongMaster:
        return "PasswordExportError.wrongMaster";
    case Kind::nothingToExport:
        return "PasswordExportError.nothingToExport";
    case Kind::locked:
        break;
    }
    return "PasswordExportError.locked";
}

bool csvNeedsQuoting(const QString &field)
{
    for (const QChar c : field) {
        if (c == u'\n' || c == u'\r' || c == u'"' || c == u',')
            return true;
    }
    return false;
}

QString csvField(const QString &field)
{
    if (field.isEmpty())
        return field;
    const bool quote = field.front() == u' ' || field.back() == u' ' || csvNeedsQuoting(field);
    if (!quote)
        return field;
    QString out;
    out.reserve(field.size() + 2);
    out.append(u'"');
    for (const QChar c : field) {
        if (c == u'"')
            out.append(u'"');
        out.append(c);
    }
    out.append(u'"');
    return out;
}

QString passwordExportFileName(const QDateTime &date, const QTimeZone &zone)
{
    const QDate day = date.toTimeZone(zone).date();
    const int year = day.isValid() ? day.year() : 0;
    const int month = day.isValid() ? day.month() : 0;
    const int dayOfMonth = day.isValid() ? day.day() : 0;
    return QStringLiteral("Pellum parolalar %1-%2-%3.csv")
        .arg(year, 4, 10, QChar(u'0'))
        .arg(month, 2, 10, QChar(u'0'))
        .arg(dayOfMonth, 2, 10, QChar(u'0'));
}

QString passwordExportSummary(int written, int skipped, int droppedOTP)
{
    QStringList sentences { QString::number(written) + QStringLiteral(" parola dışa aktarıldı.") };
    if (skipped >= 1)
        sentences.append(QString::number(skipped) + QStringLiteral(" parolasız öğe yazılmadı."));
    if (droppedOTP >= 1)
        sentences.append(
            QString::number(droppedOTP) + QStringLiteral(" parolanın tek kullanımlık kodu Google biçiminde yazılmaz."));
    return sentences.join(u' ');
}

void writePasswordCSV(QByteArrayView bytes, const QString &destination, const ExportTempFiles &files)
{
    const QString run = files.make();
    const QString temporary = run + u'/' + platform::newUUID();
    try {
        throwIfFailed(platform::writeNewPrivateFile(QFile::encodeName(temporary), bytes));
        movePasswordCSVIntoPlace(temporary, bytes, destination);
    } catch (...) {
        QDir(run).removeRecursively();
        throw;
    }
    QDir(run).removeRecursively();
}

void movePasswordCSVIntoPlace(const QString &temporaryFile, QByteArrayView bytes, const QString &target)
{
    const QByteArray from = QFile::encodeName(temporaryFile);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) == 0) {
        // The file is in place whether or not its folder syncs.
        platform::syncFolder(platform::folderOf(to));
        return;
    }
    const int code = errno;
    if (code != EXDEV)
        throw FileSystemError("rename", code > 0 ? code : EIO);
    // Another file system: a new private file beside the target, synced,
    // renamed over it, the folder synced.
    VaultFileSystem::standard().writeAtomically(target, bytes);
}

bool checkExportMasterPassword(const QString &password, const QString &normEmail, const QString &wrappedDek,
    const platform::SecretBytes &dataKey, const ExportKeyDerivation &derive)
{
    try {
        const DerivedKeys keys = derive(normEmail, password);
        const SymmetricKey unwrapped = unwrapDEK(wrappedDek, keys.kek);
        return platform::constantTimeEqual(unwrapped.span(), dataKey.span());
    } catch (const std::exception &) {
        // A derivation error, a failed authentication or a key of the
        // wrong size: the password does not open this vault.
        return false;
    }
}

} // namespace pellum
