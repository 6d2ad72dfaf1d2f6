#include "access/UnreadableVaultView.h"

#include "app/AppModel.h"
#include "app/SmallViews.h"
#include "app/StyledButton.h"

#include <QBoxLayout>

namespace pellum {

UnreadableVaultView::UnreadableVaultView(AppModel &app, QWidget *parent)
    : OnboardingPane(true, parent)
    , app_(app)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(380);
    columnWidget->setMinimumWidth(280);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    row->addWidget(columnWidget, 1000);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    column->addWidget(new PellumLogo(48), 0, Qt::AlignLeft);
    auto *title = new OnboardingLabel(QStringLiteral("Kasa dosyası okunamadı"), 28, QFont::Bold, &Palette::ink);
    title->setKerning(-0.6);
    column->addWidget(title);
    addCallout(column, QStringLiteral("exclamationmark.triangle"),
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
