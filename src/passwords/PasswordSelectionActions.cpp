/*
 * The bar shown while password entries are being selected, with its count and its delete and merge
 * actions. Delete and merge pass the gate and then only set a flag or request in
 * PasswordListState; its change signals lead to the follow methods, which open or close the
 * matching sheet. A sheet's answer clears that state again and carries out or reports the action.
 * The selected entries are worked out from the vault whenever they are needed, so the count
 * follows changes to the vault as well as to the selection.
 */
#include "passwords/PasswordSelectionActions.h"

#include "app/model/UIState.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "passwords/PasswordListState.h"
#include "passwords/PasswordViewHost.h"
#include "vault/Vault.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pellum {

namespace {

// The alert text in requestMerge() spells out the same number, so the two have to change together.
constexpr int kMergeLimit = 20;

QString trashQuestion(qsizetype n)
{
    return QString::number(n) + QStringLiteral(" parola çöp kutusuna taşınacak. 30 gün içinde geri alabilirsin.");
}

} // namespace

PasswordSelectionActions::PasswordSelectionActions(
    PasswordViewHost &host, UIState &ui, PasswordListState &state, QWidget *parent)
    : QWidget(parent)
    , host_(host)
    , ui_(ui)
    , state_(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    count_ = new QLabel(this);
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(themeFont(14, QFont::DemiBold));
    top->addWidget(count_);
    top->addStretch(1);
    selectAll_ = new StyledButton(QStringLiteral("Tümünü seç"), ButtonStyle::outline(), this);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::outline(), this);
    top->addWidget(selectAll_);
    top->addWidget(cancel_);
    column->addLayout(top);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    delete_ = new StyledButton(QStringLiteral("Sil"), ButtonStyle::secondary(44).asDestructive(), this);
    merge_ = new StyledButton(QStringLiteral("Birleştir"), ButtonStyle::primary(44), this);
    bottom->addWidget(delete_, 1);
    bottom->addWidget(merge_, 1);
    column->addLayout(bottom);

    connect(selectAll_, &QAbstractButton::clicked, this, &PasswordSelectionActions::selectAllListed);
    connect(cancel_, &QAbstractButton::clicked, this, &PasswordSelectionActions::endSelection);
    connect(delete_, &QAbstractButton::clicked, this, &PasswordSelectionActions::requestDelete);
    connect(merge_, &QAbstractButton::clicked, this, &PasswordSelectionActions::requestMerge);
    connect(&state_, &PasswordListState::selectionChanged, this, &PasswordSelectionActions::refresh);
    connect(&state_, &PasswordListState::confirmDeleteChanged, this, &PasswordSelectionActions::followConfirm);
    connect(&state_, &PasswordListState::alertChanged, this, &PasswordSelectionActions::followAlert);
    connect(&state_, &PasswordListState::mergeRequestChanged, this, &PasswordSelectionActions::followMergeRequest);
    // The host may now have another vault or none, so the subscription moves first and the count
    // is then read from the new one.
    connect(&host_, &PasswordViewHost::vaultChanged, this, [this] {
        watchVault();
        refresh();
    });
    // The signals report later changes only, so the starting state is read here.
    watchVault();
    refresh();
}

// The sheets are children of window(), not of this bar, and would stay open after it. A sheet that
// is already gone leaves a null pointer, which delete ignores.
PasswordSelectionActions::~PasswordSelectionActions()
{
    delete confirmation_.data();
    delete alert_.data();
    delete mergeSheet_.data();
}

// The old connection is dropped first, so at most one vault drives refresh(), and none does when
// the host has no vault.
void PasswordSelectionActions::watchVault()
{
    disconnect(vaultConnection_);
    if (Vault *vault = host_.vault())
        vaultConnection_ = connect(vault, &Vault::passwordsChanged, this, &PasswordSelectionActions::refresh);
}

// Worked out on each call against the vault's active entries; without a vault the result is empty,
// which also turns off both action buttons in refresh().
QStringList PasswordSelectionActions::selectedIDs() const
{
    const Vault *vault = host_.vault();
    if (!vault)
        return {};
    return state_.selection().selectedIDs(vault->activePasswords());
}

void PasswordSelectionActions::refresh()
{
    setVisible(state_.selection().active);
    const qsizetype n = state_.selection().active ? selectedIDs().size() : 0;
    count_->setText(QString::number(n) + QStringLiteral(" seçili"));
    delete_->setEnabled(n > 0);
    merge_->setEnabled(n >= 2);
}

// The listed entries are added to the selection, not put in its place, so entries picked under
// another search stay selected. The copy is changed in full and set once.
void PasswordSelectionActions::selectAllListed()
{
    const Vault *vault = host_.vault();
    if (!vault)
        return;
    PasswordSelection s = state_.selection();
    for (const PasswordEntry &e : UIState::passwords(*vault, state_.search()))
        s.ids.insert(e.id);
    state_.setSelection(s);
}

void PasswordSelectionActions::endSelection()
{
    state_.endSelection();
}

void PasswordSelectionActions::requestDelete()
{
    // The action holds only a guarded pointer to the state, so a gate that answers after the state
    // is destroyed does nothing.
    QPointer<PasswordListState> state(&state_);
    runGated(host_, ui_, QStringLiteral("Silmek için doğrula."), [state] {
        if (state)
            state->setConfirmDelete(true);
    });
}

// Makes the sheet match the flag in both directions: cleared, it closes an open sheet; set, it
// opens one unless one is already up.
void PasswordSelectionActions::followConfirm()
{
    if (!state_.confirmDelete()) {
        if (confirmation_) {
            ConfirmSheet *old = confirmation_;
            // The pointer is cleared before reject(), so the finished handler, if it runs from
            // there, no longer recognises the sheet as current and leaves the state alone.
            confirmation_ = nullptr;
            old->reject();
        }
        return;
    }
    if (confirmation_)
        return;
    auto *sheet = new ConfirmSheet(trashQuestion(selectedIDs().size()), QString(),
        { ConfirmButton { QStringLiteral("Çöp kutusuna taşı"), ConfirmRole::destructive, QStringLiteral("trash") },
            ConfirmButton { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Its window says what it asks, among the windows of the desktop.
    sheet->setWindowTitle(QStringLiteral("Çöp kutusuna taşı"));
    confirmation_ = sheet;
    QPointer<PasswordSelectionActions> self(this);
    // The handler forgets the sheet before it clears the flag, because the flag's signal leads
    // back to followConfirm(), which would otherwise reject a sheet that is already finishing.
    // Closing without a button gives a null pointer and counts as a cancel.
    connect(sheet, &ConfirmSheet::finished, this, [self, sheet](QAbstractButton *clicked) {
        if (!self || self->confirmation_ != sheet)
            return;
        self->confirmation_ = nullptr;
        const bool trash = clicked && sheet->roleOf(clicked) == ConfirmRole::destructive;
        self->state_.setConfirmDelete(false);
        if (trash)
            self->trashSelected();
    });
    sheet->present();
}

void PasswordSelectionActions::trashSelected()
{
    Vault *vault = host_.vault();
    if (!vault)
        return;
    // The ids are read again here, not kept from when the question was asked, so entries that left
    // the selection in the meantime are not passed on.
    const QStringList ids = selectedIDs();
    const QSet<QString> set(ids.begin(), ids.end());
    int trashed = 0;
    try {
        trashed = vault->trashPasswords(set);
    } catch (...) {
        // The vault put its items back; the selection stays for another try.
        state_.setAlert(QStringLiteral("Silinemedi."));
        return;
    }
    // If the entry picked in the UI state is among the trashed ones, that pick is cleared so it
    // doesn't point into the trash.
    if (ui_.selectedPasswordID() && set.contains(*ui_.selectedPasswordID()))
        ui_.setSelectedPasswordID(std::nullopt);
    state_.endSelection();
    ui_.showToast(QString::number(trashed) + QStringLiteral(" parola çöp kutusuna taşındı."), 1.8);
}

// The limit is checked before the gate, so nobody has to verify for a merge that is then refused:
// 20 entries go on, 21 give the alert. The lower bound of 2 rests on refresh(), which disables the
// button below it.
void PasswordSelectionActions::requestMerge()
{
    const QStringList ids = selectedIDs();
    if (ids.size() > kMergeLimit) {
        state_.setAlert(QStringLiteral("En çok 20 kayıt birleştirilebilir."));
        return;
    }
    // The set is copied into the gated action, so the merge covers the entries selected at the tap
    // even if the selection changes while the gate is up.
    const QSet<QString> set(ids.begin(), ids.end());
    QPointer<PasswordListState> state(&state_);
    runGated(host_, ui_, QStringLiteral("Birleştirmek için doğrula."), [state, set] {
        if (!state)
            return;
        PasswordMergeRequest request;
        request.ids = set;
        state->setMergeRequest(std::move(request));
    });
}

void PasswordSelectionActions::followMergeRequest()
{
    if (mergeSheet_) {
        // A new request opens a fresh sheet; the old one closes unwritten.
        QDialog *old = mergeSheet_;
        mergeSheet_ = nullptr;
        old->reject();
    }
    const std::optional<PasswordMergeRequest> &request = state_.mergeRequest();
    if (!request || !makeMergeSheet_)
        return;
    QPointer<PasswordSelectionActions> self(this);
    QDialog *sheet = makeMergeSheet_(
        request->ids,
        [self](PasswordMergeOutcome outcome) {
            if (self)
                self->mergeFinished(outcome);
        },
        window());
    if (!sheet) {
        // With no sheet to finish, nothing else would clear the request, so it is withdrawn here.
        state_.setMergeRequest(std::nullopt);
        return;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Only the parent window is blocked, and open() returns at once; the outcome arrives through
    // the callback and the end through finished.
    sheet->setWindowModality(Qt::WindowModal);
    mergeSheet_ = sheet;
    // The id is copied because the handler runs later, when the state may hold another request. If
    // request B replaces A, the closing sheet of A finds B's id and leaves it in place; otherwise
    // it would cancel the merge just asked for.
    const QUuid id = request->id;
    connect(sheet, &QDialog::finished, this, [self, id] {
        if (!self)
            return;
        const auto &current = self->state_.mergeRequest();
        if (current && current->id == id)
            self->state_.setMergeRequest(std::nullopt);
    });
    sheet->open();
}

// Selection mode ends first, then the surviving entry becomes the picked one, as the entries
// merged into it are now in the trash. The number in the toast is the one reported in the outcome.
void PasswordSelectionActions::mergeFinished(const PasswordMergeOutcome &outcome)
{
    state_.endSelection();
    ui_.setSelectedPasswordID(outcome.survivor);
    ui_.showToast(QStringLiteral("Birleştirildi. 1 kayıt kaldı, ") + QString::number(outcome.trashed)
            + QStringLiteral(" kayıt çöp kutusunda."),
        1.8);
}

// Each change closes the alert on screen before the new text is looked at, so a second message
// replaces the first, and a cleared text just closes it.
void PasswordSelectionActions::followAlert()
{
    const std::optional<QString> &text = state_.alert();
    if (alert_) {
        ConfirmSheet *old = alert_;
        alert_ = nullptr;
        old->reject();
    }
    if (!text)
        return;
    auto *sheet = new ConfirmSheet(QStringLiteral("Parolalar"), *text,
        { ConfirmButton { QStringLiteral("Tamam"), ConfirmRole::cancel, QStringLiteral("ok") } }, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = sheet;
    QPointer<PasswordSelectionActions> self(this);
    connect(sheet, &ConfirmSheet::finished, this, [self, sheet] {
        // Only the alert that is still current may clear the text; one that was replaced would
        // otherwise wipe out the message of its successor.
        if (self && self->alert_ == sheet)
            self->state_.setAlert(std::nullopt);
    });
    sheet->present();
}

void PasswordSelectionActions::paintEvent(QPaintEvent *)
{
    // The palette is looked up at every paint and the label's colour set along with it, so a
    // change of appearance shows at the next repaint without a handler of its own.
    const Palette &palette = Palette::of(appearanceOf(this));
    QPainter p(this);
    p.fillRect(rect(), palette.surface);
    p.fillRect(QRect(0, 0, width(), 1), palette.border);
    setTextColour(count_, palette.ink);
}

} // namespace pellum
