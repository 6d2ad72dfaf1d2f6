/*
 * Shows the updater's state and passes the user's choices on to it. The section keeps no copy of
 * the settings: a toggle is written to the updater, and refresh() then reads everything back. The
 * updater's change signals and each showing of the section lead to the same refresh(), so the
 * widgets have one place where they are filled.
 */
#include "settings/UpdatesSection.h"

#include "app/model/AppModel.h"
#include "app/model/MacUpdater.h"
#include "app/ui/DateTexts.h"
#include "app/ui/StyledButton.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace pellum {

UpdatesSection::UpdatesSection(MacUpdater &updater, AppModel &app, std::function<Date()> now, QWidget *parent)
    : SettingsSection(QStringLiteral("Güncellemeler"), parent)
    , updater_(updater)
    , now_(std::move(now))
{
    setObjectName(QStringLiteral("updatesSection"));
    checks_ = new QCheckBox(QStringLiteral("Yeni sürümü kendiliğinden denetle"));
    checks_->setObjectName(QStringLiteral("checksAutomatically"));
    addRow(checks_);
    downloads_ = new QCheckBox(QStringLiteral("Kendiliğinden indir ve kur"));
    downloads_->setObjectName(QStringLiteral("downloadsAutomatically"));
    addRow(downloads_);
    lastCheck_ = SettingsRow::text(QStringLiteral("Son denetim"), QString());
    addRow(lastCheck_);
    check_ = new StyledButton(QStringLiteral("Şimdi denetle"), ButtonStyle::secondary(34));
    check_->setObjectName(QStringLiteral("checkNow"));
    addRow(check_);
    // The app is needed here for its display name alone; no reference to it is kept.
    explanation_ = footnote(QStringLiteral("Yeni sürüm indirilir ve ") + app.appDisplayName()
            + QStringLiteral(" kapanınca kurulur. \"Şimdi denetle\" bulunan sürümü hemen kurar ve uygulamayı yeniden "
                             "açar. Paketin imzası kurulmadan önce doğrulanır; yazdıkların ve süren ses kaydın "
                             "kapanmadan kaydedilir."),
        &Palette::textTertiary, nullptr);
    addRow(explanation_);

    // After each change the switch shows what the framework holds: a value
    // it did not accept springs back.
    connect(checks_, &QAbstractButton::toggled, this, [this](bool on) {
        updater_.setChecksAutomatically(on);
        refresh();
    });
    connect(downloads_, &QAbstractButton::toggled, this, [this](bool on) {
        updater_.setDownloadsAutomatically(on);
        refresh();
    });
    connect(check_, &QAbstractButton::clicked, &updater_, &MacUpdater::checkNow);
    // The braces deduce one pointer type, so a signal added here must have the same signature as
    // the others.
    for (auto signal : { &MacUpdater::canCheckChanged, &MacUpdater::lastCheckChanged,
             &MacUpdater::checksAutomaticallyChanged, &MacUpdater::downloadsAutomaticallyChanged })
        connect(&updater_, signal, this, &UpdatesSection::refresh);
    // Visibility is decided once, at construction; refresh() does not touch it.
    setVisible(updater_.isConfigured());
    refresh();
}

void UpdatesSection::refresh()
{
    {
        // Without the blockers, setChecked() would emit toggled, and its handler would write the
        // value back to the updater and call refresh() again from inside this one.
        const QSignalBlocker blockChecks(checks_);
        const QSignalBlocker blockDownloads(downloads_);
        checks_->setChecked(updater_.checksAutomatically());
        downloads_->setChecked(updater_.downloadsAutomatically());
    }
    // Automatic download depends on automatic checks: with these off the box is greyed, yet its
    // tick still shows the updater's value.
    downloads_->setEnabled(updater_.checksAutomatically());
    const std::optional<Date> last = updater_.lastCheck();
    // Before the first check there is no time to show, so the whole row goes, not just its value.
    lastCheck_->setVisible(last.has_value());
    if (last) {
        DateContext context;
        context.now = now_;
        lastCheck_->valueLabel()->setText(relativeAgeText(*last, now_(), context));
    }
    check_->setEnabled(updater_.canCheck());
}

void UpdatesSection::showEvent(QShowEvent *event)
{
    // The age text is relative to now_(), so one drawn earlier may be out of date by the time the
    // section is shown again.
    refresh();
    SettingsSection::showEvent(event);
}

} // namespace pellum
