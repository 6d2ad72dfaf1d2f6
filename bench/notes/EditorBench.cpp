// The editor's keystroke path on long notes: one typed character goes
// through the controller (undo record, the change test against the loaded
// note, the save scheduling) and the counts line is read again; absolute
// times, as no other program does this same work. Also the memory a full
// undo history holds at its cap.

#include "BenchSupport.h"

#include "markdown/WordCount.h"
#include "notes/NoteCounts.h"
#include "notes/NoteEditorController.h"
#include "notes/NoteHistory.h"
#include "platform/ContinuousClock.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <memory>

namespace {

using namespace pellum;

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
    return out;
}

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i + 3);
    return k;
}

// An open note of the given size in an in-memory vault, edited by a
// controller whose save never comes due.
struct EditorFixture {
    LocalStore store { std::nullopt };
    Vault vault { store, benchKey() };
    platform::ManualContinuousClock clock;
    double wall = 0;
    std::unique_ptr<NoteEditorController> editor;
    QString text;

    explicit EditorFixture(qsizetype units)
        : text(body(units))
    {
        const QString id = vault.createNote(QStringLiteral("Haftalık plan"), text).id;
        NoteEditorController::Environment env;
        env.clock = &clock;
        env.wallClock = [this] { return wall; };
        editor = std::make_unique<NoteEditorController>(id, true, env);
        editor->setVault(&vault);
        editor->appear();
    }
};

// One keystroke: a letter or a space typed in the middle of the body.
void typeAt(QString &text, qsizetype i)
{
    const qsizetype at = text.size() / 2 + (i % 200);
    text.insert(at, i % 6 == 5 ? QLatin1Char(' ') : QLatin1Char('a'));
}

void keystrokes(benchmark::State &state, qsizetype units)
{
    EditorFixture f(units);
    qsizetype i = 0;
    for (auto _ : state) {
        typeAt(f.text, i++);
        f.wall += 0.15;
        f.editor->setText(f.text);
        benchmark::DoNotOptimize(f.editor->hasChanges());
        benchmark::DoNotOptimize(f.editor->countsText());
    }
}

void BM_Keystroke200KB(benchmark::State &state)
{
    keystrokes(state, 200 * 1024);
}
void BM_Keystroke1MB(benchmark::State &state)
{
    keystrokes(state, 1024 * 1024);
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

BENCHMARK(BM_Keystroke200KB)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_Keystroke1MB)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_HistoryAtCap200KB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HistoryAtCap1MB)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto results = pellum::bench::runAll(argc, argv);
    pellum::bench::printMs("editor-keystroke-200kb", results["BM_Keystroke200KB/iterations:400"]);
    pellum::bench::printMs("editor-keystroke-1mb", results["BM_Keystroke1MB/iterations:200"]);
    return pellum::bench::finish();
}
