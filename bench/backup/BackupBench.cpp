// A backup and its restore of a device vault whose notes carry four
// attachments of 256 MiB, each beside the standard tools doing the same work
// in the same run (interleaved rounds, ratio of medians). The vault and its
// store are on tmpfs; what the jobs write (the backup file, the restored
// store) goes once to tmpfs and once to a disk folder, where fsync waits for
// the device (the figures of the latter end in "-disk"):
// - performBackup (scan, key derivation, check of every stored attachment,
//   the sealed backup file) against `tar` of the four plain files piped
//   through AES-256-GCM in 1 MiB chunks with PBKDF2 of 600 000 rounds
//   (gcm_stream.py, on OpenSSL), the archive fsynced and read back with
//   every chunk verified;
// - performRestore of that backup into an empty vault (every record opened,
//   every attachment sealed into the store under a new id, the vault saved)
//   against the baseline's archive opened by the same script into `tar -x`,
//   the extracted files fsynced.
// The Python pipelines are tools ("ratio backup-write-1g-vs-python",
// "ratio restore-read-1g-vs-python"); beside them, in the same rounds, each
// job has its floor: the same work as bare OpenSSL calls in one C++ loop on
// one thread, the key derived by PBKDF2 of 600 000 rounds, then every 1 MiB
// chunk read, opened under the key it is sealed with, sealed under the
// other key, written, the files fsynced ("ratio …-vs-floor"). The backup's
// floor reads the attachments sealed under the vault's key and writes one
// file under the backup's key; the restore's floor reads that file and
// writes the four attachments sealed under the vault's key again.

#include "BenchSupport.h"
#include "QtBenchSupport.h"

#include "attachments/AttachmentFormat.h"
#include "attachments/AttachmentManager.h"
#include "backup/BackupJobs.h"
#include "support/AsyncTest.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace pellum;

namespace {

constexpr qint64 kMiB = 1'048'576;
constexpr qint64 kAttachmentSize = 256 * kMiB;
constexpr int kAttachments = 4;
// The medians of three rounds are steady to a few per cent here: each
// round moves 1 GiB through every side.
constexpr int kRounds = 3;
// The sealed store, the plain copies, one backup file, one archive, one
// restored store and one extracted copy at the same time, with some room.
// The floor's sealed inputs, its backup file and its restored copies
// besides.
constexpr qint64 kNeededBytes = 10 * kAttachments * kAttachmentSize;

const std::string kGcmStream = std::string("'") + PELLUM_BENCH_GCM_STREAM + "'";

const QString kBackupPassword = QStringLiteral("yedek-parolası-1");

SymmetricKey benchKey(std::uint8_t seed)
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(seed + i * 3);
    return k;
}


bool writeFile(const QString &path, qint64 size, int seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(static_cast<qsizetype>(kMiB), Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += kMiB) {
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((seed * 31 + written / kMiB * 7 + i * 131 + 17) & 0xff);
        if (file.write(block.constData(), std::min<qint64>(kMiB, size - written)) < 0)
            return false;
    }
    return file.flush();
}

QString attachmentID(int n)
{
    return QStringLiteral("5e1f0000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// A device vault in its own folder with an offline attachment store beside it.
struct VaultRig {
    QString folder;
    SymmetricKey key;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<AttachmentManager> manager;

    VaultRig(QString where, std::uint8_t seed)
        : folder(std::move(where))
        , key(benchKey(seed))
    {
        QDir().mkpath(folder);
        store = std::make_unique<LocalStore>(folder + QStringLiteral("/vault.json"));
        store->file.account = AccountInfo::localVault();
        store->file.wrappedDek = QStringLiteral("v1.AAAA");
        vault = std::make_unique<Vault>(*store, key);
        manager = std::make_unique<AttachmentManager>(
            folder + QStringLiteral("/attachments"), [] { return std::shared_ptr<AttachmentAPI>(); });
        QDir().mkpath(manager->directory());
    }
    ~VaultRig()
    {
        manager.reset();
        vault.reset();
        store.reset();
        QDir(folder).removeRecursively();
    }
};

// When each stage of the last job was first reported, for the stage split
// on standard error.
struct StageTimes {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::map<int, double> first;
    std::mutex lock;
    void seen(BackupProgress::Stage stage)
    {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const std::lock_guard guard(lock);
        first.try_emplace(static_cast<int>(stage), ms);
    }
    std::string text()
    {
        static const char *names[] = { "checking", "deriving", "writing", "reading", "saving" };
        const std::lock_guard guard(lock);
        std::string out;
        for (const auto &[stage, ms] : first)
            out += std::string(" ") + names[stage] + "@" + std::to_string(static_cast<int>(ms)) + "ms";
        return out;
    }
};

// What the app hands a job: reports through the same throttle, dropped here.
BackupProgressReport throttledReport(std::shared_ptr<StageTimes> times)
{
    auto throttle = std::make_shared<BackupProgressThrottle>([](const BackupProgress &) {});
    return [throttle, times](const BackupProgress &p) {
        times->seen(p.stage);
        throttle->report(p);
    };
}

std::string quoted(const QString &path)
{
    return "'" + path.toStdString() + "'";
}

// The pipeline run by bash with pipefail, so that a failing first command
// fails the whole run.
std::string pipeline(const std::string &commands)
{
    std::string quotedCommands = "'";
    for (const char c : commands)
        quotedCommands += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "bash -o pipefail -c " + quotedCommands + "'";
}

// Minor page faults of this process so far (every thread).
long minorFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        total += info.size();
    return total;
}

// The floor's files: 1 MiB chunks, each its 4-byte length, then the 12-byte
// nonce, the ciphertext and the 16-byte tag, the nonce and the associated
// data its index.
class FloorCipher {
public:
    FloorCipher()
        : ctx_(EVP_CIPHER_CTX_new())
        , plain_(static_cast<std::size_t>(kMiB))
        , box_(static_cast<std::size_t>(kMiB + 32))
    { }
    ~FloorCipher() { EVP_CIPHER_CTX_free(ctx_); }
    FloorCipher(const FloorCipher &) = delete;
    FloorCipher &operator=(const FloorCipher &) = delete;

    // The plain bytes of the next chunk of `in` into plain(); 0 at the end,
    // negative when it is cut short or does not open.
    int open(int in, const std::uint8_t *key, std::uint64_t index)
    {
        std::uint32_t length = 0;
        const ssize_t head = ::read(in, &length, 4);
        if (head == 0)
            return 0;
        if (head != 4 || length < 28 || length > kMiB + 28 || !readFully(in, box_.data(), length))
            return -1;
        const int plainLength = static_cast<int>(length) - 28;
        int n = 0;
        const bool ok = EVP_DecryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key, box_.data()) == 1
            && EVP_DecryptUpdate(ctx_, nullptr, &n, reinterpret_cast<const unsigned char *>(&index), 8) == 1
            && EVP_DecryptUpdate(ctx_, plain_.data(), &n, box_.data() + 12, plainLength) == 1
            && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, 16, box_.data() + length - 16) == 1
            && EVP_DecryptFinal_ex(ctx_, plain_.data() + n, &n) == 1;
        return ok ? plainLength : -1;
    }
    // `size` bytes of plain() sealed and written to `out`.
    bool seal(int out, const std::uint8_t *key, std::uint64_t index, int size)
    {
        const std::uint32_t length = static_cast<std::uint32_t>(size) + 28;
        std::memcpy(box_.data(), &length, 4);
        std::memset(box_.data() + 4, 0, 12);
        std::memcpy(box_.data() + 4, &index, 8);
        int n = 0;
        int last = 0;
        const bool ok = EVP_EncryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key, box_.data() + 4) == 1
            && EVP_EncryptUpdate(ctx_, nullptr, &n, reinterpret_cast<const unsigned char *>(&index), 8) == 1
            && EVP_EncryptUpdate(ctx_, box_.data() + 16, &n, plain_.data(), size) == 1
            && EVP_EncryptFinal_ex(ctx_, box_.data() + 16 + n, &last) == 1
            && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, 16, box_.data() + 16 + size) == 1;
        return ok && writeFully(out, box_.data(), length + 4);
    }
    std::uint8_t *plain() { return plain_.data(); }

private:
    static bool readFully(int fd, std::uint8_t *to, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::read(fd, to, size);
            if (n <= 0)
                return false;
            to += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool writeFully(int fd, const std::uint8_t *from, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, from, size);
            if (n <= 0)
                return false;
            from += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    EVP_CIPHER_CTX *ctx_;
    std::vector<std::uint8_t> plain_;
    std::vector<std::uint8_t> box_;
};

struct FloorKeys {
    std::uint8_t vault[32];
    std::uint8_t backup[32];
};

// The floor of one job: the backup key derived, the chunks of `inputs` (in
// order) opened under `openKey` and sealed under `sealKey` into `outputs`,
// each output taking `perOutput` chunks (all of them for a single output),
// every output fsynced. False when any step failed.
bool resealFloor(const QStringList &inputs, const QStringList &outputs, int perOutput, FloorKeys &keys,
    bool intoBackup)
{
    const QByteArray password = kBackupPassword.toUtf8();
    static const char kSalt[] = "pellum-bench-backup-salt";
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
            reinterpret_cast<const unsigned char *>(kSalt), sizeof kSalt - 1, 600'000, EVP_sha256(), 32, keys.backup)
        != 1)
        return false;
    const std::uint8_t *openKey = intoBackup ? keys.vault : keys.backup;
    const std::uint8_t *sealKey = intoBackup ? keys.backup : keys.vault;
    FloorCipher cipher;
    int out = -1;
    int outputIndex = -1;
    std::uint64_t written = 0;
    std::uint64_t sealIndex = 0;
    const auto closeOutput = [&out] {
        const bool ok = out < 0 || (::fsync(out) == 0 && ::close(out) == 0);
        out = -1;
        return ok;
    };
    for (const QString &input : inputs) {
        const int in = ::open(QFile::encodeName(input).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        for (std::uint64_t index = 0;; ++index) {
            const int size = cipher.open(in, openKey, index);
            if (size <= 0) {
                ::close(in);
                if (size < 0)
                    return false;
                break;
            }
            if (out < 0 || (perOutput > 0 && written == static_cast<std::uint64_t>(perOutput))) {
                if (!closeOutput() || ++outputIndex >= outputs.size())
                    return false;
                out = ::open(QFile::encodeName(outputs[outputIndex]).constData(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (out < 0)
                    return false;
                written = 0;
                sealIndex = 0;
            }
            if (!cipher.seal(out, sealKey, sealIndex++, size))
                return false;
            ++written;
        }
    }
    return closeOutput() && outputIndex + 1 == outputs.size();
}

// The plain files sealed under the vault's key in the floor's format, once:
// the floor backup's inputs.
bool sealPlainForFloor(const QStringList &plains, const QStringList &sealed, FloorKeys &keys)
{
    for (std::size_t i = 0; i < sizeof keys.vault; ++i)
        keys.vault[i] = static_cast<std::uint8_t>(0x5a + i * 7);
    FloorCipher cipher;
    for (qsizetype f = 0; f < plains.size(); ++f) {
        QFile in(plains[f]);
        const int out = ::open(QFile::encodeName(sealed[f]).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (!in.open(QIODevice::ReadOnly) || out < 0)
            return false;
        bool ok = true;
        for (std::uint64_t index = 0; ok; ++index) {
            const qint64 got = in.read(reinterpret_cast<char *>(cipher.plain()), kMiB);
            if (got <= 0)
                break;
            ok = cipher.seal(out, keys.vault, index, static_cast<int>(got));
        }
        if (::close(out) != 0 || !ok)
            return false;
    }
    return true;
}

// The backup and restore figures with every file the jobs and the tools
// write in `out`; the figure names end in `suffix`.
void figures(VaultRig &source, const QString &plainFolder, const QStringList &plainNames, const QStringList &floorSealed,
    FloorKeys &floorKeys, const QString &out, const std::string &suffix)
{
    const auto name = [&suffix](const char *figure) { return std::string(figure) + suffix; };
    const QString archive = QDir(out).filePath(QStringLiteral("yedek.tar.enc"));
    QString lastBackup;
    int round = 0;

    const auto backUp = [&] {
        const QString destination = QDir(out).filePath(QStringLiteral("yedek-%1.nuvora").arg(round++));
        BackupSummary summary;
        auto times = std::make_shared<StageTimes>();
        const long faults = minorFaults();
        const double ms = bench::wallMs([&] {
            try {
                BackupJobInput input;
                input.destination = destination;
                input.password = kBackupPassword;
                input.items = source.store->file.items;
                input.date = Date::fromMilliseconds(1'767'600'000'000);
                auto copy = std::make_shared<BackupKeyCopy>(source.key);
                auto stop = std::make_shared<BackupStop>();
                summary = test::awaitTask(
                    performBackup(std::move(input), copy, source.manager.get(), stop, throttledReport(times)));
                return true;
            } catch (const std::exception &e) {
                bench::fail(name("backup-write-1g") + ": " + e.what());
                return false;
            }
        });
        if (ms < 0)
            return -1.0;
        std::fprintf(stderr, "%s: %.0f ms, %ld page faults, stages from the start:%s\n",
            name("backup-write-1g").c_str(), ms, minorFaults() - faults, times->text().c_str());
        if (summary.attachments != kAttachments || summary.missingAttachments != 0
            || QFileInfo(destination).size() < kAttachments * kAttachmentSize) {
            bench::fail(name("backup-write-1g") + ": the backup does not hold every attachment");
            return -1.0;
        }
        if (!lastBackup.isEmpty())
            QFile::remove(lastBackup);
        lastBackup = destination;
        return ms;
    };
    const std::string tarEnc = "cd " + quoted(plainFolder) + " && tar -cf - " + plainNames.join(u' ').toStdString()
        + " | python3 " + kGcmStream + " seal " + quoted(archive);
    const auto tarBaseline = [&] {
        QFile::remove(archive);
        const double ms = bench::timeCommand(pipeline(tarEnc));
        if (ms < 0 || QFileInfo(archive).size() < kAttachments * kAttachmentSize) {
            bench::fail(name("backup-write-1g") + ": tar | AES-GCM failed");
            return -1.0;
        }
        return ms;
    };
    const QString floorBackup = QDir(out).filePath(QStringLiteral("floor-backup.bin"));
    const auto backupFloor = [&] {
        const double ms = bench::wallMs(
            [&] { return resealFloor(floorSealed, { floorBackup }, 0, floorKeys, true); });
        if (ms < 0)
            bench::fail(name("backup-write-1g") + ": the floor failed");
        return ms;
    };
    const auto written
        = bench::interleaveBoth(name("backup-write-1g").c_str(), kRounds, backUp, tarBaseline, backupFloor);
    bench::printMs(name("backup-write-1g").c_str(), written.tool.ours);
    bench::printMs(name("backup-write-1g-tar-gcm").c_str(), written.tool.baseline);
    bench::printMs(name("backup-write-1g-floor").c_str(), written.floor.baseline);
    bench::printRatio(name("backup-write-1g-vs-python").c_str(), written.tool);
    bench::printRatio(name("backup-write-1g-vs-floor").c_str(), written.floor);
    if (bench::anyFailure())
        return;

    const QString extracted = QDir(out).filePath(QStringLiteral("extracted"));
    int target = 0;
    const auto restore = [&] {
        VaultRig into(QDir(out).filePath(QStringLiteral("target-%1").arg(target++)), 2);
        BackupRestoreResult result;
        auto times = std::make_shared<StageTimes>();
        const long faults = minorFaults();
        const double ms = bench::wallMs([&] {
            try {
                auto copy = std::make_shared<BackupKeyCopy>(into.key);
                auto stop = std::make_shared<BackupStop>();
                std::function<Vault *()> current = [&into] { return into.vault.get(); };
                result = test::awaitTask(performRestore(
                    lastBackup, kBackupPassword, current, copy, into.manager.get(), stop, throttledReport(times)));
                return true;
            } catch (const std::exception &e) {
                bench::fail(name("restore-read-1g") + ": " + e.what());
                return false;
            }
        });
        if (ms < 0)
            return -1.0;
        std::fprintf(stderr, "%s: %.0f ms, %ld page faults, stages from the start:%s\n",
            name("restore-read-1g").c_str(), ms, minorFaults() - faults, times->text().c_str());
        if (result.attachments != kAttachments
            || folderBytes(into.manager->directory()) < kAttachments * kAttachmentSize) {
            bench::fail(name("restore-read-1g") + ": the store does not hold every restored attachment");
            return -1.0;
        }
        return ms;
    };
    const std::string decTar = "python3 " + kGcmStream + " open " + quoted(archive) + " | tar -xf - -C "
        + quoted(extracted) + " && sync " + quoted(extracted) + "/*";
    const auto untarBaseline = [&] {
        QDir(extracted).removeRecursively();
        QDir().mkpath(extracted);
        const double ms = bench::timeCommand(pipeline(decTar));
        if (ms < 0 || folderBytes(extracted) != kAttachments * kAttachmentSize) {
            bench::fail(name("restore-read-1g") + ": AES-GCM | tar failed");
            return -1.0;
        }
        return ms;
    };
    const QString floorRestored = QDir(out).filePath(QStringLiteral("floor-restored"));
    QDir().mkpath(floorRestored);
    QStringList floorOutputs;
    for (int i = 0; i < kAttachments; ++i)
        floorOutputs << floorRestored + QStringLiteral("/ek-%1.sealed").arg(i);
    const auto restoreFloor = [&] {
        const double ms = bench::wallMs([&] {
            return resealFloor({ floorBackup }, floorOutputs, static_cast<int>(kAttachmentSize / kMiB), floorKeys,
                false);
        });
        if (ms < 0 || folderBytes(floorRestored) < kAttachments * kAttachmentSize) {
            bench::fail(name("restore-read-1g") + ": the floor failed");
            return -1.0;
        }
        return ms;
    };
    const auto read
        = bench::interleaveBoth(name("restore-read-1g").c_str(), kRounds, restore, untarBaseline, restoreFloor);
    QDir(extracted).removeRecursively();
    QDir(floorRestored).removeRecursively();
    QFile::remove(floorBackup);
    bench::printMs(name("restore-read-1g").c_str(), read.tool.ours);
    bench::printMs(name("restore-read-1g-gcm-tar").c_str(), read.tool.baseline);
    bench::printMs(name("restore-read-1g-floor").c_str(), read.floor.baseline);
    bench::printRatio(name("restore-read-1g-vs-python").c_str(), read.tool);
    bench::printRatio(name("restore-read-1g-vs-floor").c_str(), read.floor);
    QFile::remove(archive);
    if (!lastBackup.isEmpty())
        QFile::remove(lastBackup);
}

bool enoughRoom(const QTemporaryDir &dir, qint64 needed)
{
    const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
    if (free >= needed)
        return true;
    bench::fail("backup: " + dir.path().toStdString() + " has " + std::to_string(free / kMiB) + " MiB free, "
        + std::to_string(needed / kMiB) + " MiB needed");
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto memory = bench::temporaryDir(bench::Medium::tmpfs);
    const auto disk = bench::temporaryDir(bench::Medium::disk);
    // The sealed store and the plain copies stay on tmpfs; each medium holds
    // at most two backups, one archive, one restored store and one
    // extracted copy at the same time.
    if (!memory || !disk || !enoughRoom(*memory, kNeededBytes) || !enoughRoom(*disk, 7 * kAttachments * kAttachmentSize))
        return bench::finish();
    QTemporaryDir &dir = *memory;
    const QString plainFolder = dir.filePath(QStringLiteral("plain"));
    QDir().mkpath(plainFolder);

    // The vault: one note per attachment plus a few notes and passwords; the
    // plain copies the baseline archives are the attachments' contents.
    VaultRig source(dir.filePath(QStringLiteral("source")), 1);
    QStringList plainNames;
    try {
        for (int i = 0; i < kAttachments; ++i) {
            const QString name = QStringLiteral("ek-%1.bin").arg(i);
            const QString plain = plainFolder + u'/' + name;
            if (!writeFile(plain, kAttachmentSize, i))
                throw std::runtime_error("a plain file could not be written");
            const QString id = attachmentID(i);
            encryptAttachmentFile(source.key, id, plain, source.manager->fileFor(id));
            AttachmentMeta meta;
            meta.id = id;
            meta.name = name;
            meta.mime = QStringLiteral("application/octet-stream");
            meta.size = kAttachmentSize;
            meta.createdAt = QStringLiteral("2026-01-05T10:00:00.000Z");
            const QString note
                = source.vault->createNote(QStringLiteral("Ekli not %1").arg(i), QStringLiteral("içerik")).id;
            source.vault->addAttachment(note, meta);
            plainNames << name;
        }
        for (int i = 0; i < 20; ++i)
            source.vault->createNote(QStringLiteral("Not %1").arg(i), QStringLiteral("Toplantı notları ve öneriler"));
    } catch (const std::exception &e) {
        bench::fail(std::string("backup: the vault could not be made: ") + e.what());
        return bench::finish();
    }

    // The floor's inputs: the plain files sealed under a vault key once.
    FloorKeys floorKeys {};
    QStringList floorSealed;
    QStringList plainPaths;
    for (const QString &name : plainNames) {
        plainPaths << plainFolder + u'/' + name;
        floorSealed << dir.filePath(QStringLiteral("floor-") + name);
    }
    if (!sealPlainForFloor(plainPaths, floorSealed, floorKeys)) {
        bench::fail("backup: the floor's sealed files could not be written");
        return bench::finish();
    }

    ::setenv("PELLUM_BENCH_BACKUP_PASSWORD", kBackupPassword.toStdString().c_str(), 1);
    figures(source, plainFolder, plainNames, floorSealed, floorKeys, memory->path(), "");
    if (!bench::anyFailure())
        figures(source, plainFolder, plainNames, floorSealed, floorKeys, disk->path(), "-disk");
    return bench::finish();
}
