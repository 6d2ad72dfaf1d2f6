/*
 * Builds the screen for a failed vault load: logo, title, an advice box and a retry button.
 * currentAdvice() reads the load problem and the path from the store and passes them to the static
 * advice(), which picks the text. A click on retry has the app model load again, and the box is
 * rewritten only if this view still exists and the phase is still vaultUnreadable.
 */
#include "access/UnreadableVaultView.h"

#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"

#include <QBoxLayout>
#include <QPointer>

namespace pellum {

UnreadableVaultView::UnreadableVaultView(AppModel &app, QWidget *parent)
    : OnboardingPane(true, parent)
    , app_(app)
{
    QVBoxLayout *column = addCentredColumn();

    column->addWidget(new PellumLogo(48), 0, Qt::AlignLeft);
    auto *title = wrappingLabel(QStringLiteral("Kasa dosyası okunamadı"), 28, QFont::Bold, &Palette::ink);
    title->setKerning(-0.6);
    column->addWidget(title);
    // A layout of its own keeps the box at index 0, where adviceCallout() looks for it even after
    // the box has been replaced.
    adviceSlot_ = new QVBoxLayout;
    adviceSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(adviceSlot_);
    addCallout(adviceSlot_, QStringLiteral("alert-triangle"), currentAdvice(), &Palette::danger);
    retry_ = new StyledButton(QStringLiteral("Tekrar dene"), ButtonStyle::primary(50));
    // A retry that fails again changes at most the advice, when the file
    // now has another problem; one that succeeds changes the phase, and the
    // root view replaces this screen.
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        // The retry can change the phase and so get this view deleted before the call returns.
        // self is tested before app_, because app_ is a member and would be read through a dead
        // object.
        const QPointer<UnreadableVaultView> self(this);
        app_.retryLoadingVault();
        if (self && app_.phase() == AppModel::Phase::vaultUnreadable)
            setCalloutText(adviceCallout(), currentAdvice());
    });
    column->addWidget(retry_);
}

Callout *UnreadableVaultView::adviceCallout() const
{
    // itemAt() gives null for an empty slot, and the cast gives null for another kind of widget.
    QLayoutItem *item = adviceSlot_->itemAt(0);
    return item ? qobject_cast<Callout *>(item->widget()) : nullptr;
}

QString UnreadableVaultView::currentAdvice() const
{
    const LocalStore &store = app_.store();
    return advice(store.loadProblem(), store.fileURL().value_or(QString()));
}

QString UnreadableVaultView::advice(const std::optional<VaultLoadProblem> &problem, const QString &path)
{
    // No problem, unreadable and undecodable all reach the general text after the switch, which
    // names no path. The other three put the path in place of %1.
    if (problem) {
        switch (*problem) {
        case VaultLoadProblem::folderAtPath:
            return QStringLiteral("Kasa dosyasının yerinde bir klasör duruyor: %1. Klasöre dokunulmadı, hiçbir şey "
                                  "silinmedi. Klasörü başka bir yere taşıyıp ya da adını değiştirip tekrar dene.")
                .arg(path);
        case VaultLoadProblem::specialFileAtPath:
            return QStringLiteral("Kasa dosyasının yerinde sıradan bir dosya değil, bir FIFO, soket ya da aygıt "
                                  "duruyor: %1. Ona dokunulmadı, hiçbir şey silinmedi. Onu bu yoldan kaldırıp tekrar "
                                  "dene.")
                .arg(path);
        case VaultLoadProblem::noPermission:
            return QStringLiteral("Kasa dosyasını okuma iznin yok: %1. Dosya olduğu gibi bırakıldı, hiçbir şey "
                                  "silinmedi. Dosyanın sahibini ve izinlerini denetleyip tekrar dene.")
                .arg(path);
        case VaultLoadProblem::unreadable:
        case VaultLoadProblem::undecodable:
            break;
        }
    }
    return QStringLiteral("Dosya olduğu gibi bırakıldı, hiçbir şey silinmedi. Cihazın kilidini açıp tekrar dene. Sorun "
                          "sürerse uygulamayı güncelle ya da yedekten geri yüklemeden önce bize yaz.");
}

} // namespace pellum
