#pragma once

// The box in which the user sees another account's safety code, compares
// it by another channel and ticks "Karşılaştırdım, aynı". The box stores
// nothing: each flip goes to `onVerify` at once and shows at once; the
// stored flag handed back through setVerified takes over again.

#include "sharing/SharingLook.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace pellum {
struct SharingTestAccess;
} // namespace pellum

namespace pellum::sharing {

// A check box to assistive technology (checkable, checked while ticked);
// only its owner ticks it, a click just reports itself.
class SafetyTickBox : public QCheckBox {
    Q_OBJECT
public:
    explicit SafetyTickBox(QWidget *parent = nullptr);
    void setTicked(bool ticked);
    bool ticked() const { return ticked_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    bool ticked_ = false;
};

class SafetyCodeView : public QWidget {
    Q_OBJECT
public:
    SafetyCodeView(QString email, QString code, bool verified, bool changed, std::function<void(bool)> onVerify,
        QWidget *parent = nullptr);

    // The stored flag changed: the tick box follows it again.
    void setVerified(bool verified);
    void setChanged(bool changed);
    QLabel *codeLabel() const { return code_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct pellum::SharingTestAccess;

    bool isTicked() const;
    QString codeText() const;
    // The six groups on one line where it holds them, else three and three:
    // never five and one.
    void placeCode();

    void flip();
    void applyColours();
    void showTick();

    QString email_;
    QString codeString_;
    bool verified_ = false;
    std::optional<bool> shown_;
    std::function<void(bool)> onVerify_;
    AppearanceMemo look_;
    QLabel *captionIcon_ = nullptr;
    QLabel *caption_ = nullptr;
    QLabel *code_ = nullptr;
    NoticeBox *warning_ = nullptr;
    QLabel *explanation_ = nullptr;
    SafetyTickBox *tick_ = nullptr;
};

} // namespace pellum::sharing
