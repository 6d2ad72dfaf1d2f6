/*
 * Shows the import as one page at a time and rebuilds that page from the controller's state.
 * Clicks lead to the controller, its changed signal calls render, and render replaces the old page
 * with the one for the current step. The button pointers belong to the current page and are null
 * where a step has no such button; render reads them to pick the keys. The gate page is the
 * exception to rebuilding: it is kept while the gate step lasts, so typed text survives. The
 * preview rows are painted by one widget rather than built from labels.
 */
#include "passwordio/OTPImportSheet.h"

#include "access/PasswordGateView.h"
#include "app/ui/Callout.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "passwordio/MigrationPayload.h"
#include "passwordio/SheetParts.h"
#include "passwords/PasswordViewHost.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pellum {

namespace {

using Step = OTPImportController::Step;

// Without an issuer the account moves up to be the title, which is why rowHasAccount then asks for
// no second line.
QString rowTitle(const OTPCode &code)
{
    return code.issuer.isEmpty() ? code.account : code.issuer;
}

bool rowHasAccount(const OTPCode &code)
{
    return !code.issuer.isEmpty() && !code.account.isEmpty();
}

// Gives a pointer to a Palette member, not a colour, so the caller applies it to the palette in
// force when it paints. A new entry that needs review shares the accent colour with an attached
// code.
PaletteColour outcomeColour(const OTPMergeOutcome &outcome)
{
    switch (outcome.kind) {
    case OTPMergeOutcome::Kind::newEntry:
        return outcome.needsReview ? &Palette::accent : &Palette::success;
    case OTPMergeOutcome::Kind::attach:
        return &Palette::accent;
    case OTPMergeOutcome::Kind::existing:
        break;
    }
    return &Palette::textTertiary;
}

// The preview's rows, painted: only the rows in view are drawn, so a list
// of a thousand codes costs no widget per row.
class PreviewList : public QWidget {
public:
    // Row positions are fixed once here, from the font heights. With a title line of 18 and an
    // account line of 16, a row with an account takes 10 + 18 + 2 + 16 + 10 = 56 and one without
    // takes 38. A divider adds 1, so one of each, in that order, start at 0 and 57, and the widget
    // is 57 + 39 - 1 = 95 high.
    PreviewList(std::vector<OTPMergeItem> items, QWidget *parent)
        : QWidget(parent)
        , items_(std::move(items))
        , title_(themeFont(15, QFont::Medium))
        , account_(themeFont(13, QFont::Normal))
        , outcome_(themeFont(12.5, QFont::Medium))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int titleLine = QFontMetrics(title_).height();
        const int accountLine = QFontMetrics(account_).height();
        int y = 0;
        for (const OTPMergeItem &item : items_) {
            tops_.push_back(y);
            y += 10 + titleLine + (rowHasAccount(item.code) ? 2 + accountLine : 0) + 10;
            y += 1; // the divider, also below the last row's box edge
        }
        height_ = items_.empty() ? 0 : y - 1;
        setFixedHeight(height_);
        // The rows are not widgets of their own, so a screen reader gets them as one name with a
        // line for each row.
        QStringList spoken;
        for (const OTPMergeItem &item : items_)
            spoken << rowTitle(item.code) + QStringLiteral(", ") + otpOutcomeLabel(item.outcome);
        setAccessibleName(spoken.join(u'\n'));
    }

    QSize sizeHint() const override { return { 400, height_ }; }

protected:
    // Uses the same paddings as the constructor (10 above, 2 between the lines, 10 below). The two
    // must change together, or the drawn rows drift from tops_.
    void paintEvent(QPaintEvent *event) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect exposed = event->rect();
        const int titleLine = QFontMetrics(title_).height();
        const int accountLine = QFontMetrics(account_).height();
        // tops_ ascends, so the search finds the first row that starts below the exposed top, and
        // the row before it covers that edge. With tops 0, 57 and 96 and an exposed top of 60 it
        // finds index 2 and drawing starts at 1. An empty list gives 0 and the loop does not run.
        auto first = std::upper_bound(tops_.begin(), tops_.end(), exposed.top());
        std::size_t i = first == tops_.begin() ? 0 : std::size_t(first - tops_.begin() - 1);
        for (; i < items_.size() && tops_[i] <= exposed.bottom(); ++i) {
            const OTPMergeItem &item = items_[i];
            const int top = tops_[i];
            const QString label = otpOutcomeLabel(item.outcome);
            const QFontMetrics om(outcome_);
            const int labelWidth = om.horizontalAdvance(label);
            const int right = width() - 14;
            // The outcome label keeps its full width and the texts get the rest: at width 400 with
            // a label of 60, right is 386 and textWidth 304, so the text ends at 318 and the label
            // begins at 326. The floor of 0 covers a widget too narrow for both.
            const int textWidth = std::max(0, right - labelWidth - 8 - 14);
            p.setFont(title_);
            p.setPen(palette.ink);
            p.drawText(QRect(14, top + 10, textWidth, titleLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(title_).elidedText(rowTitle(item.code), Qt::ElideRight, textWidth));
            int bottom = top + 10 + titleLine;
            if (rowHasAccount(item.code)) {
                p.setFont(account_);
                p.setPen(palette.textSecondary);
                p.drawText(QRect(14, bottom + 2, textWidth, accountLine), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(account_).elidedText(item.code.account, Qt::ElideRight, textWidth));
                bottom += 2 + accountLine;
            }
            bottom += 10;
            p.setFont(outcome_);
            p.setPen(palette.*outcomeColour(item.outcome));
            p.drawText(QRect(right - labelWidth, top, labelWidth, bottom - top), Qt::AlignRight | Qt::AlignVCenter, label);
            // bottom is now the one pixel the constructor reserved between two rows; the last row
            // has no such pixel.
            if (i + 1 < items_.size())
                p.fillRect(QRect(14, bottom, width() - 14, 1), palette.fill);
        }
    }

private:
    std::vector<OTPMergeItem> items_;
    std::vector<int> tops_;
    int height_ = 0;
    QFont title_;
    QFont account_;
    QFont outcome_;
};

class StatTile : public CardBox {
public:
    // The colours are read once, while the tile is built; a change of palette reaches it by render
    // making a new page.
    StatTile(int value, PaletteColour colour, const QString &label, QWidget *parent)
        : CardBox(&Palette::panel, 14, parent)
    {
        const Palette &palette = Palette::of(appearanceOf(parent));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(4);
        auto *number = plainTextLabel(QString::number(value), 28, QFont::DemiBold, palette.*colour, this);
        number->setWordWrap(false);
        auto *text = plainTextLabel(label, 12.5, QFont::Normal, palette.textSecondary, this);
        // A height of exactly two lines keeps the tiles in a row alike whether their label wraps
        // or not.
        text->setMinimumHeight(QFontMetrics(text->font()).lineSpacing() * 2);
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 2);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(number);
        column->addWidget(text);
        column->addStretch(1);
    }
};

QScrollArea *stepScroll(QWidget *content, QWidget *parent)
{
    return new SheetScrollArea(content, parent);
}

QVBoxLayout *stepColumn(QWidget *content, int spacing)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// The one wording for an outcome: the painted rows, the accessible name and previewRows take it
// from here. needsReview matters for a new entry and is not looked at for the other kinds.
QString otpOutcomeLabel(const OTPMergeOutcome &outcome)
{
    switch (outcome.kind) {
    case OTPMergeOutcome::Kind::newEntry:
        return outcome.needsReview ? QStringLiteral("Yeni, gözden geçirilecek") : QStringLiteral("Yeni");
    case OTPMergeOutcome::Kind::attach:
        return QStringLiteral("Kayda eklenecek");
    case OTPMergeOutcome::Kind::existing:
        break;
    }
    return QStringLiteral("Zaten var");
}

OTPImportSheet::OTPImportSheet(PasswordViewHost &host, OTPImportController::Parser parser, QWidget *parent)
    : Sheet(parent)
    , controller_(new OTPImportController(host, std::move(parser), this))
{
    // As tall as the step shown.
    setSheetSizeFittingContent(QSize(500, 600));
    setTitle(QStringLiteral("Kodları içe aktar"));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    connect(controller_, &OTPImportController::changed, this, &OTPImportSheet::render);
    // changed reports later changes, so the first page has to be made by hand.
    render();
}

OTPImportSheet::~OTPImportSheet()
{
    // Done while the controller still exists, since the picker's handler calls it. Deleting null
    // does nothing, so a sheet without a picker needs no check.
    delete picker_.data();
}

void OTPImportSheet::chooseFile()
{
    if (controller_->busy() || picker_)
        return;
    QFileDialog *picker = makeFileDialog(FileDialogKind::codeImport, this, QStringLiteral("Dosya ya da görsel seç"));
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setAcceptMode(QFileDialog::AcceptOpen);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setWindowModality(Qt::WindowModal);
    picker_ = picker;
    // open returns at once and the answer comes here. One accepted file goes to the controller, an
    // accepted dialog with no file or several counts as a failed pick, and a cancelled one changes
    // nothing.
    connect(picker, &QFileDialog::finished, this, [this, picker](int result) {
        const QStringList files = picker->selectedFiles();
        if (result == QDialog::Accepted && files.size() == 1)
            controller_->fileImported(files.front());
        else if (result == QDialog::Accepted)
            controller_->filePickFailed();
    });
    picker->open();
}

// QDialog sends both accept and reject through here, so either way the picker goes and the run is
// dropped. Rejecting the picker runs its finished handler with a result other than Accepted, which
// does nothing.
void OTPImportSheet::done(int result)
{
    if (picker_)
        picker_->reject();
    // Whatever runs or waits is dropped as the sheet goes.
    controller_->resetRun();
    Sheet::done(result);
}

// From the gate step it takes two calls to close a visible sheet: the first returns to choosing,
// the second goes on to Sheet::reject.
void OTPImportSheet::reject()
{
    // Escape in the gate step is the gate's cancel: back to choosing.
    if (controller_->step() == Step::gate && isVisible()) {
        controller_->resetRun();
        return;
    }
    Sheet::reject();
}

void OTPImportSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

void OTPImportSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // Labels and icons carry the colours they were made with, so a new palette needs a new page.
    // rendering_ stops a palette event raised while a page is being built from starting another
    // build, and rendered_ holds it back until the first render has begun.
    if (event->type() == QEvent::PaletteChange && rendered_ && !rendering_ && shown_ != Step::gate)
        render();
}

void OTPImportSheet::render()
{
    const Step step = controller_->step();
    // The gate keeps what the user typed: it is made once per visit.
    if (rendered_ && step == Step::gate && shown_ == Step::gate && gate_ != nullptr)
        return;
    rendering_ = true;
    const auto done = qScopeGuard([this] { rendering_ = false; });
    rendered_ = true;
    shown_ = step;
    // The click being handled may come from a button on this very page, as with confirm, so the
    // page is hidden now and deleted once control is back in the event loop.
    if (page_) {
        page_->hide();
        page_->deleteLater();
    }
    // These point into the page just dropped. The step functions below set the ones they create,
    // and the null ones steer the choice of keys.
    for (StyledButton **b : { &choose_, &cancel_, &confirm_, &trash_, &next_, &close_, &x_ })
        *b = nullptr;
    spinner_ = nullptr;
    gate_ = nullptr;
    QWidget *page = nullptr;
    switch (step) {
    case Step::choose:
        page = chooseStep();
        break;
    case Step::gate:
        page = gateStep();
        break;
    case Step::preview:
        page = previewStep();
        break;
    case Step::result:
        page = resultStep();
        break;
    }
    page_ = page;
    outer_->addWidget(page);
    page->show();
    if (x_)
        connect(x_, &QAbstractButton::clicked, this, &QDialog::reject);
    // Each step states its keys: Return presses its primary button, which
    // has the focus first; Escape its way back. The gate's own field and
    // buttons answer there.
    StyledButton *primary = choose_ ? choose_ : confirm_ ? confirm_ : next_ ? next_ : close_;
    // The preview has both, and cancel wins: Escape goes back to choosing there instead of closing
    // the sheet.
    StyledButton *back = cancel_ ? cancel_ : x_;
    SheetKeys *keys = setKeys(primary, back, primary);
    if (isVisible())
        keys->focusFirst();
}

QWidget *OTPImportSheet::chooseStep()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    const OTPImportController::State &s = controller_->state();
    auto *content = new QWidget(this);
    auto *column = stepColumn(content, 18);
    StyledButton *x = nullptr;
    column->addLayout(sheetTitleRow(QStringLiteral("Kodları içe aktar"), content, &x));
    x_ = x;
    column->addWidget(plainTextLabel(QStringLiteral("Aegis ya da 2FAS'ın şifresiz dışa aktarması, Google Authenticator QR'ı "
                                                "ya da satır satır otpauth adresleri."),
        14, QFont::Normal, palette.textSecondary, content));
    choose_ = new StyledButton(QStringLiteral("Dosya ya da görsel seç"), ButtonStyle::primary(50), content);
    choose_->setIconSize(QSize(16, 16));
    choose_->setIcon(symbolIcon(QStringLiteral("file"), palette.onAccent));
    choose_->setEnabled(!s.busy);
    connect(choose_, &QAbstractButton::clicked, this, &OTPImportSheet::chooseFile);
    column->addWidget(choose_);
    if (s.busy) {
        spinner_ = new ProgressSpinner(24, palette.textSecondary, content);
        column->addWidget(spinner_, 0, Qt::AlignHCenter);
    }
    if (s.error)
        column->addWidget(plainTextLabel(*s.error, 13.5, QFont::Normal, palette.danger, content));
    column->addStretch(1);
    return stepScroll(content, this);
}

QWidget *OTPImportSheet::gateStep()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    gate_ = new PasswordGateView(
        controller_->host().gateContext(), QStringLiteral("Kodları önizlemek için doğrula."), true, content);
    // Both ends of the gate concern the input that receive has parked: success parses it,
    // cancelling drops it. Either one changes the step, and render then replaces this view.
    connect(gate_, &PasswordGateView::succeeded, controller_, &OTPImportController::startPending);
    connect(gate_, &PasswordGateView::cancelled, controller_, &OTPImportController::resetRun);
    column->addWidget(gate_);
    column->addStretch(1);
    return stepScroll(content, this);
}

QWidget *OTPImportSheet::previewStep()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    const OTPImportController::State &s = controller_->state();
    auto *page = new QWidget(this);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *content = new QWidget(this);
    auto *column = stepColumn(content, 14);
    StyledButton *x = nullptr;
    column->addLayout(sheetTitleRow(QStringLiteral("Önizleme"), content, &x));
    x_ = x;
    if (s.plan) {
        column->addWidget(plainTextLabel(QString::number(s.plan->items.size())
                + QStringLiteral(" kod bulundu. Onaylamadan hiçbir şey yazılmaz."),
            14, QFont::Normal, palette.textSecondary, content));
        if (s.plan->skipped >= 1)
            column->addWidget(plainTextLabel(QString::number(s.plan->skipped)
                    + QStringLiteral(" girdi atlanacak (HOTP, Steam ya da bozuk)."),
                13.5, QFont::Normal, palette.textTertiary, content));
        auto *box = new CardBox(&Palette::panel, 14, content);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(new PreviewList(s.plan->items, box));
        column->addWidget(box);
    }
    if (s.error)
        column->addWidget(plainTextLabel(*s.error, 13.5, QFont::Normal, palette.danger, content));
    column->addStretch(1);
    // The list scrolls in here, while the two buttons are added below, outside the scroll area,
    // and so stay in view however long the list is.
    outer->addWidget(stepScroll(content, page), 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 16, 24, 16);
    buttons->setSpacing(10);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(50), page);
    confirm_ = new StyledButton(QStringLiteral("Onayla"), ButtonStyle::primary(50), page);
    connect(cancel_, &QAbstractButton::clicked, controller_, &OTPImportController::resetRun);
    connect(confirm_, &QAbstractButton::clicked, controller_, &OTPImportController::confirm);
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(confirm_, 1);
    outer->addLayout(buttons);
    return page;
}

QWidget *OTPImportSheet::resultStep()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    const OTPImportController::State &s = controller_->state();
    auto *content = new QWidget(this);
    auto *column = stepColumn(content, 18);
    StyledButton *x = nullptr;
    column->addLayout(sheetTitleRow(QStringLiteral("İçe aktarma tamamlandı"), content, &x));
    x_ = x;
    if (s.outcome) {
        auto *tiles = new QHBoxLayout;
        tiles->setSpacing(10);
        tiles->addWidget(new StatTile(s.outcome->added, &Palette::success, QStringLiteral("eklenen"), content), 1);
        tiles->addWidget(
            new StatTile(s.outcome->attached, &Palette::success, QStringLiteral("kayda eklendi"), content), 1);
        tiles->addWidget(
            new StatTile(s.outcome->existing, &Palette::textSecondary, QStringLiteral("zaten var"), content), 1);
        column->addLayout(tiles);
        if (s.outcome->needsReview >= 1)
            column->addWidget(plainTextLabel(QString::number(s.outcome->needsReview)
                    + QStringLiteral(" kod birden çok kayda uyduğu için yeni kayıt olarak eklendi, gözden geçirilecek."),
                13.5, QFont::Normal, palette.textSecondary, content));
        if (s.outcome->skipped >= 1)
            column->addWidget(plainTextLabel(
                QString::number(s.outcome->skipped) + QStringLiteral(" girdi atlandı (HOTP, Steam ya da bozuk)."),
                13.5, QFont::Normal, palette.textTertiary, content));
    }
    if (s.batch)
        column->addWidget(sheetCallout(QStringLiteral("qrcode"), otpBatchProgressText(s.batch->index, s.batch->size),
            palette.accent, content));
    column->addWidget(sheetCallout(QStringLiteral("shield-check"),
        QStringLiteral("Kodların çalıştığını görmeden eski uygulamadan silme."), palette.accent, content));
    using Kind = OTPImportController::Origin::Kind;
    if (s.origin.kind != Kind::camera)
        column->addWidget(sheetCallout(QStringLiteral("alert-triangle"),
            QStringLiteral("Bu dosya gizli anahtarlar içerir. Şimdi silmeni öneririz."), palette.accent, content));
    if (s.origin.kind == Kind::file) {
        // After a move the line stands in place of the button, so there is nothing left to press.
        // A failed move leaves trashed false: the button stays for another try, with the error
        // under it.
        if (s.trashed) {
            auto *row = new QWidget(content);
            row->setMinimumHeight(44);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto *mark = new QLabel(row);
            mark->setPixmap(
                symbolPixmap(QStringLiteral("circle-check"), 16, palette.success, devicePixelRatioF()));
            line->addWidget(mark);
            line->addWidget(
                plainTextLabel(QStringLiteral("Dosya çöp kutusuna taşındı."), 14.5, QFont::Medium, palette.success, row), 1);
            column->addWidget(row);
        } else {
            trash_ = new StyledButton(QStringLiteral("Dosyayı çöp kutusuna taşı"), ButtonStyle::secondary(50), content);
            trash_->setIconSize(QSize(16, 16));
            trash_->setIcon(symbolIcon(QStringLiteral("trash"), palette.ink));
            connect(trash_, &QAbstractButton::clicked, controller_, &OTPImportController::moveFileToTrash);
            column->addWidget(trash_);
        }
        if (s.trashError)
            column->addWidget(plainTextLabel(*s.trashError, 13, QFont::Normal, palette.danger, content));
    }
    // index counts from 0: with size 3, indexes 0 and 1 offer the next code, while index 2 gives 3
    // < 3 and does not. A batch of one has no next.
    if (s.batch && s.batch->index + 1 < s.batch->size) {
        next_ = new StyledButton(QStringLiteral("Sıradaki QR'ı okut"), ButtonStyle::primary(50), content);
        connect(next_, &QAbstractButton::clicked, controller_, &OTPImportController::scanNextCode);
        column->addWidget(next_);
    }
    close_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::secondary(50), content);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addWidget(close_);
    column->addStretch(1);
    return stepScroll(content, this);
}

// The painted rows are not labels and so are missing here; previewRows gives those.
QStringList OTPImportSheet::texts() const
{
    QStringList out;
    if (!page_)
        return out;
    // isHidden asks whether the label itself was hidden, so this also works while the sheet is not
    // shown yet.
    for (QLabel *l : page_->findChildren<QLabel *>())
        if (!l->isHidden() && !l->text().isEmpty())
            out.append(l->text());
    for (Callout *c : page_->findChildren<Callout *>())
        out.append(c->text().text);
    return out;
}

// Built from the plan with the helpers the painting uses, not read off the widget. A row has two
// or three texts: title, account if rowHasAccount, outcome. Outside the preview the list is empty.
QList<QStringList> OTPImportSheet::previewRows() const
{
    QList<QStringList> rows;
    const OTPImportController::State &s = controller_->state();
    if (controller_->step() != Step::preview || !s.plan)
        return rows;
    for (const OTPMergeItem &item : s.plan->items) {
        QStringList row { rowTitle(item.code) };
        if (rowHasAccount(item.code))
            row << item.code.account;
        row << otpOutcomeLabel(item.outcome);
        rows << row;
    }
    return rows;
}

} // namespace pellum
