#include "sharing/ShareMembersSheet.h"

#include "app/ConfirmSheet.h"
#include "app/StyledButton.h"
#include "app/Symbols.h"
#include "sharing/FutureWatch.h"
#include "sharing/SafetyCodeView.h"
#include "sharing/ShareError.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharedNoteEditorView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pellum::sharing {

namespace {

// The member card: the theme's card look with a radius of 14.
class MemberCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &palette = Palette::of(appearanceOf(this));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(shape, palette.surface);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(shape);
    }
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Palette::of(appearanceOf(this)).fill);
    }
};

QString statusLine(const ShareManager::Member &m)
{
    QString s;
    if (m.role == ShareRole::owner)
        s = QStringLiteral("Sen · sahip");
    else
        s = m.status == ShareStatus::accepted ? QStringLiteral("Kabul etti") : QStringLiteral("Bekliyor");
    if (m.verified)
        s += QStringLiteral(" · kod karşılaştırıldı");
    return s;
}

StyledButton *memberIconButton(const QString &tip, const QString &accessible, QWidget *parent)
{
    auto *b = new StyledButton(QString(), ButtonStyle::icon(40, QColor()), parent);
    b->setIconSize(QSize(15, 15));
    b->setToolTip(tip);
    b->setAccessibleName(accessible);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

ShareMembersSheet::ShareMembersSheet(SharingEnvironment env, QString shareID, QWidget *parent)
    : QWidget(parent)
    , env_(std::move(env))
    , shareID_(std::move(shareID))
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_);

    listPage_ = new QWidget(stack_);
    listPage_->setMinimumSize(520, 360);
    auto *column = new QVBoxLayout(listPage_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    icon_ = new QLabel(listPage_);
    title_ = plainLabel(QStringLiteral("Kişiler"), 20, QFont::DemiBold, listPage_);
    header->addWidget(icon_);
    header->addWidget(title_, 1);
    column->addLayout(header);

    auto *scroll = new QScrollArea(listPage_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget(scroll);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    card_ = new MemberCard(holder);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(0);
    holderLayout->addWidget(card_);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    error_ = new NoticeBox(QStringLiteral("exclamationmark.triangle"), &Palette::danger, listPage_);
    column->addWidget(error_);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    add_ = new StyledButton(QStringLiteral("Kişi ekle"), ButtonStyle::secondary(44), listPage_);
    done_ = new StyledButton(QStringLiteral("Tamam"), ButtonStyle::primary(44), listPage_);
    footer->addWidget(add_, 1);
    footer->addWidget(done_, 1);
    column->addLayout(footer);
    stack_->addWidget(listPage_);

    connect(add_, &QAbstractButton::clicked, this, [this] { showAdding(true); });
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (dismiss)
            dismiss();
    });
    if (env_.shares)
        connect(env_.shares, &ShareManager::notesChanged, this, &ShareMembersSheet::rebuild);
    applyColours();
    rebuild();
}

ShareMembersSheet::~ShareMembersSheet() = default;

ConfirmSheet *ShareMembersSheet::confirmation() const
{
    return confirm_.data();
}

bool ShareMembersSheet::isBusy() const
{
    return running_ > 0 || (adding_ && adding_->isBusy());
}

QString ShareMembersSheet::error() const
{
    return error_->text();
}

void ShareMembersSheet::rebuild()
{
    rows_.clear();
    while (QLayoutItem *item = cardLayout_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    std::vector<ShareManager::Member> members;
    if (env_.shares) {
        if (const auto note = env_.shares->note(shareID_); note && note->members)
            members = *note->members;
    }
    const Palette &palette = Palette::of(appearanceOf(this));
    const bool busy = running_ > 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ShareManager::Member m = members[i];
        Row row;
        row.userId = m.userId;
        auto *box = new QWidget(card_);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(12, 12, 12, 12);
        v->setSpacing(10);
        auto *main = new QHBoxLayout;
        main->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A long address ends in "…"; the whole of it is the tooltip.
        row.email = new ElidedLabel(box);
        row.email->setTextFormat(Qt::PlainText);
        row.email->setFont(themeFont(14.5, QFont::Medium));
        row.email->setMinimumWidth(80);
        row.email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row.email->setText(m.email);
        row.email->setToolTip(m.email);
        setLabelColour(row.email, palette.ink);
        row.status = plainLabel(statusLine(m), 12.5, QFont::Normal, box);
        setLabelColour(row.status, palette.textTertiary);
        texts->addWidget(row.email);
        texts->addWidget(row.status);
        main->addLayout(texts, 1);
        main->addSpacing(8);
        if (m.role != ShareRole::owner) {
            row.picker = new ShareRolePicker(box);
            row.picker->setRole(m.role);
            row.picker->setEnabled(!busy);
            connect(row.picker, &ShareRolePicker::roleChosen, this, [this, m](ShareRole r) { changeRole(m, r); });
            main->addWidget(row.picker);
            if (m.safetyCode) {
                const bool open = openCode_ == m.userId;
                row.code = memberIconButton(QStringLiteral("Güvenlik kodu"), QStringLiteral("Güvenlik kodu"), box);
                const QColor c = open ? palette.accent : palette.textSecondary;
                row.code->setButtonStyle(ButtonStyle::icon(40, c));
                row.code->setIcon(symbolIcon(QStringLiteral("checkmark.shield"), c));
                connect(row.code, &QAbstractButton::clicked, this, [this, id = m.userId] { toggleCode(id); });
                main->addWidget(row.code);
            }
            row.remove = memberIconButton(QStringLiteral("Çıkar"), m.email + QStringLiteral(" çıkar"), box);
            row.remove->setButtonStyle(ButtonStyle::icon(40, palette.danger));
            row.remove->setIcon(symbolIcon(QStringLiteral("trash"), palette.danger));
            row.remove->setEnabled(!busy);
            connect(row.remove, &QAbstractButton::clicked, this, [this, m] { askRemoval(m); });
            main->addWidget(row.remove);
        }
        v->addLayout(main);
        if (m.role != ShareRole::owner && m.safetyCode && openCode_ == m.userId) {
            const ShareManager::Trust trust = env_.shares->contactTrust(m.email, m.publicKey);
            QPointer<ShareMembersSheet> self(this);
            row.codeView = new SafetyCodeView(m.email, *m.safetyCode, m.verified, trust.changed,
                [self, m](bool verified) {
                    if (!self || !self->env_.shares)
                        return;
                    self->perform(verified ? QStringLiteral("Karşılaştırıldı olarak işaretlendi.")
                                           : QStringLiteral("İşaret kaldırıldı."),
                        futureOf(self->env_.shares->setVerified(m.email, m.publicKey.value_or(QString()), verified)));
                },
                box);
            v->addWidget(row.codeView);
        }
        cardLayout_->addWidget(box);
        if (m.userId != members.back().userId) {
            row.divider = new Divider(card_);
            cardLayout_->addWidget(row.divider);
        }
        rows_.push_back(row);
    }
    add_->setEnabled(!busy && members.size() <= std::size_t(kMostMembersToAdd));
}

void ShareMembersSheet::toggleCode(const QString &userId)
{
    if (openCode_ == userId)
        openCode_.reset();
    else
        openCode_ = userId;
    rebuild();
}

void ShareMembersSheet::changeRole(const ShareManager::Member &member, ShareRole role)
{
    if (role == member.role || !env_.shares || running_ > 0) {
        rebuild();
        return;
    }
    ShareManager *m = env_.shares;
    const QString id = shareID_;
    const QString user = member.userId;
    perform(member.email + QStringLiteral(": ") + sharedRoleLabel(role),
        m->enqueue([m, id, user, role]() { return m->changeRole(id, user, role); }));
    // The picker shows the stored role until the manager publishes.
    rebuild();
}

void ShareMembersSheet::askRemoval(const ShareManager::Member &member)
{
    if (running_ > 0 || !env_.shares)
        return;
    QPointer<ShareMembersSheet> self(this);
    confirm_ = askConfirmation(this,
        member.email
            + QStringLiteral(" çıkarılsın mı? Şimdiye kadar gördüğünü görmeye devam edebilir, sonraki değişiklikleri "
                             "göremez."),
        QString(), { { QStringLiteral("Çıkar"), ConfirmRole::destructive, QStringLiteral("remove") } },
        [self, member](int chosen) {
            if (!self || chosen != 0 || !self->env_.shares)
                return;
            ShareManager *m = self->env_.shares;
            const QString id = self->shareID_;
            const QString user = member.userId;
            self->perform(member.email + QStringLiteral(" çıkarıldı."),
                m->enqueue([m, id, user]() { return m->removeMember(id, user); }));
        });
}

void ShareMembersSheet::perform(const QString &success, QFuture<void> operation)
{
    setBusy(true);
    error_->setText(QString());
    QPointer<ShareMembersSheet> self(this);
    SharingEnvironment env = env_;
    // Bound to the manager: a sheet closed meanwhile still gets its toast.
    QObject *context = env_.shares ? static_cast<QObject *>(env_.shares) : this;
    whenDone(context, operation, [self, env, success](const QFuture<void> &done) {
        const std::exception_ptr failure = failureOf(done);
        if (!failure)
            env.toast(success, toastSeconds::success);
        if (!self)
            return;
        if (failure)
            self->error_->setText(shareFailureText(failure));
        self->setBusy(false);
    });
}

void ShareMembersSheet::setBusy(bool busy)
{
    // The first operation to end opens the controls again.
    running_ = busy ? running_ + 1 : 0;
    rebuild();
    Q_EMIT busyChanged();
}

void ShareMembersSheet::showAdding(bool adding)
{
    if (adding && !adding_) {
        QPointer<ShareMembersSheet> self(this);
        adding_ = new ShareNoteSheet(
            env_, ShareTarget::add(shareID_),
            [self] {
                if (self)
                    QMetaObject::invokeMethod(self.data(), [self] { if (self) self->showAdding(false); },
                        Qt::QueuedConnection);
            },
            [](std::optional<QString>) {}, stack_);
        connect(adding_, &ShareNoteSheet::busyChanged, this, &ShareMembersSheet::busyChanged);
        stack_->addWidget(adding_);
        stack_->setCurrentWidget(adding_);
        return;
    }
    if (!adding && adding_) {
        stack_->setCurrentWidget(listPage_);
        stack_->removeWidget(adding_);
        adding_->deleteLater();
        adding_ = nullptr;
    }
}

void ShareMembersSheet::applyColours()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    look_.applied = appearanceOf(this);
    icon_->setPixmap(symbolPixmap(QStringLiteral("person.2"), 20, palette.accent, devicePixelRatioF()));
    setLabelColour(title_, palette.ink);
}

void ShareMembersSheet::paintEvent(QPaintEvent *)
{
    if (look_.changed(this)) {
        applyColours();
        rebuild();
    }
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

SharingDialog *openMembersSheet(SharingEnvironment env, const QString &shareID, QWidget *parent)
{
    auto *sheet = new ShareMembersSheet(std::move(env), shareID);
    QPointer<ShareMembersSheet> guard(sheet);
    auto *dialog = new SharingDialog(sheet, [guard] { return guard && guard->shareSheet() && guard->shareSheet()->isBusy(); },
        parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Kişiler"));
    QPointer<SharingDialog> d(dialog);
    sheet->dismiss = [d] {
        if (d)
            d->QDialog::reject();
    };
    dialog->open();
    return dialog;
}

} // namespace pellum::sharing
