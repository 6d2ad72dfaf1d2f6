/*
 * Builds the title row, the caption and the import, export and add controls, and keeps the
 * caption's count in step with the open vault. A change of vault moves the subscription to the new
 * one and recounts, and each passwordsChanged of that vault recounts again. A resize chooses
 * between the labelled and the icon import button, while colours and icons are applied on
 * painting, when the palette is known. The actions go through the host's gate, and their callbacks
 * touch only the view state, so they don't need the header to be alive.
 */
#include "passwords/PasswordListHeader.h"

#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "passwords/PasswordViewHost.h"
#include "vault/Vault.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pellum {

// With nothing to review the second part is left out, so 12 and 0 give "12 parola"; zero entries
// still give "0 parola".
QString passwordCountCaption(qsizetype entries, qsizetype toReview)
{
    QString text = QString::number(entries) + QStringLiteral(" parola");
    if (toReview > 0)
        text += QStringLiteral(" · ") + QString::number(toReview) + QStringLiteral(" gözden geçirilecek");
    return text;
}

PasswordListHeader::PasswordListHeader(PasswordViewHost &host, UIState &ui, bool large, QWidget *parent)
    : QWidget(parent)
    , host_(host)
    , ui_(ui)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    title_ = new QLabel(QStringLiteral("Parolalar"), this);
    title_->setTextFormat(Qt::PlainText);
    QFont tf = large ? themeFont(32, QFont::Bold) : themeFont(20, QFont::DemiBold);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, large ? -0.9 : -0.3);
    title_->setFont(tf);
    top->addWidget(title_);
    top->addStretch(1);
    const double side = large ? 44 : 32;
    import_ = new StyledButton(QStringLiteral("İçe aktar"), ButtonStyle::outline(), this);
    import_->setIconSize(QSize(15, 15));
    import_->setToolTip(QStringLiteral("Parola CSV'si ya da tek kullanımlık kodları içe aktar"));
    // The icon buttons start with an invalid colour, which makes the first paintEvent see a
    // difference and set their styles and icons.
    narrowImport_ = new StyledButton(QString(), ButtonStyle::icon(side, QColor()), this);
    narrowImport_->setIconSize(QSize(15, 15));
    narrowImport_->setAccessibleName(QStringLiteral("İçe aktar"));
    export_ = new StyledButton(QString(), ButtonStyle::icon(side, QColor()), this);
    export_->setIconSize(QSize(15, 15));
    export_->setAccessibleName(QStringLiteral("Dışa aktar"));
    export_->setToolTip(QStringLiteral("CSV olarak dışa aktar"));
    add_ = new StyledButton(QString(), ButtonStyle::icon(side, QColor()), this);
    add_->setIconSize(QSize(15, 15));
    add_->setAccessibleName(QStringLiteral("Parola ekle"));
    for (QWidget *w : { static_cast<QWidget *>(import_), static_cast<QWidget *>(narrowImport_),
             static_cast<QWidget *>(export_), static_cast<QWidget *>(add_) })
        top->addWidget(w);
    // Until the first resize measures the row, the labelled button is the one in use; both are in
    // the layout, so one has to be hidden.
    narrowImport_->hide();
    column->addLayout(top);
    caption_ = new QLabel(this);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(themeFont(13, QFont::Normal));
    column->addWidget(caption_);

    connect(import_, &QAbstractButton::clicked, this, &PasswordListHeader::chooseImport);
    connect(narrowImport_, &QAbstractButton::clicked, this, &PasswordListHeader::chooseImport);
    connect(export_, &QAbstractButton::clicked, this, &PasswordListHeader::exportPasswords);
    connect(add_, &QAbstractButton::clicked, this, &PasswordListHeader::addPassword);
    connect(&host_, &PasswordViewHost::vaultChanged, this, [this] {
        watchVault();
        refresh();
    });
    // The vault may already be open when the header is made, and vaultChanged would not report it.
    watchVault();
    refresh();
}

PasswordListHeader::~PasswordListHeader()
{
    // The sheet's parent is the window, not this header, so it would outlive the header if it
    // weren't deleted here. The pointer is null once the sheet has gone, and deleting null does
    // nothing.
    delete choice_.data();
}

void PasswordListHeader::watchVault()
{
    // Drops the previous vault's connection first, so that only the current vault triggers a
    // recount. Without a vault there is nothing to connect, and the caption falls to zero on
    // refresh.
    disconnect(vaultConnection_);
    if (Vault *vault = host_.vault())
        vaultConnection_ = connect(vault, &Vault::passwordsChanged, this, &PasswordListHeader::refresh);
}

QString PasswordListHeader::caption() const
{
    return caption_->text();
}

void PasswordListHeader::refresh()
{
    qsizetype entries = 0;
    qsizetype review = 0;
    if (const Vault *vault = host_.vault()) {
        for (const PasswordEntry &e : vault->activePasswords()) {
            ++entries;
            if (e.payload.needsReview)
                ++review;
        }
    }
    caption_->setText(passwordCountCaption(entries, review));
}

bool PasswordListHeader::isNarrow() const
{
    // Asks whether the button would show if the header did, so the answer also holds while the
    // window is still hidden.
    return narrowImport_->isVisibleTo(const_cast<PasswordListHeader *>(this));
}

void PasswordListHeader::fitImportButton()
{
    // The labelled button while the title, it and the two icon buttons fit.
    const int needed = title_->sizeHint().width() + 4 + import_->sizeHint().width() + export_->sizeHint().width()
        + add_->sizeHint().width() + 4 * 8;
    // The labelled button's size hint counts even while it is hidden, so the choice depends on the
    // width alone and can't flip back and forth. With hints of 100, 110, 32 and 32 the row needs
    // 100 + 4 + 110 + 32 + 32 + 32 = 310: a width of 309 is narrow, 310 is not. The 8 in the sum
    // is the row's spacing set in the constructor.
    const bool narrow = width() < needed;
    import_->setVisible(!narrow);
    narrowImport_->setVisible(narrow);
}

void PasswordListHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitImportButton();
}

// Draws nothing itself; it brings the child widgets to the colours of the current appearance.
void PasswordListHeader::paintEvent(QPaintEvent *)
{
    const Palette &palette = Palette::of(appearanceOf(this));
    setTextColour(title_, palette.ink);
    setTextColour(caption_, palette.textTertiary);
    // The side length is read back from the button, since the constructor's `large` isn't kept.
    const ButtonStyle icon = ButtonStyle::icon(add_->buttonStyle().size, palette.textSecondary);
    // One colour of one button stands for the whole palette. Without this check every paint would
    // set the icons again, and setting an icon asks for another repaint.
    if (add_->buttonStyle().iconColor != palette.textSecondary) {
        for (StyledButton *b : { narrowImport_, export_, add_ })
            b->setButtonStyle(icon);
        import_->setIcon(symbolIcon(QStringLiteral("inbox"), palette.ink));
        narrowImport_->setIcon(symbolIcon(QStringLiteral("inbox"), palette.textSecondary));
        export_->setIcon(symbolIcon(QStringLiteral("share"), palette.textSecondary));
        add_->setIcon(symbolIcon(QStringLiteral("plus"), palette.textSecondary));
    }
}

void PasswordListHeader::chooseImport()
{
    // One sheet at a time: a second click while the choice is open does nothing.
    if (choice_)
        return;
    // The handler below tells the buttons apart by object name, so "passwords" and "codes" must be
    // spelled alike in both places.
    auto *sheet = new ConfirmSheet(QStringLiteral("Neyi içe aktaralım?"), QString(),
        { ConfirmButton { QStringLiteral("Parolalar (Apple ya da Google CSV)"), ConfirmRole::action,
              QStringLiteral("passwords") },
            ConfirmButton { QStringLiteral("Tek kullanımlık kodlar (dosya ya da QR)"), ConfirmRole::action,
                QStringLiteral("codes") },
            ConfirmButton { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    choice_ = sheet;
    QPointer<PasswordListHeader> self(this);
    connect(sheet, &ConfirmSheet::finished, this, [self, sheet](QAbstractButton *clicked) {
        if (!self)
            return;
        // Forgotten before the import starts, so the choice can be opened again even if this sheet
        // is not yet deleted. The comparison keeps a newer sheet from being forgotten in its
        // place.
        if (self->choice_ == sheet)
            self->choice_ = nullptr;
        // Null means that no button was clicked; the cancel button matches neither name below and
        // so also does nothing.
        if (!clicked)
            return;
        if (clicked->objectName() == QStringLiteral("passwords"))
            self->importPasswords();
        else if (clicked->objectName() == QStringLiteral("codes"))
            self->importCodes();
    });
    sheet->present();
}

void PasswordListHeader::importPasswords()
{
    // The callback may run after a wait for authentication, so it holds a guarded pointer to the
    // view state and does nothing once that is gone.
    QPointer<UIState> ui(&ui_);
    runGated(host_, ui_, QStringLiteral("CSV içe aktarmak için doğrula."), [ui] {
        if (ui)
            ui->setShowImporter(true);
    });
}

void PasswordListHeader::importCodes()
{
    QPointer<UIState> ui(&ui_);
    runGated(host_, ui_, QStringLiteral("Kodları içe aktarmak için doğrula."), [ui] {
        if (ui)
            ui->setShowOTPImport(true);
    });
}

void PasswordListHeader::exportPasswords()
{
    QPointer<UIState> ui(&ui_);
    // Asks the gate directly instead of through runGated, so the grace window that lets add and
    // import act at once doesn't apply.
    host_.gate().requestAuthentication(
        QStringLiteral("Parolaları dışa aktarmak için doğrula."),
        [ui] {
            if (ui)
                ui->setShowPasswordExport(true);
        },
        ui_);
}

void PasswordListHeader::addPassword()
{
    QPointer<UIState> ui(&ui_);
    runGated(host_, ui_, QStringLiteral("Parola eklemek için doğrula."), [ui] {
        if (!ui)
            return;
        // The session is a local copy: opening it changes nothing in the view state until
        // setPasswordForm hands it back.
        PasswordFormSession session = ui->passwordForm();
        session.open(std::nullopt);
        ui->setPasswordForm(session);
    });
}

} // namespace pellum
