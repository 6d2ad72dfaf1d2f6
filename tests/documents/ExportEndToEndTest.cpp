// One note export end to end: an attachment is stored, uploaded to the
// loopback test server and removed from this device; the export of its
// notebook as a Markdown archive fetches it through the attachment
// coordinator (one repair download, then decryption into a memory file)
// and the archive holds the attachment's bytes; no plain byte reaches a
// folder.
#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"
#include "documents/ExportJob.h"
#include "documents/NoteExporter.h"
#include "support/AsyncTest.h"
#include "support/PlainScratch.h"
#include "support/TestFiles.h"
#include "vault/AttachmentError.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/SessionStore.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "vault/VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace pellum;
using namespace pellum::test;

namespace {

// The application's fetch: the attachment's plain bytes written to the
// destination through the coordinator.
QCoro::Task<void> fetchThrough(AttachmentCoordinator *coordinator, Vault *vault, QString noteID, QString attachmentID,
    QString destination, QString workFolder)
{
    const std::optional<AttachmentMeta> meta = vault->attachment(noteID, attachmentID);
    if (!meta)
        throw AttachmentException(AttachmentError::notFound);
    auto fetch = coordinator->exportPlain(vault, *meta, std::move(destination), std::move(workFolder));
    co_await fetch;
}

QByteArray unzipped(const QString &archive, const QString &entry)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), archive, entry });
    if (!unzip.waitForFinished(30'000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

QStringList zipEntries(const QString &archive)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    if (!unzip.waitForFinished(30'000) || unzip.exitCode() != 0)
        return {};
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ExportEndToEnd, AnAttachmentOnlyOnTheServerIsDownloadedIntoTheArchive)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestServer server;
    QNetworkAccessManager network;
    const std::string email = "disa@example.com";
    server.createAccount(email, "auth", "v1.AAAA");
    const IssuedSession issued = server.issueSession(email);
    const AuthSession session { QString::fromStdString(issued.accessToken),
        QString::fromStdString(issued.refreshToken), issued.expiresIn,
        { QString::fromStdString(issued.userId), QString::fromStdString(email) } };
    const auto client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL() + "/")), &network,
        std::make_shared<InMemorySessionStore>(session));
    const QString storeFolder = dir.filePath(QStringLiteral("attachments"));
    auto manager = std::make_unique<AttachmentManager>(
        storeFolder, [client]() -> std::shared_ptr<AttachmentAPI> { return client; }, [] { return Date::now(); });
    LocalStore store(dir.filePath(QStringLiteral("vault.json")));
    Vault vault(store, testKey());
    AttachmentCoordinator::Hooks hooks;
    hooks.currentVault = [&vault] { return &vault; };
    hooks.isTextSyncRunning = [] { return false; };
    hooks.onSessionExpired = [] {};
    hooks.onNotice = [](std::optional<QString>) {};
    AttachmentCoordinator coordinator(std::move(manager), hooks);

    // A note in "İş" with one file, uploaded, then gone from this device.
    const QString noteID = vault.createNote(QStringLiteral("Rapor"), QStringLiteral("Ekteki veriler.")).id;
    vault.updateNote(noteID, [](NotePayload &p) { p.notebook = QStringLiteral("İş"); });
    QByteArray bytes;
    for (int i = 0; i < 300'000; ++i)
        bytes.append(char(i * 31 + i / 7));
    const AttachmentMeta meta = awaitTask(coordinator.attachImportedFile(noteID,
        AttachmentCoordinator::Content::ofBytes(bytes), QStringLiteral("veri.bin"),
        QStringLiteral("application/octet-stream"), std::nullopt));
    coordinator.kick();
    ASSERT_TRUE(waitUntil([&] { return awaitTask(coordinator.pendingCount(std::nullopt)) == 0; }));
    const QString stored = storeFolder + u'/' + meta.id;
    ASSERT_TRUE(QFile::exists(stored));
    ASSERT_TRUE(QFile::remove(stored));

    NoteExporter::Options options;
    options.fetch = [&coordinator, &vault](QString note, QString attachment, QString destination, QString work) {
        return fetchThrough(&coordinator, &vault, std::move(note), std::move(attachment), std::move(destination),
            std::move(work));
    };
    options.cancel = std::make_shared<std::atomic_bool>(false);
    const ExportJob job = ExportJob::make(QStringLiteral("İş"), ExportFormat::md, vault);
    const ExportOutput output = awaitTask(NoteExporter::run(job, options));

    EXPECT_TRUE(output.missing.empty());
    EXPECT_EQ(output.name, QStringLiteral("İş.zip"));
    // Nothing plain passed a folder: the store holds only sealed files.
    EXPECT_TRUE(filesHolding(dir.path(), bytes.left(4096)).isEmpty());
    // The archive lives in memory; unzip, a process of its own, reads a copy.
    const QString archive = dir.filePath(QStringLiteral("copy.zip"));
    writeAll(archive, readAll(output.file));
    const QStringList entries = zipEntries(archive);
    QString attachmentEntry;
    for (const QString &entry : entries)
        if (entry.endsWith(QStringLiteral("veri.bin")))
            attachmentEntry = entry;
    ASSERT_FALSE(attachmentEntry.isEmpty()) << entries.join(u' ').toStdString();
    EXPECT_EQ(unzipped(archive, attachmentEntry), bytes);
    // The repair download put the sealed file back in the store.
    EXPECT_TRUE(QFile::exists(stored));
}
