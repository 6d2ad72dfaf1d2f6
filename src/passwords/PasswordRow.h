#pragma once

// One password entry as a row of the password list, and a group header:
// what each shows (pure functions of the entry or group) and the delegate
// that paints both in the list. The row reads only the display title, the
// address, the user name, the one-time-code text and the review mark.

#include "passwords/PasswordGroups.h"
#include "vault/PasswordEntry.h"

#include <QStyledItemDelegate>

#include <functional>

namespace pellum {

inline constexpr char16_t kReviewBadge[] = u"Gözden geçir";

struct PasswordRowTexts {
    QString initial; // upper-cased first character of the title
    QString title; // the display title, never empty
    QString subtitle; // the user name, else the site's host
    bool badge = false; // marked for review
    bool codeMark = false; // carries a one-time-code text

    static PasswordRowTexts of(const PasswordEntry &entry);
};

// The part of the text a row of the given width can show: every visible
// character is at least a pixel wide, so no more than that many characters
// (and a few more) fit; a longer text is cut there, between two
// characters, with an ellipsis. Rows measure and elide only this part, so
// an entry with a text of many megabytes paints as fast as any other.
QString rowFittingText(const QString &text, qreal width);

// The selection mark of a group: none, some or all of its entries selected.
QString groupMarkSymbol(int selected, int count);

class PasswordRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // What the delegate asks of the list when it paints a row.
    struct Look {
        std::function<bool()> selecting;
        std::function<bool(const QString &entryID)> isSelected;
        std::function<bool(const QString &entryID)> isHighlighted;
    };

    static constexpr int kEntryHeight = 58;
    static constexpr int kHeaderHeight = 44;
    static constexpr int kMarkWidth = 40; // 10 of padding and the 30-wide mark
    static constexpr int kNestedIndent = 16;

    PasswordRowDelegate(Look look, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Paints one entry row without list decorations (its selection card when
    // `selected`).
    static void paintRow(QPainter &painter, const QRectF &rect, const PasswordEntry &entry, bool selected,
        const class QWidget *widget);

private:
    Look look_;
};

} // namespace pellum
