/*
 * Builds the backup section of the settings and keeps it in step with the app. The buttons hold no
 * logic of their own: their clicks go straight to the flow host, and the host's and the model's
 * signals come back to refresh(), which derives the enabled state and the problem line from
 * scratch. Colours are handled apart from that, in changeEvent().
 */
#include "backup/BackupSection.h"

#include "app/ui/PaletteLabel.h"
#include "app/ui/WindowPalette.h"

#include "app/model/AppModel.h"
#include "app/ui/FormSection.h"
#include "app/ui/StyledButton.h"
#include "backup/BackupFlowHost.h"
#include "backup/BackupSheetParts.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace pellum {

using namespace backupparts;

BackupSection::BackupSection(BackupFlowHost &host, AppModel &app, QWidget *parent)
    : QWidget(parent)
    , host_(host)
    , app_(app)
{
    const Palette &palette = windowPalette(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = plainTextLabel(QStringLiteral("Yedek"), kSectionHeaderSize, QFont::DemiBold, palette.textSecondary, this);
    styleSectionHeader(header_);
    column->addWidget(header_);
    // The rows, on a card like every section of the settings.
    auto *card = new SectionCard(this);
    column->addWidget(card);
    QVBoxLayout *layout = card->rows();
    backup_ = new StyledButton(QStringLiteral("Yedek al"), ButtonStyle::secondary(36), this);
    restore_ = new StyledButton(QStringLiteral("Yedekten geri yükle"), ButtonStyle::secondary(36), this);
    layout->addWidget(backup_);
    layout->addWidget(restore_);
    // Starts out empty; refresh() fills it when the host's state carries a problem.
    problem_ = plainTextLabel(QString(), kFootnoteSize, QFont::Normal, palette.danger, this);
    layout->addWidget(problem_);
    description_ = plainTextLabel(QStringLiteral("Tüm notların, parolaların ve eklerin ayrı bir yedek parolasıyla şifreli "
                                             "tek dosyada. Başka cihaza ya da hesaba geri yüklenebilir, servis "
                                             "gerekmez."),
        kFootnoteSize, QFont::Normal, palette.textTertiary, this);
    layout->addWidget(description_);
    connect(backup_, &QAbstractButton::clicked, &host_, &BackupFlowHost::beginBackup);
    connect(restore_, &QAbstractButton::clicked, &host_, &BackupFlowHost::beginRestore);
    // Three sources feed one slot because the buttons depend on the vault and the controller, and
    // the problem line on the host's state.
    connect(&host_, &BackupFlowHost::stateChanged, this, &BackupSection::refresh);
    connect(&app_, &AppModel::vaultChanged, this, &BackupSection::refresh);
    connect(&app_, &AppModel::phaseChanged, this, &BackupSection::refresh);
    // The signals report only changes, so the first state has to be read here, after all the
    // widgets exist.
    refresh();
}

// Reads everything anew and keeps nothing between calls, so it may run at any time and in any
// order of signals.
void BackupSection::refresh()
{
    const bool open = app_.vault() != nullptr && host_.controller() != nullptr;
    backup_->setEnabled(open);
    restore_->setEnabled(open);
    const std::optional<QString> &problem = host_.state().pickProblem;
    // Hidden without a problem, so that the empty label takes no room in the card.
    problem_->setVisible(problem.has_value());
    problem_->setText(problem.value_or(QString()));
}

void BackupSection::changeEvent(QEvent *event)
{
    // The labels got fixed colours when they were built and would keep the old ones after a theme
    // change. A new label with its own colour needs a line here too.
    if (event->type() == QEvent::PaletteChange) {
        const Palette &palette = windowPalette(this);
        setTextColour(header_, palette.textSecondary);
        setTextColour(problem_, palette.danger);
        setTextColour(description_, palette.textTertiary);
    }
    QWidget::changeEvent(event);
}

} // namespace pellum
