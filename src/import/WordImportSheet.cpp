#include "import/WordImportSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/ButtonStyle.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "import/ImportSheetParts.h"
#include "import/WordImportController.h"
#include "markdown/Callout.h"

#include <QCloseEvent>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pellum {

namespace {

const QString wordWarningIcon = QStringLiteral("exclamationmark.triangle");

// The count under the bar while the note is saved.
QString savingText(const WordImportPhase &phase)
{
    return phase.total >= 1 ? QStringLiteral("Görseller ekleniyor… %1/%2").arg(phase.done).arg(phase.total)
                            : QStringLiteral("Oluşturuluyor…");
}

} // namespace

WordImportSheet::WordImportSheet(
    WordImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent)
    : QDialog(parent)
    , controller_(controller)
    , destination_(std::move(destination))
{
    const QString title = QStringLiteral("Word'den not oluştur");
    makeSheet(this, title);
    setFixedSize(kWidth, kHeight);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    heading_ = importSheetLabel(title, 20, QFont::DemiBold, windowPalette(this).ink, this);
    heading_->setObjectName(QStringLiteral("sheetTitle"));
    column_->addWidget(heading_);

    connect(controller_, &WordImportController::phaseChanged, this, &WordImportSheet::rebuild);
    rebuild();
}

WordImportSheet::~WordImportSheet() = default;

bool WordImportSheet::dismissible() const
{
    return controller_->phase().kind != WordImportPhase::Kind::saving;
}

QString WordImportSheet::statusText() const
{
    return status_ ? status_->text() : QString();
}

QString WordImportSheet::previewTitle() const
{
    return title_ ? title_->text() : QString();
}

QString WordImportSheet::pictureCountText() const
{
    return pictures_ ? pictures_->text() : QString();
}

QString WordImportSheet::previewText() const
{
    return preview_ ? preview_->toPlainText() : QString();
}

QStringList WordImportSheet::noticeTexts() const
{
    QStringList out;
    if (!block_)
        return out;
    for (const Callout *callout : block_->findChildren<Callout *>())
        out.append(callout->text().text);
    return out;
}

QAbstractButton *WordImportSheet::addCancel(QWidget *block, QLayout *layout)
{
    auto *cancel = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), block);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(QString()); });
    layout->addWidget(cancel);
    cancel_ = cancel;
    return cancel;
}

void WordImportSheet::rebuild()
{
    const WordImportPhase::Kind kind = controller_->phase().kind;
    const Running running = kind == WordImportPhase::Kind::idle || kind == WordImportPhase::Kind::reading
        ? Running::reading
        : kind == WordImportPhase::Kind::saving ? Running::saving
                                                : Running::none;
    // A running screen stays up through its steps: a press on "Vazgeç"
    // whose release comes after a step still counts.
    if (running != Running::none && running == running_ && block_ && builtAppearance_ == int(appearanceOf(this))) {
        if (running == Running::saving) {
            const WordImportPhase &phase = controller_->phase();
            setImportProgress(progress_, phase.done, phase.total);
            status_->setText(savingText(phase));
        }
        return;
    }
    running_ = running;
    if (block_) {
        column_->removeWidget(block_);
        block_->hide();
        block_->deleteLater();
    }
    block_ = new QWidget(this);
    status_ = nullptr;
    title_ = nullptr;
    pictures_ = nullptr;
    progress_ = nullptr;
    preview_ = nullptr;
    create_ = nullptr;
    cancel_ = nullptr;
    outcome_ = nullptr;
    builtAppearance_ = int(appearanceOf(this));
    const Palette &p = windowPalette(this);
    setImportTextColour(heading_, p.ink);
    const WordImportPhase &phase = controller_->phase();
    auto *layout = new QVBoxLayout(block_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    switch (phase.kind) {
    case WordImportPhase::Kind::idle:
    case WordImportPhase::Kind::reading:
        progress_ = importProgressBar(0, 0, block_);
        layout->addWidget(progress_);
        status_ = importSheetLabel(QStringLiteral("Okunuyor…"), 14, QFont::Normal, p.textSecondary, block_);
        status_->setObjectName(QStringLiteral("statusText"));
        layout->addWidget(status_);
        layout->addStretch(1);
        addCancel(block_, layout);
        break;
    case WordImportPhase::Kind::ready:
        buildPreview();
        break;
    case WordImportPhase::Kind::saving: {
        progress_ = importProgressBar(phase.done, phase.total, block_);
        layout->addWidget(progress_);
        status_ = importSheetLabel(savingText(phase), 14, QFont::Normal, p.textSecondary, block_);
        status_->setObjectName(QStringLiteral("statusText"));
        layout->addWidget(status_);
        layout->addStretch(1);
        break;
    }
    case WordImportPhase::Kind::imagesFailed: {
        layout->addWidget(importNotice(wordWarningIcon,
            QStringLiteral("Not oluştu, ama %1 görsel eklenemedi.").arg(phase.count), p.warning, block_));
        layout->addStretch(1);
        auto *open = new StyledButton(QStringLiteral("Notu aç"), ButtonStyle::primary(44), block_);
        open->setObjectName(QStringLiteral("openNoteButton"));
        const QString id = phase.noteID;
        connect(open, &QAbstractButton::clicked, this, [this, id] { finish(id); });
        layout->addWidget(open);
        outcome_ = open;
        break;
    }
    case WordImportPhase::Kind::failed: {
        layout->addWidget(importNotice(wordWarningIcon, phase.message, p.danger, block_));
        layout->addStretch(1);
        auto *close = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::secondary(44), block_);
        close->setObjectName(QStringLiteral("closeButton"));
        connect(close, &QAbstractButton::clicked, this, [this] { finish(QString()); });
        layout->addWidget(close);
        outcome_ = close;
        break;
    }
    }
    column_->addWidget(block_, 1);
    block_->show();
    if (create_)
        create_->setFocus();
    else if (outcome_)
        outcome_->setFocus();
    else if (cancel_)
        cancel_->setFocus();
    update();
}

void WordImportSheet::buildPreview()
{
    const Palette &p = windowPalette(this);
    const WordImportPreview &preview = *controller_->phase().preview;
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    layout->setSpacing(14);

    auto *header = new QVBoxLayout;
    header->setSpacing(2);
    title_ = importSheetLabel(preview.title, 16, QFont::DemiBold, p.ink, block_);
    title_->setObjectName(QStringLiteral("previewTitle"));
    // At most three lines.
    title_->setMaximumHeight(QFontMetrics(title_->font()).lineSpacing() * 3);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    header->addWidget(title_);
    if (!preview.images.isEmpty()) {
        pictures_ = importSheetLabel(
            QStringLiteral("%1 görsel").arg(preview.images.size()), 13, QFont::Normal, p.textTertiary, block_);
        header->addWidget(pictures_);
    }
    layout->addLayout(header);

    if (preview.skippedImages >= 1)
        layout->addWidget(importNotice(wordWarningIcon,
            QStringLiteral("%1 görsel alınamıyor: dosyanın dışına bağlı ya da biçimi desteklenmiyor.")
                .arg(preview.skippedImages),
            p.warning, block_));

    preview_ = importTextBox(QStringLiteral("previewBox"), importPreviewExcerpt(preview.body), 13.5, 12, p, block_);
    layout->addWidget(preview_, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    addCancel(block_, row);
    auto *create = new StyledButton(QStringLiteral("Not oluştur"), ButtonStyle::primary(44), block_);
    create->setObjectName(QStringLiteral("createButton"));
    connect(create, &QAbstractButton::clicked, this, &WordImportSheet::startCreation);
    row->addWidget(create, 1);
    row->setStretch(0, 1);
    layout->addLayout(row);
    create_ = create;
}

namespace {

// A coroutine of its own: the sheet may be gone when the creation ends.
QCoro::Task<void> runCreation(
    QPointer<WordImportSheet> sheet, WordImportController *controller, PdfImportDestination destination,
    std::function<void(WordImportSheet *, QString)> finish)
{
    auto creating = controller->createNote(std::move(destination));
    const std::optional<QString> id = co_await creating;
    // Nothing returned: the controller shows what happened in its phase.
    if (id && sheet)
        finish(sheet.data(), *id);
}

} // namespace

void WordImportSheet::startCreation()
{
    const PdfImportDestination destination = destination_ ? destination_() : PdfImportDestination();
    runCreation(QPointer<WordImportSheet>(this), controller_, destination,
        [](WordImportSheet *sheet, QString id) { sheet->finish(id); });
}

void WordImportSheet::finish(const QString &noteID)
{
    created_ = noteID;
    accept();
}

void WordImportSheet::done(int result)
{
    if (finished_)
        return;
    finished_ = true;
    QDialog::done(result);
    Q_EMIT closedWith(created_);
}

void WordImportSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (dismissible())
            finish(QString());
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && create_) {
        create_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WordImportSheet::closeEvent(QCloseEvent *event)
{
    if (!dismissible()) {
        event->ignore();
        return;
    }
    event->accept();
    finish(QString());
}

void WordImportSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && block_ && int(appearanceOf(this)) != builtAppearance_)
        rebuild();
}

void WordImportSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowPalette(this).surface);
}

} // namespace pellum
