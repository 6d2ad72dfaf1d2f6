// The application at scale: vaults of 10 000 and 100 000 notes (0.5 to 5 KB
// of prose, five of 100 KB to 1 MB, 15 notebooks, 40 tags) with 5 000 and
// 20 000 password entries, driven through the real widgets offscreen on two
// processors. For each size, the GUI thread's longest stall of an action
// ("ms scale-<size>-<action>-stall") and its time to result ("ms
// scale-<size>-<action>"):
//   open-click, open-down  a note opened by a click on its card, by Down in
//                          the list: to the editor showing it
//   new-note               Ctrl+N: to the editor of the new note
//   title-key, body-key    a key in the title, in the body: to the event
//                          loop's next turn
//   save                   the save of a typed body: from the end of the
//                          editor's quiet wait to the vault file written
//   search, palette        a word typed into the list's search field, and
//                          "Parolalara git" into the palette, 15 ms a key:
//                          from the last key to the final list
//   scope                  a notebook clicked in the sidebar: to the final
//                          list
//   unlock                 Return on the lock screen to the painted list,
//                          beside the floor for the same file on the same
//                          processors ("ratio scale-<size>-unlock-floor"):
//                          the bare key derivation, then the file read,
//                          base64-decoded and opened with OpenSSL's
//                          AES-GCM, item by item on two threads
//   open-1mb               the 1 MB note opened by a click on its card
//   edit-750kb             "Düzenle" on the 750 KB note (the 1 MB one is
//                          too long to edit): to its body editor painted
//   lock                   the lock command to the lock screen shown
// and the resident memory after the unlock and after the lock against the
// plaintext of the vault's items ("ratio scale-<size>-rss-plaintext",
// "ratio scale-<size>-rss-locked-plaintext"), and the bytes the program
// writes per minute of steady typing ("mib scale-<size>-typing-written-
// per-minute").
//
// The vaults are made once, with fixed seeds, in the folder of this program
// and reused; every session unlocks a fresh copy. Each size runs in a
// process of its own (this program started again), so that one size's
// memory does not weigh on the other's figures. Times and stalls are the
// medians of the rounds of an action; the unlock and its floor run in turn.
#include "AppSessionFixture.h"
#include "BenchSupport.h"
#include "LocalVaultFixture.h"
#include "QtBenchSupport.h"

#include "access/LockScreenController.h"
#include "access/LockScreenView.h"
#include "app/ui/SmallViews.h"
#include "mainwindow/CommandPalette.h"
#include "mainwindow/NoteListColumn.h"
#include "mainwindow/SidebarWidgets.h"
#include "notes/EditSaveDelay.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteEditorController.h"
#include "notes/NoteEditorView.h"
#include "notes/NoteListCard.h"
#include "vault/LocalStore.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using Clock = std::chrono::steady_clock;

namespace {

const QString kPassword = QStringLiteral("doğru at pil zımba 42");
const QString kBigTitle = QStringLiteral("Devasa not 1 MB");
const QString kBigWord = QStringLiteral("devasa");
// The largest note short enough to edit.
const QString kEditedTitle = QStringLiteral("Devasa not 750 KB");
const QString kSearchWord = QStringLiteral("müşteri");
const QString kPaletteText = QStringLiteral("Parolalara git");
constexpr int kNotebooks = 15;
constexpr int kTags = 40;
constexpr int kKeyGapMs = 15;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- The vault -------------------------------------------------------------

struct Shape {
    const char *name;
    int notes;
    int passwords;
};

// The vault file of a size, made once beside this program; the plaintext
// size of its items is kept in a file next to it, written last.
struct ScaleVault {
    QString file;
    double plaintextBytes = 0;
};

ScaleVault makeVault(const Shape &shape)
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("scale-vaults"));
    QDir().mkpath(dir);
    ScaleVault vault;
    vault.file = QDir(dir).filePath(QStringLiteral("vault-%1-v2.json").arg(QString::fromLatin1(shape.name)));
    const QString sizeFile = vault.file + QStringLiteral(".plaintext");
    {
        std::ifstream in(QFile::encodeName(sizeFile).toStdString());
        if (in >> vault.plaintextBytes && QFileInfo::exists(vault.file))
            return vault;
    }
    const auto start = Clock::now();
    LocalStore writer(vault.file);
    const SymmetricKey dek = bench::startLocalVault(writer, kPassword);
    std::mt19937 rng(70);
    std::uniform_int_distribution<int> length(500, 5000);
    std::uniform_int_distribution<int> notebook(0, kNotebooks);
    std::uniform_int_distribution<int> tag(0, kTags - 1);
    std::uniform_int_distribution<int> tagCount(0, 3);
    double plaintext = 0;
    int count = 0;
    const auto put = [&](const QString &kind, const QByteArray &json) {
        const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(count++, 8, 16, QLatin1Char('0'));
        plaintext += static_cast<double>(json.size());
        writer.file.items.push_back({ id, kind, sealBytes(json, dek, itemAssociatedData(id, kind)), false, 0, false });
    };
    const auto note = [&](const QString &title, const QString &body) {
        NotePayload p;
        p.title = title;
        p.body = body;
        const int book = notebook(rng);
        if (book < kNotebooks) // one in sixteen in no notebook
            p.notebook = QStringLiteral("Defter %1").arg(book + 1);
        for (int t = tagCount(rng); t > 0; --t)
            p.tags.append(QStringLiteral("etiket%1").arg(tag(rng) + 1));
        p.tags.removeDuplicates();
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + count * 60.0);
        p.modifiedAt = p.createdAt;
        put(kinds::note, p.encode());
    };
    const int big[] = { 100'000, 250'000, 500'000, 750'000, 1'000'000 };
    for (int n = 0; n < shape.notes - 5; ++n)
        note(QStringLiteral("Not %1").arg(n), bench::proseText(rng, length(rng)));
    // The large notes as people write them: sections of paragraphs, with a
    // list now and then.
    std::uniform_int_distribution<int> paragraph(200, 1200);
    for (const int characters : big) {
        QString body;
        for (int section = 1; body.size() < characters; ++section) {
            body += QStringLiteral("## Bölüm %1\n\n").arg(section);
            for (int n = 0; n < 12 && body.size() < characters; ++n)
                body += bench::proseText(rng, paragraph(rng)) + QStringLiteral("\n\n");
            for (int n = 0; n < 4; ++n)
                body += QStringLiteral("- ") + bench::proseText(rng, 60) + QLatin1Char('\n');
            body += QLatin1Char('\n');
        }
        note(characters == 1'000'000 ? kBigTitle : QStringLiteral("Devasa not %1 KB").arg(characters / 1000), body);
    }
    for (int n = 0; n < shape.passwords; ++n) {
        PasswordPayload p;
        p.title = QStringLiteral("Hesap %1").arg(n);
        p.url = QStringLiteral("https://ornek%1.com.tr/giris").arg(n);
        p.username = QStringLiteral("kullanici%1@example.org").arg(n);
        p.password = QStringLiteral("Gz7!kQ2#pL%1").arg(n);
        p.createdAt = Date::fromSecondsSince1970(1.7e9 + count * 60.0);
        p.modifiedAt = p.createdAt;
        put(kinds::password, p.encode());
    }
    writer.rebuildIndex();
    writer.save();
    std::ofstream(QFile::encodeName(sizeFile).toStdString()) << static_cast<long long>(plaintext) << '\n';
    vault.plaintextBytes = plaintext;
    std::printf("made the %s vault (%.0f MB of plaintext) in %.1f s\n", shape.name, plaintext / 1e6,
        msSince(start) / 1000);
    return vault;
}

// ---- The floor of the unlock ----------------------------------------------

// One sealed item as it stands in the file: its id, kind and payload, the
// payload still JSON-escaped.
struct FileItem {
    std::string_view id;
    std::string_view kind;
    std::string_view payload;
};

// The string value after `key` at or after `from`; empty when there is none.
std::string_view valueAfter(std::string_view text, std::string_view key, std::size_t &from)
{
    const std::size_t at = text.find(key, from);
    if (at == std::string_view::npos)
        return {};
    const std::size_t start = at + key.size();
    std::size_t end = start;
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    from = end;
    return text.substr(start, end - start);
}

// The JSON escapes of a sealed text left out ("\/" is the only one base64
// has).
void unescaped(std::string_view text, std::string &out)
{
    out.clear();
    for (const char c : text) {
        if (c != '\\')
            out.push_back(c);
    }
}

// The floor of an unlock: the bare derivation of the keys, the file read,
// its items found with a plain scan, and every item's base64 decoded with
// EVP_DecodeBlock and opened with AES-256-GCM, on `threads` threads.
// Milliseconds; negative when an item did not open.
double unlockFloorMs(const QString &file, int threads)
{
    const auto start = Clock::now();
    const DerivedKeys keys = deriveKeys(QStringLiteral("local"), std::nullopt, kPassword);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = in.readAll();
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t at = 0;
    std::string wrapped;
    unescaped(valueAfter(text, R"("wrappedDek":")", at), wrapped);
    const SymmetricKey dek = unwrapDEK(QString::fromLatin1(wrapped), keys.kek);
    std::vector<FileItem> items;
    for (;;) {
        FileItem item;
        item.id = valueAfter(text, R"({"id":")", at);
        if (item.id.empty())
            break;
        item.kind = valueAfter(text, R"("kind":")", at);
        item.payload = valueAfter(text, R"("payload":")", at);
        items.push_back(item);
    }
    std::atomic<bool> failed = false;
    const auto open = [&](std::size_t first, std::size_t step) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        // The cipher once, the key and nonce per item.
        if (!ctx || EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
            failed = true;
        std::string sealed;
        std::vector<unsigned char> box;
        std::vector<unsigned char> plain;
        for (std::size_t i = first; i < items.size() && !failed; i += step) {
            unescaped(items[i].payload, sealed);
            const int textLength = static_cast<int>(sealed.size()) - 3;
            box.resize(static_cast<std::size_t>(std::max(0, textLength / 4 * 3)));
            int length = EVP_DecodeBlock(
                box.data(), reinterpret_cast<const unsigned char *>(sealed.data() + 3), textLength);
            length -= sealed.ends_with("==") ? 2 : sealed.ends_with('=') ? 1 : 0;
            if (length < 28) {
                failed = true;
                break;
            }
            const QByteArray ad = itemAssociatedData(QString::fromLatin1(items[i].id), QString::fromLatin1(items[i].kind))
                                      .toUtf8();
            plain.resize(static_cast<std::size_t>(length - 28));
            int out = 0;
            int last = 0;
            const bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, dek.data(), box.data()) == 1
                && EVP_DecryptUpdate(ctx, nullptr, &out, reinterpret_cast<const unsigned char *>(ad.constData()),
                       static_cast<int>(ad.size()))
                    == 1
                && EVP_DecryptUpdate(ctx, plain.data(), &out, box.data() + 12, length - 28) == 1
                && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, box.data() + length - 16) == 1
                && EVP_DecryptFinal_ex(ctx, plain.data() + out, &last) == 1;
            if (!ok)
                failed = true;
        }
        EVP_CIPHER_CTX_free(ctx);
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(open, static_cast<std::size_t>(t), static_cast<std::size_t>(threads));
    open(0, static_cast<std::size_t>(threads));
    for (std::thread &worker : workers)
        worker.join();
    return failed || items.empty() ? -1.0 : msSince(start);
}

// ---- Measuring -------------------------------------------------------------

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The bytes this process has handed to write calls so far.
double writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return static_cast<double>(value);
    }
    return -1;
}

// Runs the event loop for `ms` milliseconds.
void spinFor(int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// When a list last changed: a paint of a widget inside `root`, or, for an
// item view, its model's rows or data. Follows the view to a new model.
class ListChanges : public QObject {
public:
    explicit ListChanges(QWidget *root, QAbstractItemView *view = nullptr)
        : root_(root)
        , view_(view)
    {
        qApp->installEventFilter(this);
        follow();
    }
    ~ListChanges() override { qApp->removeEventFilter(this); }
    void reset() { last_ = Clock::now(); }
    Clock::time_point last() const { return last_; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && root_ && watched->isWidgetType()
            && (watched == root_ || root_->isAncestorOf(static_cast<QWidget *>(watched))))
            changed();
        return false;
    }

private:
    void follow()
    {
        for (const QMetaObject::Connection &c : connections_)
            disconnect(c);
        connections_.clear();
        model_ = view_ ? view_->model() : nullptr;
        if (!model_)
            return;
        const auto mark = [this] { changed(); };
        connections_.push_back(connect(model_, &QAbstractItemModel::modelReset, this, mark));
        connections_.push_back(connect(model_, &QAbstractItemModel::rowsInserted, this, mark));
        connections_.push_back(connect(model_, &QAbstractItemModel::rowsRemoved, this, mark));
        connections_.push_back(connect(model_, &QAbstractItemModel::layoutChanged, this, mark));
        connections_.push_back(connect(model_, &QAbstractItemModel::dataChanged, this, mark));
    }
    void changed()
    {
        last_ = Clock::now();
        if (view_ && view_->model() != model_)
            follow();
    }
    QPointer<QWidget> root_;
    QPointer<QAbstractItemView> view_;
    QPointer<QAbstractItemModel> model_;
    std::vector<QMetaObject::Connection> connections_;
    Clock::time_point last_ = Clock::now();
};

// The rounds of one action: its stalls and times to result.
struct Rounds {
    std::vector<double> stalls;
    std::vector<double> times;
};

class Figures {
public:
    explicit Figures(std::string size)
        : size_(std::move(size))
    { }
    void add(const std::string &action, double stall, double ms)
    {
        Rounds &r = rounds_[action];
        if (!(stall >= 0) || !(ms >= 0)) {
            bench::fail("scale-" + size_ + "-" + action + ": a round failed");
            failed_.push_back(action);
            return;
        }
        order(action);
        r.stalls.push_back(stall);
        r.times.push_back(ms);
    }
    void add(const std::string &action, std::pair<double, double> run) { add(action, run.first, run.second); }
    void print() const
    {
        for (const std::string &action : order_) {
            const Rounds &r = rounds_.at(action);
            if (std::find(failed_.begin(), failed_.end(), action) != failed_.end())
                continue;
            const std::string name = "scale-" + size_ + "-" + action;
            bench::printMs((name + "-stall").c_str(), bench::median(r.stalls));
            // A time to result under the clock's reach is printed as the
            // least figure rather than as none.
            bench::printMs(name.c_str(), std::max(bench::median(r.times), 0.001));
        }
    }

private:
    void order(const std::string &action)
    {
        if (std::find(order_.begin(), order_.end(), action) == order_.end())
            order_.push_back(action);
    }
    std::string size_;
    std::map<std::string, Rounds> rounds_;
    std::vector<std::string> order_;
    std::vector<std::string> failed_;
};

// Notes a paint inside the editor of a note other than `before`.
class EditorPaints : public QObject {
public:
    explicit EditorPaints(QString before)
        : before_(std::move(before))
    {
        qApp->installEventFilter(this);
    }
    ~EditorPaints() override { qApp->removeEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || painted)
            return false;
        for (QObject *o = watched; o; o = o->parent()) {
            if (auto *editor = qobject_cast<NoteEditorView *>(o)) {
                painted = editor->editor().noteID() != before_;
                break;
            }
        }
        return false;
    }

private:
    QString before_;
};

// One session over a copy of the vault file, driven through its widgets.
class Drive {
public:
    explicit Drive(const QString &file)
        : vaultFile(file)
        , session_(file)
    {
        session_.window->activateWindow();
    }

    MainWindow *window() const { return session_.window; }
    const QString vaultFile;

    // Return on the lock screen to the painted note list: its time and the
    // longest stall; negative when it did not get there.
    std::pair<double, double> unlock()
    {
        const auto lock = [&] { return window()->findChild<LockScreenView *>(); };
        if (!bench::spinUntil([&] { return lock() && lock()->isVisible(); }, 120'000))
            return { -1, -1 };
        QLineEdit *field = lock()->passwordField();
        field->setFocus();
        bench::typeText(field, kPassword);
        QApplication::processEvents();
        if (lock()->controller().password() != kPassword)
            return { -1, -1 };
        bench::PaintWatch<NoteListCardView> painted;
        qApp->installEventFilter(&painted);
        bench::StallMeter meter;
        meter.start();
        const auto start = Clock::now();
        QTest::keyClick(field, Qt::Key_Return);
        const bool shown = bench::spinUntil(
            [&] {
                NoteListColumn *column = window()->findChild<NoteListColumn *>();
                return painted.painted && column && column->isVisible() && column->cards()->model()
                    && column->cards()->model()->rowCount() > 0;
            },
            600'000);
        const double ms = msSince(start);
        const double stall = meter.stop();
        qApp->removeEventFilter(&painted);
        if (!shown)
            return { -1, -1 };
        if (!QTest::qWaitForWindowActive(window()))
            return { -1, -1 };
        spinFor(300);
        return { stall, ms };
    }

    NoteListColumn *column() const { return window()->findChild<NoteListColumn *>(); }
    NoteListCardView *cards() const
    {
        NoteListColumn *c = column();
        return c ? c->cards() : nullptr;
    }

    // The shown editor's note; empty when none is shown.
    QString openNoteID() const
    {
        for (NoteEditorView *editor : window()->findChildren<NoteEditorView *>()) {
            if (editor->isVisible())
                return editor->editor().noteID();
        }
        return {};
    }

    NoteEditorView *openEditor() const
    {
        for (NoteEditorView *editor : window()->findChildren<NoteEditorView *>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }

    // Runs the input, then the event loop until `done` holds, then 100 ms
    // more: the longest stall of it all, and the time from the start of
    // the input to `done`. Negative when `done` never came.
    static std::pair<double, double> timed(
        const std::function<void()> &input, const std::function<bool()> &done, int timeoutMs = 60'000)
    {
        bench::StallMeter meter;
        meter.start();
        const auto start = Clock::now();
        input();
        const bool reached = bench::spinUntil(done, timeoutMs);
        const double ms = msSince(start);
        spinFor(100);
        const double stall = meter.stop();
        return reached ? std::pair { stall, ms } : std::pair { -1.0, -1.0 };
    }

    // The input, then the event loop's next turn.
    static std::pair<double, double> nextTurn(const std::function<void()> &input)
    {
        bool turned = false;
        return timed(
            [&] {
                input();
                QTimer::singleShot(0, [&turned] { turned = true; });
            },
            [&] { return turned; });
    }

    // The input opens another note: the longest stall, and the time to the
    // first paint of the editor of a note other than the one shown before
    // (of the title given, when one is).
    std::pair<double, double> opening(const std::function<void()> &input, const QString &title = {})
    {
        const QString before = openNoteID();
        EditorPaints paints(before);
        return timed(input, [&] {
            const QString id = openNoteID();
            return !id.isEmpty() && id != before && paints.painted
                && (title.isEmpty() || openEditor()->editor().title() == title);
        });
    }

    // Clicks the card of the row; false when the row is not on screen.
    bool clickRow(int row)
    {
        NoteListCardView *view = cards();
        if (!view || !view->model() || row >= view->model()->rowCount())
            return false;
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        if (!rect.isValid())
            return false;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        return true;
    }

    // The window's command of that title (its '&' left out).
    QAction *action(const QString &text) const
    {
        QList<QAction *> actions = window()->actions();
        for (const QMenu *menu : window()->findChildren<QMenu *>())
            actions += menu->actions();
        for (QAction *a : actions) {
            if (QString(a->text()).remove(QLatin1Char('&')) == text)
                return a;
        }
        return nullptr;
    }

    // A key pressed where the keyboard is.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window(), key, modifiers);
    }

private:
    bench::AppSession session_;
};

// Types a text into a line edit as key events carrying the characters.
void keyText(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::KeyAction::Press, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::KeyAction::Release, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Runs the input, then the event loop until the list has not changed for a
// second: the longest stall from the start of the input on, and the time
// from the end of the input to the list's last change.
std::pair<double, double> untilSettled(const std::function<void()> &input, ListChanges &changes)
{
    bench::StallMeter meter;
    meter.start();
    input();
    const auto end = Clock::now();
    changes.reset();
    const auto until = end + std::chrono::seconds(60);
    while (Clock::now() < until && Clock::now() - changes.last() < std::chrono::seconds(1))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double stall = meter.stop();
    return { stall, std::chrono::duration<double, std::milli>(changes.last() - end).count() };
}

// The text typed into the field at kKeyGapMs a key.
std::function<void()> typing(QWidget *field, const QString &text)
{
    return [field, text] {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i > 0)
                spinFor(kKeyGapMs);
            keyText(field, text.mid(i, 1));
        }
    };
}

// The vault file's identity and time: a write replaces the file.
std::pair<long long, long long> fileStamp(const QString &file)
{
    struct stat st { };
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return { -1, -1 };
    return { static_cast<long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL
            + st.st_mtim.tv_nsec };
}

// Called right after a key in the body: the longest stall until the file
// is written, and the time from the end of the editor's quiet wait to it.
std::pair<double, double> savedAfterQuietWait(const QString &file)
{
    const auto before = fileStamp(file);
    const auto run = Drive::timed([] { }, [&] { return fileStamp(file) != before; });
    if (run.second < 0)
        return run;
    return { run.first, std::max(0.0, run.second - EditSaveDelay::kQuietSeconds * 1000) };
}

void clearField(QLineEdit *field)
{
    field->clear();
    spinFor(1500);
}

// The note actions of one unlocked session.
void runActions(Drive &drive, Figures &figures, const std::string &size, double &writtenPerMinute)
{
    NoteListCardView *cards = drive.cards();
    if (!cards) {
        bench::fail("scale-" + size + ": no note list");
        return;
    }
    const auto record = [&](const char *action, std::pair<double, double> run) {
        figures.add(action, run.first, run.second);
    };
    constexpr int kRounds = 5;

    // A click on a card, by turns on the second and third rows.
    for (int round = 0; round < kRounds; ++round)
        record("open-click", drive.opening([&] { drive.clickRow(1 + round % 2); }));
    // Down in the list, from the card opened last.
    for (int round = 0; round < kRounds; ++round) {
        cards->setFocus();
        spinFor(50);
        record("open-down", drive.opening([&] { QTest::keyClick(cards, Qt::Key_Down); }));
    }
    // Ctrl+N, then a key in its title, Return, and keys in its body; the
    // save of what was typed.
    for (int round = 0; round < kRounds; ++round) {
        record("new-note", drive.opening([&] { drive.press(Qt::Key_N, Qt::ControlModifier); }));
        spinFor(200);
        NoteEditorView *editor = drive.openEditor();
        QWidget *title = QApplication::focusWidget();
        if (!editor || !title || !editor->isAncestorOf(title) || title == editor->bodyEdit()) {
            bench::fail("scale-" + size + ": the new note's title does not have the keyboard");
            return;
        }
        record("title-key", Drive::nextTurn([&] { keyText(title, QStringLiteral("a")); }));
        QTest::keyClick(title, Qt::Key_Return);
        spinFor(50);
        QWidget *body = editor->bodyEdit();
        if (QApplication::focusWidget() != body) {
            bench::fail("scale-" + size + ": Return in the title did not go on to the body");
            return;
        }
        record("body-key", Drive::nextTurn([&] { keyText(body, QStringLiteral("b")); }));
        record("save", savedAfterQuietWait(drive.vaultFile));
    }

    // A word into the list's search field; the list emptied again after.
    QLineEdit *search = drive.column()->searchField()->lineEdit();
    for (int round = 0; round < 3; ++round) {
        search->setFocus();
        const int listed = cards->model() ? cards->model()->rowCount() : 0;
        ListChanges changes(cards->viewport(), cards);
        record("search", untilSettled(typing(search, kSearchWord), changes));
        if (search->text() != kSearchWord || drive.column()->searchField()->text() != kSearchWord) {
            bench::fail("scale-" + size + ": the search field did not take the typed word");
            return;
        }
        if (round == 0)
            std::printf("the search for \"%s\" lists %d of %d notes\n", kSearchWord.toUtf8().constData(),
                cards->model() ? cards->model()->rowCount() : 0, listed);
        clearField(search);
    }

    // "Parolalara git" into the palette, which Escape closes again.
    for (int round = 0; round < 3; ++round) {
        drive.press(Qt::Key_K, Qt::ControlModifier);
        spinFor(300);
        auto *palette = drive.window()->findChild<CommandPalette *>();
        QWidget *field = QApplication::focusWidget();
        QScrollArea *rows = palette ? palette->findChild<QScrollArea *>() : nullptr;
        if (!palette || !palette->isVisible() || !field || !palette->isAncestorOf(field) || !rows) {
            bench::fail("scale-" + size + ": Ctrl+K did not open the palette with the keyboard in its field");
            return;
        }
        ListChanges changes(rows);
        record("palette", untilSettled(typing(field, kPaletteText), changes));
        auto *line = qobject_cast<QLineEdit *>(field);
        if (!line || line->text() != kPaletteText) {
            bench::fail("scale-" + size + ": the palette's field did not take the typed text");
            return;
        }
        QTest::keyClick(field, Qt::Key_Escape);
        spinFor(300);
    }

    // A notebook clicked in the sidebar, then all notes again.
    const auto scopeButton = [&](const QString &label) -> ScopeRowButton * {
        for (ScopeRowButton *button : drive.window()->findChildren<ScopeRowButton *>()) {
            if (button->isVisible() && button->row().label() == label)
                return button;
        }
        return nullptr;
    };
    for (int round = 0; round < 3; ++round) {
        ScopeRowButton *notebook = scopeButton(QStringLiteral("Defter %1").arg(3 + round));
        ScopeRowButton *all = scopeButton(QStringLiteral("Tüm notlar"));
        if (!notebook || !all) {
            bench::fail("scale-" + size + ": no sidebar row of a notebook or of all notes");
            return;
        }
        ListChanges changes(cards->viewport(), cards);
        record("scope", untilSettled([&] { QTest::mouseClick(notebook, Qt::LeftButton); }, changes));
        QTest::mouseClick(all, Qt::LeftButton);
        spinFor(1500);
    }

    // The 1 MB note, found by a word of its title and opened by a click on
    // its card, by turns with another large note.
    search->setFocus();
    keyText(search, kBigWord);
    spinFor(2000);
    // The rows of the large notes by title.
    std::map<QString, int> rows;
    for (int row = 0; cards->model() && row < cards->model()->rowCount(); ++row) {
        drive.opening([&] { drive.clickRow(row); });
        if (drive.openEditor())
            rows[drive.openEditor()->editor().title()] = row;
    }
    if (!rows.contains(kBigTitle) || !rows.contains(kEditedTitle) || rows.size() < 3) {
        bench::fail("scale-" + size + ": the large notes are not listed");
        return;
    }
    const int other = rows.at(QStringLiteral("Devasa not 100 KB"));
    for (int round = 0; round < 3; ++round) {
        drive.opening([&] { drive.clickRow(other); });
        record("open-1mb", drive.opening([&] { drive.clickRow(rows.at(kBigTitle)); }, kBigTitle));
    }
    // "Düzenle" on the largest note that is not too long to edit: to its
    // body editor shown and painted.
    for (int round = 0; round < 3; ++round) {
        drive.opening([&] { drive.clickRow(other); });
        drive.opening([&] { drive.clickRow(rows.at(kEditedTitle)); }, kEditedTitle);
        NoteEditorView *large = drive.openEditor();
        QAbstractButton *edit = nullptr;
        for (QAbstractButton *button : large->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->text() == QStringLiteral("Düzenle"))
                edit = button;
        }
        if (!edit) {
            bench::fail("scale-" + size + ": the 750 KB note shows no \"Düzenle\"");
            return;
        }
        bench::PaintWatch<NoteBodyEdit> painted;
        qApp->installEventFilter(&painted);
        record("edit-750kb", Drive::timed([&] { edit->click(); },
                                 [&] { return large->bodyEdit()->isVisible() && painted.painted; }));
        qApp->removeEventFilter(&painted);
    }
    clearField(search);

    // Steady typing in the body of a new note, a key every 200 ms for 15
    // seconds: the bytes handed to the disk meanwhile, per minute.
    drive.opening([&] { drive.press(Qt::Key_N, Qt::ControlModifier); });
    spinFor(200);
    drive.press(Qt::Key_Return);
    spinFor(100);
    NoteEditorView *editor = drive.openEditor();
    if (!editor || QApplication::focusWidget() != editor->bodyEdit()) {
        bench::fail("scale-" + size + ": the new note's body does not have the keyboard");
        return;
    }
    constexpr int kTypingSeconds = 15;
    const double before = writtenBytes();
    const auto start = Clock::now();
    for (int key = 0; msSince(start) < kTypingSeconds * 1000.0; ++key) {
        keyText(editor->bodyEdit(), key % 6 == 5 ? QStringLiteral(" ") : QStringLiteral("k"));
        spinFor(200);
    }
    const double after = writtenBytes();
    writtenPerMinute = before >= 0 && after >= 0 ? (after - before) * 60.0 / kTypingSeconds : -1;
    spinFor(1000);
}

// Pins this process (and the threads it starts after) to its first two
// processors.
bool onTwoProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    return taken == 2 && sched_setaffinity(0, sizeof two, &two) == 0;
}

constexpr Shape kShapes[] = { { "10k", 10'000, 5'000 }, { "100k", 100'000, 20'000 } };

// The figures of one size, in this process.
int runSize(int argc, char **argv, const Shape &shape)
{
    if (!onTwoProcessors()) {
        bench::fail("cannot run on two processors");
        return bench::finish();
    }
    QApplication application(argc, argv);
    const ScaleVault vault = makeVault(shape);
    const std::string size = shape.name;
    Figures figures(size);
    std::vector<double> unlocks;
    std::vector<double> floors;
    double rssUnlocked = -1;
    double rssLocked = -1;
    double writtenPerMinute = -1;
    constexpr int kUnlockRounds = 3;
    for (int round = 0; round < kUnlockRounds && !bench::anyFailure(); ++round) {
        // The floor reads the copy the session then unlocks, both from the
        // page cache.
        const auto dir = bench::temporaryDir(bench::Medium::disk);
        if (!dir)
            break;
        const QString copy = dir->filePath(QStringLiteral("Pellum/vault.json"));
        QDir().mkpath(QFileInfo(copy).path());
        if (!QFile::copy(vault.file, copy)) {
            bench::fail("scale-" + size + ": cannot copy the vault file");
            break;
        }
        const double floor = unlockFloorMs(copy, 2);
        if (floor < 0) {
            bench::fail("scale-" + size + ": the floor did not open every item");
            break;
        }
        floors.push_back(floor);
        Drive drive(copy);
        const auto [stall, ms] = drive.unlock();
        figures.add("unlock", stall, ms);
        if (ms < 0)
            break;
        unlocks.push_back(ms);
        if (round == 0) {
            rssUnlocked = residentBytes();
            runActions(drive, figures, size, writtenPerMinute);
        }
        QAction *lock = drive.action(QStringLiteral("Kasayı kilitle"));
        if (!lock) {
            bench::fail("scale-" + size + ": no lock command");
            break;
        }
        figures.add("lock", Drive::timed([&] { lock->trigger(); }, [&] {
            auto *screen = drive.window()->findChild<LockScreenView *>();
            return screen && screen->isVisible();
        }));
        if (round == 0) {
            spinFor(1000);
            rssLocked = residentBytes();
        }
    }
    figures.print();
    const std::string name = "scale-" + size;
    if (unlocks.size() == kUnlockRounds) {
        bench::printMs((name + "-unlock-floor").c_str(), bench::median(floors));
        bench::printRatio((name + "-unlock-floor").c_str(), bench::median(unlocks), bench::median(floors));
    }
    bench::printRatio((name + "-rss-plaintext").c_str(), rssUnlocked, vault.plaintextBytes);
    bench::printRatio((name + "-rss-locked-plaintext").c_str(), rssLocked, vault.plaintextBytes);
    bench::printFigure("mib", (name + "-plaintext").c_str(), vault.plaintextBytes / (1024.0 * 1024.0));
    bench::printFigure("mib", (name + "-typing-written-per-minute").c_str(), writtenPerMinute / (1024.0 * 1024.0));
    return bench::finish();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--size") {
        for (const Shape &shape : kShapes) {
            if (shape.name == std::string(argv[2]))
                return runSize(argc, argv, shape);
        }
        return 2;
    }
    // Each size in a process of its own.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        bench::fail("cannot find this program");
        return bench::finish();
    }
    for (const Shape &shape : kShapes) {
        std::fflush(stdout);
        const std::string command = "'" + std::string(self) + "' --size " + shape.name;
        if (std::system(command.c_str()) != 0)
            bench::fail(std::string("the ") + shape.name + " run failed");
    }
    return bench::finish();
}
