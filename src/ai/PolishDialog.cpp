#include "ai/PolishDialog.h"

#include "ai/AIErrors.h"
#include "ai/AIPolish.h"
#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/ui/Callout.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/MarkdownPainting.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/ProgressSpinner.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "markdown/InlineText.h"
#include "platform/BackgroundJob.h"
#include "platform/Settled.h"
#include "platform/ThreadPools.h"

#include <QCloseEvent>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

namespace pellum {

namespace {

// What a polish that failed without a text of its own shows.
QString polishFailedText()
{
    return AnthropicError(AnthropicError::Kind::failed).description();
}

// Body text with inline Markdown, drawn by our own renderer (never HTML).
class InlineTextView final : public QWidget {
public:
    InlineTextView(const InlineText &text, QWidget *parent)
        : QWidget(parent)
        , text_(text)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text.text);
    }
    const InlineText &text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return qCeil(box(width).height()); }
    QSize sizeHint() const override { return { 400, heightForWidth(400) }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        box(width()).draw(painter, QPointF(0, 0));
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            box_.reset();
        QWidget::changeEvent(event);
    }

private:
    const painting::TextBox &box(int width) const
    {
        if (!box_ || boxWidth_ != width) {
            const MarkdownAppearance appearance = markdownAppearance(appearanceOf(this));
            painting::TextStyle style;
            style.font = appearance.font(15);
            style.mono = appearance.monoFont(15);
            style.color = windowPalette(this).textSoft;
            style.link = style.color;
            style.lineSpacing = 4;
            style.wrapAnywhere = false;
            box_ = std::make_unique<painting::TextBox>(text_, style, width);
            boxWidth_ = width;
        }
        return *box_;
    }

    InlineText text_;
    mutable std::unique_ptr<painting::TextBox> box_;
    mutable int boxWidth_ = -1;
};

// The rounded frame behind the diff.
class DiffFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &palette = windowPalette(this);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, palette.panel);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(path);
    }
};

const QString kDisclosure = QStringLiteral(
    "Bu notun metni senin anahtarınla doğrudan **Anthropic**'e gönderilecek, ücret Anthropic hesabına yazılır. "
    "Yalnızca yazım, noktalama ve Markdown düzeltilir; anlam değişmez, içerik eklenmez. Metin Pellum sunucularından "
    "geçmez.");
const QString kWarning = QStringLiteral("Notta parola ya da başka gizli bilgi varsa gönderme.");
const QString kWorking = QStringLiteral("Düzeltiliyor… Uzun notlarda birkaç dakika sürebilir.");
const QString kNothing = QStringLiteral("Düzeltilecek bir şey yok.");

// The request: the polish, then the diff on a worker thread; a result that
// comes after a cancellation touches nothing.
QCoro::Task<void> runPolishRequest(
    QPointer<PolishDialog> dialog, PolishDialog::PolishOperation polish, QString text, AICancel cancel)
{
    // Shown below with its text; a cancellation shows nothing.
    platform::Settled<QString> asked = co_await platform::settled([&] { return polish(text, cancel); });
    if (asked.error) {
        const std::optional<QString> message = describedErrorText(asked.error, polishFailedText());
        if (message && !cancel->isCancelled() && dialog)
            dialog->finishWithError(*message);
        co_return;
    }
    if (cancel->isCancelled() || !dialog)
        co_return;
    QString corrected = std::move(*asked.value);
    auto diff = [text, corrected] { return wordDiff(text, corrected); };
    QCoro::Task<std::vector<DiffPart>> diffing = platform::runJob(platform::jobPool(), std::move(diff));
    std::vector<DiffPart> parts = co_await diffing;
    if (cancel->isCancelled() || !dialog)
        co_return;
    dialog->finishWithCorrection(std::move(corrected), std::move(parts));
}

void clearLayoutOf(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        if (QLayout *inner = item->layout())
            clearLayoutOf(inner);
        delete item;
    }
}

} // namespace

PolishDialog::PolishDialog(
    QString text, PolishOperation polish, std::function<void(const QString &corrected)> onApply, QWidget *parent)
    : Sheet(parent)
    , text_(std::move(text))
    , polish_(std::move(polish))
    , onApply_(std::move(onApply))
{
    setObjectName(QStringLiteral("polishDialog"));
    setTitle(QStringLiteral("Yapay zeka ile düzelt"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    symbol_ = new QLabel(this);
    symbol_->setAccessibleName(QString());
    title_ = plainTextLabel(QStringLiteral("Yapay zeka ile düzelt"), 20, QFont::DemiBold, windowPalette(this).ink, this);
    header->addWidget(symbol_);
    header->addWidget(title_, 1);
    column_->addLayout(header);
    // Escape is "Vazgeç" in every stage; no button answers Return.
    SheetKeys *keys = setKeys(nullptr, nullptr);
    keys->setPresses(SheetKeys::Presses::givenOnly);
    keys->setCancelAction([this] { cancel(); });
    rebuild();
}

PolishDialog::~PolishDialog()
{
    cancelTask();
}

bool PolishDialog::nothingToChange() const
{
    if (stage_ != Stage::preview)
        return false;
    if (corrected_.normalized(QString::NormalizationForm_C) == text_.normalized(QString::NormalizationForm_C))
        return true;
    return std::none_of(parts_.begin(), parts_.end(), [](const DiffPart &p) { return p.kind != DiffPart::Kind::same; });
}

void PolishDialog::start()
{
    if (stage_ != Stage::confirm && stage_ != Stage::error)
        return;
    task_ = AICancellation::make();
    setStage(Stage::working);
    QCoro::Task<void> running = runPolishRequest(QPointer<PolishDialog>(this), polish_, text_, task_);
    Q_UNUSED(running);
}

void PolishDialog::cancelTask()
{
    if (task_)
        task_->cancel();
}

void PolishDialog::cancel()
{
    cancelTask();
    reject();
}

void PolishDialog::apply()
{
    if (stage_ != Stage::preview || nothingToChange())
        return;
    const QString corrected = corrected_;
    const auto onApply = onApply_;
    // The sheet closes first; the editor then takes the correction only
    // when its stored note is still the one that was sent.
    accept();
    if (onApply)
        onApply(corrected);
}

void PolishDialog::finishWithCorrection(QString corrected, std::vector<DiffPart> parts)
{
    corrected_ = std::move(corrected);
    parts_ = std::move(parts);
    setStage(Stage::preview);
}

void PolishDialog::finishWithError(QString message)
{
    error_ = message.isEmpty() ? polishFailedText() : std::move(message);
    setStage(Stage::error);
}

void PolishDialog::setStage(Stage stage)
{
    stage_ = stage;
    rebuild();
}

void PolishDialog::rebuild()
{
    const Palette &palette = windowPalette(this);
    symbol_->setPixmap(symbolPixmap(QStringLiteral("sparkles"), 18, palette.accent, devicePixelRatioF()));
    setTextColour(title_, palette.ink);

    while (column_->count() > 1) {
        QLayoutItem *item = column_->takeAt(1);
        if (QWidget *w = item->widget())
            delete w;
        if (QLayout *inner = item->layout()) {
            clearLayoutOf(inner);
        }
        delete item;
    }
    main_ = nullptr;
    cancel_ = nullptr;
    diff_ = nullptr;
    const bool changes = stage_ == Stage::preview && !nothingToChange();
    setSheetSize(QSize(560, changes ? 560 : 340));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const auto addCancel = [&](const QString &title, bool primary) {
        cancel_ = new StyledButton(title, primary ? ButtonStyle::primary(44) : ButtonStyle::secondary(44), this);
        cancel_->setObjectName(QStringLiteral("polishCancel"));
        connect(cancel_, &QAbstractButton::clicked, this, &PolishDialog::cancel);
        buttons->addWidget(cancel_, 1);
    };
    const auto addMain = [&](const QString &title, void (PolishDialog::*action)()) {
        main_ = new StyledButton(title, ButtonStyle::primary(44), this);
        main_->setObjectName(QStringLiteral("polishMain"));
        connect(main_, &QAbstractButton::clicked, this, action);
        buttons->addWidget(main_, 1);
    };

    switch (stage_) {
    case Stage::confirm: {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto *inner = new QWidget(scroll);
        inner->setAutoFillBackground(false);
        auto *list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(14);
        list->addWidget(new InlineTextView(renderInlineMarkdown(kDisclosure, false), inner));
        auto *warning = new Callout(QStringLiteral("alert-triangle"), kWarning, palette.warning, inner);
        warning->setAppearance(markdownAppearance(appearanceOf(this)));
        list->addWidget(warning);
        list->addStretch(1);
        scroll->setWidget(inner);
        QPalette surface = scroll->palette();
        surface.setColor(QPalette::Window, palette.surface);
        scroll->setPalette(surface);
        scroll->viewport()->setPalette(surface);
        scroll->viewport()->setAutoFillBackground(true);
        column_->addWidget(scroll, 1);
        addCancel(QStringLiteral("Vazgeç"), false);
        addMain(QStringLiteral("Gönder ve düzelt"), &PolishDialog::start);
        break;
    }
    case Stage::working: {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // The turning arc the other sheets wait with.
        auto *spinner = new ProgressSpinner(18, palette.textSecondary, this);
        spinner->setObjectName(QStringLiteral("polishProgress"));
        row->addWidget(spinner, 0, Qt::AlignTop);
        row->addWidget(new InlineTextView(renderInlineMarkdown(kWorking, false), this), 1);
        column_->addLayout(row);
        column_->addStretch(1);
        addCancel(QStringLiteral("Vazgeç"), false);
        break;
    }
    case Stage::error:
        column_->addWidget(plainTextLabel(error_, 15, QFont::Normal, palette.danger, this));
        column_->addStretch(1);
        addCancel(QStringLiteral("Kapat"), false);
        addMain(QStringLiteral("Tekrar dene"), &PolishDialog::start);
        break;
    case Stage::preview:
        if (!changes) {
            column_->addWidget(new InlineTextView(renderInlineMarkdown(kNothing, false), this));
            column_->addStretch(1);
            addCancel(QStringLiteral("Kapat"), true);
            break;
        }
        {
            auto *frame = new DiffFrame(this);
            auto *inside = new QVBoxLayout(frame);
            inside->setContentsMargins(1, 1, 1, 1);
            diff_ = new QTextEdit(frame);
            diff_->setObjectName(QStringLiteral("polishDiff"));
            diff_->setReadOnly(true);
            diff_->setAcceptRichText(false);
            diff_->setFrameShape(QFrame::NoFrame);
            diff_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            diff_->viewport()->setAutoFillBackground(false);
            diff_->setAutoFillBackground(false);
            diff_->document()->setDocumentMargin(14);
            diff_->setAccessibleName(QStringLiteral("Önerilen değişiklikler"));
            // Read-only, it shows no caret: Tab reaches it to scroll a long
            // proposal, and the ring says it has the keyboard.
            KeyboardFocus::setTakesFocusRing(diff_, true);
            diff_->setAccessibleDescription(corrected_);
            QTextCursor cursor(diff_->document());
            QTextBlockFormat block;
            block.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
            cursor.setBlockFormat(block);
            QTextCharFormat base;
            base.setFont(themeFont(15, QFont::Normal));
            base.setForeground(palette.text);
            for (const DiffPart &part : parts_) {
                QTextCharFormat format = base;
                if (part.kind == DiffPart::Kind::del) {
                    format.setFontStrikeOut(true);
                    format.setForeground(palette.danger);
                    QColor wash = palette.danger;
                    wash.setAlphaF(0.12f * wash.alphaF());
                    format.setBackground(wash);
                } else if (part.kind == DiffPart::Kind::add) {
                    format.setForeground(palette.success);
                    format.setBackground(palette.successSoft);
                }
                cursor.insertText(part.text, format);
            }
            diff_->moveCursor(QTextCursor::Start);
            inside->addWidget(diff_);
            column_->addWidget(frame, 1);
        }
        addCancel(QStringLiteral("Vazgeç"), false);
        addMain(QStringLiteral("Uygula"), &PolishDialog::apply);
        break;
    }
    column_->addLayout(buttons);
    // The focus was on a button of the stage just removed: the new stage's
    // button takes it, as when the sheet opens. A bare Return sends nothing:
    // only the proposal's "Uygula", which changes the note alone, is
    // chosen; elsewhere the button that closes or stops.
    // On a shown sheet the layout would show the button only on the next
    // turn of the event loop, and a hidden widget takes no focus.
    if (QWidget *focus = stage_ == Stage::preview && main_ ? main_ : cancel_) {
        if (isVisible())
            focus->show();
        focus->setFocus(Qt::OtherFocusReason);
    }
    update();
}

QStringList PolishDialog::texts() const
{
    QStringList out;
    for (const QWidget *w : findChildren<QWidget *>()) {
        if (!w->isVisibleTo(this))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty())
            out << label->text();
        else if (const auto *box = qobject_cast<const Callout *>(w))
            out << box->text().text;
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            out << button->text();
        else if (const auto *view = dynamic_cast<const InlineTextView *>(w))
            out << view->text().text;
    }
    return out;
}

void PolishDialog::closeEvent(QCloseEvent *event)
{
    // No dismissal while the request runs; "Vazgeç" still closes.
    if (stage_ == Stage::working && !task_->isCancelled()) {
        event->ignore();
        return;
    }
    Sheet::closeEvent(event);
}

void PolishDialog::hideEvent(QHideEvent *event)
{
    cancelTask();
    Sheet::hideEvent(event);
}

void PolishDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), windowPalette(this).surface);
}

void PolishDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && column_)
        rebuild();
    Sheet::changeEvent(event);
}

void installPolishSheet(FeatureSheets &sheets)
{
    sheets.installPolish([](AppModel &app, UIState &, const QString &noteID, const QString &text,
                             std::function<void(const QString &)> apply, QWidget *parent) -> QDialog * {
        QPointer<AIPolish> model = dynamic_cast<AIPolish *>(app.aiPolish());
        if (!model)
            return nullptr;
        PolishDialog::PolishOperation polish = [model, noteID](QString body, AICancel cancel) -> QCoro::Task<QString> {
            if (!model)
                throw AIPolishError(AIPolishError::Kind::locked);
            return model->polish(noteID, std::move(body), std::move(cancel));
        };
        return new PolishDialog(text, std::move(polish), std::move(apply), parent);
    });
}

} // namespace pellum
