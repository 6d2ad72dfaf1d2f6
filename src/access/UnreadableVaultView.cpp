#include "access/UnreadableVaultView.h"

#include "app/model/AppModel.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"

#include <QBoxLayout>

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
    addCallout(column, QStringLiteral("alert-triangle"),
        QStringLiteral("Dosya olduğu gibi bırakıldı, hiçbir şey silinmedi. Cihazın kilidini açıp tekrar dene. Sorun "
                       "sürerse uygulamayı güncelle ya da yedekten geri yüklemeden önce bize yaz."),
        &Palette::danger);
    retry_ = new StyledButton(QStringLiteral("Tekrar dene"), ButtonStyle::primary(50));
    // A retry that fails again changes nothing on screen; one that succeeds
    // changes the phase, and the root view replaces this screen.
    connect(retry_, &QAbstractButton::clicked, this, [this] { app_.retryLoadingVault(); });
    column->addWidget(retry_);
}

} // namespace pellum
