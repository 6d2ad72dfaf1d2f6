#pragma once

// The card of one note in a note list: the title (with a pin mark for a
// pinned note), the day of its last change, a two-line plain preview of the
// body and up to three chips (the first two tags and the checklist
// progress). The card of the selected note is raised: a filled, outlined
// card with a soft shadow; the others lie flat on the list's background.
//
// Cards are painted by a delegate inside a QListView, so a list of ten
// thousand notes creates no widget per note: only the rows in view are
// painted. Measuring a card needs its preview and the preview's width,
// worked out once per note body and kept with the row; the list measures
// only the cards in view and a screen above and below, and lays the others
// out at the height most measured cards have until they come near the
// view. The card only displays; choosing and opening a note belong to the
// list that hosts it.

#include "vault/DateTexts.h"
#include "vault/Note.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pellum {

// "Adsız not" for an exactly empty title; any other title unchanged (a title
// of spaces stays spaces).
QString noteDisplayTitle(const QString &title);

struct NoteCardChip {
    QString text;
    bool accent = false;
    friend bool operator==(const NoteCardChip &, const NoteCardChip &) = default;
};

// What one card shows, worked out from the note and the selection.
struct NoteCardContent {
    QString title;
    QString dayLabel;
    QString preview; // empty: no preview line
    std::vector<NoteCardChip> chips; // 0 to 3
    bool pinned = false;
    bool selected = false;
};

// "#" and each of the first two tags, then the task progress when the body
// has tasks.
std::vector<QString> noteCardChipTexts(const Note &note);
// Only the first chip of a selected card, and only a tag chip, is accented.
bool noteCardChipAccent(std::size_t position, const QString &text, bool selected);
NoteCardContent noteCardContent(const Note &note, bool selected, const DateContext &context = DateContext::system());

// The notes of a list, one row each. Qt::DisplayRole is the shown title,
// IDRole the note id. The rows are notes the model keeps itself
// (setNotes), or positions in a list kept elsewhere, the open vault's
// (showList): no note is copied, and the owner tells the model which rows
// come, go, move or change, so that views keep what they know of the rest.
class NoteCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IDRole = Qt::UserRole + 1 };
    using Position = std::uint32_t;
    // The position of an id in the list, when it has one.
    using Locate = std::function<std::optional<Position>(const QString &id)>;

    explicit NoteCardModel(QObject *parent = nullptr);
    // The notes it kept and the previews it worked out are overwritten when
    // it is their last holder, here and whenever it lets them go.
    ~NoteCardModel() override;

    // Rows whose note value did not change keep their worked-out preview.
    void setNotes(std::vector<Note> notes);

    // Rows over `list`, which must stay alive until the next showList,
    // setNotes or clear; a change of its positions (notes taken out of it)
    // needs a new showList before the rows are read again.
    void showList(const std::vector<Note> *list, std::vector<Position> positions, Locate locate = {});
    // The rows become `positions` of the same list: rows that go are
    // removed and new ones inserted, the others keep their place in the
    // views and their worked-out parts. Rows of both lists must come in the
    // same order in each; otherwise, or with very many scattered changes,
    // the rows are replaced at once.
    void showPositions(std::vector<Position> positions);
    void insertPosition(int row, Position position);
    void removeRowAt(int row);
    void moveRow(int from, int to);
    // The note of a row changed: its worked-out parts go and views draw it
    // anew.
    void rowChanged(int row);
    // No rows and no list.
    void clear();

    const std::vector<Position> &positions() const { return rows_; }
    std::optional<int> rowOfPosition(Position position) const;
    const Note *noteAt(int row) const;
    std::optional<int> rowOf(const QString &id) const;

    // The preview of a row, worked out on first use.
    const QString &preview(int row) const;
    // The preview's width on one line in the card's preview font.
    double previewWidth(int row) const;
    // Whether the body of a row has task lines, worked out on first use.
    bool hasTasks(int row) const;
    // Whether the preview, its width and the task flag of a row are known.
    bool isMeasured(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    friend struct NotesTestAccess;

    struct Derived {
        std::optional<QString> preview; // a note's text: wiped when let go
        double width = -1;
        std::optional<bool> hasTasks;

        Derived() = default;
        Derived(const Derived &) = default;
        Derived(Derived &&) = default;
        Derived &operator=(const Derived &other);
        Derived &operator=(Derived &&other);
        ~Derived();
    };
    // Overwrites the texts of the notes it keeps itself, then lets them go.
    void dropOwned();
    // Replaces every row, keeping the worked-out parts of rows of
    // positions it had.
    void resetTo(std::vector<Position> positions);

    std::vector<Note> owned_;
    const std::vector<Note> *list_ = &owned_;
    Locate locate_;
    std::vector<Position> rows_;
    mutable std::vector<Derived> derived_;
    mutable qsizetype computed_ = 0;
};

// Paints NoteCardModel rows as cards. Only NoteCardModel rows are drawn.
class NoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NoteCardDelegate(QObject *parent = nullptr);

    // The calendar of the day labels (the system's unless replaced).
    void setDateContext(DateContext context) { context_ = std::move(context); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The card's height at the view's width. A row not yet measured gets
    // the estimated height when one is set, else it is measured now.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The measured height of a row at a width.
    static int measuredHeight(const NoteCardModel &model, int row, int width);
    // The height given to rows not yet measured; 0: measure every row.
    void setEstimatedHeight(int height) { estimate_ = height; }
    int estimatedHeight() const { return estimate_; }

    // The height of a card of the given width; the preview takes one or two
    // lines.
    static int cardHeight(bool hasPreview, bool twoLinePreview, bool hasChips);
    // Draws a card into the rectangle.
    static void paintCard(QPainter &painter, const QRectF &rect, const NoteCardContent &content, bool dark);

private:
    friend struct NotesTestAccess;

    DateContext context_;
    mutable qsizetype paints_ = 0;
    int estimate_ = 0;
};

// A list of note cards: a QListView over a NoteCardModel painted by a
// NoteCardDelegate, one selection at a time.
class NoteListCardView : public QListView {
    Q_OBJECT
public:
    explicit NoteListCardView(QWidget *parent = nullptr);

    NoteCardModel *cardModel() const { return model_; }
    NoteCardDelegate *cardDelegate() const { return delegate_; }

    // Keeps the selected id when its note is still listed.
    void setNotes(std::vector<Note> notes);
    // Selects the note's card (none: no selection) without emitting
    // noteChosen.
    void setSelectedNoteID(const std::optional<QString> &id);
    // Lays the cards out; then measures the cards near the view and lays
    // out again while their heights differ from the estimate.
    void doItemsLayout() override;

Q_SIGNALS:
    // The user picked a card (click or keyboard).
    void noteChosen(const QString &id);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend struct NotesTestAccess;

    std::optional<QString> selectedNoteID() const;

    // Measures the unmeasured rows in view and a screen above and below;
    // true when one of them is not as high as it was laid out.
    bool measureNearView();
    // Lays out again, keeping the current card (when in view) or the first
    // card in view where it was on screen.
    void relayoutKeepingPlace();
    void settleNearView();
    // The first row whose card reaches below the viewport's y.
    int firstRowBelow(int y) const;
    // The width the cards are measured at.
    int cardWidth() const;
    // The height most of the first cards have, for the rows not measured.
    void estimateHeights();

    NoteCardModel *model_;
    NoteCardDelegate *delegate_;
    bool programmatic_ = false;
    bool settling_ = false;
    int laidOutWidth_ = -1;
    int estimatedWidth_ = -1;
};

} // namespace pellum
