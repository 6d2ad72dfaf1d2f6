#pragma once

// The settings section of the AI-service key: the stored key's hint or a
// field for a new one, the switch that shares it with the account's other
// devices, where requests and costs go, and a link to the service's key
// page. Every action runs one operation of the polish model.

#include "ai/AICancellation.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace pellum {

class AIPolish;
class StyledButton;
class UIState;

class AIKeySection final : public QWidget {
    Q_OBJECT

public:
    // `displayName` is the application's name in the explanation.
    AIKeySection(AIPolish &polish, UIState &ui, QString displayName, QWidget *parent = nullptr);
    ~AIKeySection() override;

    void save();
    void remove();
    void changeSharing(bool on);

    // Called by the running operation.
    void finishSave(bool saved, std::optional<QString> problem);
    void finishOperation(std::optional<QString> problem);

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct AITestAccess;

    void refresh();
    void recolour();

    QPointer<AIPolish> polish_;
    UIState &ui_;
    bool busy_ = false;
    bool testingKey_ = false; // the running operation is a save
    std::optional<QString> problem_;
    AICancel task_;

    QLabel *header_;
    QWidget *storedRow_;
    QLabel *storedCaption_;
    QLabel *stored_;
    QCheckBox *share_;
    QLabel *sharingNote_;
    StyledButton *remove_;
    QLineEdit *field_;
    // The field's frame, shown and hidden with it.
    QWidget *fieldFrame_;
    StyledButton *save_;
    QLabel *problemLabel_;
    QLabel *explanation_;
    StyledButton *link_;
};

} // namespace pellum

namespace pellum {

class AppModel;

// The section made for the application's polish model, or none when the
// build has none.
AIKeySection *makeAIKeySection(AppModel &app, UIState &ui, QWidget *parent);

} // namespace pellum
