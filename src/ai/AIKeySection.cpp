/*
 * Shows and edits the AI key in the settings. save(), remove() and changeSharing() each mark the
 * section busy, redraw and start a coroutine that calls the polish model; the coroutine reports
 * back through finishSave() or finishOperation(), which clear the busy state. refresh() derives
 * the state of the rows from the model, busy_ and problem_, so code that changes these calls it
 * afterwards. The model's signals and each show event lead there too. One operation runs at a
 * time, since all three entry points start nothing while busy_ is set.
 */
#include "ai/AIKeySection.h"

#include "ai/AIErrors.h"
#include "ai/AIPolish.h"
#include "ai/AnthropicClient.h"
#include "app/model/UIState.h"
#include "app/ui/FormSection.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "platform/Settled.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pellum {

namespace {

// Plain text keeps a hint or an error message from being read as markup.
QLabel *sectionLabel(const QString &text, double size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(size, weight));
    label->setWordWrap(true);
    return label;
}

// The coroutine may outlive both objects, so it holds QPointers and its own copies of the key and
// the cancellation. The references in the lambda point into this coroutine's frame, which lasts
// until the save has settled.
QCoro::Task<void> runSave(QPointer<AIKeySection> section, QPointer<AIPolish> polish, QString key, AICancel cancel)
{
    // Shown by the section below, or nothing for a cancellation.
    const platform::Settled<void> saved = co_await platform::settled([&]() -> QCoro::Task<void> {
        // The model can be gone before the save begins; this reads to the user as a locked vault.
        if (!polish)
            throw AIPolishError(AIPolishError::Kind::locked);
        return polish->saveKey(std::move(key), cancel);
    });
    const std::exception_ptr error = saved.error;
    if (!section)
        co_return;
    if (!error) {
        section->finishSave(true, std::nullopt);
        co_return;
    }
    // An error without a text of its own reads as the service not answering.
    section->finishSave(
        false, describedErrorText(error, AnthropicError(AnthropicError::Kind::unavailable).description()));
}

// share selects the operation: true or false sets sharing, and nullopt removes the key. No
// cancellation is passed, so the section cannot stop it once it has started.
QCoro::Task<void> runOperation(QPointer<AIKeySection> section, QPointer<AIPolish> polish, std::optional<bool> share)
{
    // Shown by the section below.
    const platform::Settled<void> done = co_await platform::settled([&]() -> QCoro::Task<void> {
        if (!polish)
            throw AIPolishError(AIPolishError::Kind::locked);
        return share ? polish->setShared(*share) : polish->removeKey();
    });
    const std::exception_ptr error = done.error;
    if (!section)
        co_return;
    // An error without a text of its own reads as the share not going through.
    section->finishOperation(error ? describedErrorText(error, SharedKeyError().description()) : std::nullopt);
}

} // namespace

AIKeySection::AIKeySection(AIPolish &polish, UIState &ui, QString displayName, QWidget *parent)
    : QWidget(parent)
    , polish_(&polish)
    , ui_(ui)
{
    setObjectName(QStringLiteral("aiKeySection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = sectionLabel(QStringLiteral("Yapay zeka"), kSectionHeaderSize, QFont::DemiBold, this);
    styleSectionHeader(header_);
    column->addWidget(header_);
    // The rows, on a card like every section of the settings.
    auto *card = new SectionCard(this);
    column->addWidget(card);
    QVBoxLayout *layout = card->rows();

    storedRow_ = new QWidget(this);
    auto *row = new QHBoxLayout(storedRow_);
    row->setContentsMargins(0, 0, 0, 0);
    storedCaption_ = sectionLabel(QStringLiteral("Anthropic anahtarı"), 13, QFont::Normal, storedRow_);
    stored_ = sectionLabel(QString(), 13, QFont::Normal, storedRow_);
    stored_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(storedCaption_);
    row->addWidget(stored_, 1);
    layout->addWidget(storedRow_);

    share_ = new QCheckBox(QStringLiteral("Bu anahtarı diğer cihazlarımda da kullan"), this);
    share_->setFont(themeFont(13, QFont::Normal));
    layout->addWidget(share_);
    sharingNote_ = sectionLabel(QStringLiteral("Anahtar uçtan uca şifreli eşitlenir, sunucu göremez. Ana parolan ele "
                                               "geçerse bu anahtar da ele geçer."),
        kFootnoteSize, QFont::Normal, this);
    layout->addWidget(sharingNote_);
    remove_ = new StyledButton(
        QStringLiteral("Anahtarı kaldır"), ButtonStyle::plain(32, windowPalette(this).danger), this);
    layout->addWidget(remove_, 0, Qt::AlignLeft);

    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    // Raised from QLineEdit's default of 32767 to 1048576 characters, so a long paste is not cut
    // to a shorter text before the model checks it.
    field_->setMaxLength(1 << 20);
    field_->setPlaceholderText(QLatin1String(anthropic::kKeyPrefix) + QStringLiteral("…"));
    field_->setAccessibleName(QStringLiteral("Anthropic anahtarı"));
    field_->setInputMethodHints(
        Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    // The application's field: the field colour in a rounded frame.
    fieldFrame_ = new LabeledField(QString(), field_, this);
    layout->addWidget(fieldFrame_);
    save_ = new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::secondary(36), this);
    layout->addWidget(save_);

    problemLabel_ = sectionLabel(QString(), kFootnoteSize, QFont::Normal, this);
    layout->addWidget(problemLabel_);
    explanation_ = sectionLabel(
        QStringLiteral("Düzeltme kendi Anthropic anahtarınla çalışır. İstekler bu cihazdan doğrudan Anthropic'e gider, "
                       "ücret Anthropic hesabına yazılır; ")
            + displayName
            + QStringLiteral(" sunucuları ne anahtarı ne metni görür. Anahtar yalnızca bu cihazın güvenli deposunda "
                             "durur, her cihazda ayrı girilir. Her gönderimden önce sorulur; parolaların asla "
                             "gönderilmez."),
        kFootnoteSize, QFont::Normal, this);
    layout->addWidget(explanation_);
    link_ = new StyledButton(QStringLiteral("Anahtar al"), ButtonStyle::plain(28, windowPalette(this).accent), this);
    layout->addWidget(link_, 0, Qt::AlignLeft);

    connect(field_, &QLineEdit::returnPressed, this, &AIKeySection::save);
    connect(field_, &QLineEdit::textChanged, this, &AIKeySection::refresh);
    connect(save_, &QAbstractButton::clicked, this, &AIKeySection::save);
    connect(remove_, &QAbstractButton::clicked, this, &AIKeySection::remove);
    // clicked follows a click, not a setChecked() call, so refresh() moving the box starts no
    // operation.
    connect(share_, &QAbstractButton::clicked, this, [this](bool checked) { changeSharing(checked); });
    connect(link_, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(anthropic::keyConsoleURL()); });
    // A change made elsewhere, such as a sync that adopts or drops the key, updates the rows
    // through these signals.
    connect(&polish, &AIPolish::keyHintChanged, this, &AIKeySection::refresh);
    connect(&polish, &AIPolish::isSharedChanged, this, &AIKeySection::refresh);
    recolour();
    refresh();
}

AIKeySection::~AIKeySection()
{
    if (task_)
        task_->cancel();
}

void AIKeySection::refresh()
{
    const std::optional<QString> hint = polish_ ? polish_->keyHint() : std::nullopt;
    const bool stored = hint.has_value();
    // Sharing needs both a stored key and a model that has an account client and an open vault;
    // otherwise the switch and its note are hidden.
    const bool sharing = stored && polish_ && polish_->canShare();
    storedRow_->setVisible(stored);
    stored_->setText(QStringLiteral("Kayıtlı: ") + hint.value_or(QString()));
    share_->setVisible(sharing);
    sharingNote_->setVisible(sharing);
    {
        // The switch shows the model's flag; it moves only when that does.
        const QSignalBlocker blocker(share_);
        share_->setChecked(polish_ && polish_->isShared());
    }
    share_->setEnabled(!busy_);
    remove_->setVisible(stored);
    remove_->setEnabled(!busy_);
    fieldFrame_->setVisible(!stored);
    field_->setEnabled(!busy_);
    save_->setVisible(!stored);
    save_->setText(busy_ ? QStringLiteral("Deneniyor…") : QStringLiteral("Kaydet"));
    // Whitespace alone does not enable saving. The field's textChanged runs refresh(), so this
    // follows each edit.
    save_->setEnabled(!busy_ && !field_->text().trimmed().isEmpty());
    problemLabel_->setVisible(problem_.has_value());
    problemLabel_->setText(problem_.value_or(QString()));
}

// The button styles carry a fixed colour, so they are made again here for the new palette.
void AIKeySection::recolour()
{
    const Palette &palette = windowPalette(this);
    setTextColour(header_, palette.textSecondary);
    setTextColour(storedCaption_, palette.ink);
    setTextColour(stored_, palette.textSecondary);
    setTextColour(sharingNote_, palette.textTertiary);
    setTextColour(problemLabel_, palette.danger);
    setTextColour(explanation_, palette.textTertiary);
    remove_->setButtonStyle(ButtonStyle::plain(32, palette.danger));
    link_->setButtonStyle(ButtonStyle::plain(28, palette.accent));
}

void AIKeySection::save()
{
    if (busy_ || !polish_)
        return;
    // The state is set before the coroutine starts: a QCoro task runs at once up to its first
    // suspension, so finishSave() may be called before runSave() returns here.
    busy_ = true;
    testingKey_ = true;
    problem_.reset();
    task_ = AICancellation::make();
    refresh();
    // Dropping the task object does not stop the coroutine; the result arrives through
    // finishSave().
    QCoro::Task<void> running = runSave(QPointer<AIKeySection>(this), polish_, field_->text(), task_);
    Q_UNUSED(running);
}

void AIKeySection::remove()
{
    if (busy_ || !polish_)
        return;
    busy_ = true;
    problem_.reset();
    task_ = AICancellation::make();
    refresh();
    QCoro::Task<void> running = runOperation(QPointer<AIKeySection>(this), polish_, std::nullopt);
    Q_UNUSED(running);
}

void AIKeySection::changeSharing(bool on)
{
    if (busy_ || !polish_) {
        // The click has already flipped the box, so refresh() sets it back to the model's flag.
        refresh();
        return;
    }
    busy_ = true;
    problem_.reset();
    task_ = AICancellation::make();
    // The box returns to the old state while the operation runs. Turning sharing on from off: the
    // click checks it, this refresh unchecks it, and it is checked again when isSharedChanged
    // arrives after a successful push; a failure leaves it off.
    refresh();
    QCoro::Task<void> running = runOperation(QPointer<AIKeySection>(this), polish_, on);
    Q_UNUSED(running);
}

// A cancelled save arrives as saved false with no problem: the section turns idle without a
// message. After a failure this leaves the typed text in the field for another try.
void AIKeySection::finishSave(bool saved, std::optional<QString> problem)
{
    if (saved) {
        field_->clear();
        ui_.showToast(QStringLiteral("Anahtar kaydedildi"), 1.8);
    }
    problem_ = std::move(problem);
    busy_ = false;
    testingKey_ = false;
    refresh();
}

void AIKeySection::finishOperation(std::optional<QString> problem)
{
    problem_ = std::move(problem);
    busy_ = false;
    refresh();
}

void AIKeySection::hideEvent(QHideEvent *event)
{
    // A save still testing the key stops; a removal or switch runs on.
    // What runs is remembered, not read off the field: when the window
    // closes, no widget in it counts as visible any more.
    if (task_ && busy_ && testingKey_)
        task_->cancel();
    // The typed key does not stay in the field of a hidden section. A running save has its own
    // copy.
    field_->clear();
    QWidget::hideEvent(event);
}

void AIKeySection::showEvent(QShowEvent *event)
{
    // canShare() also depends on the vault and the account client, whose changes are not connected
    // here, so the rows are read again on each show.
    refresh();
    QWidget::showEvent(event);
}

void AIKeySection::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

} // namespace pellum

#include "app/model/AppModel.h"

namespace pellum {

AIKeySection *makeAIKeySection(AppModel &app, UIState &ui, QWidget *parent)
{
    // The cast gives null both for no model and for one of another class; the caller has to expect
    // a null section.
    auto *polish = dynamic_cast<AIPolish *>(app.aiPolish());
    if (!polish)
        return nullptr;
    return new AIKeySection(*polish, ui, app.appDisplayName(), parent);
}

} // namespace pellum
