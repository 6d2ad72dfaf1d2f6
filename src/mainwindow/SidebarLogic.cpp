/*
 * Works out what the sidebar shows and what its clicks do, without touching a widget.
 * sidebarCounts() reads the vault into a plain struct, from which scopeRows(), notebookRows() and
 * sidebarTags() make the rows and chips. The actions write to the UI state, the vault and the
 * field passed to them, and the caller redraws from there. No state is kept here between calls.
 */
#include "mainwindow/SidebarLogic.h"

#include "app/model/AppModel.h"
#include "app/ui/Theme.h"
#include "vault/DateTexts.h"
#include "vault/NotebookNames.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <exception>

namespace pellum {

namespace {

QString nfc(const QString &s)
{
    // The letter é can be one code point, U+00E9, or e followed by U+0301. Both become the first
    // form, so the two spellings of a notebook name give the same lookup key.
    return s.normalized(QString::NormalizationForm_C);
}

// The current day of the context as a half-open range of milliseconds.
struct DayRange {
    qint64 begin = 0;
    qint64 end = 0;
};

DayRange currentDay(const DateContext &context)
{
    // Rounds down, also before 1970: 1.2349 s gives 1234 ms and -0.0005 s gives -1.
    const auto nowMs = static_cast<qint64>(std::floor(context.now().secondsSince1970 * 1000.0));
    const QDate day = QDateTime::fromMSecsSinceEpoch(nowMs, context.zone).date();
    // The end is the start of the next calendar day, not begin plus 24 hours: where the clocks
    // change by an hour, the day lasts 23 or 25 hours.
    return { day.startOfDay(context.zone).toMSecsSinceEpoch(),
        day.addDays(1).startOfDay(context.zone).toMSecsSinceEpoch() };
}

} // namespace

qsizetype SidebarCounts::notesIn(const QString &notebook) const
{
    return notebookNotes.value(nfc(notebook), 0);
}

SidebarCounts sidebarCounts(const Vault &vault, const DateContext &today)
{
    SidebarCounts c;
    const NoteIndex &index = vault.noteNames();
    c.all = index.activeCount();
    c.pinned = index.pinnedCount();
    c.notebooks = UIState::notebooks(vault);
    // Only notebooks with notes get an entry; notesIn() answers 0 for the rest.
    for (const QString &name : c.notebooks)
        if (const qsizetype n = index.notesIn(name))
            c.notebookNotes.insert(index.form(name), n);
    if (const qsizetype n = index.notesIn(QString()))
        c.notebookNotes.insert(QString(), n);
    c.tags = UIState::tagCounts(vault);

    const DayRange day = currentDay(today);
    c.today = index.modifiedBetween(day.begin, day.end);

    c.passwords = vault.passwordCounts().live;
    c.passwordsToReview = vault.passwordCounts().toReview;
    return c;
}

QString ScopeRow::label() const
{
    return scopeLabel(scope);
}

QString scopeLabel(const NoteScope &scope)
{
    switch (scope.kind()) {
    case NoteScope::Kind::all:
        return QStringLiteral("Tüm notlar");
    case NoteScope::Kind::pinned:
        return QStringLiteral("Sabitlenenler");
    case NoteScope::Kind::today:
        return QStringLiteral("Bugün");
    case NoteScope::Kind::trash:
        return QStringLiteral("Çöp kutusu");
    case NoteScope::Kind::passwords:
        return QStringLiteral("Parolalar");
    case NoteScope::Kind::shared:
        return QStringLiteral("Paylaşılanlar");
    case NoteScope::Kind::notebook:
        return scope.name();
    case NoteScope::Kind::tag:
        return QLatin1Char('#') + scope.name();
    }
    return {};
}

std::vector<ScopeRow> scopeRows(const SidebarCounts *counts, const SharingCounts &sharing, const NoteScope &current)
{
    const bool hidden = counts == nullptr;
    auto row = [&](const char *symbol, NoteScope scope, qsizetype count, qsizetype badge, bool countHidden) {
        ScopeRow r;
        r.symbol = QString::fromLatin1(symbol);
        // Compared before the scope is moved into the row; after the move the comparison would
        // look at a moved-from value.
        r.selected = current == scope;
        r.scope = std::move(scope);
        r.count = countHidden ? 0 : count;
        r.badge = badge;
        r.countHidden = countHidden;
        return r;
    };
    std::vector<ScopeRow> rows;
    rows.push_back(row("file-text", NoteScope::all(), hidden ? 0 : counts->all, 0, hidden));
    rows.push_back(row("pin", NoteScope::pinned(), hidden ? 0 : counts->pinned, 0, hidden));
    rows.push_back(row("calendar", NoteScope::today(), hidden ? 0 : counts->today, 0, hidden));
    // Shown if sharing is possible or shared notes already exist, so those stay reachable when
    // sharing is off. Its numbers come from the share manager, not the vault, hence they show even
    // with counts null.
    if (sharing.canShare || sharing.notes > 0)
        rows.push_back(row("users", NoteScope::shared(), sharing.accepted, sharing.pending, false));
    rows.push_back(row("key", NoteScope::passwords(), hidden ? 0 : counts->passwords,
        hidden ? 0 : counts->passwordsToReview, hidden));
    rows.push_back(row("trash", NoteScope::trash(), 0, 0, true));
    return rows;
}

std::vector<ScopeRow> notebookRows(const SidebarCounts *counts, const NoteScope &current)
{
    std::vector<ScopeRow> rows;
    if (!counts)
        return rows;
    for (const QString &name : counts->notebooks) {
        ScopeRow r;
        r.dot = name;
        r.scope = NoteScope::notebook(name);
        r.selected = current == r.scope;
        r.count = counts->notesIn(name);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<UIState::TagCount> sidebarTags(const std::vector<UIState::TagCount> &all)
{
    const auto n = std::min(all.size(), kSidebarTagLimit);
    return { all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n) };
}

void selectScope(UIState &ui, const NoteScope &scope)
{
    ui.setScope(scope);
    if (ui.focusMode())
        ui.setFocusMode(false);
}

void newNote(UIState &ui, Vault *vault)
{
    if (!vault)
        return;
    // A copy, so the notebook, tag and pinned choices below still follow the scope the user was in
    // after setScope() has changed it.
    const NoteScope scope = ui.scope();
    const QString notebook = scope.kind() == NoteScope::Kind::notebook ? scope.name() : QString();
    const QStringList tags = scope.kind() == NoteScope::Kind::tag ? QStringList { scope.name() } : QStringList();
    // A new note would not be listed in these three, so the view goes to all notes first.
    // Notebook, tag and pinned scopes stay, as the note is made to belong there.
    switch (scope.kind()) {
    case NoteScope::Kind::trash:
    case NoteScope::Kind::passwords:
    case NoteScope::Kind::shared:
        ui.setScope(NoteScope::all());
        break;
    default:
        break;
    }
    const bool pinned = scope.kind() == NoteScope::Kind::pinned;
    Note note;
    try {
        note = vault->createNote(QString(), QString(), notebook, tags, pinned);
    } catch (const std::exception &) {
        // Editing and selection stay as they were; a scope switched above stays switched.
        return;
    }
    ui.setEditingNoteID(note.id);
    ui.setSelectedNoteID(note.id);
}

void commitNewNotebook(NotebookField &field, UIState &ui, Vault *vault)
{
    UIState::addNotebook(field.text, vault);
    // A text that trims to nothing changes no scope but still closes the field.
    const QString name = trimmedSpacesAndTabs(field.text);
    if (!name.isEmpty())
        ui.setScope(NoteScope::notebook(name));
    field.text.clear();
    field.adding = false;
}

QString syncCaption(const std::optional<AccountInfo> &account, const std::optional<Date> &lastSyncAt,
    qsizetype pendingChanges, const DateContext &context)
{
    if (!account || account->mode == AccountInfo::Mode::local)
        return QStringLiteral("Hesapsız kasa");
    // With 3 pending changes and no sync so far the result is "3 bekleyen · henüz yok"; with none
    // pending it is the age alone.
    const QString age = lastSyncAt ? relativeAgeText(*lastSyncAt, context.now(), context) : QStringLiteral("henüz yok");
    if (pendingChanges > 0)
        return QString::number(pendingChanges) + QStringLiteral(" bekleyen · ") + age;
    return age;
}

SyncRowLook syncRowLook(const SyncStatus &status)
{
    using Kind = SyncStatus::Kind;
    using Tone = SyncRowLook::Tone;
    // No default case, so a compiler that checks switches over enums can point out a kind added
    // later. The error text comes from the status; the others are fixed.
    switch (status.kind) {
    case Kind::localOnly:
        return { QStringLiteral("device-mobile"), QStringLiteral("Yalnızca bu cihaz"), Tone::secondary, false };
    case Kind::idle:
        return { QStringLiteral("cloud-check"), QStringLiteral("Senkronize"), Tone::success, true };
    case Kind::syncing:
        return { QStringLiteral("cloud-up"), QStringLiteral("Senkronize ediliyor…"),
            Tone::secondary, false };
    case Kind::offline:
        return { QStringLiteral("cloud-off"), QStringLiteral("Çevrimdışı"), Tone::warning, false };
    case Kind::signedOut:
        return { QStringLiteral("user-exclamation"), QStringLiteral("Oturum kapalı"),
            Tone::warning, false };
    case Kind::error:
        return { QStringLiteral("cloud-exclamation"), status.text, Tone::danger, false };
    }
    return {};
}

} // namespace pellum
