#pragma once

// The small views of the backup and restore sheets: their header, password
// field, progress view and the spinner of a button's label; and what the
// sheets and the settings section build their text and pages with.

#include "backup/BackupController.h"

#include "app/ui/Theme.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace pellum {

class StyledButton;

class BackupSheetHeader : public QWidget {
    Q_OBJECT
public:
    BackupSheetHeader(const QString &icon, const QString &title, QWidget *parent = nullptr);
    QString title() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void recolour();
    QString icon_;
    QLabel *symbol_;
    QLabel *title_;
};

class BackupSecureField : public QWidget {
    Q_OBJECT
public:
    BackupSecureField(const QString &label, const QString &placeholder, QWidget *parent = nullptr);
    QString text() const;
    void clear();
    void setDisabledField(bool disabled);

Q_SIGNALS:
    void submitted();
    void textChanged();

private:
    friend struct BackupTestAccess;

    QLineEdit *edit_;
};

class BackupProgressView : public QWidget {
    Q_OBJECT
public:
    explicit BackupProgressView(QWidget *parent = nullptr);
    void setProgress(const BackupProgress &progress);
    void recolour();

private:
    friend struct BackupTestAccess;

    QString stageText() const;

    QProgressBar *bar_;
    QLabel *stage_;
};

namespace backupparts {

// A row of the symbol and a wrapping text.
QWidget *symbolRow(const QString &icon, QLabel *text, const QColor &colour, QWidget *parent);
// A page of a sheet's stack: one column without margins, 18 points apart.
QVBoxLayout *pageColumn(QWidget *page);

} // namespace backupparts

} // namespace pellum
