/*
 * A step-by-step sheet that merges duplicate password entries: the records, one step for each
 * field that needs a choice, and a review. loadPlan() reads the entries and drops what the user
 * had chosen; taps then change choices_, revealed_ or step_, and render() either updates the cards
 * in place or builds the step again. Showing a password and merging pass through askGate(), whose
 * action runs at once or after the gate sheet succeeds. The vault is written only in save(), with
 * the plan and the choices as they then stand.
 */
#include "passwords/PasswordMergeSheet.h"

#include "access/GateSheet.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "app/ui/AppStyle.h"
#include "app/ui/Callout.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "passwords/OtpauthCode.h"
#include "passwords/PasswordMergePlanner.h"
#include "passwords/PasswordViewHost.h"
#include "passwords/TOTP.h"
#include "vault/Vault.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pellum {

using PasswordMerge::Field;

QString mergeFieldLabel(Field field)
{
    switch (field) {
    case Field::title:
        return QStringLiteral("Başlık");
    case Field::url:
        return QStringLiteral("Web sitesi");
    case Field::username:
        return QStringLiteral("Kullanıcı adı");
    case Field::password:
        return QStringLiteral("Parola");
    case Field::otpauth:
        return QStringLiteral("Tek kullanımlık kod");
    case Field::notes:
        return QStringLiteral("Notlar");
    }
    return {};
}

QString codeDescription(const QString &stored)
{
    // The secret is left out of the parts, so a card shows this text without asking the gate. An
    // empty issuer or account drops out with its separator; a code of 6 digits and 30 seconds ends
    // in "6 hane · 30 sn".
    const std::optional<OTPCode> code = parseOtpauthCode(stored);
    if (!code)
        return QStringLiteral("Tanınmayan kod");
    QStringList parts;
    for (const QString &part : { code->issuer, code->account, algorithmText(code->algorithm),
             QString::number(code->digits) + QStringLiteral(" hane"), QString::number(code->period) + QStringLiteral(" sn") })
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

namespace {

// A fixed number of dots, so the mask does not tell how long the password is.
constexpr char16_t kMergePasswordMask[] = u"••••••••";

QString mergeQuestion(Field field)
{
    switch (field) {
    case Field::title:
        return QStringLiteral("Hangi başlık kalsın?");
    case Field::url:
        return QStringLiteral("Hangi web sitesi kalsın?");
    case Field::username:
        return QStringLiteral("Hangi kullanıcı adı kalsın?");
    case Field::password:
        return QStringLiteral("Hangi parola kalsın?");
    case Field::otpauth:
        return QStringLiteral("Hangi kod kalsın?");
    case Field::notes:
        return QStringLiteral("Hangi not kalsın?");
    }
    return {};
}

QLabel *mergeText(const QString &t, double size, QFont::Weight weight, const QColor &c, QWidget *parent, int lines = 1)
{
    auto *l = new QLabel(t, parent);
    // Titles, usernames and notes come from stored entries; as plain text, a value such as
    // "<b>x</b>" is shown as typed and not read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(themeFont(size, weight));
    setTextColour(l, c);
    // One line means no wrapping, 0 wraps without a height limit, and a larger number wraps and
    // caps the height: with a line spacing of 20 pixels, 4 lines give 20 * 4 + 2 = 82.
    if (lines != 1) {
        l->setWordWrap(true);
        if (lines > 1)
            l->setMaximumHeight(QFontMetrics(l->font()).lineSpacing() * lines + 2);
    }
    return l;
}

QString mergeModifiedText(const PasswordEntry &e)
{
    // The same flag decides the plan order, so a record marked "bilinmiyor" stands after the dated
    // ones.
    return e.payload.dateFlags.modifiedIsValid ? dayText(e.payload.modifiedAt) : QStringLiteral("bilinmiyor");
}

// A rounded card in its fill, or in the accent tint over the sheet's fill.
void paintMergeCard(QWidget &card, bool tinted, double radius, PaletteColour fillColour)
{
    const Palette &palette = Palette::of(appearanceOf(&card));
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the edge of the shape on pixel centres, so a thin line along it is
    // not smeared over two pixels.
    const QRectF shape = QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette.*fillColour;
    if (tinted) {
        // The accent tint at 35 % over the sheet's fill.
        fill = palette.accentSoft;
        fill.setAlphaF(fill.alphaF() * 0.35f);
        // The tint keeps at most 0.35 of full opacity, so the sheet's colour is laid down first;
        // without it the tint would mix with whatever lies behind the card.
        p.setPen(Qt::NoPen);
        p.setBrush(palette.surface);
        p.drawRoundedRect(shape, radius, radius);
    }
    paintCard(p, shape, fill, radius, palette);
}

// A card that shows what the sheet tells (a record, the merged record).
class MergeCard : public QWidget {
public:
    MergeCard(bool tinted, double radius, QWidget *parent, PaletteColour fill = &Palette::panel)
        : QWidget(parent)
        , tinted_(tinted)
        , radius_(radius)
        , fill_(fill)
    { }

protected:
    void paintEvent(QPaintEvent *) override { paintMergeCard(*this, tinted_, radius_, fill_); }

private:
    bool tinted_;
    double radius_;
    // Names a member of Palette rather than holding a colour, so each paint takes the colour from
    // the palette of the current appearance.
    PaletteColour fill_;
};

// One option of a choice step: the cards of a step are one group of radio
// buttons (Tab reaches the chosen one, an arrow key moves to the next one
// and chooses it, Space chooses the one with the focus; Return stays the
// sheet's). The chosen one is tinted; the whole card answers clicks, and
// the focus ring follows its corners. A button on a card ("Göster") is
// reached by Tab after it.
class MergeChoiceCard final : public QAbstractButton {
public:
    static constexpr double kRadius = 12;

    explicit MergeChoiceCard(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        // Auto-exclusion works among checkable buttons with the same parent, so the cards of one
        // step must be direct children of one widget.
        setAutoExclusive(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // Laid out as a plain widget: as tall as its lines.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setProperty(kFocusRingRadiusProperty, kRadius);
        KeyboardFocus::setHoldsTabStops(this);
        // The lines on the card draw in their own colours (a button's roles
        // would give them the button's text colour).
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
    }

protected:
    void paintEvent(QPaintEvent *) override { paintMergeCard(*this, isChecked(), kRadius, &Palette::panel); }
};

} // namespace

// The sheet keeps a reference to the host, which must outlive it, and holds the same entry ids for
// its whole life. The plan is loaded at the very end, since render() touches the header, the
// scroll area, the footer and the failure box, which must exist by then.
PasswordMergeSheet::PasswordMergeSheet(
    PasswordViewHost &host, QSet<QString> ids, std::function<void(PasswordMergeOutcome)> onMerged, QWidget *parent)
    : Sheet(parent)
    , host_(host)
    , ids_(std::move(ids))
    , onMerged_(std::move(onMerged))
{
    setSheetSize(QSize(520, 620));
    setTitle(QStringLiteral("Birleştir"));
    const Palette &palette = Palette::of(appearanceOf(parent ? parent : this));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new QWidget(this);
    auto *head = new QVBoxLayout(header_);
    head->setContentsMargins(20, 20, 20, 12);
    head->setSpacing(2);
    stepLabel_ = mergeText(QString(), 13, QFont::Medium, palette.textTertiary, header_);
    titleLabel_ = mergeText(QString(), 22, QFont::DemiBold, palette.ink, header_);
    head->addWidget(stepLabel_);
    head->addWidget(titleLabel_);
    outer->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so wrapped labels break there; with the horizontal
    // bar off, anything wider could not be scrolled to.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_, 1);

    footer_ = new QWidget(this);
    auto *foot = new QHBoxLayout(footer_);
    foot->setContentsMargins(20, 12, 20, 12);
    foot->setSpacing(8);
    back_ = new StyledButton(QStringLiteral("Geri"), ButtonStyle::secondary(44), footer_);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), footer_);
    primary_ = new StyledButton(QStringLiteral("Devam"), ButtonStyle::primary(44), footer_);
    foot->addWidget(back_, 1);
    foot->addWidget(cancel_, 1);
    foot->addWidget(primary_, 1);
    outer->addWidget(footer_);
    connect(back_, &QAbstractButton::clicked, this, &PasswordMergeSheet::goBack);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    // One button with three jobs. With 4 steps it goes forward while step_ is 0 to 2; at step_ 3
    // it loads a new plan if the records have changed, and otherwise merges. render() picks the
    // button's text by the same tests, so the two must be changed together.
    connect(primary_, &QAbstractButton::clicked, this, [this] {
        if (step_ + 1 < stepCount())
            goForward();
        else if (changed_)
            loadPlan();
        else
            mergeTapped();
    });

    // Takes the place of the header, the steps and the footer when there is no plan; render()
    // shows one or the other.
    failureBox_ = new QWidget(this);
    auto *fail = new QVBoxLayout(failureBox_);
    fail->setContentsMargins(24, 24, 24, 24);
    fail->setSpacing(16);
    fail->addStretch(1);
    failureLabel_ = mergeText(QString(), 15, QFont::Normal, palette.textSecondary, failureBox_, 0);
    failureLabel_->setAlignment(Qt::AlignHCenter);
    fail->addWidget(failureLabel_);
    close_ = new StyledButton(QStringLiteral("Kapat"), ButtonStyle::outline(), failureBox_);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    fail->addWidget(close_, 0, Qt::AlignHCenter);
    fail->addStretch(1);
    outer->addWidget(failureBox_, 1);

    // "Devam" (at the last step "Birleştir") takes the focus when the sheet
    // opens, and Return presses it wherever the focus is but on another
    // button; on the failure screen Return is "Kapat". Escape closes the
    // sheet unwritten on every screen.
    SheetKeys *keys = setKeys(nullptr, nullptr);
    // A function instead of a fixed button, because loadPlan() can replace a plan by a failure
    // while the sheet is open.
    keys->followDefaultButton([this]() -> QAbstractButton * { return plan_ ? primary_ : close_; });
    keys->setCancelAction([this] { reject(); });

    // Background or lock: the sheet closes and nothing is written.
    connect(&host_, &PasswordViewHost::backgroundEpochChanged, this, &QDialog::reject);
    loadPlan();
}

PasswordMergeSheet::~PasswordMergeSheet()
{
    // The gate sheet may have deleted itself on closing, and deleting null does nothing. Left to
    // the base class, an open one would go only after this class's own members were destroyed.
    delete gate_.data();
}

int PasswordMergeSheet::stepCount() const
{
    // The records and the review add two steps to the fields with a choice: with a title and a
    // password to choose there are 4, and step_ 1 and 2 are the fields. The count of 0 without a
    // plan also keeps goForward() where it is.
    return plan_ ? int(plan_->choiceFields().size()) + 2 : 0;
}

void PasswordMergeSheet::loadPlan()
{
    const Vault *vault = host_.vault();
    if (!vault)
        return;
    changed_ = false;
    writeError_.reset();
    // A new number makes the wanted step differ from the one on screen, so render() builds the
    // cards again even when the step and the appearance are the same.
    ++planNumber_;
    step_ = 0;
    // A choice holds an index into the old plan's options, which could mean another value in the
    // new plan.
    choices_.clear();
    revealed_.clear();
    try {
        // Either the plan or the failure text is set when render() runs, not both: a failed
        // attempt also drops the earlier plan. A PlanError, for too few or too many entries,
        // brings its own text; any other exception gets the general one.
        plan_ = PasswordMerge::plan(vault->storedPasswordsWithIDs(ids_));
        failure_.reset();
    } catch (const PasswordMerge::PlanError &error) {
        plan_.reset();
        failure_ = error.localizedDescription();
    } catch (...) {
        plan_.reset();
        failure_ = QStringLiteral("Birleştirilemedi.");
    }
    render();
}

void PasswordMergeSheet::goBack()
{
    // On the first step "Geri" closes the sheet, as "Vazgeç" does.
    if (step_ == 0) {
        reject();
        return;
    }
    // What was chosen stays in choices_, so the user finds it again on going forward.
    --step_;
    render();
}

void PasswordMergeSheet::goForward()
{
    if (step_ + 1 >= stepCount())
        return;
    ++step_;
    render();
}

void PasswordMergeSheet::askGate(const QString &reason, std::function<void()> action)
{
    // Without a requirement the action runs inside this call. Otherwise it runs later, or not at
    // all if the gate is turned away, so a caller must put what depends on the gate into the
    // action and not after the call.
    if (host_.gate().requirement() == PasswordGate::Requirement::none()) {
        action();
        return;
    }
    // A new request replaces a gate sheet that is still open, and the action waiting on the old
    // one is dropped with it.
    delete gate_.data();
    auto *sheet = new GateSheet(host_.gateContext(), reason, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    gate_ = sheet;
    QPointer<PasswordMergeSheet> self(this);
    // The gate sheet is put away before the action, which may itself close this sheet. It is
    // deleted later and not at once, because it is still emitting the signal that led here.
    connect(sheet, &GateSheet::succeeded, this, [self, sheet, action] {
        sheet->hide();
        sheet->deleteLater();
        if (self)
            action();
    });
    sheet->open();
}

void PasswordMergeSheet::mergeTapped()
{
    // The action checks that the sheet still exists, and save() reads the plan and the choices
    // when it runs, not when the button was pressed.
    QPointer<PasswordMergeSheet> self(this);
    askGate(QStringLiteral("Birleştirmek için doğrula."), [self] {
        if (self)
            self->save();
    });
}

void PasswordMergeSheet::save()
{
    Vault *vault = host_.vault();
    // Looked up again, since the gate may have stood open for a while and the vault may have gone
    // meanwhile.
    if (!vault || !plan_)
        return;
    writeError_.reset();
    std::optional<Vault::MergeOutcome> outcome;
    try {
        outcome = vault->mergePasswords(*plan_, choices_);
    } catch (...) {
        // The vault put back every item it had touched.
        writeError_ = QStringLiteral("Kaydedilemedi. Hiçbir kayıt silinmedi.");
        // The plan and the choices are kept, so the user can press "Birleştir" again from the
        // review, which now shows the error.
        render();
        return;
    }
    // No outcome is taken to mean that the records have changed since the plan was made. The plan
    // is of no more use then, so changed_ turns the primary button into "Yeniden başla" and adds a
    // line to the review.
    if (!outcome) {
        changed_ = true;
        render();
        return;
    }
    // The caller learns the remaining entry before the dialog finishes, so it is known when the
    // finished signals arrive.
    if (onMerged_)
        onMerged_(PasswordMergeOutcome { outcome->survivorID, outcome->trashed });
    accept();
}

void PasswordMergeSheet::selectOption(Field field, int index)
{
    // A field has a stored choice only after a tap; until then updateFieldStep() shows the plan's
    // default. The index counts the field's options from 0 and holds for the current plan only.
    choices_[field] = PasswordMerge::Choice::option(index);
    render();
}

void PasswordMergeSheet::selectJoined(Field field)
{
    choices_[field] = PasswordMerge::Choice::joined();
    render();
}

void PasswordMergeSheet::toggleReveal(const QString &password)
{
    // Hiding needs no gate, while showing passes through askGate() each time. The set holds
    // password texts and not card positions, so a password stays shown when its step is left and
    // entered again, until loadPlan() empties the set.
    if (revealed_.contains(password)) {
        revealed_.remove(password);
        render();
        return;
    }
    QPointer<PasswordMergeSheet> self(this);
    askGate(QStringLiteral("Parolayı göstermek için doğrula."), [self, password] {
        if (!self)
            return;
        self->revealed_.insert(password);
        self->render();
    });
}

QString PasswordMergeSheet::stepText() const
{
    // step_ counts from 0 and the text from 1: step_ 1 of 4 steps reads "Adım 2/4".
    return QStringLiteral("Adım ") + QString::number(step_ + 1) + QLatin1Char('/') + QString::number(stepCount());
}

QString PasswordMergeSheet::stepTitle() const
{
    if (!plan_)
        return {};
    if (step_ == 0)
        return QStringLiteral("Kayıtlar");
    if (step_ == stepCount() - 1)
        return QStringLiteral("Özet");
    // The records take step 0, so step_ 1 is choice field 0. render() and updateFieldStep() use
    // the same shift.
    return mergeFieldLabel(plan_->choiceFields()[std::size_t(step_ - 1)]);
}

void PasswordMergeSheet::changeEvent(QEvent *event)
{
    Sheet::changeEvent(event);
    // A palette change that comes while render() is setting colours must not start another
    // render(). The box is tested because such an event can arrive before the constructor has made
    // it.
    if (event->type() == QEvent::PaletteChange && !rendering_ && failureBox_)
        render();
}

void PasswordMergeSheet::render()
{
    rendering_ = true;
    // The guard clears the flag on the early returns as well; left set, it would stop later
    // palette changes from being drawn.
    const auto done = qScopeGuard([this] { rendering_ = false; });
    const Palette &palette = Palette::of(appearanceOf(this));
    for (auto [label, colour] : { std::pair { stepLabel_, palette.textTertiary },
             std::pair { titleLabel_, palette.ink }, std::pair { failureLabel_, palette.textSecondary } })
        setTextColour(label, colour);
    const bool hasPlan = plan_.has_value();
    header_->setVisible(hasPlan);
    scroll_->setVisible(hasPlan);
    footer_->setVisible(hasPlan);
    failureBox_->setVisible(!hasPlan);
    failureLabel_->setText(failure_.value_or(QString()));
    // Without a plan there is no step to show, so the old one is dropped and built_ is reset with
    // it.
    if (!hasPlan) {
        if (QWidget *old = scroll_->takeWidget())
            old->deleteLater();
        cards_.clear();
        built_ = {};
        return;
    }
    stepLabel_->setText(stepText());
    titleLabel_->setText(stepTitle());
    const bool last = step_ == stepCount() - 1;
    primary_->setText(!last ? QStringLiteral("Devam") : changed_ ? QStringLiteral("Yeniden başla") : QStringLiteral("Birleştir"));
    // A choice step that stays up changes its cards in place: a press whose
    // release comes after a choice or a reveal still lands where it began.
    const BuiltStep wanted { planNumber_, step_, int(appearanceOf(this)) };
    // On the records and review steps updateFieldStep() returns false, so those two are built
    // again on each render. That is how a write error or a change of the records gets into a
    // review already on screen.
    if (wanted == built_ && scroll_->widget() && updateFieldStep())
        return;
    // The keyboard on a control of the step that goes (a card, "Göster")
    // goes to "Devam", as when the sheet opens, not to the control after
    // the step ("Geri", which a second Return would press).
    const QWidget *focus = QApplication::focusWidget();
    const bool focusInStep = focus && scroll_->widget() && scroll_->widget()->isAncestorOf(focus);
    // The click that led here may come from a button inside the old step, so that step is deleted
    // later, after the handler has returned. cards_ is emptied before the new step is built,
    // because fieldStep() appends to it.
    if (QWidget *old = scroll_->takeWidget())
        old->deleteLater();
    cards_.clear();
    QWidget *content = step_ == 0 ? recordsStep() : last ? reviewStep() : fieldStep(plan_->choiceFields()[std::size_t(step_ - 1)]);
    built_ = wanted;
    // The content is made without a parent; from here on the scroll area owns it.
    scroll_->setWidget(content);
    // The scroll area would fill the step with the window colour: the
    // sheet's own fill runs on under the header.
    content->setAutoFillBackground(false);
    // fieldStep() leaves its cards unchecked and their marks blank, so this first pass fills them
    // in. On the other two steps it changes nothing.
    updateFieldStep();
    if (focusInStep)
        primary_->setFocus(Qt::OtherFocusReason);
}

bool PasswordMergeSheet::updateFieldStep()
{
    // False tells render() that nothing can be updated in place: there is no plan, the step is the
    // records or the review, or no cards are built yet.
    if (!plan_ || step_ <= 0 || step_ >= stepCount() - 1 || cards_.empty())
        return false;
    const Field field = plan_->choiceFields()[std::size_t(step_ - 1)];
    // Looked up with find() and not with [], which would add an entry and make an untouched field
    // look chosen.
    const auto stored = choices_.find(field);
    const PasswordMerge::Choice choice = stored != choices_.end() ? stored->second : plan_->defaultChoice(field);
    const Palette &palette = Palette::of(appearanceOf(this));
    // Each card is tested before the first one is changed, so a false result leaves the step as it
    // was.
    for (const OptionCard &option : cards_)
        if (!option.card || !option.mark)
            return false;
    for (const OptionCard &option : cards_) {
        // The joined card keeps index 0, the same as the first option, so the kind is compared
        // too: a choice of option 0 must not mark the joined card, nor the other way round.
        const bool selected = option.joined
            ? choice.kind == PasswordMerge::Choice::Kind::joined
            : choice.kind == PasswordMerge::Choice::Kind::option && choice.index == option.index;
        // Checking one card unchecks the others of the step. The cards are
        // one Tab stop, the chosen one, as the focus keeps a group of radio
        // buttons; the arrows go on to the others.
        if (selected)
            static_cast<MergeChoiceCard *>(option.card.data())->setChecked(true);
        option.card->setFocusPolicy(selected ? Qt::TabFocus : Qt::NoFocus);
        option.mark->setPixmap(symbolPixmap(selected ? QStringLiteral("circle-dot") : QStringLiteral("circle"),
            17, selected ? palette.accent : palette.textTertiary, devicePixelRatioF()));
        const bool shown = revealed_.contains(option.password);
        // Only password cards have a value label and a reveal button; on other cards both are null
        // and the two lines are skipped.
        if (option.value)
            option.value->setText(shown ? option.password : QString::fromUtf16(kMergePasswordMask));
        if (option.reveal)
            option.reveal->setText(shown ? QStringLiteral("Gizle") : QStringLiteral("Göster"));
    }
    return true;
}

QWidget *PasswordMergeSheet::recordsStep()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(12);
    // Any kind but differentSites gets the username text, so a new kind of warning needs a case of
    // its own here.
    for (PasswordMerge::Warning w : plan_->warnings) {
        auto *notice = new Callout(QStringLiteral("alert-triangle"),
            w == PasswordMerge::Warning::differentSites
                ? QStringLiteral("Bu kayıtlar farklı sitelere ait.")
                : QStringLiteral("Kullanıcı adları farklı. Farklı hesaplar olabilir, birleştirince tek kayıt kalır."),
            palette.warning, content);
        notice->setAppearance(markdownAppearance(appearanceOf(this)));
        column->addWidget(notice);
    }
    // The sort puts the entry that stays first. Its card is tinted and marked "Kalacak"; the
    // others go to the trash.
    const QString survivor = plan_->entries.front().id;
    for (const PasswordEntry &e : plan_->entries) {
        const bool stays = e.id == survivor;
        auto *card = new MergeCard(stays, 14, content);
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(14, 14, 14, 14);
        lines->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(mergeText(displayTitle(e), 15, QFont::DemiBold, palette.ink, card), 1);
        if (stays) {
            auto *keep = mergeText(QStringLiteral("Kalacak"), 12.5, QFont::DemiBold, palette.success, card);
            auto *mark = new QLabel(card);
            mark->setPixmap(
                symbolPixmap(QStringLiteral("circle-check-filled"), 14, palette.success, devicePixelRatioF()));
            top->addWidget(mark);
            top->addWidget(keep);
        }
        lines->addLayout(top);
        QStringList rows;
        if (const QString host = displayHost(e.payload.url); !host.isEmpty())
            rows.append(host);
        if (!e.payload.username.isEmpty())
            rows.append(e.payload.username);
        rows.append(QStringLiteral("Değişme: ") + mergeModifiedText(e));
        // The card names what a record holds without showing it: one with a password and a note
        // but no code reads "parola, not".
        QStringList holds;
        if (!e.payload.password.isEmpty())
            holds.append(QStringLiteral("parola"));
        if (!e.payload.otpauth.isEmpty())
            holds.append(QStringLiteral("kod"));
        if (!e.payload.notes.isEmpty())
            holds.append(QStringLiteral("not"));
        rows.append(holds.isEmpty() ? QStringLiteral("Parola, kod ya da not yok") : holds.join(QStringLiteral(", ")));
        for (const QString &r : rows)
            lines->addWidget(mergeText(r, 13, QFont::Normal, palette.textSecondary, card));
        column->addWidget(card);
    }
    column->addStretch(1);
    return content;
}

QWidget *PasswordMergeSheet::fieldStep(Field field)
{
    const Palette &palette = Palette::of(appearanceOf(this));
    // A reference into plan_, which loadPlan() can replace. The click handlers outlive this call,
    // so they hold copies of the field, the index or the password and no reference.
    const PasswordMerge::FieldPlan &fp = plan_->fields.at(field);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(10);
    auto *q = mergeText(mergeQuestion(field), 15, QFont::Medium, palette.ink, content);
    q->setContentsMargins(0, 0, 0, 2);
    column->addWidget(q);
    QPointer<PasswordMergeSheet> self(this);
    // The selection and the revealed passwords are shown by updateFieldStep.
    auto card = [&](std::function<void()> tap) {
        // Makes a card with its mark and an empty column for its lines, and appends its record to
        // cards_. The caller then completes that record through cards_.back(), which is this card
        // only until the next one is made. Having content as the parent is what makes the cards
        // exclude one another.
        auto *c = new MergeChoiceCard(content);
        c->setObjectName(QStringLiteral("choiceCard"));
        connect(c, &QAbstractButton::clicked, this, std::move(tap));
        auto *row = new QHBoxLayout(c);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto *mark = new QLabel(c);
        cards_.push_back(OptionCard { c, mark, nullptr, nullptr, {}, false, 0 });
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *label = new QVBoxLayout;
        label->setSpacing(4);
        row->addLayout(label, 1);
        column->addWidget(c);
        return std::pair<MergeChoiceCard *, QVBoxLayout *>(c, label);
    };
    for (int i = 0; i < int(fp.options.size()); ++i) {
        const PasswordMerge::Option &option = fp.options[std::size_t(i)];
        auto [c, label] = card([self, field, i] {
            if (self)
                self->selectOption(field, i);
        });
        cards_.back().index = i;
        if (field == Field::password) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            auto *value = mergeText(QString::fromUtf16(kMergePasswordMask), 15, QFont::Normal, palette.ink, c, 2);
            QFont mono = value->font();
            mono.setFamily(QStringLiteral("JetBrains Mono"));
            // If the named family is missing, the hint steers the font matching to one with a
            // fixed width, in which similar characters line up when passwords are compared.
            mono.setStyleHint(QFont::Monospace);
            value->setFont(mono);
            row->addWidget(value, 1);
            auto *button = new StyledButton(QStringLiteral("Göster"), ButtonStyle::outline(), c);
            // A copy, since the button can outlive the plan that option belongs to: an old step is
            // deleted only later.
            const QString password = option.value;
            cards_.back().value = value;
            cards_.back().reveal = button;
            cards_.back().password = password;
            connect(button, &QAbstractButton::clicked, this, [self, password] {
                if (self)
                    self->toggleReveal(password);
            });
            row->addWidget(button);
            label->addLayout(row);
        } else if (field == Field::otpauth) {
            // The card describes the code instead of showing the stored text, which contains the
            // secret.
            label->addWidget(mergeText(codeDescription(option.value), 15, QFont::Normal, palette.ink, c, 0));
        } else {
            label->addWidget(mergeText(option.value, 15, QFont::Normal, palette.ink, c, 4));
        }
        QStringList from;
        for (const QString &source : option.sources) {
            // The sources are ids, so the title and the date are looked up among the plan's
            // entries. They were gathered in plan order, so the record that stays is named first
            // when it has this value.
            const auto it = std::find_if(plan_->entries.begin(), plan_->entries.end(),
                [&](const PasswordEntry &e) { return e.id == source; });
            if (it == plan_->entries.end())
                continue;
            from.append(displayTitle(*it) + QStringLiteral(" · ") + mergeModifiedText(*it));
            label->addWidget(mergeText(from.back(), 13, QFont::Normal, palette.textSecondary, c));
        }
        // A screen reader reads the value and the records it comes from; a
        // password is named only by its records.
        if (field == Field::password) {
            c->setAccessibleName(from.join(QStringLiteral(", ")));
        } else {
            // A screen reader gets the same description of a code as the card shows, not the
            // stored text.
            c->setAccessibleName(field == Field::otpauth ? codeDescription(option.value) : option.value);
            c->setAccessibleDescription(from.join(QStringLiteral(", ")));
        }
    }
    // Only a field whose options can be joined gets this extra card, placed after the options; for
    // the others joinedValue() returns nothing.
    if (const std::optional<QString> joined = PasswordMerge::joinedValue(field, fp.options)) {
        auto [c, label] = card([self, field] {
            if (self)
                self->selectJoined(field);
        });
        // The flag and not the index tells this card apart, as no option stands behind it.
        cards_.back().joined = true;
        c->setAccessibleName(QStringLiteral("Hepsini ekle"));
        c->setAccessibleDescription(*joined);
        label->addWidget(mergeText(QStringLiteral("Hepsini ekle"), 15, QFont::Medium, palette.ink, c));
        label->addWidget(mergeText(*joined, 13, QFont::Normal, palette.textSecondary, c, 6));
    }
    column->addStretch(1);
    return content;
}

QWidget *PasswordMergeSheet::reviewStep()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(14);
    // The list of the merged record stands out white on the sheet.
    auto *list = new MergeCard(false, 14, content, &Palette::surface);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (Field f : PasswordMerge::kAllFields) {
        auto *row = new QWidget(list);
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(14, 9, 14, 9);
        lines->setSpacing(3);
        lines->addWidget(mergeText(mergeFieldLabel(f), 12.5, QFont::Normal, palette.textTertiary, row));
        // The value that follows from the choices made so far, also for fields that had no step of
        // their own.
        const QString v = plan_->value(f, choices_);
        // Emptiness is tested first, so a record without a password shows a dash and not the dots.
        // A password or a code does not appear here as text, even if it was revealed on its step.
        const QString shown = v.isEmpty() ? QStringLiteral("—")
            : f == Field::password        ? QString::fromUtf16(kMergePasswordMask)
            : f == Field::otpauth         ? QStringLiteral("Kod var")
                                          : v;
        lines->addWidget(mergeText(shown, 15, QFont::Normal, palette.ink, row, f == Field::notes ? 5 : 2));
        const PasswordMerge::Origin origin = plan_->origin(f, choices_);
        QString from;
        // The entry is read for the record kind only; the other kinds do not point to a single
        // record.
        switch (origin.kind) {
        case PasswordMerge::Origin::Kind::record:
            from = displayTitle(*origin.entry) + QStringLiteral(" kaydından");
            break;
        case PasswordMerge::Origin::Kind::empty:
            from = QStringLiteral("Boş");
            break;
        case PasswordMerge::Origin::Kind::allSame:
            from = QStringLiteral("Hepsinde aynı");
            break;
        case PasswordMerge::Origin::Kind::joined:
            from = QStringLiteral("Hepsi eklendi");
            break;
        }
        lines->addWidget(mergeText(from, 12.5, QFont::Normal, palette.textSecondary, row));
        rows->addWidget(row);
        // Leaves out the line below the last row, as long as the notes come last in kAllFields.
        if (f != Field::notes) {
            auto *line = new QWidget(list);
            line->setFixedHeight(1);
            line->setObjectName(QStringLiteral("divider"));
            // A plain widget paints its window colour only with this on; the line's colour is set
            // through the palette just below.
            line->setAutoFillBackground(true);
            QPalette lp = line->palette();
            lp.setColor(QPalette::Window, palette.fill);
            line->setPalette(lp);
            rows->addWidget(line);
        }
    }
    column->addWidget(list);
    auto *summary = new QVBoxLayout;
    summary->setSpacing(6);
    summary->addWidget(mergeText(QStringLiteral("Kalacak: ") + displayTitle(plan_->entries.front()), 14, QFont::DemiBold,
        palette.ink, content, 0));
    QStringList others;
    // Starts at 1, because entry 0 is the one that stays: with three entries the second and the
    // third are listed.
    for (std::size_t i = 1; i < plan_->entries.size(); ++i)
        others.append(displayTitle(plan_->entries[i]));
    summary->addWidget(mergeText(QStringLiteral("Çöp kutusuna taşınacak: ") + others.join(QStringLiteral(", "))
            + QStringLiteral(". 30 gün içinde geri alabilirsin. Seçilmeyen değerler bu kayıtlarda durur."),
        13.5, QFont::Normal, palette.textSecondary, content, 0));
    // Both notices below stand until their state is cleared: changed_ by loading a new plan, the
    // error by that or by the next attempt to save.
    if (changed_)
        summary->addWidget(mergeText(QStringLiteral("Kayıtlar bu arada değişti. Yeniden başla."), 13.5, QFont::Medium,
            palette.danger, content, 0));
    if (writeError_)
        summary->addWidget(mergeText(*writeError_, 13.5, QFont::Normal, palette.danger, content, 0));
    column->addLayout(summary);
    column->addStretch(1);
    return content;
}

QStringList PasswordMergeSheet::contentTexts() const
{
    QStringList out;
    QWidget *w = scroll_->widget();
    // Without a plan the scroll area is empty, and the failure text is the only content.
    if (!plan_)
        return failure_ ? QStringList { *failure_ } : out;
    if (!w)
        return out;
    // The search goes through every depth of the step. Labels that carry only a symbol have no
    // text and are skipped.
    for (QLabel *l : w->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out.append(l->text());
    return out;
}

QList<StyledButton *> PasswordMergeSheet::contentButtons(const QString &label) const
{
    QList<StyledButton *> out;
    // Compares the whole text as it stands now, so the button of a revealed password is found
    // under "Gizle" and no longer under "Göster".
    if (QWidget *w = scroll_->widget())
        for (StyledButton *b : w->findChildren<StyledButton *>())
            if (b->text() == label)
                out.append(b);
    return out;
}

QList<QWidget *> PasswordMergeSheet::choiceCards() const
{
    QList<QWidget *> out;
    // Found by the object name that fieldStep() gives its cards, the joined one included; on the
    // records and review steps the list is empty.
    if (QWidget *w = scroll_->widget())
        out = w->findChildren<QWidget *>(QStringLiteral("choiceCard"));
    return out;
}

void PasswordMergeSheet::paintEvent(QPaintEvent *)
{
    const Palette &palette = Palette::of(appearanceOf(this));
    QPainter p(this);
    p.fillRect(rect(), palette.surface);
    // The thin line along the footer's upper edge is drawn by the sheet itself, and left out on
    // the failure screen, where the footer is hidden.
    if (footer_->isVisible())
        p.fillRect(QRect(0, footer_->y(), width(), 1), palette.fill);
}

} // namespace pellum
