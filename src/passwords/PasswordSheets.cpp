/*
 * Each follow method of PasswordSheetHost compares one value in UIState with the sheet it holds in
 * a guarded pointer, closes a stale sheet and opens one for the new value. A sheet's finished
 * handler writes back only while the pointer still names that sheet, so the pointer has to be
 * cleared before the host closes a sheet itself. ImportResultView keeps its outcome and the state
 * of the trash step in members, because build() replaces all its widgets whenever the appearance
 * changes.
 */
#include "passwords/PasswordSheets.h"

#include "app/model/UIState.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "passwords/PasswordEditView.h"
#include "passwords/PasswordViewHost.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pellum {

namespace {

// The manual source has no name of its own here and falls through to "CSV". There is no default
// label, so a compiler can warn when a new source is not handled.
QString resultSourceName(PasswordPayload::Source source)
{
    switch (source) {
    case PasswordPayload::Source::apple:
        return QStringLiteral("Apple Parolalar");
    case PasswordPayload::Source::google:
        return QStringLiteral("Google Parola Yöneticisi");
    case PasswordPayload::Source::manual:
        break;
    }
    return QStringLiteral("CSV");
}

// The label colours are fixed at construction while the card behind them is looked up at each
// paint. A change of appearance therefore needs new tiles, which ImportResultView::build() makes.
class ResultCountTile : public QWidget {
public:
    ResultCountTile(int number, const QColor &colour, const QString &label, QWidget *parent)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(4);
        const Palette &palette = Palette::of(appearanceOf(parent));
        auto *n = plainTextLabel(QString::number(number), 28, QFont::DemiBold, colour, this);
        auto *l = plainTextLabel(label, 12.5, QFont::Normal, palette.textSecondary, this);
        // Reserves two lines even for a short label, so that a label that needs both does not make
        // its tile's text block taller than its neighbours'.
        l->setMinimumHeight(QFontMetrics(l->font()).lineSpacing() * 2);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(n);
        column->addWidget(l);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps a one-pixel outline inside the widget and on whole pixels: a
        // tile 100 wide gets a card from 0.5 to 99.5.
        paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.panel, 14, palette);
    }
};

} // namespace

// ---- ImportResultView --------------------------------------------------------

ImportResultView::ImportResultView(PasswordViewHost &host, const ImportOutcome &outcome, QWidget *parent)
    : Sheet(parent)
    , host_(host)
    , outcome_(outcome)
{
    setSheetSize(QSize(460, 520));
    setTitle(QStringLiteral("İçe aktarma tamamlandı"));
    // A sheet takes the appearance of the window it hangs from, also when
    // that window changes it later.
    if (parent) {
        // Set before build(), so the first content already has the right colours. A palette event
        // raised here is ignored, since scroll_ is still null.
        setForcedAppearance(this, appearanceOf(parent));
        parent->window()->installEventFilter(this);
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // The viewport paints no background of its own, so the surface colour filled by paintEvent()
    // shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    build();
}

void ImportResultView::build()
{
    // Creating and colouring widgets can raise palette events on the sheet. The flag stops these
    // from starting a second build inside this one, and the guard resets it however the function
    // is left.
    building_ = true;
    const auto done = qScopeGuard([this] { building_ = false; });
    // Remembers which appearance the widgets were made for; followAppearance() and changeEvent()
    // rebuild only when the current one differs.
    built_ = appearanceOf(this);
    const Palette &palette = Palette::of(built_);
    const PasswordImportResult &r = outcome_.result;
    // Has no parent yet: the scroll area takes ownership at the end, once the content is complete.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(plainTextLabel(QStringLiteral("İçe aktarma tamamlandı"), 22, QFont::DemiBold, palette.ink, content), 1);
    x_ = new StyledButton(QString(), ButtonStyle::icon(36, palette.textSecondary), content);
    x_->setIconSize(QSize(15, 15));
    x_->setIcon(symbolIcon(QStringLiteral("x"), palette.textSecondary));
    x_->setAccessibleName(QStringLiteral("Kapat"));
    connect(x_, &QAbstractButton::clicked, this, &QDialog::accept);
    titleRow->addWidget(x_, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    column->addWidget(plainTextLabel(resultSourceName(r.source) + QStringLiteral(" · ") + QString::number(r.rows)
            + QStringLiteral(" satır okundu"),
        14, QFont::Normal, palette.textSecondary, content));

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    tiles->addWidget(new ResultCountTile(r.added, palette.success, QStringLiteral("eklenen"), content), 1);
    tiles->addWidget(new ResultCountTile(r.existing, palette.textSecondary, QStringLiteral("zaten var"), content), 1);
    tiles->addWidget(
        new ResultCountTile(r.needsReview, palette.accent, QStringLiteral("gözden geçirilecek"), content), 1);
    column->addLayout(tiles);

    // The lines from here to the notice appear only for counts above zero, so a plain import shows
    // just the three tiles.
    if (r.codeAdded > 0)
        column->addWidget(plainTextLabel(QString::number(r.codeAdded) + QStringLiteral(" kayda kod eklendi."), 13.5,
            QFont::Normal, palette.textSecondary, content));
    if (r.invalidCodes > 0)
        column->addWidget(plainTextLabel(QString::number(r.invalidCodes) + QStringLiteral(" satırın kodu tanınmadı, kodsuz okundu."),
            13.5, QFont::Normal, palette.textSecondary, content));
    if (r.skippedEmpty > 0)
        column->addWidget(
            plainTextLabel(QString::number(r.skippedEmpty) + QStringLiteral(" satır parolası ve kodu boş olduğu için atlandı."),
                13.5, QFont::Normal, palette.textTertiary, content));
    if (r.skippedTooLong > 0)
        column->addWidget(plainTextLabel(
            QString::number(r.skippedTooLong) + QStringLiteral(" satır kaydedilemeyecek kadar uzun olduğu için atlandı."),
            13.5, QFont::Normal, palette.textTertiary, content));
    auto *notice = new Callout(QStringLiteral("alert-triangle"),
        QStringLiteral("CSV dosyası düz metin parolalar içerir. Şimdi silmeni öneririz."), palette.accent, content);
    notice->setAppearance(markdownAppearance(built_));
    column->addWidget(notice);

    // The confirmation row and the trash button are both created every time and trashed_ decides
    // which one shows. A rebuild after the move thus doesn't offer the file again.
    trashedRow_ = new QWidget(content);
    trashedRow_->setMinimumHeight(44);
    auto *trashedLine = new QHBoxLayout(trashedRow_);
    trashedLine->setContentsMargins(0, 0, 0, 0);
    trashedLine->setSpacing(8);
    auto *mark = new QLabel(trashedRow_);
    mark->setObjectName(QStringLiteral("trashedMark"));
    mark->setPixmap(symbolPixmap(QStringLiteral("circle-check"), 16, palette.success, devicePixelRatioF()));
    trashedLine->addWidget(mark);
    trashedLine->addWidget(
        plainTextLabel(QStringLiteral("Dosya çöp kutusuna taşındı."), 14.5, QFont::Medium, palette.success, trashedRow_), 1);
    trashedRow_->setVisible(trashed_);
    column->addWidget(trashedRow_);
    trash_ = new StyledButton(QStringLiteral("CSV dosyasını çöp kutusuna taşı"), ButtonStyle::primary(50), content);
    trash_->setIconSize(QSize(16, 16));
    trash_->setIcon(symbolIcon(QStringLiteral("trash"), palette.onAccent));
    trash_->setVisible(!trashed_);
    connect(trash_, &QAbstractButton::clicked, this, &ImportResultView::moveFileToTrash);
    column->addWidget(trash_);
    // Filled from the stored text, so a failure reported before a rebuild is still shown after it.
    trashError_ = plainTextLabel(trashErrorText_, 13, QFont::Normal, palette.danger, content);
    trashError_->setVisible(!trashErrorText_.isEmpty());
    column->addWidget(trashError_);
    close_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::secondary(50), content);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addWidget(close_);
    column->addStretch(1);
    // The old content (if any) goes with its widgets.
    scroll_->setWidget(content);
}

void ImportResultView::followAppearance()
{
    if (building_ || !scroll_)
        return;
    // Forcing the owner's appearance can itself raise a palette change and rebuild through
    // changeEvent(). In that case built_ already matches below and no second build follows.
    if (QWidget *owner = parentWidget())
        setForcedAppearance(this, appearanceOf(owner));
    if (appearanceOf(this) != built_)
        build();
}

// Watches the window the sheet hangs from. The event is only observed here; whether it goes on is
// left to Sheet.
bool ImportResultView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        followAppearance();
    return Sheet::eventFilter(watched, event);
}

// Handles palette changes of the sheet itself, whereas eventFilter() handles those of its window.
void ImportResultView::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !building_ && scroll_ && appearanceOf(this) != built_)
        build();
}

ImportResultView::~ImportResultView() = default;

// Once the move has succeeded, further calls do nothing. A URL that is not a local file gives an
// empty path and counts as a failure without calling the host. After a failure the button stays,
// so the user can try again.
void ImportResultView::moveFileToTrash()
{
    if (trashed_)
        return;
    const QString path = outcome_.fileURL.toLocalFile();
    if (!path.isEmpty() && host_.moveFileToTrash(path)) {
        trashed_ = true;
        trash_->hide();
        trashedRow_->show();
        return;
    }
    trashErrorText_ = QStringLiteral("Dosya taşınamadı. Lütfen elle sil: ") + QFileInfo(path).fileName();
    trashError_->setText(trashErrorText_);
    trashError_->show();
}

QString ImportResultView::trashError() const
{
    // Asks for the label's own hidden flag, not isVisible(), so the answer doesn't depend on the
    // sheet being on screen.
    return trashError_->isHidden() ? QString() : trashError_->text();
}

QStringList ImportResultView::texts() const
{
    QStringList out;
    // The check mark is a label with a pixmap and no text, so the second test leaves it out.
    for (QLabel *l : findChildren<QLabel *>())
        if (!l->isHidden() && !l->text().isEmpty())
            out.append(l->text());
    return out;
}

void ImportResultView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

// ---- PasswordSheetHost -------------------------------------------------------

PasswordSheetHost::PasswordSheetHost(QWidget *window, PasswordViewHost &host, UIState &ui)
    : QObject(window)
    , window_(window)
    , host_(host)
    , ui_(ui)
{
    connect(&ui_, &UIState::importOutcomeChanged, this, &PasswordSheetHost::followOutcome);
    connect(&ui_, &UIState::passwordFormChanged, this, &PasswordSheetHost::followForm);
    connect(&ui_, &UIState::importErrorChanged, this, &PasswordSheetHost::followError);
    connect(&host_, &PasswordViewHost::backgroundEpochChanged, this, [this] {
        if (!ui_.passwordForm().draft)
            return;
        // The session is changed as a copy and set back, so the change goes through UIState's
        // setter and its signal can reach followForm(). The draft stays in the session.
        PasswordFormSession session = ui_.passwordForm();
        session.markNeedsGate();
        ui_.setPasswordForm(session);
    });
    // Values set before this host existed will not be signalled again, so each is read once now.
    followOutcome();
    followForm();
    followError();
}

PasswordSheetHost::~PasswordSheetHost()
{
    // The sheets are children of the window, not of this host, and would outlive it. A pointer
    // whose sheet is already gone is null, which delete accepts. Deleting a QDialog emits no
    // finished signal, so nothing is written back.
    delete result_.data();
    delete form_.data();
    delete alert_.data();
}

void PasswordSheetHost::followOutcome()
{
    const std::optional<ImportOutcome> &outcome = ui_.importOutcome();
    // The id tells one import from another: setting the same outcome again keeps its sheet, while
    // a new one replaces it.
    if (result_ && (!outcome || outcome->id != result_->outcome().id)) {
        // Its value changed: it closes without writing anything back.
        ImportResultView *old = result_;
        result_ = nullptr;
        old->reject();
    }
    // Nothing to show, or the sheet for this very outcome is already open.
    if (!outcome || result_)
        return;
    auto *sheet = new ImportResultView(host_, *outcome, window_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    result_ = sheet;
    const QUuid id = outcome->id;
    connect(sheet, &QDialog::finished, this, [this, sheet, id] {
        if (result_ != sheet)
            return;
        // Cleared before the write below, which can lead back into followOutcome(); that would
        // otherwise reject the sheet while it is finishing.
        result_ = nullptr;
        // An outcome with another id has not been seen by the user yet, so it is kept.
        if (ui_.importOutcome() && ui_.importOutcome()->id == id)
            ui_.setImportOutcome(std::nullopt);
    });
    sheet->open();
}

void PasswordSheetHost::followForm()
{
    const PasswordFormSession &session = ui_.passwordForm();
    // A session that needs the gate keeps its draft but shows no form. When the application goes
    // to the background the sheet closes, and once the mark is removed a new sheet is made from
    // the same draft.
    const bool shown = session.draft && !session.needsGate;
    // The order matters: the draft is read only when shown is true, which implies that there is
    // one.
    if (form_ && (!shown || session.draft->id != form_->formID())) {
        PasswordEditView *old = form_;
        form_ = nullptr;
        old->closeByOwner();
    }
    if (!shown || form_)
        return;
    // The callback holds a guarded pointer to the view state instead of this host, so a call after
    // the state is gone does nothing.
    QPointer<UIState> ui(&ui_);
    auto *sheet = new PasswordEditView(
        host_, ui_, *session.draft,
        [ui](const QString &id) {
            if (ui)
                ui->setSelectedPasswordID(id);
        },
        window_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    form_ = sheet;
    const QUuid id = session.draft->id;
    connect(sheet, &QDialog::finished, this, [this, sheet, id] {
        if (form_ != sheet)
            return;
        form_ = nullptr;
        // Closed by the user: the form ends, unless it is waiting for the
        // gate with everything typed so far.
        const PasswordFormSession &now = ui_.passwordForm();
        if (now.draft && now.draft->id == id && !now.needsGate)
            ui_.setPasswordForm({});
    });
    sheet->open();
}

// An error is bare text without an id, so every change closes the current alert and, if there is
// an error, opens a new one.
void PasswordSheetHost::followError()
{
    const std::optional<QString> &error = ui_.importError();
    if (alert_) {
        ConfirmSheet *old = alert_;
        // If alert_ still named the old sheet, its finished handler would clear the new error
        // before it could be shown.
        alert_ = nullptr;
        old->reject();
    }
    if (!error)
        return;
    auto *sheet = new ConfirmSheet(QStringLiteral("İçe aktarılamadı"), *error,
        { ConfirmButton { QStringLiteral("Tamam"), ConfirmRole::cancel, QStringLiteral("ok") } }, window_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = sheet;
    connect(sheet, &ConfirmSheet::finished, this, [this, sheet] {
        if (alert_ != sheet)
            return;
        // Cleared first, because resetting the error can call followError() again, which then
        // finds no alert to close.
        alert_ = nullptr;
        ui_.setImportError(std::nullopt);
    });
    sheet->present();
}

} // namespace pellum
