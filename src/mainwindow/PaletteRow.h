#pragma once

// The rows of the command palette's result list: what each row shows (the
// look, built from a row of the palette's state), how a row and a key chip
// are painted, and the list widget that stacks the section titles and rows,
// paints the highlight from the palette's state and turns the pointer and
// clicks into the palette's actions.

#include "app/ui/Shortcuts.h"
#include "app/ui/Theme.h"
#include "mainwindow/CommandPaletteController.h"

#include <QFont>
#include <QKeySequence>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace pellum {

// Everything one row shows, in the order it is drawn.
struct PaletteRowLook {
    CommandPaletteController::Row::Kind kind = CommandPaletteController::Row::Kind::command;
    QString icon;
    QString title;
    QList<QTextLayout::FormatRange> titleMarks;
    bool titleMedium = true; // note and password rows; command rows are regular
    // Second line (note snippet or user name); absent for command rows.
    std::optional<QString> detail;
    QList<QTextLayout::FormatRange> detailMarks;
    QString trailing; // the note's notebook, else empty
    QStringList chips; // the key chips at the right, in order
    bool highlighted = false;
};

PaletteRowLook paletteRowLook(
    const CommandPaletteController::Row &row, bool highlighted, const QString &query, const Palette &palette);
// The same look drawn as the highlighted row, or not: the fill, and the "↵"
// chip of a note row.
PaletteRowLook highlightedLook(PaletteRowLook look, bool highlighted);

// The height of a row of this look.
double paletteRowHeight(const PaletteRowLook &look);
void paintPaletteRow(QPainter &painter, const QRectF &rect, const PaletteRowLook &look, const Palette &palette);

// The small outlined key label.
QSizeF keyChipSize(const QString &text);
void paintKeyChip(QPainter &painter, const QRectF &rect, const QString &text, const Palette &palette);

// The upper-cased section title ("NOTLAR").
QString paletteSectionTitle(const QString &title);

class PaletteRowList : public QWidget {
    Q_OBJECT

public:
    struct Item {
        enum class Kind { header, row, empty };
        Kind kind = Kind::row;
        QRectF rect;
        int index = -1; // row index for rows
        QString text; // header title or the empty text
        PaletteRowLook look; // rows: the look without the highlight
    };

    explicit PaletteRowList(CommandPaletteController &palette, QWidget *parent = nullptr);

    // The stacked items as last laid out (section titles, rows, empty text).
    const std::vector<Item> &items() const { return items_; }
    // The row index under the point, or -1.
    int rowAt(const QPointF &point) const;
    double contentHeight() const { return contentHeight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void contentHeightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    QStringList sectionTitles() const;
    std::optional<QString> emptyText() const;
    // The look of the row at the index as painted now.
    PaletteRowLook rowLook(int index) const;
    QRectF rowRect(int index) const;

    void relayout();
    void pointerAt(const QPointF &point);

    CommandPaletteController &palette_;
    std::vector<Item> items_;
    double contentHeight_ = 0;
    int hovered_ = -1; // the row the pointer is in
    int pressed_ = -1;
};

} // namespace pellum
