#pragma once

// The pieces the settings window is drawn with: labels coloured by a
// palette role that follow the appearance, a symbol in a role's colour, the
// grouped section (an optional header, a card of rows, an optional footer)
// and the labelled row. Every text is plain text.

#include "app/ui/Theme.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace pellum {

using PaletteRole = QColor Palette::*;

// The palette of the widget's window.
const Palette &settingsPalette(const QWidget *widget);

class ToneLabel : public QLabel {
    Q_OBJECT
public:
    ToneLabel(const QString &text, double size, QFont::Weight weight, PaletteRole role, QWidget *parent = nullptr);
    void setRole(PaletteRole role);
    PaletteRole role() const { return role_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    friend struct TestAccess;

    // The colour the text is drawn in now.
    QColor colour() const;

    void recolour();
    PaletteRole role_;
};

class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, int size, PaletteRole role, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, PaletteRole role);
    PaletteRole role() const { return role_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    friend struct TestAccess;

    void redraw();
    QString symbol_;
    int size_;
    PaletteRole role_;
};

// A symbol and a text side by side in one colour.
class SymbolTextLabel : public QWidget {
    Q_OBJECT
public:
    SymbolTextLabel(const QString &symbol, const QString &text, PaletteRole role, QWidget *parent = nullptr);
    void set(const QString &symbol, const QString &text, PaletteRole role);
    ToneLabel *textLabel() const { return text_; }

private:
    friend struct TestAccess;

    QString text() const;

    SymbolLabel *symbol_;
    ToneLabel *text_;
};

// One group of the form: header above a card that holds the rows, footer
// below it.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QString &header, QWidget *parent = nullptr);
    // The row joins the card, below the rows added before.
    void addRow(QWidget *row);
    ToneLabel *header() const { return header_; }
    // The footer text, shown while not empty.
    void setFooter(const QString &text);
    ToneLabel *footer() const { return footer_; }
    QWidget *card() const { return card_; }

private:
    ToneLabel *header_ = nullptr;
    QWidget *card_;
    QVBoxLayout *rows_;
    ToneLabel *footer_;
};

// A label on the left, a value or a control on the right.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString &label, QWidget *value, QWidget *parent = nullptr);
    // A row whose value is a text in the secondary colour.
    static SettingsRow *text(const QString &label, const QString &value, QWidget *parent = nullptr);
    ToneLabel *label() const { return label_; }
    QWidget *value() const { return value_; }
    // The value as a ToneLabel (rows made by text()).
    ToneLabel *valueLabel() const;

private:
    ToneLabel *label_;
    QWidget *value_;
};

// A footnote: wrapped text in footnote size.
ToneLabel *footnote(const QString &text, PaletteRole role, QWidget *parent);

} // namespace pellum
