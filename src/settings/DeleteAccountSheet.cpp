/*
 * Asks for the master password and has AppModel delete the local vault or the account, with title,
 * notice and button text chosen by the kind of vault. submit() sets busy_ and starts Task::run,
 * which comes back through succeeded() or failed() if the sheet still exists. render() brings the
 * error line, the button and the spinner in step with busy_, errorText_ and the password field,
 * and it runs after each change of these.
 */
#include "settings/DeleteAccountSheet.h"

#include "access/OnboardingErrorText.h"
#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "platform/Settled.h"
#include "vault/LocalStore.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <stdexcept>

namespace pellum {

namespace {

const QString kDeleteFallback = QStringLiteral("Silinemedi. Bağlantını kontrol et.");

// The delete button: white semibold text on the danger colour, dimmed to
// 0.45 while it cannot be pressed.
class DangerButton final : public StyledButton {
public:
    DangerButton(const QString &text, QWidget *parent)
        : StyledButton(text, ButtonStyle::primary(50), parent)
    { }

protected:
    // Replaces the base class's painting completely. The danger colour is looked up at each paint,
    // so a new palette needs no further step here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = windowPalette(this).danger;
        // Disabled is tested first, so a button that is disabled while held down looks dimmed, not
        // pressed. An opaque fill, alpha 1.0, becomes 0.45.
        if (!isEnabled())
            fill.setAlphaF(fill.alphaF() * 0.45);
        else if (isDown())
            fill = fill.darker(110);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(shape, fill);
        p.setFont(themeFont(15, QFont::DemiBold));
        p.setPen(Qt::white);
        // An icon keeps its width plus 10 free at the left. With a 16 wide icon the text area
        // starts at 26, which moves the centred text 13 to the right.
        QRect textRect = rect();
        if (!icon().isNull())
            textRect.adjust(iconSize().width() + 10, 0, 0, 0);
        p.drawText(textRect, Qt::AlignCenter, text());
    }
};

// A free function because the constructor needs the answer for the title, before app_ is
// initialised and isLocalVault() could be used. A missing account record counts as local.
bool localVaultOf(const AppModel &app)
{
    const std::optional<AccountInfo> &account = app.store().file.account;
    return !account || account->mode != AccountInfo::Mode::remote;
}

} // namespace

struct DeleteAccountSheet::Task {
    // The password is a copy in the coroutine frame, and both QPointers are tested when used
    // because the sheet or the model may be destroyed during the wait.
    static QCoro::Task<void> run(QPointer<AppModel> app, QPointer<DeleteAccountSheet> sheet, QString password)
    {
        const platform::Settled<void> deleted = co_await platform::settled([&]() -> QCoro::Task<void> {
            if (!app)
                throw std::runtime_error("no model");
            auto deletion = app->deleteAccount(password);
            // Dropped once the call is made, so the frame does not hold the password for as long
            // as the deletion runs.
            password = QString();
            return deletion;
        });
        // Covers the path where the lambda threw before its own clearing.
        password = QString();
        // Without a sheet there is no one to tell: neither a success nor a failure has further
        // work here.
        if (!sheet)
            co_return;
        // Shown in the sheet: the error's own text, else the fallback.
        if (deleted.error)
            sheet->failed(userMessageOr(deleted.error, kDeleteFallback));
        else
            sheet->succeeded();
    }
};

DeleteAccountSheet::DeleteAccountSheet(AppModel &app, QWidget *parent)
    : SettingsSheet(
        localVaultOf(app) ? QStringLiteral("Bu cihazdaki kasayı sil") : QStringLiteral("Hesabı sil"), kSize, parent)
    , app_(app)
{
    setObjectName(QStringLiteral("deleteAccountSheet"));
    // As tall as its form: nothing of it grows.
    setSheetSizeFittingContent(kSize);
    const bool local = isLocalVault();
    QWidget *content = column()->parentWidget();
    notice_ = addCallout(local ? QStringLiteral("Bu cihazdaki tüm notların ve parolaların kalıcı olarak silinir. "
                                                "Hesapsız kasanın başka bir kopyası yok; bu işlem geri alınamaz.")
                               : QStringLiteral("Hesabın, tüm notların, parolaların ve diğer cihazlardaki "
                                                "oturumların sunucudan kalıcı olarak silinir. Bu işlem geri "
                                                "alınamaz."),
        &Palette::danger);
    // Being not local already implies an account record; the second test lets the dereference
    // below stand by itself. For a local vault account_ stays null.
    if (!local && app_.store().file.account) {
        account_ = SettingsRow::text(QStringLiteral("Hesap"), app_.store().file.account->email, content);
        account_->valueLabel()->setFont(themeFont(14.5, QFont::Normal));
        account_->setObjectName(QStringLiteral("accountRow"));
        column()->addWidget(account_);
    }
    // Created in the body, not in the initialiser list, so that the notice and the account row
    // come above it in the column.
    password_ = addSecureField(QStringLiteral("Onaylamak için ana parolanı gir"), QStringLiteral("Ana parola"));
    error_ = new PaletteLabel(QString(), 13.5, QFont::Normal, &Palette::danger, content);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    column()->addWidget(error_);
    delete_ = new DangerButton(
        local ? QStringLiteral("Kasayı kalıcı olarak sil") : QStringLiteral("Hesabı kalıcı olarak sil"), content);
    delete_->setObjectName(QStringLiteral("delete"));
    spinner_ = std::make_unique<ButtonSpinner>(delete_, QColor(Qt::white));
    column()->addWidget(delete_);
    column()->addStretch(1);

    // Connected once all widgets exist, since render() uses them without null tests. The first
    // render() then leaves the button disabled, as the field is empty.
    connect(password_, &QLineEdit::textChanged, this, &DeleteAccountSheet::render);
    connect(delete_, &QAbstractButton::clicked, this, &DeleteAccountSheet::submit);
    setConfirmButton(delete_);
    render();
}

DeleteAccountSheet::~DeleteAccountSheet()
{
    clearSecret(password_);
}

bool DeleteAccountSheet::isLocalVault() const
{
    return localVaultOf(app_);
}

void DeleteAccountSheet::submit()
{
    // Any text counts, spaces included.
    if (password_->text().isEmpty() || busy_)
        return;
    // Must come before the task starts. QCoro runs it at once, and an early failure would reset
    // busy_ before run() returns; setting it afterwards would leave the sheet busy.
    busy_ = true;
    errorText_.reset();
    render();
    Task::run(&app_, this, password_->text());
}

void DeleteAccountSheet::succeeded()
{
    // Clearing triggers render() while busy_ is still true, so the button stays disabled until the
    // sheet has closed.
    clearSecret(password_);
    // accept() can lead to the sheet's destruction, so the members are touched again only if the
    // guard still points to it.
    QPointer<DeleteAccountSheet> self(this);
    accept();
    if (!self)
        return;
    busy_ = false;
    render();
}

void DeleteAccountSheet::failed(QString error)
{
    // The typed password is kept, so the user can correct it or simply try again. The text stays
    // until the next submit().
    errorText_ = std::move(error);
    busy_ = false;
    render();
}

void DeleteAccountSheet::render()
{
    error_->setVisible(errorText_.has_value());
    error_->setText(errorText_.value_or(QString()));
    // Asked from the model on each run instead of being remembered from construction.
    const bool local = isLocalVault();
    delete_->setText(busy_
            ? QStringLiteral("Siliniyor…")
            : (local ? QStringLiteral("Kasayı kalıcı olarak sil") : QStringLiteral("Hesabı kalıcı olarak sil")));
    // The same condition submit() checks, so a single space is enough to enable the button.
    delete_->setEnabled(!password_->text().isEmpty() && !busy_);
    spinner_->setSpinning(busy_);
}

} // namespace pellum
