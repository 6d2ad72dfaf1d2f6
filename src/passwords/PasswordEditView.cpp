/*
 * Builds the form sheet for adding or editing one password entry and carries what is typed into
 * the vault. The widgets are read into p_ as they are edited, and mirror() passes p_ and the
 * reveal state on to the form session held by UIState. save() works on a copy of p_, checks the
 * one-time code, then either edits the stored entry against the base the form started from or adds
 * a new entry. Cancelling and a successful save both end by setting an empty session. Closing the
 * window is refused while p_ differs from its baseline, unless the owner closes it through
 * closeByOwner().
 */
#include "passwords/PasswordEditView.h"

#include "app/model/UIState.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "passwords/OtpauthCode.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/PasswordViewHost.h"
#include "passwords/SecretLineEdit.h"
#include "vault/TextCompare.h"
#include "vault/Vault.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <limits>

namespace pellum {

namespace {

// Longer than any value a person types or a CSV file brings: QLineEdit
// would otherwise cut at 32 767 characters and lose the rest on save.
constexpr int kFormFieldLimit = std::numeric_limits<int>::max();
// Room on each side of the label of the bar's save button.
constexpr int kSaveButtonPadding = 14;

// With no edit given, a plain QLineEdit is made under parent; a given edit keeps the parent it
// already has. The limit has to be raised before any text is set, since QLineEdit cuts on setText.
QLineEdit *formField(const QString &placeholder, QWidget *parent, QLineEdit *edit = nullptr)
{
    if (!edit)
        edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setMaxLength(kFormFieldLimit);
    return edit;
}

// A field of a secret: its copies go to the clipboard marked and timed.
QLineEdit *secretFormField(const QString &placeholder, PasswordViewHost &host, QWidget *parent)
{
    // The lambda holds host by reference, so the host must outlive the field.
    return formField(placeholder, parent,
        new SecretLineEdit([&host](const QString &text) { host.copy(text, true); }, parent));
}

// A box in the text-formField look around a row of widgets.
class FormFieldBox : public QWidget {
public:
    explicit FormFieldBox(QWidget *parent)
        : QWidget(parent)
    {
        KeyboardFocus::setFieldBox(this, 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The palette is looked up on every paint, so the box follows a change of appearance
        // without being rebuilt.
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.field, 12, palette);
    }
};

// A field drawn on its box: no fill of its own.
void clearBase(QWidget *w)
{
    // Only the Base role changes; the text and selection colours of the widget's palette stay as
    // they were.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    w->setPalette(p);
}

QLabel *formCaption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(themeFont(13, QFont::Medium));
    return l;
}

} // namespace

// The order of the steps matters: the widgets are built, then filled from p_, and only then
// connected, so that filling them does not count as an edit. p_ is a copy the form may change
// freely.
PasswordEditView::PasswordEditView(PasswordViewHost &host, UIState &ui, const PasswordFormDraft &form,
    std::function<void(const QString &)> onCreated, QWidget *parent)
    : Sheet(parent)
    , host_(host)
    , ui_(ui)
    , form_(form)
    , onCreated_(std::move(onCreated))
    , p_(form.payload)
    , reveal_(form.reveal)
{
    setTitle(heading());
    setMinimumSize(480, 560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(20, 14, 20, 10);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::outline(), this);
    heading_ = new QLabel(heading(), this);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(themeFont(17, QFont::DemiBold));
    heading_->setAlignment(Qt::AlignCenter);
    save_ = new StyledButton(QStringLiteral("Kaydet"), ButtonStyle::compactAccent(), this);
    // The style fills the width it is offered; beside the stretching heading
    // it is offered only its label's width, so it gets room of its own.
    save_->setMinimumWidth(save_->sizeHint().width() + 2 * kSaveButtonPadding);
    bar->addWidget(cancel_);
    bar->addWidget(heading_, 1);
    bar->addWidget(save_);
    outer->addLayout(bar);

    auto *scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Only its fields take the focus; each scrolls itself into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    title_ = formField(QStringLiteral("ör. GitHub"), content);
    url_ = formField(QStringLiteral("https://"), content);
    username_ = formField(QStringLiteral("e-posta ya da kullanıcı adı"), content);
    column->addWidget(new LabeledField(QStringLiteral("Başlık"), title_, content));
    column->addWidget(new LabeledField(QStringLiteral("Web sitesi"), url_, content));
    column->addWidget(new LabeledField(QStringLiteral("Kullanıcı adı"), username_, content));

    auto *passwordColumn = new QVBoxLayout;
    passwordColumn->setSpacing(6);
    passwordColumn->addWidget(formCaption(QStringLiteral("Parola"), content));
    auto *box = new FormFieldBox(content);
    box->setMinimumHeight(46);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(14, 0, 4, 0);
    boxRow->setSpacing(4);
    password_ = secretFormField(QStringLiteral("Parola"), host_, box);
    password_->setFrame(false);
    password_->setAccessibleName(QStringLiteral("Parola"));
    // The style hint makes Qt fall back to another fixed-width font where the named family is not
    // installed.
    QFont mono = themeFont(16, QFont::Normal);
    mono.setFamily(QStringLiteral("JetBrains Mono"));
    mono.setStyleHint(QFont::Monospace);
    password_->setFont(mono);
    clearBase(password_);
    boxRow->addWidget(password_, 1);
    // Made without icon, colour or accessible name: setReveal() supplies these, because they
    // depend on the reveal state and the appearance.
    revealButton_ = new StyledButton(QString(), ButtonStyle::icon(40, QColor()), box);
    revealButton_->setIconSize(QSize(15, 15));
    generate_ = new StyledButton(QString(), ButtonStyle::icon(40, QColor()), box);
    generate_->setIconSize(QSize(15, 15));
    generate_->setAccessibleName(QStringLiteral("Güçlü parola oluştur"));
    generate_->setToolTip(QStringLiteral("Güçlü parola oluştur"));
    boxRow->addWidget(revealButton_);
    boxRow->addWidget(generate_);
    passwordColumn->addWidget(box);
    column->addLayout(passwordColumn);

    otpauth_ = secretFormField(QStringLiteral("otpauth://totp/… ya da TPRQ XKVN…"), host_, content);
    column->addWidget(
        new LabeledField(QStringLiteral("Tek kullanımlık kod (otpauth:// ya da anahtar, isteğe bağlı)"), otpauth_, content));

    auto *notesColumn = new QVBoxLayout;
    notesColumn->setSpacing(6);
    notesColumn->addWidget(formCaption(QStringLiteral("Notlar"), content));
    auto *notesBox = new FormFieldBox(content);
    auto *notesPad = new QVBoxLayout(notesBox);
    notesPad->setContentsMargins(8, 8, 8, 8);
    notes_ = new QPlainTextEdit(notesBox);
    notes_->setAccessibleName(QStringLiteral("Notlar"));
    notes_->setFrameShape(QFrame::NoFrame);
    notes_->setFont(themeFont(15, QFont::Normal));
    notes_->setMinimumHeight(90);
    clearBase(notes_);
    // Together with the transparent base this lets the card painted by the surrounding box show
    // through the editor.
    notes_->viewport()->setAutoFillBackground(false);
    notesPad->addWidget(notes_);
    notesColumn->addWidget(notesBox);
    column->addLayout(notesColumn);

    // Takes up the spare height, so the fields stay together at the top of a tall window.
    column->addStretch(1);
    // The scroll area takes ownership of content, which was made without a parent.
    scroll->setWidget(content);

    // The error line stays in view under the bar, above the fields however
    // far they are scrolled.
    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);
    error_->setFont(themeFont(13.5, QFont::Normal));
    error_->setWordWrap(true);
    error_->setContentsMargins(20, 4, 20, 4);
    error_->hide();
    outer->addWidget(error_);
    setErrorLine(error_);
    outer->addWidget(scroll, 1);

    title_->setText(p_.title);
    url_->setText(p_.url);
    username_->setText(p_.username);
    password_->setText(p_.password);
    otpauth_->setText(p_.otpauth);
    notes_->setPlainText(p_.notes);
    // Run even when reveal_ is false: this call also gives both icon buttons their first look and
    // the password its masked echo mode.
    setReveal(reveal_);

    // textEdited comes only from the user's typing, not from setText(), so code that sets a field
    // must update p_ and call mirror() itself.
    for (QLineEdit *edit : { title_, url_, username_, password_, otpauth_ })
        connect(edit, &QLineEdit::textEdited, this, [this] {
            readFields();
            mirror();
        });
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged can also be emitted when the text is the same, for instance on a formatting
        // change; such a signal must not write to the session.
        if (notes_->toPlainText() == p_.notes)
            return;
        readFields();
        mirror();
    });
    connect(revealButton_, &QAbstractButton::clicked, this, [this] {
        setReveal(!reveal_);
        mirror();
    });
    connect(generate_, &QAbstractButton::clicked, this, [this] {
        try {
            // If the generator throws, the assignment does not happen, so the field and p_ both
            // keep the previous password.
            p_.password = generateStrongPassword(20);
        } catch (...) {
            setError(QStringLiteral("Parola oluşturulamadı."));
            return;
        }
        password_->setText(p_.password);
        setReveal(true);
        mirror();
    });
    // Unlike closing the window, this does not ask hasChanges(): what was typed is dropped with
    // the session.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { ui_.setPasswordForm({}); });
    connect(save_, &QAbstractButton::clicked, this, &PasswordEditView::save);
    save_->setEnabled(canSave());

    // The keyboard walks the fields as they stand, top to bottom, then the
    // bar's buttons; Tab leaves the notes rather than typing a tab there.
    notes_->setTabChangesFocus(true);
    const QWidget *order[] = { title_, url_, username_, password_, revealButton_, generate_, otpauth_, notes_, cancel_,
        save_ };
    // Ten widgets make nine pairs, each starting where the last one ended, which is how
    // setTabOrder builds a chain. The widgets must share a window by now, so this has to come
    // after content was put into the scroll area.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i]), const_cast<QWidget *>(order[i + 1]));
    // Ctrl+Return saves from every field, the notes included (Return alone
    // starts a new line there).
    for (const QKeySequence &keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(keys, this);
        // Limits the keys to this sheet and its children, so they do nothing while the focus is in
        // another window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &PasswordEditView::confirm);
    }
    // Escape is "Vazgeç": the form ends without saving. Return presses a
    // focused button; from a field it saves. The title takes the focus.
    setKeys(save_, cancel_, title_);
}

PasswordEditView::~PasswordEditView() = default;

QString PasswordEditView::heading() const
{
    return form_.entryID ? QStringLiteral("Parolayı düzenle") : QStringLiteral("Yeni parola");
}

QString PasswordEditView::errorText() const
{
    // isHidden() tells whether the line itself was hidden, so a set error is reported even while
    // the sheet is not on screen.
    return error_->isHidden() ? QString() : error_->text();
}

bool PasswordEditView::hasChanges() const
{
    // A new entry has no base and is compared with the default payload, made with p_'s own
    // creation time so that the time alone cannot count as a change.
    const PasswordPayload baseline = form_.base ? *form_.base : defaultPasswordPayload(p_.createdAt);
    return !p_.sameContent(baseline);
}

bool PasswordEditView::canSave() const
{
    // A title or a site is enough. A form with only a site passes here, and save() then derives
    // the title from it.
    if (p_.title.trimmed().isEmpty() && p_.url.trimmed().isEmpty())
        return false;
    // The password is not trimmed, so one made of spaces counts as a password. The code field only
    // has to be non-blank here; whether it is a usable key is decided in save().
    if (p_.password.isEmpty() && p_.otpauth.trimmed().isEmpty())
        return false;
    return true;
}

// Reads all six fields whichever one changed. The other members of p_, such as the creation time,
// keep their values.
void PasswordEditView::readFields()
{
    p_.title = title_->text();
    p_.url = url_->text();
    p_.username = username_->text();
    p_.password = password_->text();
    p_.otpauth = otpauth_->text();
    p_.notes = notes_->toPlainText();
    save_->setEnabled(canSave());
}

// Changes the password field and the two buttons but does not touch the session; callers that want
// the state kept call mirror() afterwards. Icons are made anew because their colour is fixed when
// they are created.
void PasswordEditView::setReveal(bool on)
{
    reveal_ = on;
    password_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    const Palette &palette = Palette::of(appearanceOf(this));
    revealButton_->setButtonStyle(ButtonStyle::icon(40, palette.textSecondary));
    revealButton_->setIcon(symbolIcon(on ? QStringLiteral("eye-off") : QStringLiteral("eye"), palette.textSecondary));
    revealButton_->setAccessibleName(on ? QStringLiteral("Gizle") : QStringLiteral("Göster"));
    revealButton_->setToolTip(revealButton_->accessibleName());
    generate_->setButtonStyle(ButtonStyle::icon(40, palette.textSecondary));
    generate_->setIcon(symbolIcon(QStringLiteral("wand"), palette.textSecondary));
}

void PasswordEditView::mirror()
{
    save_->setEnabled(canSave());
    PasswordFormSession session = ui_.passwordForm();
    // The session may have ended or moved on to another draft. Without the id check, a late edit
    // here would overwrite that other form's content.
    if (!session.draft || session.draft->id != form_.id)
        return;
    session.update(p_, reveal_);
    ui_.setPasswordForm(session);
}

void PasswordEditView::setError(const QString &text, QWidget *fault)
{
    error_->setText(text);
    setTextColour(error_, Palette::of(appearanceOf(this)).danger);
    error_->show();
    // The field at fault comes into view below the line.
    if (fault) {
        // Showing the error line can leave layouts pending. Activating the column first gives the
        // fields their current positions, which ensureWidgetVisible relies on.
        if (QLayout *column = scroll_->widget()->layout())
            column->activate();
        scroll_->ensureWidgetVisible(fault);
        fault->setFocus(Qt::OtherFocusReason);
    }
}

void PasswordEditView::save()
{
    // Takes the text straight from the widgets, so the checks below judge what is on screen even
    // if p_ had fallen behind.
    readFields();
    if (!canSave())
        return;
    Vault *vault = host_.vault();
    // With no vault nothing is written and the form stays open with its content.
    if (!vault)
        return;
    // The code as it stood when the form was opened, or nullopt for a new entry, is handed over
    // along with the typed one.
    const std::optional<QString> stored = form_.base ? std::optional<QString>(form_.base->otpauth) : std::nullopt;
    const std::optional<QString> code = canonicalOtpauthField(p_.otpauth, stored, p_.title, p_.username);
    if (!code) {
        setError(QStringLiteral("Kod anahtarı tanınmadı."), otpauth_);
        return;
    }
    // The canonical code and the derived title go into a copy, so after a failed save the form
    // still holds exactly what was typed.
    PasswordPayload payload = p_;
    payload.otpauth = *code;
    if (isBlankOfSpacesAndTabs(payload.title))
        payload.title = displayHost(payload.url);
    try {
        // An edit needs both the id and the base; the vault gets the base to tell whether the
        // entry has changed since. A true result means it had, and the message says the text was
        // kept as a separate copy. Anything else is added as a new entry.
        if (form_.entryID && form_.base) {
            if (vault->savePasswordEdit(*form_.entryID, *form_.base, payload))
                ui_.showToast(
                    QStringLiteral("Kayıt başka bir cihazda değişti. Yazdıkların ayrı bir kopya olarak kaydedildi."),
                    1.8);
        } else {
            payload.source = QStringLiteral("manual");
            const PasswordEntry created = vault->addPassword(payload);
            if (onCreated_)
                onCreated_(created.id);
        }
    } catch (...) {
        // The vault put its items back: everything typed is still here.
        setError(QStringLiteral("Kaydedilemedi."));
        return;
    }
    // Reached only when the vault call succeeded; every failure above returns first and leaves the
    // form open. Nothing of this object is used after the session is cleared.
    ui_.setPasswordForm({});
}

void PasswordEditView::confirm()
{
    // Goes through the button, so the keyboard follows the same enabled rule as the mouse and ends
    // in save().
    if (save_->isEnabled())
        save_->click();
}

void PasswordEditView::closeByOwner()
{
    // The flag is set before the base call so that a close event arising from it is let through as
    // well. Calling Sheet::reject() by name skips the check in the override below.
    ownerClosing_ = true;
    Sheet::reject();
}

void PasswordEditView::reject()
{
    // The window's close button leaves a changed form alone.
    if (!ownerClosing_ && hasChanges())
        return;
    Sheet::reject();
}

void PasswordEditView::closeEvent(QCloseEvent *event)
{
    if (!ownerClosing_ && hasChanges()) {
        // An ignored close event keeps the window open, with the changes in it.
        event->ignore();
        return;
    }
    Sheet::closeEvent(event);
}

void PasswordEditView::paintEvent(QPaintEvent *)
{
    const Palette &palette = Palette::of(appearanceOf(this));
    QPainter p(this);
    p.fillRect(rect(), palette.panel);
    // Set while painting, so the heading's colour follows the appearance just as the background
    // does.
    setTextColour(heading_, palette.ink);
}

} // namespace pellum
