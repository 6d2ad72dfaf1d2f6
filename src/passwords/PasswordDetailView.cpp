/*
 * Shows one password entry as a scrolling page with buttons to reveal, copy, edit and trash.
 * rebuild makes a whole new page when the vault, the stored entry or the appearance changes, while
 * revealing only rewrites labels in place through showReveal. The pointers to single widgets, such
 * as eye_ and codeRow_, belong to the current page and are set anew with each one. Showing or
 * copying a secret, editing and trashing go through runGated, whose callbacks hold a QPointer
 * because the view may be gone when they run. Labels get shortened text, while the copy buttons
 * keep the full value.
 */
#include "passwords/PasswordDetailView.h"

#include "app/model/UIState.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/ShownText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "markdown/InlineParser.h"
#include "passwords/PasswordViewHost.h"
#include "passwords/TOTP.h"
#include "passwords/TOTPRow.h"
#include "vault/Vault.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pellum {

namespace {

// The same eight dots stand for every password, so the mask does not give away its length.
constexpr char16_t kDetailPasswordMask[] = u"••••••••";
constexpr char16_t kDetailCodeKeyMask[] = u"otpauth://••••••";
// Also the object name by which rebuild finds the value label, so the row and the lookup must
// share this constant.
constexpr char16_t kUnrecognisedCodeCaption[] = u"Tek kullanımlık kod (otpauth, tanınmadı)";

// What the page lays out of a field: a value row shows two lines, the title
// a few, the notes a long page. The copy buttons and the form keep the
// whole text.
constexpr qsizetype kShownValueChars = 512;
constexpr qsizetype kShownNotesChars = 8000;
constexpr qsizetype kShownNotesLines = 200;

// Two lines match the height that labeledValue allows its value label.
QString shownValue(const QString &text)
{
    return shownPartOf(text, kShownValueChars, 2);
}

QLabel *detailLabel(const QString &text, double size, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Left to itself a QLabel guesses whether text is markup; an entry holding "<b>x</b>" must
    // appear exactly as typed.
    l->setTextFormat(Qt::PlainText);
    l->setFont(themeFont(size, weight));
    return l;
}

// A card: the panel fill in a rounded rectangle with a hairline border.
class DetailCard : public QWidget {
public:
    DetailCard(double radius, QWidget *parent)
        : QWidget(parent)
        , radius_(radius)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the centre of a one-pixel border on pixel centres and keeps it
        // inside the widget: a width of 100 runs from 0.5 to 99.5.
        paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.surface, radius_, palette);
    }

private:
    double radius_;
};

// A one-pixel line between two rows, starting 16 pixels in to line up with the left padding that
// addRow gives its rows.
class DetailDivider : public QWidget {
public:
    explicit DetailDivider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect().adjusted(16, 0, 0, 0), Palette::of(appearanceOf(this)).fill);
    }
};

class DetailTile : public QWidget {
public:
    DetailTile(QString initial, QWidget *parent)
        : QWidget(parent)
        , initial_(std::move(initial))
    {
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would outline the tile; the accent pen set below
        // is for the letter.
        p.setPen(Qt::NoPen);
        p.setBrush(palette.accentSoft);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        p.setPen(palette.accent);
        p.setFont(themeFont(22, QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, initial_);
    }

private:
    QString initial_;
};

// The icon is drawn in the colour of the moment, so a change of appearance needs a new button,
// which rebuild makes. The accessible name is also the key by which button() finds it.
StyledButton *detailIconButton(const QString &symbol, const QString &name, QWidget *parent)
{
    const Palette &palette = Palette::of(appearanceOf(parent));
    auto *b = new StyledButton(QString(), ButtonStyle::icon(44, palette.textSecondary), parent);
    b->setIconSize(QSize(15, 15));
    b->setIcon(symbolIcon(symbol, palette.textSecondary));
    b->setAccessibleName(name);
    b->setToolTip(name);
    return b;
}

// Any source other than the two known ones, an empty one included, reads as added by hand.
QString detailSourceText(const QString &source)
{
    if (source == QStringLiteral("apple"))
        return QStringLiteral("Apple Parolalar'dan içe aktarıldı");
    if (source == QStringLiteral("google"))
        return QStringLiteral("Google Parola Yöneticisi'nden içe aktarıldı");
    return QStringLiteral("Elle eklendi");
}

} // namespace

// The scroll area has to exist before the first rebuild, which reads its scroll bar and puts the
// page into it.
PasswordDetailView::PasswordDetailView(PasswordViewHost &host, UIState &ui, const QString &entryID, QWidget *parent)
    : QWidget(parent)
    , host_(host)
    , ui_(ui)
    , entryID_(entryID)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    connect(&host_, &PasswordViewHost::vaultChanged, this, [this] {
        watchVault();
        rebuild();
    });
    // A new background epoch covers the secrets again; showing them once more takes another pass
    // through the gate in toggleReveal.
    connect(&host_, &PasswordViewHost::backgroundEpochChanged, this, [this] { setReveal(false); });
    watchVault();
    rebuild();
}

PasswordDetailView::~PasswordDetailView()
{
    // The sheet's parent is the window, not this view, so it would otherwise stay open after the
    // page is gone. Deleting null does nothing.
    delete confirmation_.data();
}

void PasswordDetailView::watchVault()
{
    // rebuild calls this each time, so the early return keeps connections from piling up on one
    // vault.
    if (watched_ == host_.vault())
        return;
    // The old connection goes first, or changes in a vault that is no longer shown would still
    // rebuild this page.
    disconnect(vaultConnection_);
    watched_ = host_.vault();
    if (watched_)
        vaultConnection_ = connect(watched_, &Vault::passwordsChanged, this, &PasswordDetailView::rebuild);
}

void PasswordDetailView::setReveal(bool on)
{
    if (reveal_ == on)
        return;
    reveal_ = on;
    showReveal();
}

// Rewrites the affected labels and the eye button without a rebuild, so the page and its scroll
// position stay. Rows that the entry does not have leave their pointers null and are skipped.
void PasswordDetailView::showReveal()
{
    if (!shownEntry_)
        return;
    const PasswordPayload &p = shownEntry_->payload;
    if (passwordValue_)
        passwordValue_->setText(reveal_ ? shownValue(p.password) : QString::fromUtf16(kDetailPasswordMask));
    if (eye_) {
        const Palette &palette = Palette::of(appearanceOf(this));
        eye_->setIcon(symbolIcon(reveal_ ? QStringLiteral("eye-off") : QStringLiteral("eye"), palette.textSecondary));
        eye_->setAccessibleName(reveal_ ? QStringLiteral("Parolayı gizle") : QStringLiteral("Parolayı göster"));
        // The name changes with the state, so button() finds the eye only under the action it
        // offers at that moment.
        eye_->setToolTip(eye_->accessibleName());
    }
    if (codeKeyValue_)
        codeKeyValue_->setText(reveal_ ? shownValue(p.otpauth) : QString::fromUtf16(kDetailCodeKeyMask));
}

// A page that leaves the screen covers its secrets, so it comes back masked.
void PasswordDetailView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    setReveal(false);
}

// Making and colouring widgets during a rebuild can itself cause palette changes; building_ keeps
// those from starting a second rebuild inside the first. The scroll_ test covers an event that
// arrives before the constructor has made the scroll area.
void PasswordDetailView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Another appearance: the page is built again in its colours.
    if (event->type() == QEvent::PaletteChange && !building_ && scroll_)
        rebuild();
}

void PasswordDetailView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

// Brings the page in line with what the vault holds now. It runs for every passwordsChanged
// signal, so it first compares entry and appearance and leaves an unchanged page alone, with its
// text selection intact.
void PasswordDetailView::rebuild()
{
    building_ = true;
    // The guard clears the flag on the early return below as well, and when building throws.
    const auto done = qScopeGuard([this] { building_ = false; });
    watchVault();
    // Read while the old page is still in place and set again at the end; the scroll bar limits
    // the value if the new page is shorter.
    const int scrolled = scroll_->verticalScrollBar()->value();
    std::optional<PasswordEntry> entry;
    if (const Vault *vault = host_.vault())
        entry = vault->password(entryID_);
    const int appearance = int(appearanceOf(this));
    // The page_ test matters on the first call: a missing entry equals the still empty
    // shownEntry_, and without the test its notice would not be built.
    if (page_ && entry == shownEntry_ && appearance == shownAppearance_)
        return;
    shownEntry_ = entry;
    shownAppearance_ = appearance;
    missing_ = !entry;
    // buildPage sets this only for an entry with a password, so a leftover pointer would lead into
    // the old page.
    eye_ = nullptr;
    QWidget *page = entry ? buildPage(*entry) : buildMissing();
    // labeledValue names each value label after its caption. A page without that row gives null,
    // which showReveal allows for.
    passwordValue_ = page->findChild<QLabel *>(QStringLiteral("Parola"));
    codeKeyValue_ = page->findChild<QLabel *>(QString::fromUtf16(kUnrecognisedCodeCaption));
    // The page is taken out and deleted later, because this may run inside a click on one of its
    // own buttons; setWidget would delete it at once.
    if (QWidget *old = scroll_->takeWidget())
        old->deleteLater();
    page_ = page;
    scroll_->setWidget(page);
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget *PasswordDetailView::buildMissing()
{
    // The row belonged to the page being replaced.
    codeRow_ = nullptr;
    const Palette &palette = Palette::of(appearanceOf(this));
    // It has no parent yet; rebuild hands it to the scroll area, which then owns it.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *icon = new QLabel(page);
    icon->setPixmap(symbolPixmap(QStringLiteral("key"), 34, palette.textTertiary, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    auto *title = detailLabel(QStringLiteral("Parola bulunamadı"), 17, QFont::DemiBold, page);
    title->setAlignment(Qt::AlignHCenter);
    setTextColour(title, palette.textSecondary);
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

QWidget *PasswordDetailView::buildPage(const PasswordEntry &entry)
{
    const Palette &palette = Palette::of(appearanceOf(this));
    const PasswordPayload &p = entry.payload;
    auto *page = new QWidget;
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 32, 24, 32);
    auto *holder = new QWidget(page);
    holder->setMaximumWidth(640);
    outer->addStretch(0);
    outer->addWidget(holder, 1);
    outer->addStretch(0);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // Copied into the row callbacks, including the one given to TOTPRow, which is no connection
    // that Qt would cut with this view.
    QPointer<PasswordDetailView> self(this);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    const QString title = displayTitle(entry);
    header->addWidget(new DetailTile(tileInitial(title), holder));
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    auto *titleLabel = detailLabel(shownPartOf(title, kShownValueChars, 4), 28, QFont::DemiBold, holder);
    QFont tf = titleLabel->font();
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    titleLabel->setFont(tf);
    titleLabel->setWordWrap(true);
    setTextColour(titleLabel, palette.ink);
    names->addWidget(titleLabel);
    const QString host = displayHost(p.url);
    if (!host.isEmpty()) {
        auto *hostLabel = detailLabel(shownValue(host), 14, QFont::Normal, holder);
        setTextColour(hostLabel, palette.textSecondary);
        names->addWidget(hostLabel);
    }
    header->addLayout(names, 1);
    auto *edit = new StyledButton(QStringLiteral("Düzenle"), ButtonStyle::outline(), holder);
    edit->setAccessibleName(QStringLiteral("Düzenle"));
    connect(edit, &QAbstractButton::clicked, this, &PasswordDetailView::requestEdit);
    header->addWidget(edit, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Review notice.
    if (p.needsReview) {
        auto *review = new QVBoxLayout;
        review->setSpacing(10);
        auto *notice = new Callout(QStringLiteral("alert-triangle"), p.reviewText(), palette.accent, holder);
        notice->setAppearance(markdownAppearance(appearanceOf(this)));
        review->addWidget(notice);
        auto *mark = new StyledButton(QStringLiteral("Gözden geçirildi olarak işaretle"), ButtonStyle::outline(), holder);
        mark->setAccessibleName(mark->text());
        connect(mark, &QAbstractButton::clicked, this, &PasswordDetailView::markReviewed);
        review->addWidget(mark, 0, Qt::AlignLeft);
        column->addLayout(review);
    }

    // Fields card.
    auto *card = new DetailCard(18, holder);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The divider goes above each row but the first, so the card neither starts nor ends with a
    // line, whichever rows the entry has.
    auto addRow = [&](QLayout *content) {
        if (rows->count() > 0)
            rows->addWidget(new DetailDivider(card));
        auto *box = new QWidget(card);
        auto *pad = new QHBoxLayout(box);
        pad->setContentsMargins(16, 8, 16, 8);
        pad->addLayout(content);
        rows->addWidget(box);
    };
    // Stacks a caption over its value, with a dash for an empty one. The caption becomes the
    // value's object name, which rebuild and valueText search for, so captions must differ within
    // a page.
    auto labeledValue = [&](const QString &caption, const QString &value, bool selectable, bool mono) {
        auto *col = new QVBoxLayout;
        col->setSpacing(3);
        auto *cap = detailLabel(caption, 12.5, QFont::Normal, card);
        setTextColour(cap, palette.textTertiary);
        col->addWidget(cap);
        auto *val = detailLabel(value.isEmpty() ? QStringLiteral("—") : shownValue(value), 16, QFont::Normal, card);
        if (mono) {
            QFont f = val->font();
            f.setFamily(QStringLiteral("JetBrains Mono"));
            f.setStyleHint(QFont::Monospace);
            val->setFont(f);
        }
        val->setObjectName(caption);
        val->setWordWrap(true);
        // Room for two lines and two spare pixels: a line spacing of 20 gives 42. A longer wrapped
        // value is cut off there.
        val->setMaximumHeight(QFontMetrics(val->font()).lineSpacing() * 2 + 2);
        // The password and the unrecognised code pass false, so a revealed secret cannot be
        // selected with the mouse and copied past the gate.
        if (selectable)
            val->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextColour(val, palette.ink);
        col->addWidget(val);
        return col;
    };

    {
        auto *row = new QHBoxLayout;
        // This row is there even for an empty user name, which shows as a dash; only the copy
        // button is left out.
        row->addLayout(labeledValue(QStringLiteral("Kullanıcı adı"), p.username, true, false), 1);
        if (!p.username.isEmpty()) {
            auto *copy = detailIconButton(QStringLiteral("copy"), QStringLiteral("Kullanıcı adı kopyala"), card);
            // Captured by value: p refers to an entry local to rebuild, which is gone long before
            // a click.
            const QString name = p.username;
            // With no separate text, copyField copies the string given as shown, here the name
            // itself, and does not mark it as sensitive.
            connect(copy, &QAbstractButton::clicked, this, [self, name] {
                if (self)
                    self->copyField(std::nullopt, name, false, QStringLiteral("Kullanıcı adı kopyalandı"));
            });
            row->addWidget(copy);
        }
        addRow(row);
    }
    if (!p.password.isEmpty()) {
        auto *row = new QHBoxLayout;
        // reveal_ belongs to the view, not the page, so an entry that changes while revealed is
        // rebuilt with its password still showing.
        row->addLayout(labeledValue(QStringLiteral("Parola"),
                           reveal_ ? p.password : QString::fromUtf16(kDetailPasswordMask), false, true),
            1);
        auto *eye = detailIconButton(reveal_ ? QStringLiteral("eye-off") : QStringLiteral("eye"),
            reveal_ ? QStringLiteral("Parolayı gizle") : QStringLiteral("Parolayı göster"), card);
        connect(eye, &QAbstractButton::clicked, this, &PasswordDetailView::toggleReveal);
        eye_ = eye;
        row->addWidget(eye);
        auto *copy = detailIconButton(QStringLiteral("copy"), QStringLiteral("Parolayı kopyala"), card);
        const QString password = p.password;
        connect(copy, &QAbstractButton::clicked, this, [self, password] {
            if (self)
                self->copyPassword(password);
        });
        row->addWidget(copy);
        addRow(row);
    }
    if (!p.url.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addLayout(labeledValue(QStringLiteral("Web sitesi"), p.url, true, false), 1);
        // An address that websiteURL makes nothing of is still shown as text, just without a
        // button to open it.
        if (const std::optional<QUrl> url = websiteURL(p.url)) {
            auto *open = detailIconButton(QStringLiteral("external-link"), QStringLiteral("Siteyi aç"), card);
            const QUrl address = *url;
            connect(open, &QAbstractButton::clicked, this, [self, address] {
                if (self)
                    self->host_.openURL(address);
            });
            row->addWidget(open);
        }
        addRow(row);
    }
    // Cleared outside the test, so that an entry whose code was removed does not keep a pointer to
    // the old row.
    codeRow_ = nullptr;
    if (!p.otpauth.isEmpty()) {
        auto *row = new QHBoxLayout;
        // A readable code gets a live row. Other text may still contain a key, so the branch below
        // masks it like a password.
        if (const std::optional<TOTP> totp = parseOtpauth(p.otpauth)) {
            const TOTP code = *totp;
            // The callback ignores the text the row hands over; copyCurrentCode works the code out
            // again when the copy really happens.
            auto *codeRow = new TOTPRow(
                host_, code,
                [self, code](const QString &) {
                    if (self)
                        self->copyCurrentCode(code);
                },
                card);
            codeRow_ = codeRow;
            row->addWidget(codeRow);
        } else {
            row->addLayout(labeledValue(QString::fromUtf16(kUnrecognisedCodeCaption),
                               reveal_ ? p.otpauth : QString::fromUtf16(kDetailCodeKeyMask), false, false),
                1);
            auto *copy = detailIconButton(QStringLiteral("copy"),
                QString::fromUtf16(kUnrecognisedCodeCaption) + QStringLiteral(" kopyala"), card);
            const QString key = p.otpauth;
            connect(copy, &QAbstractButton::clicked, this, [self, key] {
                if (self)
                    self->copyField(
                        key, QString::fromUtf16(kDetailCodeKeyMask), true, QStringLiteral("Kod anahtarı kopyalandı"));
            });
            row->addWidget(copy);
        }
        addRow(row);
    }
    column->addWidget(card);

    // Notes.
    if (!p.notes.isEmpty()) {
        auto *notes = new QVBoxLayout;
        notes->setSpacing(8);
        notes->addWidget(new SectionLabel(QStringLiteral("Notlar"), holder));
        auto *box = new DetailCard(18, holder);
        auto *pad = new QVBoxLayout(box);
        pad->setContentsMargins(16, 16, 16, 16);
        auto *text = detailLabel(shownPartOf(p.notes, kShownNotesChars, kShownNotesLines), 15, QFont::Normal, box);
        // Named like the value rows so that valueText finds the notes too.
        text->setObjectName(QStringLiteral("Notlar"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextColour(text, palette.text);
        pad->addWidget(text);
        notes->addWidget(box);
        column->addLayout(notes);
    }

    // Where it came from.
    auto *provenance = new QVBoxLayout;
    provenance->setSpacing(4);
    for (const QString &line : { detailSourceText(p.source), QStringLiteral("Son değişiklik: ") + dayText(p.modifiedAt) }) {
        auto *l = detailLabel(line, 12.5, QFont::Normal, holder);
        setTextColour(l, palette.textTertiary);
        provenance->addWidget(l);
    }
    column->addLayout(provenance);

    // A destructive action: text and symbol in the danger colour.
    auto *trash = new StyledButton(QStringLiteral("Çöp kutusuna taşı"), ButtonStyle::plain(44, palette.danger), holder);
    trash->setAccessibleName(QStringLiteral("Çöp kutusuna taşı"));
    trash->setIconSize(QSize(15, 15));
    trash->setIcon(symbolIcon(QStringLiteral("trash"), palette.danger));
    connect(trash, &QAbstractButton::clicked, this, &PasswordDetailView::requestTrash);
    column->addWidget(trash, 0, Qt::AlignLeft);
    column->addStretch(1);
    return page;
}

// ---- Actions -----------------------------------------------------------------

void PasswordDetailView::requestEdit()
{
    // The entry is looked up again inside the callback, because the vault may have closed or the
    // entry changed while the check was open.
    QPointer<PasswordDetailView> self(this);
    runGated(host_, ui_, QStringLiteral("Düzenlemek için doğrula."), [self] {
        if (!self)
            return;
        const Vault *vault = self->host_.vault();
        if (!vault)
            return;
        const std::optional<PasswordEntry> entry = vault->password(self->entryID_);
        if (!entry)
            return;
        // A copy of the form session; the interface state learns of the opened form only through
        // setPasswordForm.
        PasswordFormSession session = self->ui_.passwordForm();
        session.open(*entry, vault->now());
        self->ui_.setPasswordForm(session);
    });
}

void PasswordDetailView::markReviewed()
{
    QPointer<PasswordDetailView> self(this);
    runGated(host_, ui_, QStringLiteral("Düzenlemek için doğrula."), [self] {
        if (!self)
            return;
        Vault *vault = self->host_.vault();
        if (!vault)
            return;
        // Success needs no step here: a change that the vault reports through passwordsChanged
        // rebuilds the page.
        try {
            vault->markPasswordReviewed(self->entryID_);
        } catch (...) {
            // The vault kept the stored entry as it was; the mark stays.
            self->ui_.showFailureToast(QStringLiteral("Kaydedilemedi."), 1.8);
        }
    });
}

void PasswordDetailView::toggleReveal()
{
    // Hiding needs no check, only showing does.
    if (reveal_) {
        setReveal(false);
        return;
    }
    QPointer<PasswordDetailView> self(this);
    runGated(host_, ui_, QStringLiteral("Parolayı göstermek için doğrula."), [self] {
        if (self)
            self->setReveal(true);
    });
}

void PasswordDetailView::copyPassword(const QString &password)
{
    QPointer<PasswordDetailView> self(this);
    runGated(host_, ui_, QStringLiteral("Kopyalamak için doğrula."), [self, password] {
        if (!self)
            return;
        self->host_.copy(password, true);
        // The message promises 30 seconds, so it has to change together with the clearing time of
        // the host's copy.
        self->ui_.showToast(QStringLiteral("Parola kopyalandı · 30 sn sonra silinecek"), 1.8);
    });
}

void PasswordDetailView::copyField(
    const std::optional<QString> &text, const QString &shown, bool sensitive, const QString &toast)
{
    QPointer<PasswordDetailView> self(this);
    // Settled before the gate opens, so a rebuild during the check cannot change what is copied.
    const QString copied = text.value_or(shown);
    runGated(host_, ui_, QStringLiteral("Kopyalamak için doğrula."), [self, copied, sensitive, toast] {
        if (!self)
            return;
        self->host_.copy(copied, sensitive);
        self->ui_.showToast(toast, 1.8);
    });
}

void PasswordDetailView::copyCurrentCode(const TOTP &totp)
{
    QPointer<PasswordDetailView> self(this);
    runGated(host_, ui_, QStringLiteral("Kodu kopyalamak için doğrula."), [self, totp] {
        if (!self)
            return;
        // The code of the step in which the copy runs, which after a gate
        // check may already be the next one.
        const TOTP::Instant now(std::chrono::duration<double>(self->host_.now().secondsSince1970));
        // With a period of 30, second 59 lies in step 1 and second 60 in step 2, so one second can
        // change the code.
        self->host_.copy(totpCode(totp, totp.counter(now)), true);
        self->ui_.showToast(QStringLiteral("Kod kopyalandı · 30 sn sonra silinecek"), 1.8);
    });
}

void PasswordDetailView::requestTrash()
{
    QPointer<PasswordDetailView> self(this);
    runGated(host_, ui_, QStringLiteral("Silmek için doğrula."), [self] {
        // Tested after the gate, not before: two requests that both wait for a check still open a
        // single sheet.
        if (!self || self->confirmation_)
            return;
        auto *sheet = new ConfirmSheet(QStringLiteral("Parola çöp kutusuna taşınsın mı?"), QString(),
            { ConfirmButton { QStringLiteral("Çöp kutusuna taşı"), ConfirmRole::destructive, QStringLiteral("trash") },
                ConfirmButton { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancel") } },
            self->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Its window says what it asks, among the windows of the desktop.
        sheet->setWindowTitle(QStringLiteral("Çöp kutusuna taşı"));
        self->confirmation_ = sheet;
        connect(sheet, &ConfirmSheet::finished, self, [self, sheet](QAbstractButton *clicked) {
            // Cleared before moveToTrash, which can make this page go away; the destructor would
            // otherwise delete the sheet while it is still sending this signal.
            if (self && self->confirmation_ == sheet)
                self->confirmation_ = nullptr;
            // No button means the sheet was closed without a choice, and that counts as a cancel.
            if (self && clicked && sheet->roleOf(clicked) == ConfirmRole::destructive)
                self->moveToTrash();
        });
        sheet->present();
    });
}

void PasswordDetailView::moveToTrash()
{
    // Without a vault nothing is trashed, but the selection below is still cleared. A failed
    // change returns early and keeps it.
    if (Vault *vault = host_.vault()) {
        try {
            vault->setDeleted(entryID_, true);
        } catch (...) {
            // Nothing was trashed: the page stays with the entry.
            ui_.showFailureToast(QStringLiteral("Silinemedi."), 1.8);
            return;
        }
    }
    // The detail column follows the selection and drops this page.
    ui_.setSelectedPasswordID(std::nullopt);
}

// ---- Lookups -----------------------------------------------------------------

StyledButton *PasswordDetailView::button(const QString &accessibleName) const
{
    if (!page_)
        return nullptr;
    // The search starts at page_, so buttons of a replaced page that still awaits deletion are not
    // found. The first match wins.
    for (StyledButton *b : page_->findChildren<StyledButton *>())
        if (b->accessibleName() == accessibleName)
            return b;
    return nullptr;
}

QString PasswordDetailView::valueText(const QString &caption) const
{
    if (!page_)
        return {};
    // Gives the text as displayed: the mask while hidden, the shortened form for a long value, a
    // dash for an empty one.
    if (auto *l = page_->findChild<QLabel *>(caption))
        return l->text();
    return {};
}

QStringList PasswordDetailView::texts() const
{
    QStringList out;
    if (!page_)
        return out;
    // The letter in the header tile is painted and not a label, so it is not in the list.
    for (QLabel *l : page_->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out.append(l->text());
    return out;
}

} // namespace pellum
