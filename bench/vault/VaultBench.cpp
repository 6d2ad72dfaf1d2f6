// A vault of 10 000 notes of about 2 KiB each: loading the file and
// rebuilding the decrypted lists against opening the same 10 000 items
// alone and against the floor of the same work (read, find, decode, open
// and parse with the least code on one thread), one durable atomic save
// against dd writing the same bytes with fsync, each pair interleaved and
// compared by its medians; the peak memory of a process that only loads
// and opens the vault; and the part of a trash expiry that runs on the GUI
// thread in that vault with 200 notes past the trash window beside the
// 10 000 ("vault-trash-expiry-10k": the scan's result purged from the store
// and the lists, the write asked for); and the GUI thread's part of a sync
// run's end and of single changes in vaults of 10 000 and 100 000 notes
// (scaleChanges).
#include "BenchSupport.h"

#include "platform/Allocator.h"

#include "vault/LocalStore.h"
#include "vault/TrashExpiry.h"
#include "vault/Vault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;

namespace {

constexpr int kItems = 10'000;

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return k;
}

// Note text of about 2 KiB, with some Turkish letters.
QString bodyText(std::mt19937 &rng)
{
    static const char *words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri",
        "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir" };
    std::uniform_int_distribution<int> pick(0, 15);
    QString out;
    while (out.size() < 1900) {
        out += QString::fromUtf8(words[pick(rng)]);
        out += (out.size() % 97 < 8) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    QString path;
    SymmetricKey key = benchKey();
    StoredItems items;

    Fixture()
    {
        path = dir.path() + QStringLiteral("/Pellum/vault.json");
        LocalStore store(path);
        store.file.account = AccountInfo::localVault();
        std::mt19937 rng(42);
        for (int i = 0; i < kItems; ++i) {
            NotePayload p;
            p.title = QStringLiteral("Not %1").arg(i);
            p.body = bodyText(rng);
            p.notebook = QStringLiteral("İş");
            p.tags = { QStringLiteral("etiket") };
            p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            p.modifiedAt = p.createdAt;
            const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
            store.upsert(
                { id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false, i, false });
        }
        store.save();
        items = store.file.items;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Unsealing alone, the way ours unseals: one scratch and cipher context for
// all items, each plaintext touched and left.
bool openAll()
{
    auto &f = fixture();
    UnsealScratch scratch;
    for (const auto &item : f.items)
        benchmark::DoNotOptimize(scratch.open(item.payload, f.key, itemAssociatedData(item.id, item.kind)).data());
    return true;
}

// The floor of a load, the same work with the least code on one thread:
// the file read into a buffer kept between rounds, each item's id and
// payload found by their keys, the payload base64-decoded and opened with
// AES-256-GCM (one context, its key set once) into one scratch buffer, and
// the note's texts read into their strings and its dates into numbers.
// Nothing is checked beyond what opening needs; the notes are compared with
// ours once.
struct FloorNote {
    QString id;
    QString title;
    QString body;
    QString notebook;
    QStringList tags;
    bool pinned = false;
    double created = 0;
    double modified = 0;
};

// The first `c` in [from, end); null when there is none.
const char *byteIn(const char *from, const char *end, char c)
{
    if (!from || from >= end)
        return nullptr;
    return static_cast<const char *>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

class Floor {
public:
    Floor() { ctx_ = EVP_CIPHER_CTX_new(); }
    ~Floor() { EVP_CIPHER_CTX_free(ctx_); }
    Floor(const Floor &) = delete;
    Floor &operator=(const Floor &) = delete;

    bool load(const QString &path, const SymmetricKey &key, std::vector<FloorNote> &notes)
    {
        notes.clear();
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st { };
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        file_.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < file_.size()) {
            const ssize_t n = ::read(fd, file_.data() + got, file_.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (got != file_.size())
            return false;
        // The key is set once, as ours sets it once for a batch.
        if (EVP_DecryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1)
            return false;
        const char *p = file_.data();
        const char *const end = p + file_.size();
        static constexpr std::string_view kId = "{\"id\":\"";
        static constexpr std::string_view kKind = "\"kind\":\"";
        static constexpr std::string_view kPayload = "\"payload\":\"v1.";
        for (;;) {
            const char *id = find(p, end, kId);
            if (!id)
                return true;
            id += kId.size();
            const char *idEnd = byteIn(id, end, '"');
            const char *kind = find(idEnd, end, kKind);
            if (!idEnd || !kind)
                return false;
            kind += kKind.size();
            const char *kindEnd = byteIn(kind, end, '"');
            const char *payload = find(kindEnd, end, kPayload);
            if (!kindEnd || !payload)
                return false;
            payload += kPayload.size();
            const char *payloadEnd = byteIn(payload, end, '"');
            if (!payloadEnd)
                return false;
            aad_.assign("pellum.aad.item.v1:");
            aad_.append(id, idEnd);
            aad_.push_back(':');
            aad_.append(kind, kindEnd);
            if (!open(payload, payloadEnd))
                return false;
            FloorNote note;
            note.id = QString::fromLatin1(id, idEnd - id);
            if (!parseNote(reinterpret_cast<const char *>(plain_.data()), plainSize_, note))
                return false;
            notes.push_back(std::move(note));
            p = payloadEnd;
        }
    }

private:
    static const char *find(const char *from, const char *end, std::string_view what)
    {
        if (!from)
            return nullptr;
        const void *at = ::memmem(from, static_cast<std::size_t>(end - from), what.data(), what.size());
        return static_cast<const char *>(at);
    }

    bool open(const char *escaped, const char *escapedEnd)
    {
        // The file writes '/' as "\/": the backslashes go first.
        base64_.resize(static_cast<std::size_t>(escapedEnd - escaped));
        char *o = base64_.data();
        for (const char *q = escaped; q != escapedEnd;) {
            const char *slash = byteIn(q, escapedEnd, '\\');
            const char *stop = slash ? slash : escapedEnd;
            std::memcpy(o, q, static_cast<std::size_t>(stop - q));
            o += stop - q;
            q = slash ? slash + 1 : escapedEnd;
        }
        const char *const text = base64_.data();
        const char *const textEnd = o;
        const auto length = static_cast<std::size_t>(textEnd - text);
        box_.resize(length / 4 * 3 + 3);
        const int decoded
            = EVP_DecodeBlock(box_.data(), reinterpret_cast<const unsigned char *>(text), static_cast<int>(length));
        if (decoded < 28)
            return false;
        const std::size_t padding = (length > 0 && textEnd[-1] == '=') + (length > 1 && textEnd[-2] == '=');
        const std::size_t boxSize = static_cast<std::size_t>(decoded) - padding;
        const std::size_t cipherSize = boxSize - 28;
        plain_.resize(std::max(plain_.size(), cipherSize + 16));
        int out = 0;
        int last = 0;
        const bool ok = EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, box_.data()) == 1
            && EVP_DecryptUpdate(ctx_, nullptr, &out, reinterpret_cast<const unsigned char *>(aad_.data()),
                   static_cast<int>(aad_.size()))
                == 1
            && EVP_DecryptUpdate(ctx_, plain_.data(), &out, box_.data() + 12, static_cast<int>(cipherSize)) == 1
            && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, 16, box_.data() + 12 + cipherSize) == 1
            && EVP_DecryptFinal_ex(ctx_, plain_.data() + out, &last) == 1;
        plainSize_ = static_cast<std::size_t>(out + last);
        return ok;
    }

    // A JSON string from the quote at p on; p ends past its closing quote.
    // The runs between escapes are copied whole.
    bool string(const char *&p, const char *end, QString &out)
    {
        const char *const start = ++p;
        const char *quote = nullptr;
        const char *escape = nullptr;
        for (const char *q = p;;) {
            quote = byteIn(q, end, '"');
            if (!quote)
                return false;
            // A quote after an odd run of backslashes is escaped.
            const char *b = quote;
            while (b > start && b[-1] == '\\')
                --b;
            if ((quote - b) % 2 == 0)
                break;
            q = quote + 1;
        }
        escape = byteIn(start, quote, '\\');
        p = quote + 1;
        if (!escape) {
            out = QString::fromUtf8(start, quote - start);
            return true;
        }
        text_.clear();
        for (const char *q = start; q < quote;) {
            const char *e = byteIn(q, quote, '\\');
            if (!e) {
                text_.append(q, quote);
                break;
            }
            text_.append(q, e);
            switch (e[1]) {
            case 'n':
                text_.push_back('\n');
                break;
            case 't':
                text_.push_back('\t');
                break;
            case 'r':
                text_.push_back('\r');
                break;
            case 'b':
                text_.push_back('\b');
                break;
            case 'f':
                text_.push_back('\f');
                break;
            case 'u': {
                unsigned v = 0;
                std::from_chars(e + 2, e + 6, v, 16);
                const QByteArray utf8 = QString(QChar(char16_t(v))).toUtf8();
                text_.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
                q = e + 6;
                continue;
            }
            default:
                text_.push_back(e[1]);
            }
            q = e + 2;
        }
        out = QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
        return true;
    }

    // Seconds since 1970 of "yyyy-MM-ddTHH:mm:ss[.fff]Z".
    static double date(const QString &text)
    {
        const QByteArray a = text.toLatin1();
        if (a.size() < 20)
            return 0;
        const auto num = [&](int at, int n) {
            int v = 0;
            std::from_chars(a.constData() + at, a.constData() + at + n, v);
            return v;
        };
        int y = num(0, 4);
        const int mo = num(5, 2);
        const int d = num(8, 2);
        y -= mo <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const double days = era * 146097.0 + doe - 719468;
        double seconds = days * 86400 + num(11, 2) * 3600 + num(14, 2) * 60 + num(17, 2);
        if (a[19] == '.')
            seconds += num(20, 3) / 1000.0;
        return seconds;
    }

    bool parseNote(const char *p, std::size_t size, FloorNote &note)
    {
        const char *const end = p + size;
        if (p == end || *p++ != '{')
            return false;
        QString key;
        QString text;
        while (p != end && *p != '}') {
            if (*p == ',')
                ++p;
            if (p == end || *p != '"' || !string(p, end, key) || p == end || *p++ != ':' || p == end)
                return false;
            if (*p == '"') {
                if (!string(p, end, text))
                    return false;
                if (key == u"title")
                    note.title = text;
                else if (key == u"body")
                    note.body = text;
                else if (key == u"notebook")
                    note.notebook = text;
                else if (key == u"createdAt")
                    note.created = date(text);
                else if (key == u"modifiedAt")
                    note.modified = date(text);
            } else if (*p == '[') {
                ++p;
                while (p != end && *p != ']') {
                    if (*p == ',')
                        ++p;
                    if (p == end || *p != '"' || !string(p, end, text))
                        return false;
                    if (key == u"tags")
                        note.tags.append(text);
                }
                if (p == end)
                    return false;
                ++p;
            } else if (*p == 't' || *p == 'f') {
                if (key == u"pinned")
                    note.pinned = *p == 't';
                p += *p == 't' ? 4 : 5;
            } else {
                return false;
            }
        }
        return p != end;
    }

    EVP_CIPHER_CTX *ctx_ = nullptr;
    std::vector<char> file_;
    std::vector<char> base64_;
    std::vector<unsigned char> box_;
    std::vector<unsigned char> plain_;
    std::size_t plainSize_ = 0;
    std::string aad_;
    std::string text_;
};

Floor &theFloor()
{
    static Floor f;
    return f;
}

std::vector<FloorNote> &floorNotes()
{
    static std::vector<FloorNote> notes;
    return notes;
}

bool floorLoad()
{
    return theFloor().load(fixture().path, fixture().key, floorNotes())
        && floorNotes().size() == static_cast<std::size_t>(kItems);
}

// Ours and the floor give the same notes.
bool sameNotesAsFloor()
{
    auto &f = fixture();
    LocalStore store(f.path);
    Vault vault(store, f.key);
    if (!floorLoad() || vault.notes().size() != floorNotes().size()) {
        std::fprintf(stderr, "vault-reload-10k: the floor read %zu notes, ours %zu\n", floorNotes().size(),
            vault.notes().size());
        return false;
    }
    for (std::size_t i = 0; i < floorNotes().size(); ++i) {
        const FloorNote &a = floorNotes()[i];
        const Note &b = vault.notes()[i];
        if (a.id != b.id || a.title != b.payload.title || a.body != b.payload.body || a.notebook != b.payload.notebook
            || a.tags != b.payload.tags || a.pinned != b.payload.pinned
            || std::abs(a.created - b.payload.createdAt.secondsSince1970) > 1e-3
            || std::abs(a.modified - b.payload.modifiedAt.secondsSince1970) > 1e-3) {
            std::fprintf(stderr, "vault-reload-10k: note %zu differs from the floor's (%s)\n", i, qPrintable(b.id));
            return false;
        }
    }
    return true;
}

bool loadAndOpen()
{
    auto &f = fixture();
    LocalStore store(f.path);
    Vault vault(store, f.key);
    return vault.notes().size() == static_cast<std::size_t>(kItems);
}

// The GUI thread's part of a trash expiry: 200 trashed notes past the
// window, found by the scan (on another thread in the program, here before
// the timing), purged from the store and the lists. A fresh copy of the
// file each round; the write it asks for ends before the next round.
double trashExpiry()
{
    auto &f = fixture();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Pellum/vault.json");
    LocalStore store(path);
    store.file = LocalStore::loadFile(f.path, VaultFileSystem::standard()).file;
    for (int i = 0; i < 200; ++i) {
        NotePayload p;
        p.title = QStringLiteral("Çöp %1").arg(i);
        p.body = QStringLiteral("eski");
        p.createdAt = Date::fromSecondsSince1970(1.6e9 + i);
        p.modifiedAt = p.createdAt;
        const QString id = QStringLiteral("%1-0000-4000-8000-00000000dead").arg(i, 8, 16, QLatin1Char('0'));
        store.upsert({ id, kinds::note, sealBytes(p.encode(), f.key, itemAssociatedData(id, kinds::note)), true, 0,
            false });
    }
    store.rebuildIndex();
    store.save();
    Vault vault(store, f.key);
    std::optional<Vault::TrashScan> scan = vault.trashScanIfDue();
    if (!scan)
        return -1;
    std::vector<QString> expired = scan->expired();
    if (expired.size() != 200)
        return -1;
    const double ms = bench::wallMs([&] {
        vault.expireScannedTrash(*scan, expired);
        return true;
    });
    store.waitForWrites();
    if (vault.notes().size() != static_cast<std::size_t>(kItems) || store.lastWriteFailure())
        return -1;
    return ms;
}

// The GUI thread's part of the changes that grow with the vault, in a vault
// of `count` notes of about 600 characters and a fifth as many password
// entries, held in memory only (no file: the writes are not timed):
//   sync-end        the end of a sync run that changed 50 notes: their
//                   items applied to the lists ("-reload": the whole vault
//                   read again, as a run's end did before; "-open": the
//                   opening of the 50, which runs on a pool)
//   note-change     one note's notebook changed (the unsynced count kept)
//   password-change one entry's title changed
//   trash-read      a sync run's expiry of a trash of 1 000 notes: its
//                   items found and copied for the job pool ("-here": their
//                   dates read on the GUI thread, as the run did before)
// Each a median of rounds, before and after in turn where both are timed.
struct ScaleChanges {
    double syncEndReload = -1, syncEnd = -1, syncEndOpen = -1, noteChange = -1, passwordChange = -1;
    double trashRead = -1, trashReadHere = -1;
};

ScaleChanges scaleChanges(int count)
{
    const SymmetricKey key = benchKey();
    LocalStore store(std::nullopt);
    std::mt19937 rng(7);
    const auto noteID = [](int i) { return QStringLiteral("%1-0000-4000-8000-0000000000aa").arg(i, 8, 16, QLatin1Char('0')); };
    const auto sealedNote = [&](int i, int version) {
        NotePayload p;
        p.title = QStringLiteral("Not %1 (%2)").arg(i).arg(version);
        p.body = bodyText(rng).left(600);
        p.notebook = QStringLiteral("Defter %1").arg(i % 15);
        p.tags = { QStringLiteral("etiket %1").arg(i % 40) };
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
        p.modifiedAt = Date::fromSecondsSince1970(1.7e9 + i + version);
        const QString id = noteID(i);
        return StoredItem { id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false,
            version + 1, false };
    };
    store.reserve(static_cast<std::size_t>(count + count / 5));
    for (int i = 0; i < count; ++i)
        store.upsert(sealedNote(i, 0));
    for (int i = 0; i < count / 5; ++i) {
        PasswordPayload p;
        p.title = QStringLiteral("Site %1").arg(i);
        p.url = QStringLiteral("https://site%1.example").arg(i);
        p.username = QStringLiteral("ayse");
        p.password = QStringLiteral("gizli-%1").arg(i);
        const QString id = QStringLiteral("%1-0000-4000-8000-0000000000bb").arg(i, 8, 16, QLatin1Char('0'));
        store.upsert({ id, kinds::password, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::password)),
            false, 1, false });
    }
    // A clock of whole milliseconds, as the file keeps them: the lists are
    // compared with a reading of the store at the end.
    Vault vault(store, key, [] { return Date::fromSecondsSince1970(1.8e9); });
    ScaleChanges out;
    std::vector<double> reloads, applies, opens, notes, passwords;
    std::uniform_int_distribution<int> anyNote(0, count - 1);
    int version = 1;
    const auto pull = [&] {
        std::vector<QString> ids;
        for (int k = 0; k < 50; ++k) {
            const int i = anyNote(rng);
            store.upsert(sealedNote(i, version));
            ids.push_back(noteID(i));
        }
        ++version;
        return ids;
    };
    for (int round = 0; round < 7; ++round) {
        pull();
        reloads.push_back(bench::wallMs([&] {
            vault.reload();
            return true;
        }));
        const std::vector<QString> ids = pull();
        Vault::ChangedItems changed;
        OpenedItems opened;
        const double copy = bench::wallMs([&] {
            changed = vault.changedItems(ids);
            return true;
        });
        opens.push_back(bench::wallMs([&] {
            opened = changed.open();
            return opened.notes.size() == changed.items.size();
        }));
        applies.push_back(copy + bench::wallMs([&] {
            vault.applyChanged(changed, std::move(opened));
            return true;
        }));
        const QString id = vault.notes()[static_cast<std::size_t>(anyNote(rng))].id;
        notes.push_back(bench::wallMs([&] {
            vault.setNotebook(id, QStringLiteral("Taşınan %1").arg(round));
            return true;
        }));
        const QString entry = vault.passwords()[static_cast<std::size_t>(round)].id;
        passwords.push_back(bench::wallMs([&] {
            vault.updatePassword(entry, [&](PasswordPayload &p) { p.title = QStringLiteral("Yeni %1").arg(round); });
            return true;
        }));
    }
    // A trash of 1 000 notes, past the window.
    for (int i = 0; i < 1000; ++i) {
        StoredItem item = sealedNote(i, version);
        item.deleted = true;
        store.upsert(item);
    }
    const Date later = Date::fromSecondsSince1970(1.7e9 + 90 * 86'400.0);
    std::vector<double> reads, readsHere;
    for (int round = 0; round < 7; ++round) {
        std::size_t found = 0;
        readsHere.push_back(bench::wallMs([&] {
            found = trashExpiryCandidates(store.file.items, later, key, false).size();
            return found == 1000;
        }));
        reads.push_back(bench::wallMs([&] {
            std::vector<StoredItem> trashed;
            for (const StoredItem &item : store.file.items)
                if (item.deleted && !item.dirty && !item.payload.isEmpty())
                    trashed.push_back(item);
            return trashed.size() == 1000;
        }));
    }
    out.trashRead = bench::median(reads);
    out.trashReadHere = bench::median(readsHere);
    vault.reload();
    // A run's lists must end as a reading of the whole store gives them.
    const Vault fresh(store, key);
    if (fresh.notes() != vault.notes() || fresh.passwords() != vault.passwords())
        return out;
    out.syncEndReload = bench::median(reloads);
    out.syncEnd = bench::median(applies);
    out.syncEndOpen = bench::median(opens);
    out.noteChange = bench::median(notes);
    out.passwordChange = bench::median(passwords);
    return out;
}

// One load and rebuild in memory the process has not used yet: what the
// first unlock after start costs, page faults included.
double coldLoadReload()
{
    return bench::wallMs(loadAndOpen);
}

// The process that measures the peak memory of an open vault: loads the
// file, opens the vault and prints its peak resident size in KiB.
int openOnly(const char *path)
{
    LocalStore store(QString::fromLocal8Bit(path));
    Vault vault(store, benchKey());
    if (vault.notes().size() != static_cast<std::size_t>(kItems))
        return 1;
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the application runs it.
    platform::tuneAllocator();
    // As with a vault open.
    platform::retainFreedMemory();
    if (argc == 3 && std::string(argv[1]) == "--open-only")
        return openOnly(argv[2]);
    benchmark::Initialize(&argc, argv);
    fixture();
    const double cold = coldLoadReload();

    if (!sameNotesAsFloor())
        bench::fail("vault-reload-10k: the floor's notes differ from ours");

    // The allocator as the application runs it. Ours as shipped (its item
    // opening spreads over the thread pool); then, pinned to one processor
    // in the same round, ours, the items opened one after the other
    // (unsealing alone) and the floor of the same work.
    std::vector<double> shipped, single, unsealOnly, floorTimes;
    for (int round = 0; round < 9 && !bench::anyFailure(); ++round) {
        shipped.push_back(bench::wallMs(loadAndOpen));
        bench::OneProcessor one;
        if (!one.ok())
            break;
        single.push_back(bench::wallMs(loadAndOpen));
        unsealOnly.push_back(bench::wallMs(openAll));
        floorTimes.push_back(bench::wallMs(floorLoad));
        for (const auto *times : { &shipped, &single, &unsealOnly, &floorTimes })
            if (!(times->back() >= 0))
                bench::fail("vault-reload-10k: round " + std::to_string(round + 1) + " failed");
    }
    bench::Threaded reload;
    reload.shipped = { bench::median(shipped), bench::median(unsealOnly) };
    reload.oneThread = { bench::median(single), bench::median(unsealOnly) };
    bench::Threaded againstFloor;
    againstFloor.shipped = { bench::median(shipped), bench::median(floorTimes) };
    againstFloor.oneThread = { bench::median(single), bench::median(floorTimes) };

    // Our save against dd writing the same bytes durably; dd's own start-up
    // (dd copying an empty input to /dev/null, timed in the same round) is
    // taken off its time, and a difference that is not positive fails the
    // figure. The start-up is never timed on the copy itself: truncating the
    // copy of the last run and committing that would take real work of dd's
    // off its time.
    const std::string file = QFile::encodeName(fixture().path).toStdString();
    const std::string copy = file + ".copy";
    LocalStore store(fixture().path);
    const auto save = bench::interleave(
        "vault-save-10k", 9,
        [&] {
            return bench::wallMs([&] {
                store.save();
                return true;
            });
        },
        [&] {
            const double idle = bench::timeCommand("dd if=/dev/null of=/dev/null status=none");
            const double dd
                = bench::timeCommand("dd if=" + quoted(file) + " of=" + quoted(copy) + " bs=1M conv=fsync status=none");
            return bench::lessStartup("vault-save-10k", dd, idle);
        });
    std::remove(copy.c_str());

    std::vector<double> expiries;
    for (int round = 0; round < 5 && !bench::anyFailure(); ++round) {
        expiries.push_back(trashExpiry());
        if (expiries.back() < 0)
            bench::fail("vault-trash-expiry-10k: round " + std::to_string(round + 1) + " failed");
    }

    // Peak memory of a process that loads and opens the vault, and nothing else.
    std::string out;
    const std::string self
        = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).toStdString();
    const double rssKiB
        = bench::timeCommand(quoted(self) + " --open-only " + quoted(file), &out) < 0 ? -1.0 : std::atof(out.c_str());

    std::printf("vault file %.1f MiB\n", static_cast<double>(QFileInfo(fixture().path).size()) / 1048576.0);
    bench::printMs("vault-open-10k", reload.shipped.baseline);
    bench::printMs("vault-reload-10k", reload.shipped.ours);
    bench::printMs("vault-reload-10k-cold", cold);
    bench::printMs("vault-save-10k", save.ours);
    bench::printMs("vault-save-10k-dd-fsync", save.baseline);
    bench::printMs("vault-reload-10k-floor", againstFloor.shipped.baseline);
    bench::printThreaded("vault-reload-10k", reload);
    bench::printRatio("vault-reload-10k-floor", againstFloor.shipped);
    bench::printRatio("vault-reload-10k-floor-1t", againstFloor.oneThread);
    bench::printRatio("vault-save-10k", save);
    bench::printFigure("mib", "vault-rss-10k", rssKiB > 0 ? rssKiB / 1024.0 : -1.0);
    bench::printMs("vault-trash-expiry-10k", bench::median(expiries));
    for (const auto &[count, size] : { std::pair { 10'000, "10k" }, std::pair { 100'000, "100k" } }) {
        const ScaleChanges changes = scaleChanges(count);
        if (changes.syncEnd < 0)
            bench::fail(std::string("vault-sync-end-") + size + ": the lists differ from the store's");
        const std::string name(size);
        bench::printMs(("vault-sync-end-reload-" + name).c_str(), changes.syncEndReload);
        bench::printMs(("vault-sync-end-" + name).c_str(), changes.syncEnd);
        bench::printMs(("vault-sync-end-open-" + name).c_str(), changes.syncEndOpen);
        bench::printMs(("vault-note-change-" + name).c_str(), changes.noteChange);
        bench::printMs(("vault-password-change-" + name).c_str(), changes.passwordChange);
        bench::printMs(("vault-sync-trash-read-" + name).c_str(), changes.trashRead);
        bench::printMs(("vault-sync-trash-read-here-" + name).c_str(), changes.trashReadHere);
    }
    return pellum::bench::finish();
}
