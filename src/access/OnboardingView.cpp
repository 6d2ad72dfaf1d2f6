/*
 * Shows the first-run screen as one replaceable page inside a scrolling, centred column. The
 * constructor builds the fixed frame once and asks setMode() for the welcome page. From then on a
 * click on one of the ways in, or the callback handed to a form, leads back to setMode(), which
 * retires the current page and builds the next. page_ and mode_ describe the page on show, while
 * the button pointers belong to the welcome page built last. Old pages are not kept for reuse, so
 * going back creates new widgets.
 */
#include "access/OnboardingView.h"

#include "access/MasterPasswordFormView.h"
#include "app/model/AppModel.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/PaletteLabel.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"

#include <QBoxLayout>
#include <QScrollArea>

namespace pellum {

OnboardingView::OnboardingView(AppModel &app, QWidget *parent)
    : OnboardingPane(true, parent)
    , app_(app)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab goes through the form, not to its frame
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view fills its own background (the base class gets true), so the viewport and the
    // content stay unfilled; otherwise they would cover it.
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    // One column, at most 420 points wide plus its side spacing, centred in
    // the full width.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *columnWidget = new QWidget;
    // The limit includes the side margins set below: 420 + 2 * 24 = 468.
    columnWidget->setMaximumWidth(420 + 2 * 24);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(columnWidget);
    column_->setContentsMargins(24, 48, 24, 48);
    column_->setSpacing(0);
    // The factor 1000 against 1 gives the column nearly all the width until it reaches its
    // maximum; the rest is then split between the two stretches. At 1000 wide the column stops at
    // 468 and each side gets 266.
    row->addWidget(columnWidget, 1000);
    row->addStretch(1);
    // setWidget() takes ownership of the content and turns its autoFillBackground on, so switching
    // it off once more has to come after this call.
    scroll_->setWidget(content);
    // The scroll area fills its content with the application palette; the
    // screen paints its own background.
    content->setAutoFillBackground(false);

    setMode(Mode::welcome);
}

OnboardingView::~OnboardingView() = default;

// Null on the welcome page, which is a plain OnboardingPane, and null while there is no page.
MasterPasswordFormView *OnboardingView::form() const
{
    return qobject_cast<MasterPasswordFormView *>(page_.data());
}

void OnboardingView::setMode(Mode mode)
{
    // mode_ already starts as welcome, so it is the test of page_ that lets the constructor's call
    // build the first page.
    if (page_ && mode == mode_)
        return;
    mode_ = mode;
    // The old page may be the sender of the click that got here.
    if (page_) {
        // deleteLater() leaves the old page alive until the event loop runs again, so it is hidden
        // and taken out of the column now; otherwise it would share the column with the new one.
        page_->hide();
        column_->removeWidget(page_);
        page_->deleteLater();
    }
    QPointer<OnboardingView> self(this);
    auto back = [self] {
        if (self)
            self->setMode(Mode::welcome);
    };
    QWidget *page = nullptr;
    switch (mode) {
    case Mode::welcome:
        page = buildWelcome();
        break;
    case Mode::create:
        page = new MasterPasswordFormView(app_, MasterPasswordFormView::Kind::create, back);
        break;
    case Mode::signIn:
        page = new MasterPasswordFormView(app_, MasterPasswordFormView::Kind::signIn, back);
        break;
    case Mode::local:
        page = new MasterPasswordFormView(app_, MasterPasswordFormView::Kind::local, back);
        break;
    }
    page_ = page;
    column_->addWidget(page);
    // During the constructor's call the view is not visible yet, so this is skipped and the page
    // appears together with the view. A later page has to be shown and coloured here.
    if (isVisible()) {
        page->show();
        if (auto *pane = qobject_cast<OnboardingPane *>(page))
            pane->applyAppearanceNow();
    }
    applyAppearanceNow();
}

QWidget *OnboardingView::buildWelcome()
{
    // Built without a parent and without a fill: the column adopts it in setMode(), and the view's
    // background shows through.
    auto *page = new OnboardingPane(false);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(28);

    stack->addWidget(new PellumLogo(56), 0, Qt::AlignLeft);

    auto *header = new QVBoxLayout;
    header->setSpacing(10);
    auto *name = wrappingLabel(app_.appDisplayName(), 34, QFont::Bold, &Palette::ink);
    name->setKerning(-0.8);
    header->addWidget(name);
    auto *pitch = wrappingLabel(
        QStringLiteral(
            "Notların ve parolaların, uçtan uca şifreli. Sunucu yalnızca okunamayan şifreli blokları görür."),
        16, QFont::Normal, &Palette::textSecondary);
    header->addWidget(pitch);
    stack->addLayout(header);

    auto *choices = new QVBoxLayout;
    choices->setSpacing(10);
    // A QPointer empties itself only when its button is destroyed, and an earlier welcome page may
    // still be waiting for deletion. Clearing all four keeps the choice of the first button below
    // from picking one of that page's.
    createButton_.clear();
    signInButton_.clear();
    startButton_.clear();
    localButton_.clear();
    QPointer<OnboardingView> self(this);
    // Without a configured server there is a single way in, and it opens the same local form as
    // the third button of the other branch.
    if (!app_.isSyncConfigured()) {
        startButton_ = new StyledButton(QStringLiteral("Başla"), ButtonStyle::primary(50));
        connect(startButton_, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->setMode(Mode::local);
        });
        choices->addWidget(startButton_);
        // The box gets a layout of its own as its fixed place between rebuilds. addCallout() runs
        // on this view, not on the page, so the view holds the entry; its pointer to this layout
        // becomes null once the page is deleted.
        auto *noticeLayout = new QVBoxLayout;
        noticeLayout->setContentsMargins(0, 0, 0, 0);
        choices->addLayout(noticeLayout);
        // The notice box lives in the page so that it follows the appearance.
        addCallout(noticeLayout, QStringLiteral("device-mobile"),
            QStringLiteral(
                "Sunucu adresi yapılandırılmadı. Verilerin yalnızca bu cihazda, şifreli olarak saklanır."),
            &Palette::accent);
    } else {
        createButton_ = new StyledButton(QStringLiteral("Hesap oluştur"), ButtonStyle::primary(50));
        connect(createButton_, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->setMode(Mode::create);
        });
        choices->addWidget(createButton_);
        signInButton_ = new StyledButton(QStringLiteral("Giriş yap"), ButtonStyle::secondary(50));
        connect(signInButton_, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->setMode(Mode::signIn);
        });
        choices->addWidget(signInButton_);
        localButton_
            = new OnboardingTextButton(QStringLiteral("Hesapsız devam et"), 14.5, QFont::Medium, &Palette::accent);
        localButton_->setCentred(true);
        localButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(localButton_, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->setMode(Mode::local);
        });
        choices->addWidget(localButton_);
    }
    // Joining the page's layout is what makes the page the parent of the buttons, so they are
    // deleted with it.
    stack->addLayout(choices);

    auto *security = new QHBoxLayout;
    security->setSpacing(8);
    security->addWidget(new OnboardingSymbolView(QStringLiteral("shield-lock"), 12, &Palette::textTertiary));
    auto *securityText = wrappingLabel(
        QStringLiteral("AES-256-GCM · PBKDF2 600 000 tur · ana parola cihazdan çıkmaz"), 12, QFont::Normal,
        &Palette::textTertiary);
    securityText->setWordWrap(false);
    security->addWidget(securityText);
    security->addStretch(1);
    stack->addLayout(security);
    stack->addStretch(1);
    // The first way in has the focus when the page opens. Return presses
    // "Başla" when it is the only way; among three, the focused one.
    StyledButton *first = startButton_ ? startButton_.data() : createButton_.data();
    // With three ways in startButton_ is null, so the second argument is null and createButton_ is
    // passed as the last.
    SheetKeys::attach(page, startButton_, nullptr, first);
    return page;
}

} // namespace pellum
