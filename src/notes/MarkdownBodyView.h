#pragma once

// Draws a note body as the stack of its blocks, each in its own style. Only
// the rows in view are laid out and painted, so a long note scrolls smoothly;
// rows further away carry an estimated height until they come into view.
// Read-only except for the task checkboxes, which report their line to the
// owner (who changes the text), and for clickable links.

#include "app/ui/MarkdownAppearance.h"
#include "markdown/InlineText.h"
#include "markdown/MDBlock.h"
#include "markdown/MarkdownRenderCache.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellum {

class MarkdownTaskButton;
class MarkdownBodyAccessible;

class MarkdownBodyView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ToggleHandler = std::function<void(qint64 line)>;
    using LinkOpener = std::function<void(const QUrl &url)>;

    explicit MarkdownBodyView(QWidget *parent = nullptr);
    ~MarkdownBodyView() override;

    void setText(const QString &text);
    const QString &text() const { return m_text; }

    // Tighter spacing, for small surfaces.
    void setCompact(bool compact);
    bool compact() const { return m_compact; }

    // Allowed links stay clickable when on; no link is clickable when off.
    void setLinks(bool links);

    // Called with a task's line when its checkbox is clicked; without one the
    // click does nothing.
    void setOnToggle(ToggleHandler handler);

    void setAppearance(const MarkdownAppearance &appearance);

    // A block's inline text through the view's render cache.
    const InlineText &inlineText(const QString &blockText, const MDBlock &block);

public Q_SLOTS:
    // Puts the selected text on the clipboard; nothing without a selection.
    // The edit menu's "Kopyala" and the copy key both end here.
    void copy();

public:
    // The rows laid out in view, top to bottom, in viewport coordinates.
    struct Row {
        qsizetype block = 0; // index into the text's blocks
        MDBlock::Kind kind = MDBlock::Kind::Paragraph;
        QRectF rect;
        QFont font; // the font of the row's text
        qreal textLeft = 0; // where the row's text starts, from the row's left
        qreal markerLeft = 0; // where a list marker starts (bullets, numbers)
    };
    // The height of everything, as far as it is known (estimates included).
    qreal contentHeight() const;

protected:
    // After a layout pass that changed contentHeight().
    virtual void contentHeightChanged() { }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    friend struct NotesTestAccess;

    const MarkdownAppearance &appearance() const { return m_appearance; }
    // Who opens a clicked link (after it passed the link rule again); the
    // system's default handler unless replaced.
    void setLinkOpener(LinkOpener opener);
    QString selectedText() const;
    QList<Row> visibleRows() const;

    struct Piece {
        qsizetype block = 0;
        int firstLine = 0; // source lines of the block this piece draws
        int lineCount = 1;
        bool first = true;
        bool last = true;
        qsizetype chars = 0;
    };
    struct PieceLayout;

    void rebuildPieces(const QList<MDBlock> &previous);
    void invalidateHeights();
    void invalidateLayouts();
    qreal gapBefore(qsizetype piece) const;
    qreal estimatedHeight(qsizetype piece) const;
    qreal pieceHeight(qsizetype piece) const;
    void ensureTops() const;
    qsizetype pieceAt(qreal y) const;
    const PieceLayout &layoutFor(qsizetype piece);
    std::unique_ptr<PieceLayout> buildLayout(qsizetype piece);
    void layoutPass();
    // A layout pass once the event loop comes round, one however often asked.
    void queueLayoutPass();
    // The part of the viewport on screen, top and bottom in its coordinates:
    // the strip an outer scroller shows of a view as tall as its text; the
    // top screenful while the view is hidden.
    std::pair<qreal, qreal> seenBand() const;
    void placeTaskButtons(qsizetype first, qsizetype last);
    void drawPiece(QPainter &painter, qsizetype piece, const PieceLayout &layout, QPointF origin);
    qreal textWidthFor(qsizetype blockIndex) const;
    // The room of the markers of the numbered list a numbered block belongs
    // to (its run of consecutive numbered blocks): the widest marker, so
    // that every item's text starts at the same x.
    qreal numberRoom(qsizetype blockIndex) const;

    struct Hit {
        qsizetype piece = -1;
        QPointF local; // relative to the piece's text origin
    };
    Hit hitAt(QPointF viewportPos);
    QString linkAt(QPointF viewportPos);
    void toggle(qint64 line);
    void openLink(const QString &address);
    bool isSelectable(const MDBlock &block) const;
    void assertMainThread() const;

    // The body as plain text for assistive tools: every block's marker and
    // shown text, one line break between blocks. Read from the blocks on
    // every call and never laid out for it; only where each block starts is
    // kept, which holds none of the text.
    qsizetype plainLength();
    // Code units [start, end) of the plain text, clamped to it.
    QString plainText(qsizetype start, qsizetype end);
    // The block a plain-text offset falls in (the last one past the end).
    qsizetype plainBlockAt(qsizetype offset);
    qsizetype plainBlockStart(qsizetype block);
    // The block's marker and shown text, and the marker's length alone.
    QString plainBlockText(qsizetype block);
    qsizetype plainMarkerLength(qsizetype block) const;
    // Where an offset is drawn, in viewport coordinates: its row where that
    // row is laid out, empty elsewhere.
    QRectF plainCharacterRect(qsizetype offset);
    // The offset under a viewport point on a laid-out row, else -1.
    qsizetype plainOffsetAt(QPointF viewportPos);
    // The selection in plain-text offsets; empty when there is none.
    std::pair<qsizetype, qsizetype> plainSelection();
    void ensurePlainStarts();

    QString m_text;
    bool m_compact = false;
    bool m_links = true;
    ToggleHandler m_onToggle;
    LinkOpener m_opener;
    MarkdownAppearance m_appearance;
    MarkdownRenderCache m_cache;

    QList<MDBlock> m_blocks;
    std::vector<Piece> m_pieces;
    std::vector<qreal> m_exact; // exact heights at m_layoutWidth, negative when unknown
    mutable std::vector<qreal> m_tops;
    mutable bool m_topsDirty = true;
    std::unordered_map<qsizetype, std::unique_ptr<PieceLayout>> m_layouts;
    struct Metrics {
        qreal lineHeight;
        qreal charWidth; // average
        qreal textWidth;
    };
    mutable std::unordered_map<int, Metrics> m_metrics; // by kind and level, for estimates
    mutable std::vector<qreal> m_numberRooms; // by block, negative when unknown
    quint64 m_useClock = 0;
    qreal m_layoutWidth = -1;

    // The scroll position, kept relative to a laid-out piece so that
    // estimates turning exact never move what is on screen.
    qsizetype m_anchor = 0;
    qreal m_anchorOffset = 0;
    int m_lastValue = 0;
    qreal m_scrollY = 0;
    bool m_syncing = false;
    bool m_passQueued = false;
    std::pair<qreal, qreal> m_passBand { 0, 0 }; // the band of the last layout pass
    qreal m_passHeight = -1; // contentHeight() after the last layout pass

    std::vector<QPointer<MarkdownTaskButton>> m_taskButtons;
    std::vector<qsizetype> m_plainStarts; // by block, then the end; empty when unknown

    // Selection inside one paragraph or code block, in offsets of its text.
    qsizetype m_selBlock = -1;
    qsizetype m_selAnchor = 0;
    qsizetype m_selCursor = 0;
    bool m_selecting = false;
    QString m_pressedLink;
    QPoint m_pressPos;

    friend class MarkdownTaskButton;
    friend class MarkdownBodyAccessible;
};

} // namespace pellum
