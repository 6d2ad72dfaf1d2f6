/*
 * Shows the import of a Markdown folder as a row of screens, one for each phase of the controller.
 * rebuild() reads the phase and builds the matching screen, and button presses go back to the
 * controller as start(), importNotes(), requestStop() or a close. The widget pointers belong to
 * the screen that is up and are cleared before the next one is built, while rootNotebook_ outlives
 * the screens and carries the notebook name from the picked folder through the preview to the
 * import. Closing passes through reject(), which holds the sheet open during an import unless
 * closeAllowed_ lets it go. The install function at the end resets the controller before each
 * presentation and after each close.
 */
#include "import/MarkdownImportSheet.h"

#include "app/ui/AppStyle.h"
#include "app/ui/Callout.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/Theme.h"
#include "import/ImportSheetInstall.h"
#include "import/ImportSheetParts.h"
#include "import/MarkdownImportController.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace pellum {

namespace {

// Names that subfolderLine() writes out before it only counts the rest.
constexpr int kSubfolderNames = 4;
// Lines that problemFilesText() writes before it only counts the rest, so a folder full of bad
// files does not flood the box.
constexpr int kProblemFileLines = 50;

// Counts in a text. Qt 6.4 offers no font feature switches, so the digits
// are the font's default ones.
QLabel *tabularLabel(const QString &text, double size, QFont::Weight weight, const QColor &tint, QWidget *parent)
{
    return plainTextLabel(text, size, weight, tint, parent);
}

// A framed box: surface fill, 1-point border, corners of radius 12.
QFrame *sheetBox(const QString &name, const Palette &p, QWidget *parent)
{
    auto *box = new QFrame(parent);
    // The name is also the selector in the style sheet below. QLabel derives from QFrame, so a
    // plain QFrame rule would draw a border around the labels inside the box as well.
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
        // With DontResolveSymlinks a picked link keeps its own path, and so its own name, which
        // pickFolder() later offers as the notebook name.
        dialog->setOptions(dialog->options() | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        const QString path = runFileDialog(dialog);
        // An empty path counts as a cancelled picker, which pickFolder() must be able to tell from
        // a chosen folder.
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
}

// The controller is not owned and is used without a null check, so it must outlive the sheet. Both
// functions may be empty: without pick_ the pick button does nothing, and without closeAllowed_ a
// running import cannot be closed.
MarkdownImportSheet::MarkdownImportSheet(
    MarkdownImportController *controller, PickFolder pick, std::function<bool()> closeAllowed, QWidget *parent)
    : ImportSheet(QStringLiteral("Apple Notlar'dan aktar"), kWidth, kHeight, parent)
    , controller_(controller)
    , pick_(std::move(pick))
    , closeAllowed_(std::move(closeAllowed))
{
    follow(controller_);
}

// A count of zero gets no line. With 3 images, no duplicates and 1 empty file the result is two
// lines, "3 görsel" and "1 boş dosya atlanacak".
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
    // Six notebooks give four names and " ve 2 pellum daha"; exactly four give the names alone.
    if (notebooks.size() > kSubfolderNames)
        line += QStringLiteral(" ve ") + QString::number(notebooks.size() - kSubfolderNames)
            + QStringLiteral(" pellum daha");
    return line;
}

QString MarkdownImportSheet::problemFilesText(const std::vector<MarkdownProblemFile> &files)
{
    const qsizetype count = qsizetype(files.size());
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(count, kProblemFileLines); ++i)
        lines << files[std::size_t(i)].path + QStringLiteral(": ") + files[std::size_t(i)].what;
    QString text = lines.join(u'\n');
    // With 53 files the text has 50 lines and then "ve 3 dosya daha". Exactly 50 files get no such
    // last line.
    if (count > kProblemFileLines)
        text += QStringLiteral("\nve ") + QString::number(count - kProblemFileLines) + QStringLiteral(" dosya daha");
    return text;
}

bool MarkdownImportSheet::dismissible() const
{
    // Reading the folder may be broken off, since no notes are created before the importing phase.
    return controller_->phase().kind != MarkdownImportPhase::Kind::importing;
}

QString MarkdownImportSheet::headline() const
{
    // The pointer is null on screens without counts, such as the intro, and the text is then
    // empty. The getters below treat their own parts the same way.
    return headline_ ? headline_->text() : QString();
}

QStringList MarkdownImportSheet::detailLines() const
{
    QStringList out;
    for (const QLabel *l : details_)
        out.append(l->text());
    return out;
}

QString MarkdownImportSheet::subfolderText() const
{
    return subfolders_ ? subfolders_->text() : QString();
}

QString MarkdownImportSheet::boxText() const
{
    return box_ ? box_->toPlainText() : QString();
}

QAbstractButton *MarkdownImportSheet::defaultButton() const
{
    const MarkdownImportPhase::Kind kind = controller_->phase().kind;
    // While importing, primary_ is "Durdur", and leaving that phase out keeps the stop button from
    // being the default one. The reading and failed screens have no primary button.
    const bool isDefault = kind == MarkdownImportPhase::Kind::idle || kind == MarkdownImportPhase::Kind::ready
        || kind == MarkdownImportPhase::Kind::finished;
    return isDefault ? primary_ : nullptr;
}

bool MarkdownImportSheet::closable() const
{
    // closeAllowed_ is asked only while an import runs, because in the other phases dismissible()
    // already answers yes.
    return dismissible() || (closeAllowed_ && closeAllowed_());
}

void MarkdownImportSheet::dismiss()
{
    // Takes the guarded path through reject(), so a dismissal during an import is dropped just
    // like any other close.
    reject();
}

void MarkdownImportSheet::addCounts(QVBoxLayout *layout, const QString &headline, const QStringList &details)
{
    const Palette &p = windowPalette(this);
    auto *counts = new QVBoxLayout;
    counts->setSpacing(4);
    // Kept, like the detail labels below, so that headline() and detailLines() can read the texts
    // back from the labels on the screen.
    headline_ = tabularLabel(headline, 16, QFont::DemiBold, p.ink, block());
    counts->addWidget(headline_);
    for (const QString &line : details) {
        QLabel *detail = tabularLabel(line, 13, QFont::Normal, p.textTertiary, block());
        details_.append(detail);
        counts->addWidget(detail);
    }
    layout->addLayout(counts);
}

void MarkdownImportSheet::addChoice(QVBoxLayout *layout, const QString &primary, const QString &name)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    addCancel(QStringLiteral("Vazgeç"), QString(), row);
    // Set here so that the caller can connect the button's click, or disable it, right after this
    // call.
    primary_ = addButton(primary, true, name, row);
    // Equal stretch makes the two buttons share the width. The indexes count the items in the row,
    // so this has to come after both buttons were added.
    row->setStretch(0, 1);
    row->setStretch(1, 1);
    layout->addLayout(row);
}

void MarkdownImportSheet::rebuild()
{
    const MarkdownImportPhase &phase = controller_->phase();
    const bool importing = phase.kind == MarkdownImportPhase::Kind::importing;
    // A step of the import moves the bar and the count on the screen that
    // is up: a press on "Durdur" whose release comes after it still stops.
    if (importing && importingScreen_ && blockIsCurrent()) {
        // The bar gets a total of at least 1, because the reading screen passes 0 for a length
        // that is not known. An import with nothing to do thus shows 0 of 1 on the bar, while the
        // text keeps the real numbers.
        showProgress(phase.done, std::max(phase.total, 1), importingText(phase));
        return;
    }
    // Remembered for the next call: only a step that follows an importing screen may take the
    // short way above. The first importing phase after the preview still builds its screen.
    importingScreen_ = importing;
    // These point into the screen about to be replaced. Each screen sets only the parts it has, so
    // a pointer left over from the last one would make the getters and defaultButton() answer for
    // widgets that are no longer shown.
    headline_ = nullptr;
    details_.clear();
    subfolders_ = nullptr;
    rootField_ = nullptr;
    box_ = nullptr;
    primary_ = nullptr;
    QVBoxLayout *layout = replaceBlock();

    switch (phase.kind) {
    case MarkdownImportPhase::Kind::idle:
        buildIntro(layout);
        break;
    case MarkdownImportPhase::Kind::reading:
        addProgress(layout, 0, 0, QStringLiteral("Klasör okunuyor…"), QString());
        addCancel(QStringLiteral("Vazgeç"), QString(), layout);
        break;
    case MarkdownImportPhase::Kind::ready:
        // Read without a check: MarkdownImportPhase::ready() fills in the preview, as finished()
        // does the summary. A phase of either kind must be made through those functions.
        buildPreview(layout, *phase.preview);
        break;
    case MarkdownImportPhase::Kind::importing:
        addProgress(layout, phase.done, std::max(phase.total, 1), importingText(phase), QString());
        primary_ = addButton(QStringLiteral("Durdur"), false, QStringLiteral("stopButton"), layout);
        // Only asks for the stop. The importing screen stays up until the controller moves to
        // another phase, which for a stopped run is meant to be the summary.
        connect(primary_, &QAbstractButton::clicked, this, [this] { controller_->requestStop(); });
        break;
    case MarkdownImportPhase::Kind::finished:
        buildSummary(layout, *phase.summary);
        break;
    case MarkdownImportPhase::Kind::failed:
        addWarning(layout, phase.message, windowPalette(this).danger);
        layout->addStretch(1);
        addCancel(QStringLiteral("Kapat"), QString(), layout);
        break;
    }
    // A disabled button is not handed over, which happens on a preview without new notes.
    showBlock(primary_ && primary_->isEnabled() ? primary_ : nullptr);
}

void MarkdownImportSheet::buildIntro(QVBoxLayout *layout)
{
    const Palette &p = windowPalette(this);
    layout->setSpacing(14);
    layout->addWidget(plainTextLabel(QStringLiteral("Notların Markdown olarak dışa aktarılmış bir klasörden alınır."),
        14, QFont::Normal, p.text, block()));
    QFrame *box = sheetBox(QStringLiteral("stepsBox"), p, block());
    auto *steps = new QVBoxLayout(box);
    steps->setContentsMargins(14, 14, 14, 14);
    steps->setSpacing(8);
    const QString texts[] = {
        // The steps name no other application and no key of another
        // system: only what the exported folder must hold.
        QStringLiteral("Notlarının bulunduğu uygulamada bir klasör aç ve içindeki bütün notları seç."),
        QStringLiteral("Markdown olarak dışa aktar, boş bir klasöre kaydet. Her not klasörü için tekrarla."),
        QStringLiteral("O klasörü burada seç. Görseller şifreli ek olur, alt klasörler pellum olur."),
    };
    // The bound equals the number of entries in texts, so a step added there needs a higher bound
    // here.
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *number = tabularLabel(QString::number(i + 1) + u'.', 13.5, QFont::DemiBold, p.textSecondary, box);
        // The number must stay on one line in its narrow column. Aligned to the top, it stands
        // beside the first line of a step that wraps.
        number->setWordWrap(false);
        number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(plainTextLabel(texts[i], 13.5, QFont::Normal, p.text, box), 1);
        steps->addLayout(row);
    }
    layout->addWidget(box);
    layout->addStretch(1);
    addChoice(layout, QStringLiteral("Klasör seç"), QStringLiteral("pickButton"));
    connect(primary_, &QAbstractButton::clicked, this, &MarkdownImportSheet::pickFolder);
}

void MarkdownImportSheet::buildPreview(QVBoxLayout *layout, const MarkdownImportPreview &preview)
{
    const Palette &p = windowPalette(this);
    layout->setSpacing(14);
    addCounts(
        layout, QString::number(preview.newNotes) + QStringLiteral(" not eklenecek"), previewDetailLines(preview));

    auto *root = new QVBoxLayout;
    root->setSpacing(6);
    root->addWidget(plainTextLabel(
        QStringLiteral("Klasörün kökündeki notların pellumi"), 13, QFont::Medium, p.textSecondary, block()));
    rootField_ = new QLineEdit(block());
    rootField_->setObjectName(QStringLiteral("rootNotebook"));
    // QLineEdit stops at 32767 characters by default and cuts longer text without notice. The
    // limit here is 1048576.
    rootField_->setMaxLength(1 << 20);
    rootField_->setPlaceholderText(QStringLiteral("Pellum yok"));
    // Filled from the member and written back on each edit, so a preview that is built anew shows
    // what the user typed, and startImport() need not read the widget.
    rootField_->setText(rootNotebook_);
    connect(rootField_, &QLineEdit::textChanged, this, [this](const QString &text) { rootNotebook_ = text; });
    root->addWidget(rootField_);
    if (!preview.notebooks.isEmpty()) {
        subfolders_ = plainTextLabel(subfolderLine(preview.notebooks), 12, QFont::Normal, p.textTertiary, block());
        // Room for two lines at the label's own font; four long names could otherwise push the
        // rest of the preview down.
        subfolders_->setMaximumHeight(QFontMetrics(subfolders_->font()).lineSpacing() * 2);
        root->addWidget(subfolders_);
    }
    layout->addLayout(root);

    // Both kinds of refused file share one warning: 2 unreadable and 1 too long are reported as 3.
    const qsizetype problems = preview.unreadable.size() + preview.tooLong.size();
    if (problems > 0)
        addWarning(layout,
            QString::number(problems)
                + QStringLiteral(" dosya alınamıyor: çok uzun ya da UTF-8 değil. Adlarını sonuçta göreceksin."),
            p.warning);
    if (preview.skippedAttachments > 0)
        addWarning(layout,
            QString::number(preview.skippedAttachments)
                + QStringLiteral(" ek alınamıyor: görsel değil ya da klasörde bulunamadı. Notun metni yine eklenir."),
            p.warning);
    // The box takes the free height. Without titles a stretch takes it instead, so the buttons
    // stay at the bottom either way.
    if (!preview.sampleTitles.isEmpty()) {
        box_ = importTextBox(QStringLiteral("sampleTitles"), preview.sampleTitles.join(u'\n'), 13.5, 12, p, block());
        layout->addWidget(box_, 1);
    } else {
        layout->addStretch(1);
    }

    addChoice(layout, QStringLiteral("İçe aktar"), QStringLiteral("importButton"));
    // With only duplicates or empty files there is nothing to create. startImport() checks the
    // button again, so other callers are held back too.
    primary_->setEnabled(preview.newNotes > 0);
    connect(primary_, &QAbstractButton::clicked, this, &MarkdownImportSheet::startImport);
}

void MarkdownImportSheet::buildSummary(QVBoxLayout *layout, const MarkdownImportSummary &summary)
{
    const Palette &p = windowPalette(this);
    layout->setSpacing(14);
    QStringList lines;
    if (summary.imagesAdded > 0)
        lines.append(QString::number(summary.imagesAdded) + QStringLiteral(" görsel eklendi"));
    if (summary.duplicates > 0)
        lines.append(QString::number(summary.duplicates) + QStringLiteral(" not zaten vardı, atlandı"));
    addCounts(layout, QString::number(summary.created) + QStringLiteral(" not eklendi"), lines);

    // A failed save outranks a stop: when both are set, only the failure is shown, since it is the
    // one that left notes out against the user's wish.
    if (summary.saveFailed)
        addWarning(layout,
            QStringLiteral("Kaydetme durdu, kalan notlar eklenmedi. Yeniden çalıştırırsan eklenenler atlanır."),
            p.danger);
    else if (summary.stopped)
        layout->addWidget(importNotice(QStringLiteral("info-circle"),
            QStringLiteral("Durduruldu. Yeniden çalıştırırsan eklenenler atlanır."), p.warning, block()));
    // Images that failed and attachments that were skipped are one number to the user: 2 and 3
    // read as "5 ek alınamadı."
    const qint64 missing = summary.imagesFailed + summary.skippedAttachments;
    if (missing > 0)
        addWarning(layout, QString::number(missing) + QStringLiteral(" ek alınamadı."), p.warning);
    if (!summary.problemFiles.empty()) {
        auto *files = new QVBoxLayout;
        files->setSpacing(6);
        files->addWidget(plainTextLabel(
            QStringLiteral("Kontrol etmen gereken dosyalar"), 13, QFont::Medium, p.textSecondary, block()));
        box_ = importTextBox(
            QStringLiteral("problemFiles"), problemFilesText(summary.problemFiles), 12.5, 10, p, block());
        files->addWidget(box_, 1);
        layout->addLayout(files, 1);
    }
    layout->addWidget(importNotice(QStringLiteral("lock-open"),
        QStringLiteral("Dışa aktardığın klasör şifresiz. Notların yerinde olduğunu gördükten sonra o klasörü sil."),
        p.warning, block()));
    // The file box above has already taken the free height when there are problem files.
    if (summary.problemFiles.empty())
        layout->addStretch(1);
    primary_ = addButton(QStringLiteral("Kapat"), true, QStringLiteral("closeButton"), layout);
    // The call is virtual and so lands in reject() below, which lets it through because the phase
    // is finished.
    connect(primary_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void MarkdownImportSheet::pickFolder()
{
    // picking_ keeps a second press from opening another picker while pick_ has not yet returned.
    if (picking_ || controller_->phase().kind != MarkdownImportPhase::Kind::idle || !pick_)
        return;
    picking_ = true;
    // The sheet may be destroyed while the picker is up. No member may be touched after pick_
    // until this pointer has been checked.
    const QPointer<MarkdownImportSheet> self(this);
    const std::optional<QString> folder = pick_(this);
    if (!self)
        return;
    picking_ = false;
    // The phase is looked at again, as it may have changed while the picker was open.
    if (!folder || controller_->phase().kind != MarkdownImportPhase::Kind::idle)
        return;
    // Set before start(), because the preview fills its field from it. cleanPath() drops a
    // trailing slash, after which fileName() would be empty: "/home/Notlar/" gives "Notlar". For
    // the file system's root the name stays empty, which means no notebook.
    rootNotebook_ = QFileInfo(QDir::cleanPath(*folder)).fileName();
    controller_->start(*folder);
}

void MarkdownImportSheet::startImport()
{
    // importNotes() is reached only from an enabled button in the ready phase. The name is trimmed
    // on the way, so one made only of spaces counts as none.
    if (!primary_ || !primary_->isEnabled() || controller_->phase().kind != MarkdownImportPhase::Kind::ready)
        return;
    // Followed only through the controller's phase; the task runs on by itself.
    controller_->importNotes(rootNotebook_.trimmed());
}

void MarkdownImportSheet::reject()
{
    // QDialog sends both the Escape key and a closed window here, so this one check covers them
    // along with the buttons.
    if (!closable())
        return;
    QDialog::reject();
}

void installMarkdownImportSheet(FeatureSheets &sheets, MarkdownImportSheet::PickFolder pick)
{
    installImportSheet<MarkdownImportController>(sheets, FeatureSheets::Sheet::markdownImport,
        &AppModel::markdownImports,
        [pick](MarkdownImportController &controller, AppModel &, UIState &ui, QWidget *parent) -> QDialog * {
            // Each presentation starts at the intro.
            controller.reset();
            // The sheet keeps the closeAllowed function for its whole life, and the UI state may
            // go before it. A state that is gone counts as permission to close.
            const QPointer<UIState> state(&ui);
            auto *sheet = new MarkdownImportSheet(
                &controller, pick,
                // The flag turned off from elsewhere: the vault is closing.
                [state] { return !state || !state->showMarkdownImporter(); }, parent);
            const QPointer<MarkdownImportController> guard(&controller);
            // Runs for every result of the dialog, so no phase or scan is left for the next
            // presentation. The guard covers a controller destroyed before the sheet finishes.
            QObject::connect(sheet, &QDialog::finished, sheet, [guard] {
                if (guard)
                    guard->reset();
            });
            return sheet;
        });
}

} // namespace pellum
