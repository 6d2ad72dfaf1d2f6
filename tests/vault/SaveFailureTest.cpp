// What a failed write of the vault file tells the user, by what it threw.

#include "vault/LocalStore.h"
#include "vault/SaveFailure.h"
#include "vault/VaultFileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>

using namespace pellum;

// Runs one table through SaveFailure::of, which must rethrow or inspect the stored exception to
// tell the causes apart, and then checks the texts that follow from the kind it chose.
TEST(SaveFailure, EachCauseHasItsReason)
{
    const QString full = QStringLiteral("Diskte yer kalmadı.");
    const QString locked = QStringLiteral("Kasa klasörüne yazılamıyor.");
    // Taken from the store's own exception, so the notice for a changed file has to equal the
    // store's wording exactly. The loop at the end of the test pins the parts of that wording the
    // user needs.
    const QString changed = LocalStoreException(LocalStoreError::fileChanged).text();
    struct Case {
        const char *name;
        std::exception_ptr error;
        SaveFailure::Kind kind;
        QString reason;
    };
    // The errno decides the kind, not the name of the call: "write" appears with ENOSPC as
    // diskFull and with EIO as system. The expected text for EDOM is built from the macro, so the
    // platform's number is not written into the test. Both exceptions for a changed file must end
    // in the same kind and text.
    const std::vector<Case> cases = {
        { "ENOSPC", std::make_exception_ptr(FileSystemError("write", ENOSPC)), SaveFailure::Kind::diskFull, full },
        { "EDQUOT", std::make_exception_ptr(FileSystemError("fsync", EDQUOT)), SaveFailure::Kind::diskFull, full },
        { "EACCES", std::make_exception_ptr(FileSystemError("create", EACCES)), SaveFailure::Kind::notWritable, locked },
        { "EPERM", std::make_exception_ptr(FileSystemError("rename", EPERM)), SaveFailure::Kind::notWritable, locked },
        { "EROFS", std::make_exception_ptr(FileSystemError("mkdir", EROFS)), SaveFailure::Kind::notWritable, locked },
        { "EIO", std::make_exception_ptr(FileSystemError("write", EIO)), SaveFailure::Kind::system,
            QStringLiteral("Diske yazılırken bir giriş/çıkış hatası oldu.") },
        { "an errno without its own words", std::make_exception_ptr(FileSystemError("write", EDOM)),
            SaveFailure::Kind::system, QStringLiteral("Kasa dosyası yazılamadı (sistem hata kodu %1).").arg(EDOM) },
        { "the store's refusal of a changed file",
            std::make_exception_ptr(LocalStoreException(LocalStoreError::fileChanged)), SaveFailure::Kind::fileChanged,
            changed },
        { "the file system's", std::make_exception_ptr(FileChangedError()), SaveFailure::Kind::fileChanged, changed },
        { "no file-system call", std::make_exception_ptr(std::bad_alloc()), SaveFailure::Kind::other,
            QStringLiteral("Kasa dosyası yazılamadı.") },
    };
    // The trace names the row in a failure message, since the expectations below are the same
    // lines for all rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SaveFailure failure = SaveFailure::of(c.error);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.reason(), c.reason);
        // Only a changed file is not worth writing again; the notice of the
        // others says the changes are kept and tried again.
        EXPECT_EQ(failure.worthRetrying(), c.kind != SaveFailure::Kind::fileChanged);
        if (failure.worthRetrying()) {
            EXPECT_TRUE(failure.notice().contains(c.reason));
            EXPECT_TRUE(failure.notice().contains(QStringLiteral("yeniden deneniyor")));
        } else {
            EXPECT_EQ(failure.notice(), changed);
        }
        // chopped(1) drops the summary's last character, so the lost notice may carry the sentence
        // on where the summary ends.
        EXPECT_TRUE(failure.lostNotice().contains(failure.summary().chopped(1)));
    }
    // The changed file says what happened, that nothing was overwritten,
    // that the edits are still here, and what to do.
    for (const char *part : { "dışında değişti", "Üzerine yazılmadı", "bu pencerede duruyor", "kapatıp yeniden aç" })
        EXPECT_TRUE(changed.contains(QString::fromUtf8(part))) << part;
}
