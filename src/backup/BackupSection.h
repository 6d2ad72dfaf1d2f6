#pragma once

#include <QWidget>

class QLabel;

namespace pellum {

class AppModel;
class BackupFlowHost;
class StyledButton;

// The settings section "Yedek": the two buttons, a problem of the last
// pick, and what a backup holds.
class BackupSection : public QWidget {
    Q_OBJECT
public:
    BackupSection(BackupFlowHost &host, AppModel &app, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    friend struct BackupTestAccess;

    void refresh();

    BackupFlowHost &host_;
    AppModel &app_;
    QLabel *header_;
    StyledButton *backup_;
    StyledButton *restore_;
    QLabel *problem_;
    QLabel *description_;
};

} // namespace pellum
