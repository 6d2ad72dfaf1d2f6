#pragma once

// The pieces the settings window is drawn with: labels coloured by a
// palette role that follow the appearance, a symbol in a role's colour, the
// grouped section (an optional header, a card of rows, an optional footer)
// and the labelled row. Every text is plain text.

#include "app/ui/PaletteLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace pellum {

class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, int size, PaletteColour role, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, PaletteColour role);
    PaletteColour role() const { return role_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    friend struct SettingsTestAccess;

    void redraw();
    QString symbol_;
    int size_;
    PaletteColour role_;
};

// A symbol and a text side by side in one colour.
class SymbolTextLabel : public QWidget {
    Q_OBJECT
public:
    SymbolTextLabel(const QString &symbol, const QString &text, PaletteColour role, QWidget *parent = nullptr);
    void set(const QString &symbol, const QString &text, PaletteColour role);
    PaletteLabel *textLabel() const { return text_; }

private:
    friend struct SettingsTestAccess;

    QString text() const;

    SymbolLabel *symbol_;
    PaletteLabel *text_;
};

// One group of the form: header above a card that holds the rows, footer
// below it.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QString &header, QWidget *parent = nullptr);
    // The row joins the card, below the rows added before.
    void addRow(QWidget *row);
    PaletteLabel *header() const { return header_; }
    // The footer text, shown while not empty.
    void setFooter(const QString &text);
    PaletteLabel *footer() const { return footer_; }
    QWidget *card() const { return card_; }

private:
    PaletteLabel *header_ = nullptr;
    QWidget *card_;
    QVBoxLayout *rows_;
    PaletteLabel *footer_;
};

// A label on the left, a value or a control on the right.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString &label, QWidget *value, QWidget *parent = nullptr);
    // A row whose value is a text in the secondary colour.
    static SettingsRow *text(const QString &label, const QString &value, QWidget *parent = nullptr);
    PaletteLabel *label() const { return label_; }
    QWidget *value() const { return value_; }
    // The value as a PaletteLabel (rows made by text()).
    PaletteLabel *valueLabel() const;

private:
    PaletteLabel *label_;
    QWidget *value_;
};

// A footnote: wrapped text in footnote size.
PaletteLabel *footnote(const QString &text, PaletteColour role, QWidget *parent);

} // namespace pellum
