#pragma once

// The small shared views: a notebook's colour dot, a tag pill, a section
// label, a badge, the logo, a search field, a captioned form field and the
// toast. They take their colours from the palette when they paint, so a
// change of appearance recolours them at once. Texts are drawn as plain
// text, never as rich text.

#include "app/ui/Symbols.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QLineF>
#include <QWidget>

#include <vector>

class QLineEdit;
class QToolButton;

namespace pellum {

class ProgressSpinner;

// A one-line plain-text label that shows as much of its text as fits and
// ends it in "…" when cut; text() stays the whole text (set it as the
// tooltip where the cut matters).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AppUITestAccess;

    // The text as drawn at the current width.
    QString shownText() const;
};

class NotebookDot : public QWidget {
    Q_OBJECT
public:
    NotebookDot(QString name, double size, QWidget *parent = nullptr);
    QColor colour() const { return notebookColor(name_); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    friend struct AppUITestAccess;

    double cornerRadius() const { return 0.3 * size_; }

    QString name_;
    double size_;
};

class TagPill : public QWidget {
    Q_OBJECT
public:
    TagPill(QString text, bool accent, double size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    friend struct AppUITestAccess;

    QColor textColour() const;
    QColor backgroundColour() const;

    QString text_;
    bool accent_;
    double size_;
};

class SectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    friend struct AppUITestAccess;

    QString shown_;
};

class Badge : public QWidget {
    Q_OBJECT
public:
    explicit Badge(QString text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString text_;
};

class PellumLogo : public QWidget {
    Q_OBJECT
public:
    explicit PellumLogo(double size, QWidget *parent = nullptr);
    // The three strokes of the mark for a tile of the given side, and their
    // width.
    static std::vector<QLineF> strokes(double side);
    static double strokeWidth(double side) { return 2.0 * side / 28.0; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double size_;
};

class SearchField : public QWidget {
    Q_OBJECT
public:
    SearchField(const QString &placeholder, double height, QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return edit_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct AppUITestAccess;

    void applyColours();

    QLineEdit *edit_;
    QToolButton *clear_;
    double height_;
};

class LabeledField : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the content (normally a line edit). An empty
    // label shows no caption (a field titled by its placeholder).
    LabeledField(const QString &label, QWidget *content, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct AppUITestAccess;

    QLabel *label_;
    QWidget *frame_;
    QWidget *content_;
};

class ToastView : public QWidget {
    Q_OBJECT
public:
    // A success has the check mark; a failure the warning sign on the danger
    // colour; work under way a turning arc.
    enum class Look { confirmation, failure, progress };

    explicit ToastView(QString text, QWidget *parent = nullptr);
    ToastView(QString text, Look look, QWidget *parent = nullptr);
    // A toast that leads somewhere: the action's label follows the text, and
    // a click anywhere on the toast sends `clicked`.
    ToastView(QString text, QString actionLabel, QWidget *parent = nullptr);
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend struct AppUITestAccess;

    QString text_;
    QString action_;
    Look look_ = Look::confirmation;
    ProgressSpinner *spinner_ = nullptr;
    bool pressed_ = false;
};

} // namespace pellum
