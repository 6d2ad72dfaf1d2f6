// The attachment store's two heavy paths, each beside a standard tool doing
// the same work in the same run (interleaved rounds, ratio of medians):
// - sealing a 256 MiB file into the chunked attachment format on tmpfs,
//   against the floor of the same file-to-file work on one thread (read
//   1 MiB, seal it with AES-256-GCM under a fresh nonce, write nonce,
//   ciphertext and tag, fsync and rename at the end), ours as shipped and on
//   one processor, with `openssl speed -elapsed -aead` sealing 1 MiB blocks
//   of one hot buffer beside it as the cipher's own figure; and the same on
//   a disk folder, where the store's fsync counts, beside dd writing the
//   same bytes durably;
// - adding a 256 MiB file through the store as a note's attachment is
//   added (the longest stall of the event loop meanwhile), and opening it
//   as the application opens a large attachment: decrypting it into a
//   plain file of the work folder, on both folders;
// - one upload pass of a 64 MiB attachment to the loopback test server
//   (create, 64 chunk PUTs, complete), against one curl run sending the
//   same 64 stored chunks with the same requests over one kept-alive
//   connection.

#include "BenchSupport.h"
#include "QtBenchSupport.h"

#include "support/AsyncTest.h"

#include "attachments/AttachmentFormat.h"
#include "attachments/AttachmentManager.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/SessionStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>

#include <fstream>
#include <set>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

using namespace pellum;

namespace {

constexpr qint64 kMiB = 1'048'576;
constexpr qint64 kEncryptSize = 256 * kMiB;
constexpr qint64 kUploadSize = 64 * kMiB;
constexpr int kEncryptRounds = 5;
constexpr int kUploadRounds = 7;

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i * 3 + 1);
    return k;
}


bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(static_cast<qsizetype>(kMiB), Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += kMiB) {
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((written / kMiB * 7 + i * 131 + 17) & 0xff);
        if (file.write(block.constData(), std::min<qint64>(kMiB, size - written)) < 0)
            return false;
    }
    return file.flush();
}

QString attachmentID(int n)
{
    return QStringLiteral("5e1f0000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Milliseconds `openssl speed` takes to seal `bytes` in 1 MiB blocks with
// AES-256-GCM, from its throughput figure (thousands of bytes per second).
double opensslSealMs(qint64 bytes)
{
    std::string out;
    if (bench::timeCommand(
            "openssl speed -elapsed -aead -evp aes-256-gcm -bytes 1048576 -seconds 2 2>/dev/null", &out)
        < 0)
        return -1;
    std::istringstream lines(out);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.rfind("AES-256-GCM", 0) == 0 || line.rfind("aes-256-gcm", 0) == 0)
            last = line;
    if (last.empty())
        return -1;
    std::string figure = last.substr(last.find_last_of(' ') + 1);
    if (!figure.empty() && figure.back() == 'k')
        figure.pop_back();
    const double kbPerSecond = std::atof(figure.c_str());
    return kbPerSecond > 0 ? static_cast<double>(bytes) / (kbPerSecond * 1000.0) * 1000.0 : -1;
}

// The floor of sealing a file into chunks on one thread: each 1 MiB read,
// sealed under a fresh random nonce and bound to its index and the count,
// written as nonce, ciphertext and tag to a temporary file that is fsynced
// and renamed over the destination; milliseconds, negative on a failure.
double sealFileFloor(const SymmetricKey &dataKey, const QString &id, const QString &source, const QString &destination)
{
    const auto start = std::chrono::steady_clock::now();
    const SymmetricKey key = attachmentKey(dataKey, id);
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    const QByteArray temporary = to + ".floor";
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = in >= 0 && out >= 0 && ctx;
    std::vector<unsigned char> plain(static_cast<std::size_t>(kAttachmentChunkSize));
    std::vector<unsigned char> box(static_cast<std::size_t>(kSealedChunkSize));
    const qint64 count = *attachmentChunkCount(QFileInfo(source).size());
    for (qint64 index = 0; ok && index < count; ++index) {
        std::size_t got = 0;
        while (got < plain.size()) {
            const ssize_t n = ::read(in, plain.data() + got, plain.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        const QByteArray aad = attachmentChunkAAD(id, index, count).toUtf8();
        int length = 0;
        int last = 0;
        ok = RAND_bytes(box.data(), 12) == 1
            && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1
            && EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(aad.constData()),
                   static_cast<int>(aad.size()))
                == 1
            && EVP_EncryptUpdate(ctx, box.data() + 12, &length, plain.data(), static_cast<int>(got)) == 1
            && EVP_EncryptFinal_ex(ctx, box.data() + 12 + length, &last) == 1
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, box.data() + 12 + got) == 1;
        const std::size_t boxSize = got + 28;
        ok = ok && ::write(out, box.data(), boxSize) == static_cast<ssize_t>(boxSize);
    }
    EVP_CIPHER_CTX_free(ctx);
    ok = ok && ::fsync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    ok = ok && std::rename(temporary.constData(), to.constData()) == 0;
    if (!ok)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void encryptFigure(bench::Medium medium)
{
    const auto dir = bench::temporaryDir(medium);
    if (!dir)
        return;
    const QString source = dir->filePath(QStringLiteral("plain.bin"));
    const QString sealed = dir->filePath(QStringLiteral("sealed.bin"));
    if (!writeFile(source, kEncryptSize)) {
        bench::fail("attachment-encrypt-256m: the source file could not be written");
        return;
    }
    const SymmetricKey key = benchKey();
    const QString id = attachmentID(0);
    const auto ours = [&] {
        return bench::wallMs([&] {
            try {
                return encryptAttachmentFile(key, id, source, sealed) == kEncryptSize
                    && QFileInfo(sealed).size() == *storedAttachmentLength(kEncryptSize);
            } catch (const std::exception &e) {
                bench::fail(std::string("attachment-encrypt-256m: ") + e.what());
                return false;
            }
        });
    };
    if (medium == bench::Medium::tmpfs) {
        const QString floored = dir->filePath(QStringLiteral("sealed-floor.bin"));
        const auto baseline = [&] {
            const double ms = sealFileFloor(key, id, source, floored);
            if (ms >= 0 && QFileInfo(floored).size() != QFileInfo(sealed).size()) {
                bench::fail("attachment-encrypt-256m: the floor's file is not as long as ours");
                return -1.0;
            }
            return ms;
        };
        const auto run = bench::interleaveThreaded("attachment-encrypt-256m", kEncryptRounds, ours, baseline);
        // The cipher alone on one hot buffer, as a tool's figure beside it.
        const double openssl = opensslSealMs(kEncryptSize);
        bench::printMs("attachment-encrypt-256m", run.shipped.ours);
        bench::printMs("attachment-encrypt-256m-floor", run.shipped.baseline);
        bench::printMs("attachment-encrypt-256m-openssl", openssl);
        bench::printThreaded("attachment-encrypt-256m", run);
        bench::printRatio("attachment-encrypt-256m-openssl", run.shipped.ours, openssl);
        return;
    }
    // On the disk: dd writing the same bytes with fsync, its start-up taken
    // off, is the floor of the writing alone.
    const std::string copy = QFile::encodeName(dir->filePath(QStringLiteral("copy.bin"))).toStdString();
    const std::string dd = "dd if='" + QFile::encodeName(source).toStdString() + "' of='" + copy
        + "' bs=1M conv=fsync status=none";
    const auto baseline = [&] {
        const double idle = bench::timeCommand("dd if=/dev/null of=/dev/null status=none");
        return bench::lessStartup("attachment-encrypt-256m-disk", bench::timeCommand(dd), idle);
    };
    const auto run = bench::interleave("attachment-encrypt-256m-disk", kEncryptRounds, ours, baseline);
    bench::printMs("attachment-encrypt-256m-disk", run.ours);
    bench::printMs("attachment-encrypt-256m-disk-dd-fsync", run.baseline);
}

QCoro::Task<qint64> storeFile(AttachmentManager *manager, QString source, QString id, SymmetricKey key)
{
    auto read = manager->generation();
    const qint64 generation = co_await read;
    auto store = manager->storeFile(source, id, key, generation);
    const qint64 size = co_await store;
    co_return size;
}

QCoro::Task<void> exportPlain(AttachmentManager *manager, SymmetricKey key, AttachmentMeta meta, QString destination,
    QString workFolder)
{
    auto write = manager->exportPlain(key, meta, destination, workFolder);
    co_await write;
}

// Adding a 256 MiB file to the store (sealing it off the GUI thread) with
// the event loop's longest stall meanwhile, then opening it into a plain
// file of the work folder; rounds of each, medians, the stall the longest.
void addAndOpenFigures(bench::Medium medium)
{
    const auto dir = bench::temporaryDir(medium);
    if (!dir)
        return;
    const std::string suffix = medium == bench::Medium::disk ? "-disk" : "";
    const QString source = dir->filePath(QStringLiteral("plain.bin"));
    if (!writeFile(source, kEncryptSize)) {
        bench::fail("attachment-add-256m: the source file could not be written");
        return;
    }
    AttachmentManager manager(
        dir->filePath(QStringLiteral("store")), []() -> std::shared_ptr<AttachmentAPI> { return nullptr; });
    const SymmetricKey key = benchKey();
    const QString work = dir->filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    std::vector<double> adds;
    std::vector<double> opens;
    double stall = 0;
    double stallBusy = 0;
    double stallWaited = 0;
    for (int round = 0; round < kEncryptRounds; ++round) {
        AttachmentMeta meta;
        meta.id = attachmentID(100 + round);
        meta.name = QStringLiteral("büyük.bin");
        meta.mime = QStringLiteral("application/octet-stream");
        meta.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
        bench::StallMeter meter;
        try {
            meter.start();
            const double add = bench::wallMs([&] {
                meta.size = test::awaitTask(storeFile(&manager, source, meta.id, key));
                return meta.size == kEncryptSize;
            });
            const double gap = meter.stop();
            if (gap > stall) {
                stall = gap;
                stallBusy = meter.busyMs();
                stallWaited = meter.waitedMs();
            }
            const QString destination = work + QStringLiteral("/açılan.bin");
            const double open = bench::wallMs([&] {
                test::awaitTask(exportPlain(&manager, key, meta, destination, work));
                return QFileInfo(destination).size() == kEncryptSize;
            });
            if (add < 0 || open < 0) {
                bench::fail("attachment-add-256m" + suffix + ": the stored or opened file has the wrong size");
                return;
            }
            adds.push_back(add);
            opens.push_back(open);
            QFile::remove(destination);
            test::awaitTask(manager.removeLocal(meta.id));
        } catch (const std::exception &e) {
            bench::fail("attachment-add-256m" + suffix + ": " + e.what());
            return;
        }
    }
    bench::printMs(("attachment-add-256m" + suffix).c_str(), bench::median(adds));
    bench::printMs(("attachment-add-256m-gui-stall" + suffix).c_str(), stall);
    std::printf("attachment-add-256m-gui-stall%s: the longest gap %.1f ms, of which the GUI thread ran %.1f ms and "
                "waited for a processor %.1f ms\n",
        suffix.c_str(), stall, stallBusy, stallWaited);
    bench::printMs(("attachment-open-256m" + suffix).c_str(), bench::median(opens));
}

// A signed-in client of a kept-alive loopback server and a store over the
// work folder.
struct UploadRig {
    test::TestServer server { [] {
        test::TestServer::Options options;
        options.keepAlive = true;
        return options;
    }() };
    std::string email = "ek@example.org";
    test::IssuedSession session;
    QNetworkAccessManager network;
    std::shared_ptr<APIClient> client;
    QTemporaryDir dir;
    std::unique_ptr<AttachmentManager> manager;

    explicit UploadRig(const QString &root)
        : dir(root + QStringLiteral("/pellum-bench-XXXXXX"))
    {
        server.createAccount(email, "auth", "v1.AAAA");
        session = server.issueSession(email);
        const AuthSession auth { QString::fromStdString(session.accessToken),
            QString::fromStdString(session.refreshToken), session.expiresIn,
            { QString::fromStdString(session.userId), QString::fromStdString(email) } };
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL() + "/")), &network,
            std::make_shared<InMemorySessionStore>(auth));
        manager = std::make_unique<AttachmentManager>(
            dir.filePath(QStringLiteral("store")), [this]() -> std::shared_ptr<AttachmentAPI> { return client; });
    }
};

// (Each awaited task is a named local: g++ 12 mishandles temporaries in
// co_await expressions.)
QCoro::Task<void> markPending(AttachmentManager *manager, QString id, QString file)
{
    auto mark = manager->markPending(id, file);
    co_await mark;
}

QCoro::Task<qint64> uploadOnce(AttachmentManager *manager, QString id)
{
    std::set<QString> referenced;
    referenced.insert(id);
    auto upload = manager->uploadPending(std::move(referenced));
    const UploadReport report = co_await upload;
    co_return report.refused.empty() ? report.uploaded : 0;
}

QCoro::Task<void> deleteRemote(APIClient *client, QString id)
{
    auto remove = client->deleteAttachment(id);
    co_await remove;
}

// One curl run: the same create, 64 chunk PUTs and completion as one
// upload pass, each request its own transfer (`--next`).
std::string curlConfig(const UploadRig &rig, const QString &id, qint64 length, const std::vector<QString> &chunks)
{
    const std::string base = rig.server.baseURL() + "/api/attachments";
    const std::string auth = "header = \"Authorization: Bearer " + rig.session.accessToken + "\"\n";
    std::ostringstream out;
    out << "url = \"" << base << "\"\n"
        << auth << "header = \"Content-Type: application/json\"\n"
        << "data = \"{\\\"id\\\":\\\"" << id.toStdString() << "\\\",\\\"size\\\":" << length << "}\"\n"
        << "fail\nsilent\nshow-error\noutput = \"/dev/null\"\n";
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        out << "next\nurl = \"" << base << '/' << id.toStdString() << "/chunks/" << i << "\"\n"
            << auth << "header = \"Content-Type: application/octet-stream\"\nheader = \"Expect:\"\n"
            << "upload-file = \"" << chunks[i].toStdString() << "\"\n"
            << "fail\nsilent\nshow-error\noutput = \"/dev/null\"\n";
    }
    out << "next\nurl = \"" << base << '/' << id.toStdString() << "/complete\"\n"
        << auth << "request = \"POST\"\n"
        << "fail\nsilent\nshow-error\noutput = \"/dev/null\"\n";
    return out.str();
}

void uploadFigure(const QString &root)
{
    UploadRig rig(root);
    const QString sealed = rig.dir.filePath(QStringLiteral("sealed.bin"));
    const QString plain = rig.dir.filePath(QStringLiteral("plain.bin"));
    if (!rig.dir.isValid() || !writeFile(plain, kUploadSize)) {
        bench::fail("attachment-upload-64m: the source file could not be written");
        return;
    }
    const SymmetricKey key = benchKey();
    QByteArray stored;
    std::vector<QString> chunks;
    try {
        encryptAttachmentFile(key, attachmentID(1), plain, sealed);
        QCoro::waitFor(rig.manager->createDirectory());
        QFile file(sealed);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the sealed file does not open");
        stored = file.readAll();
        // curl's side: the stored file cut where the upload cuts it.
        for (qint64 offset = 0, i = 0; offset < stored.size(); offset += kSealedChunkSize, ++i) {
            const QString name = rig.dir.filePath(QStringLiteral("chunk-%1").arg(i));
            QFile chunk(name);
            if (!chunk.open(QIODevice::WriteOnly)
                || chunk.write(stored.mid(offset, kSealedChunkSize)) != std::min(kSealedChunkSize, stored.size() - offset))
                throw std::runtime_error("a chunk file could not be written");
            chunks.push_back(name);
        }
    } catch (const std::exception &e) {
        bench::fail(std::string("attachment-upload-64m: ") + e.what());
        return;
    }
    if (chunks.size() != 64) {
        bench::fail("attachment-upload-64m: the stored file is not 64 chunks");
        return;
    }
    const std::string wanted = stored.toStdString();
    // Every round uploads under a new id, which the server must then hold
    // complete and intact; it is deleted again afterwards so the server's
    // memory and quota stay flat.
    const auto landed = [&](const QString &id) {
        const bool intact = rig.server.attachmentBytes(rig.email, id.toStdString()) == wanted;
        rig.server.clearRequests();
        try {
            QCoro::waitFor(deleteRemote(rig.client.get(), id));
        } catch (const std::exception &e) {
            bench::fail(std::string("attachment-upload-64m: delete: ") + e.what());
            return false;
        }
        if (!intact)
            bench::fail("attachment-upload-64m: the server does not hold the uploaded file");
        return intact;
    };
    int next = 100;
    const auto ours = [&] {
        const QString id = attachmentID(next++);
        const QString file = rig.manager->fileFor(id);
        if (::link(QFile::encodeName(sealed).constData(), QFile::encodeName(file).constData()) != 0) {
            bench::fail("attachment-upload-64m: the stored file could not be linked");
            return -1.0;
        }
        try {
            QCoro::waitFor(markPending(rig.manager.get(), id, file));
        } catch (const std::exception &e) {
            bench::fail(std::string("attachment-upload-64m: ") + e.what());
            return -1.0;
        }
        const double ms = bench::wallMs([&] {
            try {
                return QCoro::waitFor(uploadOnce(rig.manager.get(), id)) == 1;
            } catch (const std::exception &e) {
                bench::fail(std::string("attachment-upload-64m: ") + e.what());
                return false;
            }
        });
        QFile::remove(file);
        return landed(id) ? ms : -1.0;
    };
    const auto baseline = [&] {
        const QString id = attachmentID(next++);
        const QString config = rig.dir.filePath(QStringLiteral("curl.conf"));
        {
            std::ofstream out(config.toStdString());
            out << curlConfig(rig, id, stored.size(), chunks);
        }
        const double ms = bench::timeCommand("curl -K '" + config.toStdString() + "'");
        if (ms < 0)
            bench::fail("attachment-upload-64m: curl failed");
        return ms >= 0 && landed(id) ? ms : -1.0;
    };
    // One untimed pass of each side warms the connection and the caches.
    if (ours() < 0 || baseline() < 0)
        return;
    const auto run = bench::interleave("attachment-upload-64m", kUploadRounds, ours, baseline);
    bench::printMs("attachment-upload-64m", run.ours);
    bench::printMs("attachment-upload-64m-curl", run.baseline);
    bench::printRatio("attachment-upload-64m", run);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const bench::Medium medium : { bench::Medium::tmpfs, bench::Medium::disk }) {
        encryptFigure(medium);
        addAndOpenFigures(medium);
    }
    // The upload reads the stored chunks; the loopback network sets its pace.
    const auto uploadDir = bench::temporaryDir(bench::Medium::tmpfs);
    if (uploadDir)
        uploadFigure(uploadDir->path());
    return bench::finish();
}
