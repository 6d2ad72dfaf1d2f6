#pragma once

// The sheet through which one note goes to the AI service for correction:
// consent first, then the request, then the proposal as a coloured word
// diff; the correction is handed back only on "Uygula".

#include "app/ui/Sheet.h"
#include "ai/AICancellation.h"
#include "ai/WordDiff.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class StyledButton;
class AppModel;
class FeatureSheets;
class UIState;

class PolishDialog final : public Sheet {
    Q_OBJECT

public:
    // Corrects the text; throws an error with a description, or
    // CancellationError.
    using PolishOperation = std::function<QCoro::Task<QString>(QString text, AICancel cancel)>;
    enum class Stage { error, preview, confirm, working };

    PolishDialog(QString text, PolishOperation polish, std::function<void(const QString &corrected)> onApply,
        QWidget *parent = nullptr);
    ~PolishDialog() override;

    const std::vector<DiffPart> &parts() const { return parts_; }

    // "Vazgeç", "Kapat": cancels a running request and closes.
    void cancel();
    // "Uygula": the correction exactly as the service returned it.
    void apply();

    // Called by the request task.
    void finishWithCorrection(QString corrected, std::vector<DiffPart> parts);
    void finishWithError(QString message);

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct AITestAccess;

    bool nothingToChange() const;
    // "Gönder ve düzelt", "Tekrar dene".
    void start();
    QStringList texts() const;

    void setStage(Stage stage);
    void rebuild();
    void cancelTask();

    QString text_;
    PolishOperation polish_;
    std::function<void(const QString &)> onApply_;
    Stage stage_ = Stage::confirm;
    QString error_;
    QString corrected_;
    std::vector<DiffPart> parts_;
    AICancel task_;

    QVBoxLayout *column_ = nullptr;
    QWidget *content_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *symbol_ = nullptr;
    StyledButton *main_ = nullptr;
    StyledButton *cancel_ = nullptr;
    QTextEdit *diff_ = nullptr;
};

// Puts the sheet that the note editor opens for its polish request into
// `sheets`.
void installPolishSheet(FeatureSheets &sheets);

} // namespace pellum
