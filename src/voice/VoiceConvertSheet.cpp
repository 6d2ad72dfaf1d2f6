/*
 * Draws each stage of a running voice conversion as one screen of a modal sheet and turns the
 * clicks on it into calls on the controller. Control goes in a circle: a button calls the
 * controller, its stageChanged runs follow, and follow either updates the screen in place or has
 * rebuild replace the whole block below the heading. The builders rely on rebuild having made an
 * empty block and cleared the widget pointers first. attachSheet, a controller method kept here
 * with the sheet, opens the sheet over a note's editor and takes it down again.
 */
#include "voice/VoiceConvertSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/ButtonStyle.h"
#include "app/ui/Callout.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"
#include "voice/VoiceConvertController.h"
#include "voice/VoiceTranscription.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace pellum {

namespace {

using ConvertKind = VoiceConvertStage::Kind;

// QProgressBar counts in whole numbers, so the fraction from 0 to 1 is spread over this many
// steps; a range of 0 to 1 would show nothing between empty and full.
constexpr int kConvertProgressSteps = 1000;

// Stands directly above the send button on the consent screen, so it is read before anything
// leaves the device.
const QString kConvertConsentText
    = QStringLiteral("Bu metin senin anahtarınla Anthropic'e gidecek, ücret Anthropic hesabına "
                     "yazılacak. Gizli bilgi içeriyorsa gönderme.");
// Recognition here is in English only: a Turkish recording comes out as
// English words, and the user should know why before sending it.
const QString kConvertEnglishText = QStringLiteral("İngilizce olarak yazıya döküldü");
// Added to the consent screen only when the stage has mayBeIncomplete set, between the transcript
// and the consent text.
const QString kConvertIncompleteText
    = QStringLiteral("Kaydın bir bölümü metne çevrilmemiş olabilir. Göndermeden önce metne bak.");

// Shown verbatim, as wide as the column, wrapping as far as it needs.
QLabel *convertSheetText(const QString &text, double size, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The text can be a failure message or a save problem; with automatic detection a text that
    // looks like markup would be rendered instead of shown.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(themeFont(size, weight));
    // With Minimum the wrapped height is the least the layout may give, so a crowded screen
    // shrinks the text boxes and does not cut off these lines.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setTextColour(label, colour);
    return label;
}

// The inset box of the transcript and the preview's fields: filled, 1-point
// border, corners of radius 12.
void convertInsetBox(QWidget *box, const QString &objectName, const Palette &p, const QColor &ink)
{
    // The style rule below selects by this name, so the name must be set on the box and be unique
    // on the screen. For the title field the rule starts "#titleField {", which keeps the border
    // off child widgets such as scroll bars.
    box->setObjectName(objectName);
    QPalette colours = box->palette();
    // The placeholder colour has no counterpart in the style rule and comes from the palette
    // alone.
    colours.setColor(QPalette::Base, p.panel);
    colours.setColor(QPalette::Text, ink);
    colours.setColor(QPalette::PlaceholderText, p.textTertiary);
    box->setPalette(colours);
    box->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 12px; background: %3; color: %4; }")
                           .arg(objectName, p.border.name(), p.panel.name(), ink.name()));
    // The same 12 as the style's border-radius; the two numbers belong together.
    KeyboardFocus::setFieldBox(box, 12);
}

} // namespace

// Builds the parts that outlive every screen, the heading row and the outer column, then the
// screen of the current stage. The controller is held weakly, and the slots check it because the
// sheet may outlast it.
VoiceConvertSheet::VoiceConvertSheet(VoiceConvertController &controller, std::function<void()> onSaved, QWidget *parent)
    : Sheet(parent)
    , controller_(&controller)
    , onSaved_(std::move(onSaved))
{
    const QString title = QStringLiteral("Nota dönüştür");
    setTitle(title);
    setSheetSize(QSize(kSize, kSize));
    setObjectName(QStringLiteral("voiceConvertSheet"));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    symbol_ = new QLabel(this);
    symbol_->setAccessibleName(QString());
    header->addWidget(symbol_);
    heading_ = convertSheetText(title, 20, QFont::DemiBold, windowPalette(this).ink, this);
    heading_->setObjectName(QStringLiteral("sheetTitle"));
    header->addWidget(heading_, 1);
    column_->addLayout(header);

    // A signal tells only of later changes, so the constructor also calls rebuild itself to show
    // the stage the controller is already in.
    connect(&controller, &VoiceConvertController::stageChanged, this, &VoiceConvertSheet::follow);
    // Escape is the screen's cancel; no button answers Return.
    setKeys(nullptr, nullptr)->setPresses(SheetKeys::Presses::givenOnly);
    rebuild();
}

VoiceConvertSheet::~VoiceConvertSheet() = default;

// Chooses between an update in place and a new screen by comparing the stage's kind with
// builtKind_, the kind last built. That starts at -1, which matches no kind. Two kinds are updated
// in place: transcribing, whose progress comes often, and preview, where a rebuild would throw
// away what the user typed.
void VoiceConvertSheet::follow()
{
    if (!controller_)
        return;
    const VoiceConvertStage &stage = controller_->stage();
    // The same screen with a new value: the typed texts and the bar stay.
    if (int(stage.kind) == builtKind_ && stage.kind == ConvertKind::transcribing) {
        showProgress(stage.progress);
        return;
    }
    if (int(stage.kind) == builtKind_ && stage.kind == ConvertKind::preview && danger_) {
        // Only the refusal text is taken over; a draft in the new stage is not read, because the
        // fields already hold the user's edited version of it.
        danger_->setText(stage.text);
        danger_->setVisible(!stage.text.isEmpty());
        return;
    }
    rebuild();
}

// Replaces the block below the heading with the screen of the current stage. The order matters:
// old block out, pointers cleared, new block and layout made, builder run, and only then focus and
// the Escape button, which depend on what the builder created.
void VoiceConvertSheet::rebuild()
{
    if (block_) {
        column_->removeWidget(block_);
        block_->hide();
        // Deleted later, not at once: a rebuild is often reached from a click on a button inside
        // this very block, and that button must survive until its signal has returned.
        block_->deleteLater();
    }
    block_ = new QWidget(this);
    // Each builder sets only the widgets its own screen has. A pointer left from the previous
    // screen would make follow, refreshSaveButton or the focus choice below work on a widget that
    // is about to be deleted.
    cancel_ = nullptr;
    strong_ = nullptr;
    languages_.clear();
    progress_ = nullptr;
    caption_ = nullptr;
    transcript_ = nullptr;
    warning_ = nullptr;
    languageNote_ = nullptr;
    body_ = nullptr;
    danger_ = nullptr;
    title_ = nullptr;
    text_ = nullptr;
    // Remembered so that changeEvent can tell a real change of appearance from other palette
    // changes.
    builtAppearance_ = int(appearanceOf(this));
    const Palette &p = windowPalette(this);
    // The heading and symbol are not part of the block, so they would keep the old colours after a
    // change of appearance unless recoloured here.
    setTextColour(heading_, p.ink);
    symbol_->setPixmap(symbolPixmap(QStringLiteral("wave-sine"), 18, p.accent, devicePixelRatioF()));

    auto *layout = new QVBoxLayout(block_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // Without a controller the stage is a default one, which is idle. The builders that read
    // controller_ unchecked depend on this: idle calls none of them.
    const VoiceConvertStage stage = controller_ ? controller_->stage() : VoiceConvertStage {};
    builtKind_ = int(stage.kind);
    switch (stage.kind) {
    case ConvertKind::idle:
        layout->addStretch(1);
        break;
    case ConvertKind::preparing:
        buildProgress(QStringLiteral("Hazırlanıyor…"), false);
        break;
    case ConvertKind::transcribing:
        buildProgress(QStringLiteral("Metne çevriliyor…"), true);
        // Must follow buildProgress, which creates the bar; the screen then starts at the real
        // progress, also after a rebuild in the middle of a transcription.
        showProgress(stage.progress);
        break;
    case ConvertKind::sending:
        buildProgress(QStringLiteral("Düzenleniyor… Uzun kayıtlarda birkaç dakika sürebilir."), false);
        break;
    case ConvertKind::chooseLanguage:
        buildLanguages();
        break;
    case ConvertKind::permissionDenied:
        buildPermission();
        break;
    case ConvertKind::consent:
        buildConsent();
        break;
    case ConvertKind::preview:
        buildPreview();
        break;
    case ConvertKind::requestFailed:
        buildFailure(true);
        break;
    case ConvertKind::message:
        buildFailure(false);
        break;
    }
    column_->addWidget(block_, 1);
    block_->show();
    // The text editor rather than the title field, which would select its
    // whole text on focus: a first key would replace the proposed title.
    if (text_) {
        text_->setFocus();
        text_->moveCursor(QTextCursor::End);
    } else if (transcript_) {
        // The consent starts on what would be sent, above its buttons: a
        // stray Return sends nothing, and "Gönder" is a Tab away.
        transcript_->setFocus();
    } else if (strong_)
        strong_->setFocus();
    else if (cancel_)
        cancel_->setFocus();
    // Set anew after each build, since the previous button goes with its block. On the idle screen
    // it is null and Escape has no button to press.
    SheetKeys::of(this)->setCancelButton(cancel_);
    update();
}

// Makes the button that ends the conversion and records it in cancel_ for Escape and the focus.
// The sheet is not closed here: reset brings the controller back to idle, and that takes the sheet
// down. With a null layout the caller places the button itself, as the screens with two buttons
// side by side do.
QAbstractButton *VoiceConvertSheet::addCancel(const QString &title, QVBoxLayout *layout)
{
    auto *cancel = new StyledButton(title, ButtonStyle::secondary(44), block_);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->reset();
    });
    if (layout)
        layout->addWidget(cancel);
    cancel_ = cancel;
    return cancel;
}

// Serves the three waiting screens. A determinate bar runs from 0 to 1000 and is moved by
// showProgress; otherwise minimum and maximum are both 0, which Qt shows as a busy bar without a
// value.
void VoiceConvertSheet::buildProgress(const QString &caption, bool determinate)
{
    const Palette &p = windowPalette(this);
    // The cast holds because rebuild gives every block a QVBoxLayout; another layout type there
    // would break all builders.
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    layout->setSpacing(14);
    progress_ = new QProgressBar(block_);
    progress_->setObjectName(QStringLiteral("progressBar"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(determinate ? 6 : 4);
    if (determinate)
        progress_->setRange(0, kConvertProgressSteps);
    else
        progress_->setRange(0, 0);
    QPalette colours = progress_->palette();
    colours.setColor(QPalette::Highlight, p.accent);
    progress_->setPalette(colours);
    layout->addWidget(progress_);
    caption_ = convertSheetText(caption, 15, QFont::Normal, p.textSoft, block_);
    caption_->setObjectName(QStringLiteral("caption"));
    layout->addWidget(caption_);
    layout->addStretch(1);
    addCancel(QStringLiteral("Vazgeç"), layout);
}

void VoiceConvertSheet::showProgress(double fraction)
{
    // A maximum of 0 marks the busy bar, which has no value to show.
    if (!progress_ || progress_->maximum() == 0)
        return;
    // The finite check comes first because clamp lets NaN through and rounding it has no defined
    // result. NaN and infinity show as 0, 1.2 as full, and 0.4567 becomes step 457.
    const double shown = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    progress_->setValue(int(std::lround(shown * kConvertProgressSteps)));
}

// One button for each language the stage offers, in the controller's order. The screen has no
// strong button, so the focus falls to cancel and no language is preselected.
void VoiceConvertSheet::buildLanguages()
{
    const Palette &p = windowPalette(this);
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    body_ = convertSheetText(QStringLiteral("Kayıt hangi dilde?"), 15, QFont::Normal, p.textSoft, block_);
    layout->addWidget(body_);
    auto *choices = new QVBoxLayout;
    choices->setSpacing(10);
    choices->setAlignment(Qt::AlignHCenter);
    for (const VoiceLanguage language : controller_->stage().languages) {
        auto *button = new StyledButton(voiceLanguageLabel(language), ButtonStyle::secondary(44), block_);
        button->setObjectName(QStringLiteral("language-") + voiceLanguageTag(language));
        // The language is captured by value because the loop variable is gone by the time of the
        // click.
        connect(button, &QAbstractButton::clicked, this, [this, language] {
            if (controller_)
                controller_->choose(language);
        });
        choices->addWidget(button);
        languages_.push_back(button);
    }
    layout->addLayout(choices);
    layout->addStretch(1);
    addCancel(QStringLiteral("Vazgeç"), layout);
}

void VoiceConvertSheet::buildPermission()
{
    const Palette &p = windowPalette(this);
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    const QString text = QStringLiteral("Sesli notu metne çevirmek için sistem ayarlarından ")
        + QGuiApplication::applicationDisplayName() + QStringLiteral(" uygulamasına konuşma tanıma izni ver.");
    body_ = convertSheetText(text, 15, QFont::Normal, p.textSoft, block_);
    layout->addWidget(body_);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(addCancel(QStringLiteral("Vazgeç"), nullptr), 1);
    // This system has no settings page for speech recognition to open:
    // the button only ends the conversion.
    auto *settings = new StyledButton(QStringLiteral("Ayarları aç"), ButtonStyle::primary(44), block_);
    settings->setObjectName(QStringLiteral("strongButton"));
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->reset();
    });
    row->addWidget(settings, 1);
    strong_ = settings;
    layout->addLayout(row);
}

void VoiceConvertSheet::buildConsent()
{
    const Palette &p = windowPalette(this);
    const VoiceConvertStage &stage = controller_->stage();
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    // The language is optional; when none is known the comparison is false and the note is left
    // out.
    if (controller_->transcriptLanguage() == VoiceLanguage::english) {
        languageNote_ = convertSheetText(kConvertEnglishText, 13.5, QFont::Medium, p.textSecondary, block_);
        languageNote_->setObjectName(QStringLiteral("languageNote"));
        layout->addWidget(languageNote_);
    }
    transcript_ = new QPlainTextEdit(block_);
    transcript_->setReadOnly(true);
    // Must come after setReadOnly, which replaces the interaction flags; selection by keyboard
    // lets the text be walked through and copied without a mouse.
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcript_->setPlainText(stage.text);
    transcript_->setFont(themeFont(15, QFont::Normal));
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->document()->setDocumentMargin(14);
    transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    convertInsetBox(transcript_, QStringLiteral("transcriptBox"), p, p.text);
    layout->addWidget(transcript_, 1);
    if (stage.mayBeIncomplete) {
        warning_ = new Callout(QStringLiteral("alert-triangle"), kConvertIncompleteText, p.warning, block_);
        warning_->setObjectName(QStringLiteral("incompleteWarning"));
        warning_->setAppearance(markdownAppearance(appearanceOf(this)));
        layout->addWidget(warning_);
    }
    body_ = convertSheetText(kConvertConsentText, 15, QFont::Normal, p.textSoft, block_);
    layout->addWidget(body_);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(addCancel(QStringLiteral("Vazgeç"), nullptr), 1);
    auto *send = new StyledButton(QStringLiteral("Gönder"), ButtonStyle::primary(44), block_);
    send->setObjectName(QStringLiteral("strongButton"));
    // send takes no text from the sheet. The box above therefore has to stay read-only: an edit
    // made there would never reach the controller.
    connect(send, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->send();
    });
    row->addWidget(send, 1);
    strong_ = send;
    layout->addLayout(row);
}

// Fills the two fields from the draft once; from then on they hold the only copy of the user's
// edits until save or changeEvent reads them.
void VoiceConvertSheet::buildPreview()
{
    const Palette &p = windowPalette(this);
    const VoiceConvertStage &stage = controller_->stage();
    const VoiceNoteDraft draft = stage.draft.value_or(VoiceNoteDraft {});
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());

    title_ = new QLineEdit(block_);
    title_->setPlaceholderText(QStringLiteral("Başlık"));
    title_->setAccessibleName(QStringLiteral("Başlık"));
    title_->setText(draft.title);
    // setText leaves the cursor at the end, which would scroll a long title to its tail; this
    // shows its beginning.
    title_->setCursorPosition(0);
    title_->setFont(themeFont(17, QFont::DemiBold));
    title_->setFrame(false);
    title_->setTextMargins(12, 12, 12, 12);
    convertInsetBox(title_, QStringLiteral("titleField"), p, p.ink);
    layout->addWidget(title_);

    text_ = new QPlainTextEdit(block_);
    text_->setAccessibleName(QStringLiteral("Not metni"));
    text_->setPlainText(draft.body);
    text_->setFont(themeFont(15, QFont::Normal));
    text_->setFrameShape(QFrame::NoFrame);
    text_->document()->setDocumentMargin(8);
    // Tab leaves the editor instead of inserting a tab character, so the buttons can be reached by
    // keyboard.
    text_->setTabChangesFocus(true);
    convertInsetBox(text_, QStringLiteral("noteText"), p, p.text);
    layout->addWidget(text_, 1);

    // Why the last save was refused; the typed texts stay for another try.
    danger_ = convertSheetText(stage.text, 15, QFont::Normal, p.danger, block_);
    danger_->setObjectName(QStringLiteral("dangerText"));
    danger_->setVisible(!stage.text.isEmpty());
    layout->addWidget(danger_);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(addCancel(QStringLiteral("Vazgeç"), nullptr), 1);
    auto *save = new StyledButton(QStringLiteral("Yeni not olarak kaydet"), ButtonStyle::primary(44), block_);
    save->setObjectName(QStringLiteral("strongButton"));
    connect(save, &QAbstractButton::clicked, this, &VoiceConvertSheet::save);
    row->addWidget(save, 1);
    strong_ = save;
    layout->addLayout(row);
    // Connected after the fields are filled and strong_ is set, so one direct call gives the
    // button its first state and typing keeps it current.
    connect(title_, &QLineEdit::textChanged, this, &VoiceConvertSheet::refreshSaveButton);
    connect(text_, &QPlainTextEdit::textChanged, this, &VoiceConvertSheet::refreshSaveButton);
    refreshSaveButton();
}

void VoiceConvertSheet::refreshSaveButton()
{
    if (!strong_ || !title_ || !text_)
        return;
    // Saving is blocked only when both fields are blank: a title "Liste" with an empty text can be
    // saved, two fields of spaces cannot. The trimming serves this test alone.
    const bool blank = title_->text().trimmed().isEmpty() && text_->toPlainText().trimmed().isEmpty();
    strong_->setEnabled(!blank);
}

// Hands the edited texts to the controller and runs the follow-up action only if a note was made.
// A refusal arrives as a new preview stage, which follow shows under the fields.
void VoiceConvertSheet::save()
{
    if (!controller_ || !title_ || !text_)
        return;
    // Exactly as typed: nothing trimmed.
    const QString title = title_->text();
    const QString text = text_->toPlainText();
    // The sheet goes away with the controller's reset: keep the action.
    const std::function<void()> onSaved = onSaved_;
    // This call can change the stage and with it take down the screen or the sheet, so everything
    // needed is copied before it and no member is used after it.
    const std::optional<QString> id = controller_->saveAsNewNote(title, text);
    if (id && onSaved)
        onSaved();
}

// Shows the stage's text as a failure. With canRetry, for a failed request, it offers close and
// retry; without it, for a message that ends the conversion, there is only one button.
void VoiceConvertSheet::buildFailure(bool canRetry)
{
    const Palette &p = windowPalette(this);
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    danger_ = convertSheetText(controller_->stage().text, 15, QFont::Normal, p.danger, block_);
    danger_->setObjectName(QStringLiteral("dangerText"));
    layout->addWidget(danger_);
    layout->addStretch(1);
    if (!canRetry) {
        // One strong "Kapat", also the screen's cancel.
        auto *close = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::primary(44), block_);
        close->setObjectName(QStringLiteral("strongButton"));
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (controller_)
                controller_->reset();
        });
        layout->addWidget(close);
        strong_ = close;
        // The same button fills both roles, so it gets the focus and Escape presses it too.
        cancel_ = close;
        return;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(addCancel(QStringLiteral("Kapat"), nullptr), 1);
    auto *again = new StyledButton(QStringLiteral("Tekrar dene"), ButtonStyle::primary(44), block_);
    again->setObjectName(QStringLiteral("strongButton"));
    connect(again, &QAbstractButton::clicked, this, &VoiceConvertSheet::retry);
    row->addWidget(again, 1);
    strong_ = again;
    layout->addLayout(row);
}

void VoiceConvertSheet::retry()
{
    if (!controller_ || controller_->stage().kind != ConvertKind::requestFailed)
        return;
    // The failed stage uses its text for the failure message, so the transcript has to come from
    // the copy the controller keeps until the conversion ends.
    const std::optional<VoiceTranscript> kept = controller_->transcript();
    if (!kept)
        return;
    controller_->setStage(VoiceConvertStage::consent(kept->text, kept->mayBeIncomplete));
}

// Refuses to close while a conversion is under way, since the controller would go on with no
// screen to show or cancel it. If the controller is gone, nothing holds the sheet open.
void VoiceConvertSheet::closeEvent(QCloseEvent *event)
{
    // Closed only by the controller's return to idle.
    if (controller_ && controller_->stage().kind != ConvertKind::idle) {
        event->ignore();
        return;
    }
    Sheet::closeEvent(event);
}

void VoiceConvertSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // Colours are fixed when a screen is built, so a new appearance needs a rebuild. Comparing
    // with builtAppearance_ skips palette changes that leave the appearance as it was.
    if (event->type() == QEvent::PaletteChange && block_ && int(appearanceOf(this)) != builtAppearance_) {
        // The typed texts survive a change of appearance.
        if (title_ && text_ && controller_ && controller_->stage().kind == ConvertKind::preview) {
            // rebuild fills the fields from the stage's draft, which lacks the user's edits, so
            // these are taken out before and put back after. A refusal text needs no such care: it
            // is in the stage and is shown again.
            const QString title = title_->text();
            const QString text = text_->toPlainText();
            rebuild();
            // Tested again because rebuild has replaced both pointers with the widgets of the new
            // screen.
            if (title_ && text_) {
                title_->setText(title);
                text_->setPlainText(text);
            }
            return;
        }
        rebuild();
    }
}

void VoiceConvertSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowPalette(this).surface);
}

// ---- Presentation over the note editor ------------------------------------------

void VoiceConvertController::attachSheet(QWidget *host, const QString &noteID, std::function<void()> onSaved)
{
    if (!host)
        return;
    const QPointer<VoiceConvertController> self(this);
    // The lambda is copied into two connections and also called directly; the shared pointer makes
    // all copies see the same sheet. The QPointer inside turns null when the sheet is deleted, so
    // a later conversion can open a new one.
    auto shown = std::make_shared<QPointer<VoiceConvertSheet>>();
    auto follow = [self, host, noteID, onSaved, shown] {
        if (!self)
            return;
        const bool showing = self->isShowing(noteID);
        // Acts only on a difference between what should show and what does. When the stage and the
        // source note both change at the start of a run, the first signal opens the sheet and the
        // second finds it there.
        if (showing && !*shown) {
            auto *sheet = new VoiceConvertSheet(*self, onSaved, host);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            *shown = sheet;
            sheet->open();
        } else if (!showing && *shown) {
            QPointer<VoiceConvertSheet> sheet = *shown;
            // Cleared before the sheet is dismissed, so that a signal arriving meanwhile does not
            // dismiss it a second time.
            shown->clear();
            // Not close(): the sheet refuses every dismissal but this one.
            sheet->done(QDialog::Rejected);
        }
    };
    // The host is the context object: both connections end when it is destroyed, so the plain host
    // pointer in the lambda is not used after that.
    QObject::connect(this, &VoiceConvertController::stageChanged, host, follow);
    QObject::connect(this, &VoiceConvertController::sourceNoteIDChanged, host, follow);
    // Covers an editor that is opened while its note is already being converted: no signal may be
    // due soon, and the sheet should appear at once.
    follow();
}

} // namespace pellum
