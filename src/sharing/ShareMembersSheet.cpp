/*
 * Shows the people of one share in a dialog and starts role changes, removals, safety code marks
 * and additions on the share manager. The manager's notesChanged leads to membersPublished, which
 * copies the member list into the scrolling list; relayout then binds row widgets to the members
 * in view and records them in rows_. A press in a row goes back to the sheet, which hands the work
 * to the manager and passes the resulting future to perform; perform tracks the busy state, the
 * toast or error, and where the keyboard focus lands. openCode_, running_ and rows_ are shared
 * between sheet and list, so a change to one of them takes effect on screen with the next
 * relayout.
 */
#include "sharing/ShareMembersSheet.h"

#include "app/ui/ConfirmSheet.h"
#include "app/ui/KeyboardFocus.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "sharing/FutureWatch.h"
#include "sharing/SafetyCodeView.h"
#include "sharing/ShareError.h"
#include "sharing/ShareNoteSheet.h"
#include "sharing/SharedNoteEditorView.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace pellum::sharing {

namespace {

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

// Builds the small line under the address. The owner's own status is not consulted, and any status
// but accepted reads as waiting: an accepted reader whose key was compared gives "Kabul etti · kod
// karşılaştırıldı".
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

// Made without an icon and with an invalid colour, since MemberRow::bind sets both from the
// current palette. The removal button also passes an empty accessible name, because bind names it
// after the person.
StyledButton *memberIconButton(const QString &tip, const QString &accessible, QWidget *parent)
{
    auto *b = new StyledButton(QString(), ButtonStyle::icon(40, QColor()), parent);
    b->setIconSize(QSize(15, 15));
    b->setToolTip(tip);
    b->setAccessibleName(accessible);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// One member's row. Its widgets are made once and follow the member in
// place: a press on one of them still lands after a publish.
class MemberRow : public QWidget {
public:
    // Everything a row shows at one moment. The row keeps the latest one whole in bound_, and the
    // button handlers read it at the time of the press, so they act on the member as last
    // published and not as it was when the row was made.
    struct Binding {
        ShareManager::Member member;
        std::optional<QString> code;
        bool busy = false;
        bool open = false;
        bool last = false;
    };

    MemberRow(ShareMembersSheet *sheet, std::function<void(const QString &, bool)> verify, QWidget *parent)
        : QWidget(parent)
        , sheet_(sheet)
        , verify_(std::move(verify))
    {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(12, 12, 12, 12);
        column_->setSpacing(10);
        auto *main = new QHBoxLayout;
        main->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A long address ends in "…"; the whole of it is the tooltip.
        email_ = new ElidedLabel(this);
        email_->setTextFormat(Qt::PlainText);
        email_->setFont(themeFont(14.5, QFont::Medium));
        // It asks for its whole width (the sheet opens wide enough for a
        // usual address) and gives way down to a short start.
        email_->setMinimumWidth(80);
        email_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        status_ = plainLabel(QString(), 12.5, QFont::Normal, this);
        texts->addWidget(email_);
        texts->addWidget(status_);
        main->addLayout(texts, 1);
        main->addSpacing(8);
        picker_ = new ShareRolePicker(this);
        QObject::connect(picker_, &ShareRolePicker::roleChosen, this,
            [this](ShareRole r) { sheet_->changeRole(bound_.member, r); });
        main->addWidget(picker_);
        code_ = memberIconButton(QStringLiteral("Güvenlik kodu"), QStringLiteral("Güvenlik kodu"), this);
        QObject::connect(code_, &QAbstractButton::clicked, this, [this] { sheet_->toggleCode(bound_.member.userId); });
        main->addWidget(code_);
        remove_ = memberIconButton(QStringLiteral("Çıkar"), QString(), this);
        QObject::connect(remove_, &QAbstractButton::clicked, this, [this] { sheet_->askRemoval(bound_.member); });
        main->addWidget(remove_);
        column_->addLayout(main);
        column_->addStretch(1);
        divider_ = new Divider(this);
    }

    // Runs for a row at each relayout that keeps it, so it must be repeatable: it updates widgets
    // in place and creates or deletes just the code view. The order matters little except that
    // bound_ is set early, for the handlers and for row().
    void bind(const Binding &b, const Palette &palette)
    {
        const ShareManager::Member &m = b.member;
        const bool owner = m.role == ShareRole::owner;
        bound_ = b;
        if (email_->text() != m.email) {
            email_->setText(m.email);
            email_->setToolTip(m.email);
        }
        setTextColour(email_, palette.ink);
        status_->setText(statusLine(m));
        setTextColour(status_, palette.textTertiary);
        // Each row's controls name their person: a screen reader going
        // down the list by Tab hears whose role, code or removal it is on.
        picker_->setAccessibleName(m.email + QStringLiteral(" yetkisi"));
        picker_->setVisible(!owner);
        // Also after a pick: the picker shows the stored role until the
        // manager publishes another.
        picker_->setRole(m.role);
        picker_->setEnabled(!b.busy);
        // The code may be none even for a member with a key, when the key is not valid; the button
        // is then hidden and the row cannot open.
        const bool hasCode = !owner && b.code;
        code_->setAccessibleName(m.email + QStringLiteral(" güvenlik kodu"));
        code_->setVisible(hasCode);
        if (hasCode) {
            const QColor c = b.open ? palette.accent : palette.textSecondary;
            code_->setButtonStyle(ButtonStyle::icon(40, c));
            code_->setIcon(symbolIcon(QStringLiteral("shield-check"), c));
        }
        remove_->setVisible(!owner);
        remove_->setAccessibleName(m.email + QStringLiteral(" çıkar"));
        remove_->setButtonStyle(ButtonStyle::icon(40, palette.danger));
        remove_->setIcon(symbolIcon(QStringLiteral("trash"), palette.danger));
        remove_->setEnabled(!b.busy);
        divider_->setVisible(!b.last);

        const bool open = hasCode && b.open;
        // SafetyCodeView takes its code at construction, so a view showing the code of an earlier
        // key is dropped here and the next step builds one for the new key. Without this the old
        // code would stay on screen beside a changed key.
        if (open && codeView_ && shownCode_ != *b.code) {
            delete codeView_;
            codeView_ = nullptr;
        }
        if (open && !codeView_) {
            // The id is copied because the callback outlives this call, while m refers into the
            // caller's Binding.
            const QString id = m.userId;
            auto verify = verify_;
            codeView_ = new SafetyCodeView(m.email, *b.code, m.verified, m.changed,
                [verify, id](bool verified) { verify(id, verified); }, this);
            // Index 0 is the line of controls and the stretch follows it, so index 1 puts the code
            // view between the two.
            column_->insertWidget(1, codeView_);
            shownCode_ = *b.code;
            shownVerified_ = m.verified;
            shownChanged_ = m.changed;
        } else if (open) {
            // The view is told of a mark or a key warning when it differs from what it was last
            // given, and is otherwise left alone while the rest of the row is bound again.
            if (shownVerified_ != m.verified)
                codeView_->setVerified(m.verified);
            if (shownChanged_ != m.changed)
                codeView_->setChanged(m.changed);
            shownVerified_ = m.verified;
            shownChanged_ = m.changed;
        } else if (codeView_) {
            delete codeView_;
            codeView_ = nullptr;
        }
    }

    const ShareManager::Member &member() const { return bound_.member; }

    // Hands out the row's widgets, with null for a control this member does not have. It asks
    // isHidden and not isVisible, because isVisible is also false for every child of a dialog that
    // has not been opened yet.
    ShareMembersSheet::Row row() const
    {
        ShareMembersSheet::Row r;
        r.userId = bound_.member.userId;
        r.email = email_;
        r.status = status_;
        r.picker = picker_->isHidden() ? nullptr : picker_;
        r.code = code_->isHidden() ? nullptr : code_;
        r.remove = remove_->isHidden() ? nullptr : remove_;
        r.codeView = codeView_;
        r.divider = divider_->isHidden() ? nullptr : divider_;
        return r;
    }

    // The height the row needs at this width, never less than its size hint, plus one pixel that
    // resizeEvent gives to the divider.
    int heightAt(int width) const
    {
        const int h = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        return std::max(h, sizeHint().height()) + 1; // the divider
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The divider is not in the layout; it is laid over the bottom pixel that heightAt adds.
        QWidget::resizeEvent(event);
        divider_->setGeometry(0, height() - 1, width(), 1);
    }

private:
    ShareMembersSheet *sheet_;
    std::function<void(const QString &, bool)> verify_;
    Binding bound_;
    QVBoxLayout *column_ = nullptr;
    QLabel *email_ = nullptr;
    QLabel *status_ = nullptr;
    ShareRolePicker *picker_ = nullptr;
    StyledButton *code_ = nullptr;
    StyledButton *remove_ = nullptr;
    SafetyCodeView *codeView_ = nullptr;
    QWidget *divider_ = nullptr;
    // What codeView_ was last given. These three mean something just while codeView_ exists, and
    // bind compares them with the new binding to decide between replacing, updating and leaving
    // the view.
    QString shownCode_;
    bool shownVerified_ = false;
    bool shownChanged_ = false;
};

} // namespace

// The member card as a list that makes widgets only for the rows in view.
class MemberListView : public QAbstractScrollArea {
public:
    MemberListView(ShareMembersSheet *sheet, QWidget *parent)
        : QAbstractScrollArea(parent)
        , sheet_(sheet)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // paintEvent draws the card itself, so the viewport must not fill its background over the
        // sheet's at the rounded corners.
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Placed by the next relayout.
    void setMembers(std::vector<ShareManager::Member> members) { members_ = std::move(members); }
    const std::vector<ShareManager::Member> &members() const { return members_; }

    // The rows not hidden, in the order of members_. Walking rows_ instead would give them sorted
    // by user id. The pointers hold until the next relayout, which may drop rows.
    std::vector<const MemberRow *> shownRows() const
    {
        std::vector<const MemberRow *> out;
        for (const ShareManager::Member &m : members_) {
            if (const auto it = rows_.find(m.userId); it != rows_.end() && !it->second->isHidden())
                out.push_back(it->second);
        }
        return out;
    }

    // Binds the rows in view (and the one with the open code) and places
    // them; rows gone out of view are dropped.
    void relayout()
    {
        // Works in two passes. The open row is bound first, wherever it is, since its height is
        // known just from its widget; the others count as baseRow. Example: heights 64, 200 and 64
        // make a total of 328. In a view 150 high scrolled to 100, the first row ends at 64 and is
        // out, the second spans 64 to 264 and is placed at y = -36, and the third starts at 264,
        // past the view's end at 250, and gets no widget.
        const Palette &palette = Palette::of(appearanceOf(this));
        const int width = viewport()->width();
        const int height = viewport()->height();
        const int base = baseRow().height();
        std::vector<int> heights(members_.size(), base);
        std::set<QString> keep;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (isOpen(members_[i])) {
                MemberRow *row = bindRow(i, palette);
                heights[i] = row->heightAt(width);
                keep.insert(members_[i].userId);
            }
        }
        int total = 0;
        for (int h : heights)
            total += h;
        total_ = total;
        {
            // A shorter range can pull the scroll value down, and the resulting signal would call
            // scrollContentsBy and so enter relayout again halfway through. The value is therefore
            // read after this block, when it already fits the new range.
            const QSignalBlocker quiet(verticalScrollBar());
            verticalScrollBar()->setRange(0, std::max(0, total - height));
            verticalScrollBar()->setPageStep(std::max(1, height));
            verticalScrollBar()->setSingleStep(std::max(1, base / 2));
        }
        const int y0 = verticalScrollBar()->value();
        int offset = 0;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            const int h = heights[i];
            const bool inView = offset + h > y0 && offset < y0 + height;
            if (inView || keep.count(members_[i].userId)) {
                MemberRow *row = bindRow(i, palette);
                row->setGeometry(0, offset - y0, width, h);
                row->show();
                keep.insert(members_[i].userId);
            }
            offset += h;
        }
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (keep.count(it->first)) {
                ++it;
                continue;
            }
            // Deleted later and not at once: relayout can run inside a signal from one of the
            // row's own buttons, which must still exist when the handler returns. It is hidden now
            // so that it does not show until then.
            it->second->hide();
            it->second->deleteLater();
            it = rows_.erase(it);
        }
        viewport()->update();
        // The sheet's rows point at widgets of the rows just placed, so they are rebuilt at each
        // relayout; entries kept from an earlier one could name deleted widgets.
        sheet_->rows_.clear();
        for (const MemberRow *row : shownRows())
            sheet_->rows_.push_back(row->row());
    }

    // Scrolls the member's row fully into view, when it is known.
    void showRow(const QString &userId)
    {
        // Offsets are summed as relayout does, because a row out of view may have no widget to
        // ask. The bottom edge is handled first and the top second, so the top wins for a row
        // taller than the view: at offset 64 with height 200 in a view of 150, the value goes to
        // 114 and then back to 64. An unknown id scrolls nothing.
        int offset = 0;
        for (const ShareManager::Member &m : members_) {
            const auto it = rows_.find(m.userId);
            const int h = isOpen(m) && it != rows_.end() ? it->second->heightAt(viewport()->width()) : baseRow().height();
            if (m.userId == userId) {
                QScrollBar *bar = verticalScrollBar();
                if (offset + h > bar->value() + viewport()->height())
                    bar->setValue(offset + h - viewport()->height());
                if (offset < bar->value())
                    bar->setValue(offset);
                return;
            }
            offset += h;
        }
    }

    // Asks for the full list, with room for the scroll bar so that its appearance does not narrow
    // the rows, and for at least one row when there are no members. An open row counts with its
    // code just when its widget exists; until a relayout has made it, it counts as an ordinary
    // one.
    QSize sizeHint() const override
    {
        const QSize row = baseRow();
        int total = 0;
        for (const ShareManager::Member &m : members_) {
            const auto it = rows_.find(m.userId);
            total += isOpen(m) && it != rows_.end() ? it->second->heightAt(row.width()) : row.height();
        }
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return { row.width() + bar, std::max(total, row.height()) };
    }
    QSize minimumSizeHint() const override
    {
        const QSize row = baseRow();
        return { row.width(), row.height() };
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        relayout();
    }
    // The distances are ignored: rows are placed from the scroll bar's value, and a row coming
    // into view may first have to be made.
    void scrollContentsBy(int, int) override { relayout(); }
    void paintEvent(QPaintEvent *) override
    {
        // The theme's card look, radius 14, around every row.
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &palette = Palette::of(appearanceOf(this));
        // The card covers the whole list and not just the view, so its rounded ends scroll away
        // with the rows. total_ comes from the last relayout; an empty list still gets a card of
        // 48 pixels.
        const int height = members_.empty() ? 48 : total_;
        QPainterPath shape;
        // Shifted by half a pixel on each side so that the one pixel border falls on whole pixels.
        shape.addRoundedRect(
            QRectF(0, -verticalScrollBar()->value(), viewport()->width(), height).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(shape, palette.surface);
        p.setPen(QPen(palette.border, 1));
        p.drawPath(shape);
    }

private:
    // Whether this member's code is the one unfolded. openCode_ holds a single id, so at most one
    // member's row is open; a member who left the share simply stops matching it. The owner and a
    // member without a key never open.
    bool isOpen(const ShareManager::Member &m) const
    {
        return m.role != ShareRole::owner && sheet_->openCode_ == m.userId && m.publicKey;
    }

    MemberRow *bindRow(std::size_t i, const Palette &palette)
    {
        const ShareManager::Member &m = members_[i];
        // Rows are found by user id, so a member whose place in the list moved keeps the same
        // widgets. The viewport owns them as their parent; rows_ merely points at them.
        MemberRow *&row = rows_[m.userId];
        if (!row)
            row = new MemberRow(sheet_, verifier(), viewport());
        MemberRow::Binding b;
        b.member = m;
        // Computed for the rows shown only.
        if (m.role != ShareRole::owner && sheet_->env_.shares)
            b.code = sheet_->env_.shares->safetyCodeOf(m);
        // While an operation runs, bind disables the picker and the removal button of the rows;
        // the code button stays usable.
        b.busy = sheet_->running_ > 0;
        b.open = sheet_->openCode_ == m.userId;
        b.last = i + 1 == members_.size();
        row->bind(b, palette);
        return row;
    }

    // The callback a row gives its code view. It carries a user id and looks the member up at the
    // press, since the vector may have been replaced after the view was made. Both pointers are
    // guarded, so a late call after the sheet or the list is gone does nothing.
    std::function<void(const QString &, bool)> verifier()
    {
        QPointer<ShareMembersSheet> self(sheet_);
        QPointer<MemberListView> list(this);
        return [self, list](const QString &userId, bool verified) {
            if (!self || !list || !self->env_.shares)
                return;
            for (const ShareManager::Member &m : list->members_) {
                if (m.userId != userId)
                    continue;
                // The empty last argument names nobody, so perform finds no index and the focus is
                // left where it is. The loop is left right after this: the mark may lead to a
                // publish, and membersPublished replaces the vector being walked.
                self->perform(verified ? QStringLiteral("Karşılaştırıldı olarak işaretlendi.")
                                       : QStringLiteral("İşaret kaldırıldı."),
                    futureOf(self->env_.shares->setVerified(m.email, m.publicKey.value_or(QString()), verified, m.userId)),
                    {});
                return;
            }
        };
    }

    // The size of an ordinary member row, measured once.
    QSize baseRow() const
    {
        // A default QSize is invalid, which marks the row as not measured yet; after that the same
        // size is returned for the list's lifetime.
        if (!baseRow_.isValid()) {
            // A row that is never shown. The write role and a code make the picker and both
            // buttons count, so this is the fullest closed row. It is not open, so no code view is
            // built and the empty verify callback is never used.
            MemberRow probe(sheet_, {}, nullptr);
            MemberRow::Binding b;
            // A usual address, long enough to be read whole.
            b.member.email = QStringLiteral("ayse.yilmaz@example.com.tr");
            b.member.role = ShareRole::write;
            b.code = QStringLiteral("0000");
            probe.bind(b, Palette::of(appearanceOf(this)));
            probe.ensurePolished();
            baseRow_ = QSize(probe.sizeHint().width(), probe.sizeHint().height() + 1);
        }
        return baseRow_;
    }

    ShareMembersSheet *sheet_;
    std::vector<ShareManager::Member> members_;
    std::map<QString, MemberRow *> rows_;
    mutable QSize baseRow_;
    int total_ = 0;
};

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
    listPage_->setMinimumWidth(460);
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

    list_ = new MemberListView(this, listPage_);
    column->addWidget(list_, 1);

    error_ = new NoticeBox(QStringLiteral("alert-triangle"), &Palette::danger, listPage_);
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
    // "Tamam" answers Return and Escape on the member list; while adding, the
    // share sheet's own keys lead back here.
    SheetKeys::attach(listPage_, done_, done_)->setPresses(SheetKeys::Presses::defaultFirst);
    // dismiss is set by whoever puts the sheet into a dialog, so it may be empty.
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (dismiss)
            dismiss();
    });
    if (env_.shares)
        connect(env_.shares, &ShareManager::notesChanged, this, &ShareMembersSheet::membersPublished);
    applyColours();
    // The connection above brings later publishes; what the manager already published has to be
    // fetched once here.
    membersPublished();
    // The statuses change on the members' devices (an invitation accepted):
    // the share is fetched again as the sheet opens.
    if (env_.shares && env_.shares->note(shareID_)) {
        ShareManager *m = env_.shares;
        const QString id = shareID_;
        // reload does not queue itself, so it goes through enqueue and waits for the operations
        // submitted before it. When it publishes, the rows follow through notesChanged.
        whenDone(this, m->enqueue([m, id]() { return m->reload(id); }), [](const QFuture<void> &done) {
            // A failure leaves the statuses the cache holds; a lost
            // connection shows in the sync state, and the next refresh
            // brings them.
            Q_UNUSED(failureOf(done));
        });
    }
}

ShareMembersSheet::~ShareMembersSheet() = default;

ConfirmSheet *ShareMembersSheet::confirmation() const
{
    return confirm_.data();
}

// Counts the sheet's own operations and those of the adding page, whose busyChanged is passed on
// by showAdding.
bool ShareMembersSheet::isBusy() const
{
    return running_ > 0 || (adding_ && adding_->isBusy());
}

QString ShareMembersSheet::error() const
{
    return error_->text();
}

int ShareMembersSheet::memberCount() const
{
    return int(list_->members().size());
}

QAbstractScrollArea *ShareMembersSheet::memberList() const
{
    return list_;
}

// Takes the published members over. A share that is gone, or one without a member list, leaves the
// list empty.
void ShareMembersSheet::membersPublished()
{
    std::vector<ShareManager::Member> members;
    if (env_.shares) {
        if (const auto note = env_.shares->note(shareID_); note && note->members)
            members = *note->members;
    }
    // True for any change of count, a smaller one too, so the dialog is also fitted again after a
    // removal. Changes of role or status alone keep the size and just bind the rows anew.
    const bool grew = members.size() != list_->members().size();
    list_->setMembers(std::move(members));
    if (grew) {
        list_->updateGeometry();
        refitSheet(list_);
    }
    refreshControls();
}

void ShareMembersSheet::refreshControls()
{
    list_->relayout();
    // The list includes the owner's row, hence "at most" and not "below": with a limit L, the
    // owner and L - 1 others still leave room for one more, and the owner and L others close the
    // button.
    add_->setEnabled(running_ == 0 && list_->members().size() <= std::size_t(kMostMembersToAdd));
}

// Opens this member's code or closes it when it is the open one; opening one closes another, as
// there is a single openCode_.
void ShareMembersSheet::toggleCode(const QString &userId)
{
    if (openCode_ == userId)
        openCode_.reset();
    else
        openCode_ = userId;
    // Relayout has to come first: it builds the code view, and the list's size hint, which the
    // refit relies on, measures the open row from that widget.
    list_->relayout();
    list_->updateGeometry();
    refitSheet(list_);
    if (!openCode_)
        return;
    // Once the dialog has grown for it, the code is brought into view.
    QPointer<ShareMembersSheet> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, userId] {
            // Asked again because another press may have closed or switched the code before this
            // queued call runs.
            if (self && self->openCode_ == userId)
                self->list_->showRow(userId);
        },
        Qt::QueuedConnection);
}

void ShareMembersSheet::changeRole(const ShareManager::Member &member, ShareRole role)
{
    if (role == member.role || !env_.shares || running_ > 0) {
        // Nothing is sent, but the picker may already show the pick. Binding the row again sets it
        // back to the stored role.
        list_->relayout();
        return;
    }
    ShareManager *m = env_.shares;
    // Copies, because the operation may run later on the chain, when the row that passed member
    // has been bound again or dropped.
    const QString id = shareID_;
    const QString user = member.userId;
    perform(member.email + QStringLiteral(": ") + sharedRoleLabel(role),
        m->enqueue([m, id, user, role]() { return m->changeRole(id, user, role); }), { user, false });
}

void ShareMembersSheet::askRemoval(const ShareManager::Member &member)
{
    if (running_ > 0 || !env_.shares)
        return;
    QPointer<ShareMembersSheet> self(this);
    // The question comes before anything is sent. The member is captured by value, since its row
    // can go while the question is open, and the sheet by a guarded pointer.
    confirm_ = askConfirmation(this,
        member.email
            + QStringLiteral(" çıkarılsın mı? Şimdiye kadar gördüğünü görmeye devam edebilir, sonraki değişiklikleri "
                             "göremez."),
        QString(), { { QStringLiteral("Çıkar"), ConfirmRole::destructive, QStringLiteral("remove") } },
        [self, member](int chosen) {
            // 0 is the one choice offered above; any other answer ends here without a removal.
            if (!self || chosen != 0 || !self->env_.shares)
                return;
            ShareManager *m = self->env_.shares;
            const QString id = self->shareID_;
            const QString user = member.userId;
            self->perform(member.email + QStringLiteral(" çıkarıldı."),
                m->enqueue([m, id, user]() { return m->removeMember(id, user); }), { user, true });
        });
}

void ShareMembersSheet::showError(const QString &text)
{
    // Returning here saves a needless refit of the dialog. An empty text clears the notice.
    if (error_->text() == text)
        return;
    error_->setText(text);
    // The dialog grows for the notice instead of the list giving up its
    // rows to it.
    refitSheet(error_);
}

// Follows an operation that was already started: it locks the controls, clears the last error, and
// at the end shows a toast or the error, unlocks and settles the focus. actedOn says whose row the
// focus should return to and whether that row is expected to go.
void ShareMembersSheet::perform(const QString &success, QFuture<void> operation, ActedOn actedOn)
{
    // The place is noted before the operation ends, because after a removal the person can no
    // longer be found in the list. It stays -1 when actedOn names nobody.
    int index = -1;
    const std::vector<ShareManager::Member> &members = list_->members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].userId == actedOn.userId)
            index = int(i);
    }
    setBusy(true);
    // Where the focus went from the controls just disabled.
    const QPointer<QWidget> fallen = window()->focusWidget();
    showError(QString());
    QPointer<ShareMembersSheet> self(this);
    // Copied so that the toast can still be shown when the sheet no longer exists.
    SharingEnvironment env = env_;
    // Bound to the manager: a sheet closed meanwhile still gets its toast.
    QObject *context = env_.shares ? static_cast<QObject *>(env_.shares) : this;
    whenDone(context, operation, [self, env, success, actedOn, index, fallen](const QFuture<void> &done) {
        const std::exception_ptr failure = failureOf(done);
        if (!failure)
            env.toast(success, toastSeconds::success);
        if (!self)
            return;
        if (failure)
            self->showError(shareFailureText(failure));
        self->setBusy(false);
        // Once the removal's list is published.
        QTimer::singleShot(0, self.data(), [self, actedOn, index, fallen, failed = bool(failure)] {
            // A failed removal counts as not removed: the person is still listed, so the focus
            // goes back to their row instead of a neighbour's.
            if (self)
                self->focusAfter({ actedOn.userId, actedOn.removed && !failed }, index, fallen.data());
        });
    });
}

// Gives the keyboard a sensible place after an operation, because disabling the controls took the
// focus away from the one that was pressed. It does nothing without a named member, during adding,
// or when the window is not active, so that it never pulls the focus from elsewhere.
void ShareMembersSheet::focusAfter(const ActedOn &actedOn, int index, const QWidget *fallen)
{
    if (actedOn.userId.isEmpty() || index < 0 || adding_ || !isVisible() || !window()->isActiveWindow())
        return;
    // The keyboard moved on meanwhile (into the adding, or by Tab from a
    // control that stayed enabled): it stays where it went.
    const QWidget *now = window()->focusWidget();
    // The focus counts as chosen by the user just when it stands on a usable control of this sheet
    // outside the list, and is neither "Tamam" nor the place it fell to by itself.
    if (now && now != fallen && now != done_ && now->isVisible() && now->isEnabled() && isAncestorOf(now)
        && !list_->isAncestorOf(now))
        return;
    QString target = actedOn.userId;
    if (actedOn.removed) {
        std::vector<QString> left;
        for (const ShareManager::Member &m : list_->members()) {
            if (m.userId != actedOn.userId && m.role != ShareRole::owner)
                left.push_back(m.userId);
        }
        // The owner's row comes first and has no "… çıkar".
        const int place = std::max(0, index - 1);
        // Picks the person who moved into the removed place, or the last one. With owner, A, B and
        // C, removing B (index 2) gives place 1 among A and C, which is C; removing C (index 3)
        // gives place 2, cut to 1 among A and B, which is B.
        target = left.empty() ? QString() : left[std::size_t(std::min<int>(place, int(left.size()) - 1))];
    }
    QWidget *focus = nullptr;
    if (!target.isEmpty()) {
        // Only rows in view or open have widgets, so the target is scrolled in and the rows are
        // bound before rows_ is searched. Binding also enables the controls; a disabled one could
        // not take the focus.
        list_->showRow(target);
        refreshControls();
        for (const Row &row : rows_) {
            if (row.userId != target)
                continue;
            // After a removal the next removal button is chosen, so several people can be removed
            // in turn. After a role change, or a removal that failed, it is the segment of the
            // role now stored.
            if (actedOn.removed)
                focus = row.remove;
            else if (row.picker) {
                for (SegmentButton *segment : row.picker->segments()) {
                    if (segment->isChecked())
                        focus = segment;
                }
            }
        }
    }
    // Reached when nobody but the owner is left, or the row has no usable control.
    if (!focus || !focus->isEnabled())
        focus = add_->isEnabled() ? static_cast<QWidget *>(add_) : done_;
    focus->setFocus(Qt::OtherFocusReason);
}

void ShareMembersSheet::setBusy(bool busy)
{
    // The first operation to end opens the controls again.
    running_ = busy ? running_ + 1 : 0;
    refreshControls();
    Q_EMIT busyChanged();
}

// Switches between the member list and the page for adding a person. Asking for the page already
// shown does nothing, so repeated calls are harmless.
void ShareMembersSheet::showAdding(bool adding)
{
    if (adding && !adding_) {
        // What failed before belongs to the list as it was; the adding
        // starts afresh.
        showError(QString());
        QPointer<ShareMembersSheet> self(this);
        adding_ = new ShareNoteSheet(
            env_, ShareTarget::add(shareID_),
            [self] {
                // Queued, so that the adding page has returned from its own handler before it is
                // taken out of the stack.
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
        // deleteLater keeps the page alive for events still being handled; clearing adding_ makes
        // isBusy and focusAfter treat the list as the current page again.
        adding_->deleteLater();
        adding_ = nullptr;
        // The focus goes back to where the adding began.
        (add_->isEnabled() ? static_cast<QWidget *>(add_) : done_)->setFocus(Qt::OtherFocusReason);
    }
}

void ShareMembersSheet::applyColours()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    // Notes the appearance these colours were made for, which paintEvent compares with the present
    // one.
    look_.applied = appearanceOf(this);
    icon_->setPixmap(symbolPixmap(QStringLiteral("users"), 20, palette.accent, devicePixelRatioF()));
    setTextColour(title_, palette.ink);
}

void ShareMembersSheet::paintEvent(QPaintEvent *)
{
    // A change of appearance is noticed at the next paint. The rows take their palette in bind, so
    // they need a relayout to follow it.
    if (look_.changed(this)) {
        applyColours();
        list_->relayout();
    }
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

SharingSheet *openMembersSheet(SharingEnvironment env, const QString &shareID, QWidget *parent)
{
    auto *sheet = new ShareMembersSheet(std::move(env), shareID);
    QPointer<ShareMembersSheet> guard(sheet);
    // The dialog asks the adding page and not the sheet's own isBusy, which would count role
    // changes and removals too. Those may outlast the sheet: perform binds their toast to the
    // manager.
    auto *dialog = new SharingSheet(sheet, [guard] { return guard && guard->shareSheet() && guard->shareSheet()->isBusy(); },
        parent);
    // The dialog deletes itself when closed, so a caller that keeps the returned pointer needs a
    // guarded one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Kişiler"));
    QPointer<SharingSheet> d(dialog);
    sheet->dismiss = [d] {
        // The qualified name calls QDialog's own reject directly, passing by any override in
        // SharingSheet.
        if (d)
            d->QDialog::reject();
    };
    // open returns at once and does not wait for the dialog to be closed.
    dialog->open();
    return dialog;
}

} // namespace pellum::sharing
