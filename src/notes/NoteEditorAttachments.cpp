// The note editor's image and file sections and the image sources of the
// note (the open panel, drops and paste).

#include "notes/NoteEditorView.h"

#include "app/model/AppModel.h"
#include "app/model/UIState.h"
#include "app/ui/ConfirmSheet.h"
#include "attachments/AttachmentViews.h"
#include "attachments/ImageImportController.h"
#include "attachments/ImageViews.h"
#include "notes/NoteBodyEdit.h"
#include "notes/NoteTitleField.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace pellum {
namespace {

// Upper limits for the heights of the scrolling boxes that refreshAttachments uses while the note
// is being edited. Shorter content keeps its own height.
constexpr int kImageBoxHeight = 140;
constexpr int kFileBoxHeight = 108;
constexpr double kImageDeleteToastSeconds = 1.8;

// Wraps content in a frameless scroll area that grows it to the viewport's width, so a vertical
// bar is the one way to scroll. setWidget hands the content over to the scroll area, which then
// deletes it.
QScrollArea *sectionScroller(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// Runs `resized` after the watched widget changed its width.
class WidthWatcher final : public QObject {
public:
    // The watched widget becomes the parent, so the watcher needs no other owner and goes away
    // with it.
    WidthWatcher(QWidget *watched, std::function<void()> resized)
        : QObject(watched)
        , resized_(std::move(resized))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *resize = static_cast<QResizeEvent *>(event);
            // Height changes are passed over because the callback itself may set a new height;
            // reacting to those would make it call itself again and again. The call is queued so
            // that it runs after the layout pass that sent the event, and it is dropped if the
            // watcher is gone by then.
            if (resize->size().width() != resize->oldSize().width())
                QMetaObject::invokeMethod(this, resized_, Qt::QueuedConnection);
        }
        // The event is only observed, so the widget still handles it.
        return false;
    }

private:
    std::function<void()> resized_;
};

} // namespace

// Creates the voice, image and file sections in that order in the block and connects what
// refreshes them. Without an application model or UI state nothing is built, a case
// refreshAttachments recognises by the missing imageSection_.
void NoteEditorView::buildAttachmentSections(QVBoxLayout *block)
{
    if (!options_.app || !options_.ui)
        return;
    AppModel *app = options_.app;
    // Stays null when there is no import controller of this type. The sections are then still
    // built, but drops, paste and the open panel are not set up.
    auto *imports = dynamic_cast<ImageImportController *>(app->imageImports());

    voiceSection_ = new QWidget(headerBlock_);
    voiceSection_->setObjectName(QStringLiteral("voiceSection"));
    voiceColumn_ = new QVBoxLayout(voiceSection_);
    voiceColumn_->setContentsMargins(0, 0, 0, 0);
    voiceColumn_->setSpacing(8);
    block->addWidget(voiceSection_);
    voiceSection_->hide();

    imageSection_ = new QWidget(headerBlock_);
    imageSection_->setObjectName(QStringLiteral("imageSection"));
    {
        auto *box = new QVBoxLayout(imageSection_);
        box->setContentsMargins(0, 0, 0, 0);
        imageGrid_ = new NoteImageGrid(false, [this](const AttachmentMeta &meta) { editor_->openImage(meta); });
        imageGrid_->setAskDelete([this](const AttachmentMeta &meta) { askDeleteImage(meta); });
        imageScroll_ = sectionScroller(imageGrid_, imageSection_);
        box->addWidget(imageScroll_);
        // The grid's height depends on its width, so a new viewport width calls for a new fixed
        // height.
        new WidthWatcher(imageScroll_->viewport(), [this] { refreshAttachments(); });
    }
    block->addWidget(imageSection_);

    fileSection_ = new QWidget(headerBlock_);
    fileSection_->setObjectName(QStringLiteral("fileSection"));
    {
        auto *box = new QVBoxLayout(fileSection_);
        box->setContentsMargins(0, 0, 0, 0);
        auto *rows = new QWidget;
        rows->setAutoFillBackground(false);
        fileColumn_ = new QVBoxLayout(rows);
        fileColumn_->setContentsMargins(0, 0, 0, 0);
        fileColumn_->setSpacing(8);
        fileScroll_ = sectionScroller(rows, fileSection_);
        box->addWidget(fileScroll_);
    }
    block->addWidget(fileSection_);

    if (imports) {
        // Adding by drop and paste is off for a note in the trash (and on
        // while there is no vault or no such note).
        NoteEditorController *editor = editor_.get();
        imageSources_ = new ImageSources(this, imports, editor_->noteID(), [editor] {
            return !editor->storedNote() || !editor->isTrashed();
        });
        // Running imports count as tiles, so their number changes the grid's height and whether it
        // is shown.
        connect(imports, &ImageImportController::activeChanged, this, &NoteEditorView::refreshAttachments);
        // The text fields would take drops and Paste themselves.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Queued, so the two fields are read after the current call has returned to the
                // event loop. Each is listed with its viewport because a scroll area receives
                // drops through its viewport but key presses itself. The casts give the list one
                // element type.
                for (QWidget *w : { static_cast<QWidget *>(body_), body_ ? body_->viewport() : nullptr,
                         static_cast<QWidget *>(title_), title_ ? title_->viewport() : nullptr })
                    imageSources_->watch(w);
            },
            Qt::QueuedConnection);
    }
    // Leaving or entering editing decides whether long sections are boxed with a scroll bar or
    // shown in full.
    connect(editor_.get(), &NoteEditorController::editingChanged, this, &NoteEditorView::refreshAttachments);
    connect(editor_.get(), &NoteEditorController::imageRequestChanged, this, &NoteEditorView::presentImageRequest,
        Qt::QueuedConnection);
    imageSection_->hide();
    fileSection_->hide();
}


// Asks before deleting one image. imageDelete_ holds the open sheet, so a second request while it
// is up does nothing.
void NoteEditorView::askDeleteImage(const AttachmentMeta &meta)
{
    // Delete on a tile asks as the viewer does; a note in the trash keeps
    // its images.
    if (!options_.app || editor_->isTrashed() || imageDelete_)
        return;
    auto *sheet = new ConfirmSheet(QStringLiteral("Görsel silinsin mi?"), QStringLiteral("Bu işlem geri alınamaz."),
        { { QStringLiteral("Sil"), ConfirmRole::destructive, QStringLiteral("deleteImage") },
            { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
        window());
    imageDelete_ = sheet;
    QPointer<ConfirmSheet> guard(sheet);
    // Taken before the sheet is presented, since the sheet may move the focus. The guarded pointer
    // turns null if that tile is deleted together with its image.
    QPointer<QWidget> focusBefore(QApplication::focusWidget());
    const QString noteID = editor_->noteID();
    connect(sheet, &ConfirmSheet::finished, this, [this, guard, focusBefore, noteID, meta](QAbstractButton *clicked) {
        // Anything but the destructive button keeps the image, including a sheet that finished
        // with no button clicked or that no longer exists.
        const bool remove = guard && clicked && guard->roleOf(clicked) == ConfirmRole::destructive;
        // The sheet is still sending its signal here, so it is left to the event loop to delete.
        if (guard)
            guard->deleteLater();
        imageDelete_ = nullptr;
        if (remove) {
            try {
                // Looked up now rather than when the sheet opened, because the vault may have been
                // closed in between. The throw sends that case down the same path as a failed
                // removal, with the same toast; its text is not shown.
                Vault *vault = options_.app->vault();
                if (!vault)
                    throw std::runtime_error("locked");
                vault->removeAttachment(noteID, meta.id);
            } catch (const std::exception &) {
                if (options_.ui)
                    options_.ui->showFailureToast(QStringLiteral("Görsel silinemedi."), kImageDeleteToastSeconds);
            }
        }
        // The keyboard goes back to the grid: the same tile, or the first
        // one left when it was deleted.
        if (focusBefore && focusBefore->isVisible())
            focusBefore->setFocus(Qt::OtherFocusReason);
        else if (imageGrid_ && !imageGrid_->tiles().empty())
            imageGrid_->tiles().front()->setFocus(Qt::OtherFocusReason);
    });
    // Presented after the connection is made, so the answer cannot be missed.
    sheet->present();
}

// Brings the three sections in line with the stored note, the running imports and the editing
// state. It can be called at any time after the sections exist: voice bars and file rows are kept
// while their lists are unchanged, and the heights are worked out anew.
void NoteEditorView::refreshAttachments()
{
    if (!imageSection_ || !options_.app)
        return;
    AppModel *app = options_.app;
    auto *imports = dynamic_cast<ImageImportController *>(app->imageImports());
    const bool editing = editor_->editing();
    const bool trashed = editor_->isTrashed();

    // One bar per recording, rebuilt only when the list changes.
    const std::vector<AttachmentMeta> voices = editor_->voiceAttachments();
    EditorVoicePlayer *player = editor_->environment().features.player;
    // Moving the note to or from the trash also rebuilds the bars, since whether a bar offers
    // deletion is fixed when it is made.
    if (voices != shownVoices_ || voiceBarsDeletable_ != !trashed) {
        // Has to be worked out before shownVoices_ is overwritten. Changed details under the same
        // ids rebuild the bars but do not notify the editor; an added, removed or reordered id
        // does both.
        const bool idsChanged = [&] {
            if (voices.size() != shownVoices_.size())
                return true;
            for (std::size_t i = 0; i < voices.size(); ++i)
                if (voices[i].id != shownVoices_[i].id)
                    return true;
            return false;
        }();
        shownVoices_ = voices;
        voiceBarsDeletable_ = !trashed;
        for (QWidget *bar : voiceBars_)
            bar->deleteLater();
        voiceBars_.clear();
        // A bar's callback may run after the UI state is gone, so it gets a guarded pointer.
        QPointer<UIState> ui(options_.ui);
        for (const AttachmentMeta &meta : voices) {
            QWidget *bar = player ? player->makePlaybackBar(editor_->noteID(), meta, !trashed, false,
                                        [ui](const QString &text) {
                                            if (ui)
                                                ui->showFailureToast(text, 1.8);
                                        },
                                        voiceSection_)
                                  : nullptr;
            // Without a player, or when the player returns no bar, the recording is left out. That
            // is why the section's visibility goes by voiceBars_ and not by the list of
            // recordings.
            if (!bar)
                continue;
            voiceColumn_->addWidget(bar);
            voiceBars_.push_back(bar);
        }
        if (idsChanged) {
            QStringList voiceIDs;
            for (const AttachmentMeta &meta : voices)
                voiceIDs << meta.id;
            // Called after shownVoices_ is updated, so a refresh started from inside it finds
            // equal lists and does not build the bars again.
            editor_->voiceAttachmentsChanged(voiceIDs);
        }
    }
    voiceSection_->setVisible(!voiceBars_.empty());

    const std::vector<AttachmentMeta> images = editor_->imageAttachments();
    const int importing = imports ? imports->active(editor_->noteID()) : 0;
    imageGrid_->setImages(images);
    imageGrid_->setImporting(importing);
    const int tiles = static_cast<int>(images.size()) + importing;
    imageSection_->setVisible(tiles > 0);
    // The viewport may have no width before its first layout. The watcher calls again once the
    // real width is known.
    const int gridWidth = std::max(1, imageScroll_->viewport()->width());
    const int full = imageGrid_->heightForWidth(gridWidth);
    // Imports count as tiles, so five images and one import are enough for the box. While editing,
    // a grid of 300 is then cut to 140, but one of 120 stays 120.
    const bool imageBox = editing && tiles >= 6;
    // The bar is forced on or off rather than shown as needed, so its presence does not depend on
    // the height being set below. If it narrows the viewport, the watcher asks for one more
    // refresh with the new width.
    imageScroll_->setVerticalScrollBarPolicy(imageBox ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    imageScroll_->setFixedHeight(imageBox ? std::min(full, kImageBoxHeight) : full);

    QStringList ids;
    for (const AttachmentMeta &meta : images)
        ids << meta.id;
    if (ids != shownImageIDs_) {
        // Stored before the editor is told, for the same reason as with the recordings.
        shownImageIDs_ = ids;
        editor_->imageAttachmentsChanged(ids);
    }

    // File rows are rebuilt only when the list changes.
    const std::vector<AttachmentMeta> files = editor_->fileAttachments();
    // The size test comes first and the loop stops once same is false, so fileRows_ is not read
    // past its end. A row also counts as outdated when its delete button does not fit the note's
    // trash state.
    bool same = files.size() == fileRows_.size();
    for (std::size_t i = 0; same && i < files.size(); ++i)
        same = fileRows_[i]->meta() == files[i] && (fileRows_[i]->deleteButton() != nullptr) == !trashed;
    if (!same) {
        for (NoteFileRow *row : fileRows_)
            row->deleteLater();
        fileRows_.clear();
        for (const AttachmentMeta &meta : files) {
            auto *row = new NoteFileRow(*app, *options_.ui, editor_->noteID(), meta, !trashed,
                QStringLiteral("download"), QStringLiteral("Kaydet"), fileColumn_->parentWidget());
            fileColumn_->addWidget(row);
            fileRows_.push_back(row);
        }
    }
    fileSection_->setVisible(!files.empty());
    int rowsHeight = 0;
    for (NoteFileRow *row : fileRows_)
        rowsHeight += row->sizeHint().height();
    // There is one gap fewer than there are rows: three rows add 2 * 8 = 16. The lower bound keeps
    // an empty list from subtracting a gap.
    rowsHeight += fileColumn_->spacing() * std::max(0, static_cast<int>(fileRows_.size()) - 1);
    // While editing, three rows of 40 need 120 + 16 = 136 and are cut to 108. One or two rows are
    // shown in full.
    const bool fileBox = editing && files.size() > 2;
    fileScroll_->setVerticalScrollBarPolicy(fileBox ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    fileScroll_->setFixedHeight(fileBox ? std::min(rowsHeight, kFileBoxHeight) : rowsHeight);
}

void NoteEditorView::presentImageRequest()
{
    // Null when no import controller was found while building the sections.
    if (!imageSources_)
        return;
    QPointer<NoteEditorView> self(this);
    // The callback may come after the view is gone, hence the guarded pointer. It clears the
    // request only if that is still the file one, so a different request made in the meantime is
    // kept.
    imageSources_->present(editor_->imageRequest(), [self] {
        if (self && self->editor_->imageRequest() == ImageSourceRequest::file)
            self->editor_->setImageRequest(std::nullopt);
    });
}

} // namespace pellum
