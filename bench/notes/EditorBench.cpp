// The note editor as the user types in it: the real editor screen on a note
// of 200 KiB and of 640 KiB (about the longest of this Turkish prose that
// still seals within an item's limit; a body over 768 Ki units is only
// read) in a vault file on disk, a key event into its body
// (the text edit, its layout and highlighting, the controller, the repaint)
// timed to the next idle event loop, median and 99th percentile; and the
// longest stall of the event loop while the autosave that follows typing
// runs (on its real clock, 0.5 s after the last key). Absolute times, as no
// other program does this same work; beside the 640 KiB figure the same keys
// into a bare QPlainTextEdit with the same text, in turns with ours, as the
// floor ("ratio editor-type-640kb"). Also the memory a full undo history
// holds at its cap.

#include "BenchSupport.h"
#include "LocalVaultFixture.h"
#include "QtBenchSupport.h"

#include "app/model/UIState.h"
#include "app/ui/AppLook.h"
#include "app/ui/Theme.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteEditorController.h"
#include "notes/NoteEditorView.h"
#include "notes/NoteHistory.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <memory>
#include <random>

namespace {

using namespace pellum;
namespace bench = pellum::bench;

// Turkish prose in lines and paragraphs, about `bytes` UTF-16 units long.
QString body(qsizetype units)
{
    const QString unit = QString::fromUtf8(
        "Bugün önemli bir toplantı var; gündem şöyle: bütçe, takvim ve işe alım. "
        "Çalışma saatleri esnek, ama teslim tarihleri değişmedi.\n"
        "- [ ] Sunumu hazırla ve gözden geçir\n\n");
    QString out;
    out.reserve(units + unit.size());
    while (out.size() < units)
        out += unit;
    out.truncate(units);
    return out;
}

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i + 3);
    return k;
}

// The editor screen on a note of the given size, in a vault file on disk
// with 1 000 other notes, shown and editing, the caret in the middle of the
// body; the controller on its real clock, so the autosave comes due as in
// the application.
struct EditorScreen {
    std::unique_ptr<QTemporaryDir> dir = bench::temporaryDir(bench::Medium::disk);
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    UIState ui;
    std::unique_ptr<NoteEditorView> view;
    QString id;

    explicit EditorScreen(qsizetype units)
    {
        if (!dir)
            return;
        const SymmetricKey key = benchKey();
        store = std::make_unique<LocalStore>(dir->filePath(QStringLiteral("vault.json")));
        store->file.account = AccountInfo::localVault();
        std::mt19937 rng(5);
        for (int i = 0; i < 1000; ++i) {
            NotePayload p;
            p.title = QStringLiteral("Not %1").arg(i);
            p.body = bench::proseText(rng, 1000);
            p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            p.modifiedAt = p.createdAt;
            const QString note = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
            store->upsert({ note, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(note, kinds::note)),
                false, 0, false });
        }
        store->save();
        vault = std::make_unique<Vault>(*store, key);
        id = vault->createNote(QStringLiteral("Haftalık plan"), body(units)).id;
        NoteEditorController::Environment env;
        env.ui = &ui;
        view = std::make_unique<NoteEditorView>(id, true, env, NoteEditorView::Options {}, vault.get());
        view->resize(1100, 800);
        view->show();
        QApplication::setActiveWindow(view.get());
        settle();
        view->bodyEdit()->setFocus();
        view->bodyEdit()->placeCaret(units / 2);
        settle();
    }
    ~EditorScreen()
    {
        view.reset();
        vault.reset();
        store.reset();
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    bool ready() const { return view && view->editor().editing(); }
    bool saved() const
    {
        const auto note = vault->note(id);
        return !view->editor().hasPendingSave()
            && view->editor().saveState() == NoteEditorController::SaveState::saved && note
            && note->payload.body == view->editor().text();
    }
};

struct Typing {
    std::vector<double> keys; // one key event each, to the idle event loop
    double autosaveStall = 0;
    std::vector<double> bareKeys; // the same keys into the bare editor
};

// One key, as fast as the widget takes it, timed to the idle event loop.
double typeKey(QWidget *target, int k)
{
    const bool space = k % 6 == 5;
    const Qt::Key key = space ? Qt::Key_Space : Qt::Key_A;
    const QString text = space ? QStringLiteral(" ") : QStringLiteral("a");
    return bench::wallMs([&] {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
        return true;
    });
}

// The floor: Qt's own plain-text editor with the same text, the same size
// and the caret in the middle.
struct BareEditor {
    QPlainTextEdit edit;

    explicit BareEditor(qsizetype units)
    {
        edit.setPlainText(body(units));
        edit.resize(1100, 800);
        edit.show();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(static_cast<int>(units / 2));
        edit.setTextCursor(cursor);
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
};

// Bursts of keys, as fast as the editor takes them, each followed by the
// autosave; the key's time runs from sending it to the event loop having
// nothing left to do (layout, highlighting and repaint included).
Typing typeInto(qsizetype units, int bursts, int keysPerBurst, const char *name, bool withBare = false)
{
    Typing out;
    std::unique_ptr<BareEditor> bare = withBare ? std::make_unique<BareEditor>(units) : nullptr;
    EditorScreen screen(units);
    if (!screen.ready()) {
        bench::fail(std::string(name) + ": the editor did not open the note");
        return out;
    }
    const qsizetype before = screen.view->editor().text().size();
    int typed = 0;
    for (int burst = 0; burst < bursts; ++burst) {
        if (bare) {
            QApplication::setActiveWindow(&bare->edit);
            bare->edit.setFocus();
            for (int k = 0; k < keysPerBurst; ++k)
                out.bareKeys.push_back(typeKey(&bare->edit, k));
            QApplication::setActiveWindow(screen.view.get());
            screen.view->bodyEdit()->setFocus();
            EditorScreen::settle();
        }
        for (int k = 0; k < keysPerBurst; ++k) {
            out.keys.push_back(typeKey(screen.view->bodyEdit(), k));
            ++typed;
        }
        bench::StallMeter meter;
        meter.start();
        const bool done = bench::spinUntil([&] { return screen.saved(); }, 60'000);
        out.autosaveStall = std::max(out.autosaveStall, meter.stop());
        if (!done) {
            bench::fail(std::string(name) + ": the autosave never finished");
            return {};
        }
    }
    if (screen.view->editor().text().size() != before + typed) {
        bench::fail(std::string(name) + ": the note did not get every typed key");
        return {};
    }
    return out;
}

// A history filled to its cap: every step replaces a word somewhere, so each
// kept state is a text of its own. Counters: the UTF-8 bytes the cap counts
// and the UTF-16 memory the kept texts take.
void historyAtCap(benchmark::State &state, qsizetype units)
{
    for (auto _ : state) {
        QString text = body(units);
        NoteHistory history(NoteHistory::State { {}, text });
        for (int step = 0; step < 400; ++step) {
            text.replace((step * 7919) % (text.size() - 8), 5, QStringLiteral("kelime"));
            history.record({}, text, step * 2.0);
        }
        qint64 memory = 0;
        for (const auto &s : history.past())
            memory += (s.title.size() + s.body.size()) * 2;
        state.counters["states"] = static_cast<double>(history.past().size());
        state.counters["cap_MiB"] = static_cast<double>(history.storedBytes()) / (1024.0 * 1024.0);
        state.counters["held_MiB"] = static_cast<double>(memory) / (1024.0 * 1024.0);
    }
}

void BM_HistoryAtCap200KB(benchmark::State &state)
{
    historyAtCap(state, 200 * 1024);
}
void BM_HistoryAtCap1MB(benchmark::State &state)
{
    historyAtCap(state, 1024 * 1024);
}

BENCHMARK(BM_HistoryAtCap200KB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HistoryAtCap1MB)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The fonts, the style and the theme, as the application starts them.
    platform::InMemoryUserDefaults themeDefaults;
    const std::unique_ptr<AppTheme> theme = startInterface(themeDefaults, false);
    pellum::bench::runAll(argc, argv);
    const Typing small = typeInto(200 * 1024, 3, 60, "editor-type-200kb");
    // The prose takes 1.11 bytes a unit and sealing adds a third: 640 Ki
    // units seal to about 0.93 MiB, within an item's limit, so the autosave
    // lands.
    const Typing large = typeInto(640 * 1024, 3, 60, "editor-type-640kb", true);
    pellum::bench::printMs("editor-type-200kb", pellum::bench::median(small.keys));
    pellum::bench::printMs("editor-type-640kb", pellum::bench::median(large.keys));
    pellum::bench::printMs("editor-type-640kb-bare", pellum::bench::median(large.bareKeys));
    pellum::bench::printRatio(
        "editor-type-640kb", pellum::bench::median(large.keys), pellum::bench::median(large.bareKeys));
    pellum::bench::printMs("editor-type-640kb-p99", pellum::bench::percentile(large.keys, 0.99));
    pellum::bench::printMs("editor-autosave-640kb-stall", large.autosaveStall);
    return pellum::bench::finish();
}
