#include "import/MarkdownImportSheet.h"

#include "app/model/AppModel.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "app/ui/AppStyle.h"
#include "app/ui/ButtonStyle.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/SheetWindow.h"
#include "app/ui/Shortcuts.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "import/ImportSheetParts.h"
#include "import/MarkdownImportController.h"
#include "markdown/Callout.h"

#include <QCloseEvent>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace pellum {

namespace {

const QString markdownWarningIcon = QStringLiteral("exclamationmark.triangle");
constexpr int kSubfolderNames = 4;
constexpr int kProblemFileLines = 50;

// Counts in a text. Qt 6.4 offers no font feature switches, so the digits
// are the font's default ones.
QLabel *tabularLabel(const QString &text, double size, QFont::Weight weight, const QColor &tint, QWidget *parent)
{
    return importSheetLabel(text, size, weight, tint, parent);
}

// A framed box: surface fill, 1-point border, corners of radius 12.
QFrame *sheetBox(const QString &name, const Palette &p, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 12px; background: %3; }")
                           .arg(name, p.border.name(), p.surface.name()));
    return box;
}

// The count under the bar while the notes are added.
QString importingText(const MarkdownImportPhase &phase)
{
    return QStringLiteral("Notlar ekleniyor… %1/%2").arg(phase.done).arg(phase.total);
}

} // namespace

MarkdownImportSheet::PickFolder MarkdownImportSheet::systemPicker()
{
    return [](QWidget *host) -> std::optional<QString> {
        QFileDialog *dialog = makeFileDialog(FileDialogKind::markdownFolder, host, QStringLiteral("Klasör seç"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOptions(dialog->options() | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        const QString path = runFileDialog(dialog);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
}

MarkdownImportSheet::MarkdownImportSheet(
    MarkdownImportController *controller, PickFolder pick, std::function<bool()> closeAllowed, QWidget *parent)
    : QDialog(parent)
    , controller_(controller)
    , pick_(std::move(pick))
    , closeAllowed_(std::move(closeAllowed))
{
    const QString title = QStringLiteral("Apple Notlar'dan aktar");
    makeSheet(this, title);
    setFixedSize(kWidth, kHeight);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    heading_ = importSheetLabel(title, 20, QFont::DemiBold, windowPalette(this).ink, this);
    heading_->setObjectName(QStringLiteral("sheetTitle"));
    column_->addWidget(heading_);

    connect(controller_, &MarkdownImportController::phaseChanged, this, &MarkdownImportSheet::rebuild);
    rebuild();
}

MarkdownImportSheet::~MarkdownImportSheet() = default;

QStringList MarkdownImportSheet::previewDetailLines(const MarkdownImportPreview &preview)
{
    QStringList lines;
    if (preview.images > 0)
        lines.append(QString::number(preview.images) + QStringLiteral(" görsel"));
    if (preview.duplicates > 0)
        lines.append(QString::number(preview.duplicates) + QStringLiteral(" not zaten var, atlanacak"));
    if (preview.emptyFiles > 0)
        lines.append(QString::number(preview.emptyFiles) + QStringLiteral(" boş dosya atlanacak"));
    return lines;
}

QString MarkdownImportSheet::subfolderLine(const QStringList &notebooks)
{
    if (notebooks.isEmpty())
        return QString();
    QString line = QStringLiteral("Alt klasörler: ") + notebooks.mid(0, kSubfolderNames).join(QStringLiteral(", "));
    if (notebooks.size() > kSubfolderNames)
        line += QStringLiteral(" ve ") + QString::number(notebooks.size() - kSubfolderNames)
            + QStringLiteral(" pellum daha");
    return line;
}

QString MarkdownImportSheet::problemFilesText(const QStringList &names)
{
    QString text = names.mid(0, kProblemFileLines).join(u'\n');
    if (names.size() > kProblemFileLines)
        text += QStringLiteral("\nve ") + QString::number(names.size() - kProblemFileLines)
            + QStringLiteral(" dosya daha");
    return text;
}

bool MarkdownImportSheet::dismissible() const
{
    return controller_->phase().kind != MarkdownImportPhase::Kind::importing;
}

QString MarkdownImportSheet::headline() const
{
    return headline_ ? headline_->text() : QString();
}

QStringList MarkdownImportSheet::detailLines() const
{
    QStringList out;
    for (const QLabel *l : details_)
        out.append(l->text());
    return out;
}

QString MarkdownImportSheet::statusText() const
{
    return status_ ? status_->text() : QString();
}

QString MarkdownImportSheet::subfolderText() const
{
    return subfolders_ ? subfolders_->text() : QString();
}

QString MarkdownImportSheet::boxText() const
{
    return box_ ? box_->toPlainText() : QString();
}

QStringList MarkdownImportSheet::noticeTexts() const
{
    QStringList out;
    if (!block_)
        return out;
    for (const Callout *callout : block_->findChildren<Callout *>())
        out.append(callout->text().text);
    return out;
}

QAbstractButton *MarkdownImportSheet::addButton(const QString &text, bool primary, QLayout *layout)
{
    auto *button = new StyledButton(text, primary ? ButtonStyle::primary(44) : ButtonStyle::secondary(44), block_);
    layout->addWidget(button);
    return button;
}

void MarkdownImportSheet::rebuild()
{
    const MarkdownImportPhase &current = controller_->phase();
    const bool importing = current.kind == MarkdownImportPhase::Kind::importing;
    // A step of the import moves the bar and the count on the screen that
    // is up: a press on "Durdur" whose release comes after it still stops.
    if (importing && importingScreen_ && block_ && builtAppearance_ == int(appearanceOf(this))) {
        setImportProgress(progress_, current.done, std::max(current.total, 1));
        status_->setText(importingText(current));
        return;
    }
    importingScreen_ = importing;
    if (block_) {
        column_->removeWidget(block_);
        block_->hide();
        block_->deleteLater();
    }
    block_ = new QWidget(this);
    headline_ = nullptr;
    details_.clear();
    status_ = nullptr;
    subfolders_ = nullptr;
    rootField_ = nullptr;
    box_ = nullptr;
    progress_ = nullptr;
    primary_ = nullptr;
    cancel_ = nullptr;
    builtAppearance_ = int(appearanceOf(this));
    const Palette &p = windowPalette(this);
    setImportTextColour(heading_, p.ink);
    const MarkdownImportPhase &phase = controller_->phase();
    auto *layout = new QVBoxLayout(block_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    switch (phase.kind) {
    case MarkdownImportPhase::Kind::idle:
        buildIntro();
        break;
    case MarkdownImportPhase::Kind::reading:
        progress_ = importProgressBar(0, 0, block_);
        layout->addWidget(progress_);
        status_ = importSheetLabel(QStringLiteral("Klasör okunuyor…"), 14, QFont::Normal, p.textSecondary, block_);
        layout->addWidget(status_);
        layout->addStretch(1);
        cancel_ = addButton(QStringLiteral("Vazgeç"), false, layout);
        connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
        break;
    case MarkdownImportPhase::Kind::ready:
        buildPreview(*phase.preview);
        break;
    case MarkdownImportPhase::Kind::importing:
        progress_ = importProgressBar(phase.done, std::max(phase.total, 1), block_);
        layout->addWidget(progress_);
        status_ = tabularLabel(importingText(phase), 14, QFont::Normal, p.textSecondary, block_);
        layout->addWidget(status_);
        layout->addStretch(1);
        primary_ = addButton(QStringLiteral("Durdur"), false, layout);
        primary_->setObjectName(QStringLiteral("stopButton"));
        connect(primary_, &QAbstractButton::clicked, this, [this] { controller_->requestStop(); });
        break;
    case MarkdownImportPhase::Kind::finished:
        buildSummary(*phase.summary);
        break;
    case MarkdownImportPhase::Kind::failed:
        layout->addWidget(importNotice(markdownWarningIcon, phase.message, p.danger, block_));
        layout->addStretch(1);
        cancel_ = addButton(QStringLiteral("Kapat"), false, layout);
        connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
        break;
    }
    column_->addWidget(block_, 1);
    block_->show();
    if (primary_ && primary_->isEnabled())
        primary_->setFocus();
    else if (cancel_)
        cancel_->setFocus();
    update();
}

void MarkdownImportSheet::buildIntro()
{
    const Palette &p = windowPalette(this);
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    layout->setSpacing(14);
    layout->addWidget(importSheetLabel(QStringLiteral("Notların Markdown olarak dışa aktarılmış bir klasörden alınır."), 14,
        QFont::Normal, p.text, block_));
    QFrame *box = sheetBox(QStringLiteral("stepsBox"), p, block_);
    auto *steps = new QVBoxLayout(box);
    steps->setContentsMargins(14, 14, 14, 14);
    steps->setSpacing(8);
    const QString texts[] = {
        QStringLiteral("Notlar uygulamasında bir klasör aç, notlardan birini seç ve ") + shortcutText(u"⌘A")
            + QStringLiteral("'ya bas."),
        QStringLiteral("Dosya menüsünden Markdown olarak dışa aktar, boş bir klasöre kaydet. Her Notlar klasörü için "
                       "tekrarla."),
        QStringLiteral("O klasörü burada seç. Görseller şifreli ek olur, alt klasörler pellum olur."),
    };
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *number = tabularLabel(QString::number(i + 1) + u'.', 13.5, QFont::DemiBold, p.textSecondary, box);
        number->setWordWrap(false);
        number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(importSheetLabel(texts[i], 13.5, QFont::Normal, p.text, box), 1);
        steps->addLayout(row);
    }
    layout->addWidget(box);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    cancel_ = addButton(QStringLiteral("Vazgeç"), false, row);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    primary_ = addButton(QStringLiteral("Klasör seç"), true, row);
    primary_->setObjectName(QStringLiteral("pickButton"));
    connect(primary_, &QAbstractButton::clicked, this, &MarkdownImportSheet::pickFolder);
    row->setStretch(0, 1);
    row->setStretch(1, 1);
    layout->addLayout(row);
}

void MarkdownImportSheet::buildPreview(const MarkdownImportPreview &preview)
{
    const Palette &p = windowPalette(this);
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    layout->setSpacing(14);

    auto *counts = new QVBoxLayout;
    counts->setSpacing(4);
    headline_ = tabularLabel(
        QString::number(preview.newNotes) + QStringLiteral(" not eklenecek"), 16, QFont::DemiBold, p.ink, block_);
    counts->addWidget(headline_);
    for (const QString &line : previewDetailLines(preview)) {
        QLabel *detail = tabularLabel(line, 13, QFont::Normal, p.textTertiary, block_);
        details_.append(detail);
        counts->addWidget(detail);
    }
    layout->addLayout(counts);

    auto *root = new QVBoxLayout;
    root->setSpacing(6);
    root->addWidget(importSheetLabel(
        QStringLiteral("Klasörün kökündeki notların pellumi"), 13, QFont::Medium, p.textSecondary, block_));
    rootField_ = new QLineEdit(block_);
    rootField_->setObjectName(QStringLiteral("rootNotebook"));
    rootField_->setMaxLength(1 << 20);
    rootField_->setPlaceholderText(QStringLiteral("Pellum yok"));
    rootField_->setText(rootNotebook_);
    connect(rootField_, &QLineEdit::textChanged, this, [this](const QString &text) { rootNotebook_ = text; });
    root->addWidget(rootField_);
    if (!preview.notebooks.isEmpty()) {
        subfolders_ = importSheetLabel(subfolderLine(preview.notebooks), 12, QFont::Normal, p.textTertiary, block_);
        subfolders_->setMaximumHeight(QFontMetrics(subfolders_->font()).lineSpacing() * 2);
        root->addWidget(subfolders_);
    }
    layout->addLayout(root);

    const qsizetype problems = preview.unreadable.size() + preview.tooLong.size();
    if (problems > 0)
        layout->addWidget(importNotice(markdownWarningIcon,
            QString::number(problems)
                + QStringLiteral(" dosya alınamıyor: çok uzun ya da UTF-8 değil. Adlarını sonuçta göreceksin."),
            p.warning, block_));
    if (preview.skippedAttachments > 0)
        layout->addWidget(importNotice(markdownWarningIcon,
            QString::number(preview.skippedAttachments)
                + QStringLiteral(" ek alınamıyor: görsel değil ya da klasörde bulunamadı. Notun metni yine eklenir."),
            p.warning, block_));
    if (!preview.sampleTitles.isEmpty()) {
        box_ = importTextBox(QStringLiteral("sampleTitles"), preview.sampleTitles.join(u'\n'), 13.5, 12, p, block_);
        layout->addWidget(box_, 1);
    } else {
        layout->addStretch(1);
    }

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    cancel_ = addButton(QStringLiteral("Vazgeç"), false, row);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    primary_ = addButton(QStringLiteral("İçe aktar"), true, row);
    primary_->setObjectName(QStringLiteral("importButton"));
    primary_->setEnabled(preview.newNotes > 0);
    connect(primary_, &QAbstractButton::clicked, this, &MarkdownImportSheet::startImport);
    row->setStretch(0, 1);
    row->setStretch(1, 1);
    layout->addLayout(row);
}

void MarkdownImportSheet::buildSummary(const MarkdownImportSummary &summary)
{
    const Palette &p = windowPalette(this);
    auto *layout = static_cast<QVBoxLayout *>(block_->layout());
    layout->setSpacing(14);

    auto *counts = new QVBoxLayout;
    counts->setSpacing(4);
    headline_ = tabularLabel(
        QString::number(summary.created) + QStringLiteral(" not eklendi"), 16, QFont::DemiBold, p.ink, block_);
    counts->addWidget(headline_);
    QStringList lines;
    if (summary.imagesAdded > 0)
        lines.append(QString::number(summary.imagesAdded) + QStringLiteral(" görsel eklendi"));
    if (summary.duplicates > 0)
        lines.append(QString::number(summary.duplicates) + QStringLiteral(" not zaten vardı, atlandı"));
    for (const QString &line : lines) {
        QLabel *detail = tabularLabel(line, 13, QFont::Normal, p.textTertiary, block_);
        details_.append(detail);
        counts->addWidget(detail);
    }
    layout->addLayout(counts);

    if (summary.saveFailed)
        layout->addWidget(importNotice(markdownWarningIcon,
            QStringLiteral("Kaydetme durdu, kalan notlar eklenmedi. Yeniden çalıştırırsan eklenenler atlanır."),
            p.danger, block_));
    else if (summary.stopped)
        layout->addWidget(importNotice(QStringLiteral("info.circle"),
            QStringLiteral("Durduruldu. Yeniden çalıştırırsan eklenenler atlanır."), p.warning, block_));
    const qint64 missing = summary.imagesFailed + summary.skippedAttachments;
    if (missing > 0)
        layout->addWidget(
            importNotice(markdownWarningIcon, QString::number(missing) + QStringLiteral(" ek alınamadı."), p.warning, block_));
    if (!summary.problemFiles.isEmpty()) {
        auto *files = new QVBoxLayout;
        files->setSpacing(6);
        files->addWidget(
            importSheetLabel(QStringLiteral("Kontrol etmen gereken dosyalar"), 13, QFont::Medium, p.textSecondary, block_));
        box_ = importTextBox(QStringLiteral("problemFiles"), problemFilesText(summary.problemFiles), 12.5, 10, p, block_);
        files->addWidget(box_, 1);
        layout->addLayout(files, 1);
    }
    layout->addWidget(importNotice(QStringLiteral("lock.open"),
        QStringLiteral("Dışa aktardığın klasör şifresiz. Notların yerinde olduğunu gördükten sonra o klasörü sil."),
        p.warning, block_));
    if (summary.problemFiles.isEmpty())
        layout->addStretch(1);
    primary_ = addButton(QStringLiteral("Kapat"), true, layout);
    primary_->setObjectName(QStringLiteral("closeButton"));
    connect(primary_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void MarkdownImportSheet::pickFolder()
{
    if (picking_ || controller_->phase().kind != MarkdownImportPhase::Kind::idle || !pick_)
        return;
    picking_ = true;
    const QPointer<MarkdownImportSheet> self(this);
    const std::optional<QString> folder = pick_(this);
    if (!self)
        return;
    picking_ = false;
    if (!folder || controller_->phase().kind != MarkdownImportPhase::Kind::idle)
        return;
    rootNotebook_ = QFileInfo(QDir::cleanPath(*folder)).fileName();
    controller_->start(*folder);
}

void MarkdownImportSheet::startImport()
{
    if (!primary_ || !primary_->isEnabled() || controller_->phase().kind != MarkdownImportPhase::Kind::ready)
        return;
    // Followed only through the controller's phase; the task runs on by itself.
    controller_->importNotes(rootNotebook_.trimmed());
}

void MarkdownImportSheet::reject()
{
    if (!dismissible() && !(closeAllowed_ && closeAllowed_()))
        return;
    QDialog::reject();
}

void MarkdownImportSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (dismissible())
            reject();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const MarkdownImportPhase::Kind kind = controller_->phase().kind;
        const bool isDefault = kind == MarkdownImportPhase::Kind::idle || kind == MarkdownImportPhase::Kind::ready
            || kind == MarkdownImportPhase::Kind::finished;
        if (isDefault && primary_ && primary_->isEnabled())
            primary_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MarkdownImportSheet::closeEvent(QCloseEvent *event)
{
    if (!dismissible() && !(closeAllowed_ && closeAllowed_())) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::reject();
}

void MarkdownImportSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && block_ && int(appearanceOf(this)) != builtAppearance_)
        rebuild();
}

void MarkdownImportSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowPalette(this).surface);
}

void installMarkdownImportSheet(MarkdownImportSheet::PickFolder pick)
{
    FeatureSheets::install(
        FeatureSheets::Sheet::markdownImport, [pick](AppModel &app, UIState &ui, QWidget *parent) -> QDialog * {
            auto *controller = dynamic_cast<MarkdownImportController *>(app.markdownImports());
            if (!controller)
                return nullptr;
            // Each presentation starts at the intro.
            controller->reset();
            const QPointer<UIState> state(&ui);
            auto *sheet = new MarkdownImportSheet(
                controller, pick,
                // The flag turned off from elsewhere: the vault is closing.
                [state] { return !state || !state->showMarkdownImporter(); }, parent);
            const QPointer<MarkdownImportController> guard(controller);
            QObject::connect(sheet, &QDialog::finished, sheet, [guard] {
                if (guard)
                    guard->reset();
            });
            return sheet;
        });
}

} // namespace pellum
