#include "import/PDFImportSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/ButtonStyle.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "import/ImportSheetParts.h"
#include "import/PDFImportController.h"
#include "markdown/Callout.h"
#include "markdown/MarkdownTheme.h"

#include <QCheckBox>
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

#include <algorithm>
#include <optional>

namespace pellum {

namespace {

const QString warningIcon = QStringLiteral("exclamationmark.triangle");

QString recognitionNotice()
{
    return QStringLiteral("Metin tanıma bu sistemde düşük kalitede çalıştı. Türkçe harfler ve sözcükler bozuk "
                          "olabilir, oluşturmadan önce kontrol et.");
}

} // namespace

PDFImportSheet::PDFImportSheet(
    PDFImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent)
    : QDialog(parent)
    , controller_(controller)
    , destination_(std::move(destination))
{
    const QString title = QStringLiteral("PDF'ten not oluştur");
    makeSheet(this, title);
    setFixedSize(kWidth, kHeight);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    heading_ = importSheetLabel(title, 20, QFont::DemiBold, windowPalette(this).ink, this);
    heading_->setObjectName(QStringLiteral("sheetTitle"));
    column_->addWidget(heading_);

    connect(controller_, &PDFImportController::phaseChanged, this, &PDFImportSheet::rebuild);
    rebuild();
}

PDFImportSheet::~PDFImportSheet() = default;

bool PDFImportSheet::dismissible() const
{
    return controller_->phase().kind != PDFImportPhase::Kind::creating;
}

QString PDFImportSheet::statusText() const
{
    return status_ ? status_->text() : QString();
}

QString PDFImportSheet::previewText() const
{
    return preview_ ? preview_->toPlainText() : QString();
}

QStringList PDFImportSheet::noticeTexts() const
{
    QStringList out;
    if (!block_)
        return out;
    for (const Callout *callout : block_->findChildren<Callout *>())
        out.append(callout->text().text);
    return out;
}

namespace {

// The bar and the count of a reading phase.
struct ReadingProgress {
    int done = 0;
    int total = 0;
    QString status;
};

// None for the phases that are not a reading.
std::optional<ReadingProgress> readingProgress(const PDFImportPhase &phase)
{
    switch (phase.kind) {
    case PDFImportPhase::Kind::idle:
        return ReadingProgress { 0, 0, QStringLiteral("Okunuyor…") };
    case PDFImportPhase::Kind::reading:
        return ReadingProgress { phase.done, phase.total,
            phase.total >= 1 ? QStringLiteral("Okunuyor… %1/%2 sayfa").arg(phase.done).arg(phase.total)
                             : QStringLiteral("Okunuyor…") };
    case PDFImportPhase::Kind::recognizing:
        return ReadingProgress { phase.done, phase.total,
            QStringLiteral("Taranmış sayfalar okunuyor… %1/%2").arg(phase.done).arg(phase.total) };
    default:
        return std::nullopt;
    }
}

} // namespace

void PDFImportSheet::rebuild()
{
    const auto reading = readingProgress(controller_->phase());
    // A step of the reading moves the bar and the count on the screen that
    // is up: a press on "Vazgeç" whose release comes after it still counts.
    if (reading && readingScreen_ && block_ && builtAppearance_ == int(appearanceOf(this))) {
        setImportProgress(progress_, reading->done, reading->total);
        status_->setText(reading->status);
        return;
    }
    readingScreen_ = reading.has_value();
    if (block_) {
        column_->removeWidget(block_);
        block_->hide();
        block_->deleteLater();
    }
    block_ = new QWidget(this);
    status_ = nullptr;
    progress_ = nullptr;
    preview_ = nullptr;
    keep_ = nullptr;
    create_ = nullptr;
    cancel_ = nullptr;
    outcome_ = nullptr;
    builtAppearance_ = int(appearanceOf(this));
    const Palette &p = windowPalette(this);
    setImportTextColour(heading_, p.ink);
    const PDFImportPhase &phase = controller_->phase();
    auto *layout = new QVBoxLayout(block_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    const auto callout = [&](const QString &text, const QColor &tint) {
        auto *box = new Callout(warningIcon, text, tint, block_);
        box->setAppearance(markdownAppearance(appearanceOf(this)));
        layout->addWidget(box);
    };

    switch (phase.kind) {
    case PDFImportPhase::Kind::idle:
    case PDFImportPhase::Kind::reading:
    case PDFImportPhase::Kind::recognizing:
        buildProgress(reading->done, reading->total, reading->status);
        break;
    case PDFImportPhase::Kind::ready:
        buildPreview();
        break;
    case PDFImportPhase::Kind::creating:
        layout->addWidget(importProgressBar(0, 0, block_));
        status_ = importSheetLabel(QStringLiteral("Not oluşturuluyor…"), 14, QFont::Normal, p.textSecondary, block_);
        layout->addWidget(status_);
        layout->addStretch(1);
        break;
    case PDFImportPhase::Kind::attachmentFailed: {
        callout(QStringLiteral("Not oluştu, ama özgün PDF eklenemedi: ") + phase.message, p.warning);
        layout->addStretch(1);
        auto *open = new StyledButton(QStringLiteral("Notu aç"), ButtonStyle::primary(44), block_);
        open->setObjectName(QStringLiteral("openNoteButton"));
        const QString id = phase.noteID;
        connect(open, &QAbstractButton::clicked, this, [this, id] { finish(id); });
        layout->addWidget(open);
        outcome_ = open;
        break;
    }
    case PDFImportPhase::Kind::failed: {
        callout(phase.message, p.danger);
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

void PDFImportSheet::buildProgress(int done, int total, const QString &status)
{
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    layout->setSpacing(12);
    progress_ = importProgressBar(done, total, block_);
    layout->addWidget(progress_);
    status_ = importSheetLabel(status, 14, QFont::Normal, windowPalette(this).textSecondary, block_);
    status_->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(status_);
    layout->addStretch(1);
    auto *cancel = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), block_);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(QString()); });
    layout->addWidget(cancel);
    cancel_ = cancel;
}

void PDFImportSheet::buildPreview()
{
    const Palette &p = windowPalette(this);
    const PdfImportPreview &preview = *controller_->phase().preview;
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    layout->setSpacing(14);

    auto *header = new QVBoxLayout;
    header->setSpacing(2);
    QLabel *title = importSheetLabel(preview.title, 16, QFont::DemiBold, p.ink, block_);
    title->setObjectName(QStringLiteral("previewTitle"));
    // At most three lines.
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 3);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    header->addWidget(title);
    header->addWidget(
        importSheetLabel(QStringLiteral("%1 sayfa").arg(preview.pageCount), 13, QFont::Normal, p.textTertiary, block_));
    layout->addLayout(header);

    const auto callout = [&](const QString &text) {
        auto *box = new Callout(warningIcon, text, p.warning, block_);
        box->setAppearance(markdownAppearance(appearanceOf(this)));
        layout->addWidget(box);
    };
    if (preview.lowQualityOCR)
        callout(recognitionNotice());
    if (preview.unreadablePages >= 1)
        callout(QStringLiteral("%1 sayfada okunabilir metin bulunamadı. Bu sayfalar notta eksik olabilir.")
                    .arg(preview.unreadablePages));

    preview_ = importTextBox(QStringLiteral("previewBox"), importPreviewExcerpt(preview.body), 13.5, 12, p, block_);
    layout->addWidget(preview_, 1);

    keep_ = new QCheckBox(QStringLiteral("Özgün PDF'i şifreli ek olarak sakla"), block_);
    keep_->setObjectName(QStringLiteral("keepOriginal"));
    keep_->setFont(themeFont(14.5, QFont::Normal));
    keep_->setChecked(keepOriginal_);
    setImportTextColour(keep_, p.ink);
    connect(keep_, &QCheckBox::toggled, this, [this](bool on) { keepOriginal_ = on; });
    layout->addWidget(keep_);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *cancel = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), block_);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(QString()); });
    auto *create = new StyledButton(QStringLiteral("Not oluştur"), ButtonStyle::primary(44), block_);
    create->setObjectName(QStringLiteral("createButton"));
    connect(create, &QAbstractButton::clicked, this, &PDFImportSheet::startCreation);
    row->addWidget(cancel, 1);
    row->addWidget(create, 1);
    layout->addLayout(row);
    cancel_ = cancel;
    create_ = create;
}

void PDFImportSheet::startCreation()
{
    const PdfImportDestination destination = destination_ ? destination_() : PdfImportDestination();
    const bool keep = keepOriginal_;
    const QPointer<PDFImportSheet> self(this);
    auto run = [](QPointer<PDFImportSheet> sheet, PDFImportController *controller, PdfImportDestination where,
                   bool keepPDF) -> QCoro::Task<void> {
        auto creating = controller->createNote(std::move(where), keepPDF);
        const std::optional<QString> id = co_await creating;
        // Nothing returned: the controller shows what happened in its phase.
        if (id && sheet)
            sheet->finish(*id);
    };
    run(self, controller_, destination, keep);
}

void PDFImportSheet::finish(const QString &noteID)
{
    created_ = noteID;
    accept();
}

void PDFImportSheet::done(int result)
{
    if (finished_)
        return;
    finished_ = true;
    QDialog::done(result);
    Q_EMIT closedWith(created_);
}

void PDFImportSheet::keyPressEvent(QKeyEvent *event)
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

void PDFImportSheet::closeEvent(QCloseEvent *event)
{
    if (!dismissible()) {
        event->ignore();
        return;
    }
    event->accept();
    finish(QString());
}

void PDFImportSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && block_ && int(appearanceOf(this)) != builtAppearance_)
        rebuild();
}

void PDFImportSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowPalette(this).surface);
}

} // namespace pellum
