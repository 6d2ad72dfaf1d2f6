/*
 * Builds the settings page that shows whether the Safari extension is on, and keeps that row
 * current. Each refresh sends the identifier to the extensions object, whose answer arrives
 * through a callback and ends in display, the one place that changes the status text and the
 * button. Refreshes start from the first show, from the application becoming active while the page
 * is visible, and from the completion of opening the browser's settings. Callbacks hold a guarded
 * pointer, so they may arrive after the page is gone.
 */
#include "settings/AutoFillStatusView.h"

#include "app/model/AppModel.h"
#include "app/ui/StyledButton.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pellum {

QString browserExtensionIdentifier(const QString &applicationID)
{
    // For example, "org.example.app" gives "org.example.app.safari".
    const QString base = applicationID.isEmpty() ? QStringLiteral("com.ostrel.nuvora") : applicationID;
    return base + QStringLiteral(".safari");
}

QString browserExtensionIdentifier()
{
    // The build's application id is the desktop file name it installs.
    return browserExtensionIdentifier(QGuiApplication::desktopFileName());
}

// The extensions object is kept by reference and must outlive the view, while app is read only
// here. An empty identifier function is replaced by one that returns the build's identifier.
AutoFillStatusView::AutoFillStatusView(
    AppModel &app, platform::BrowserExtensions &extensions, std::function<QString()> identifier, QWidget *parent)
    : QWidget(parent)
    , extensions_(extensions)
    , identifier_(
          identifier ? std::move(identifier) : std::function<QString()>([] { return browserExtensionIdentifier(); }))
{
    setObjectName(QStringLiteral("autoFillStatus"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    auto *introSection = new SettingsSection(QString(), this);
    intro_ = footnote(QStringLiteral("Mac'te parolaları tarayıcı eklentisi doldurur ve kaydeder. Eklenti ")
            + app.appDisplayName()
            + QStringLiteral(" hesabına kendisi bağlanır, bu uygulamanın açık olmasını beklemez."),
        &Palette::textSecondary, nullptr);
    introSection->addRow(intro_);
    column->addWidget(introSection);

    section_ = new SettingsSection(QString(), this);
    auto *value = new QWidget();
    auto *row = new QHBoxLayout(value);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    status_ = new ToneLabel(QString(), 13, QFont::Normal, &Palette::textSecondary, value);
    status_->setObjectName(QStringLiteral("extensionStatus"));
    button_ = new StyledButton(QString(), ButtonStyle::outline(), value);
    button_->setObjectName(QStringLiteral("browserSettings"));
    row->addWidget(status_, 0, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    section_->addRow(new SettingsRow(QStringLiteral("Safari eklentisi"), value));
    others_ = SettingsRow::text(
        QStringLiteral("Chrome, Edge, Firefox"), QStringLiteral("Eklenti mağazalarına hazırlanıyor"));
    section_->addRow(others_);
    section_->setFooter(QStringLiteral("Kaydetmek için: girişi doldur, göndermeden önce eklentiye bas, \"Bu sayfadaki "
                                       "girişi kaydet\"."));
    section_->footer()->setRole(&Palette::textSecondary);
    column->addWidget(section_);
    column->addStretch(1);

    connect(button_, &QAbstractButton::clicked, this, &AutoFillStatusView::openBrowserSettings);
    // A change made in the browser shows when the user comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            refresh();
    });
    // Puts the row in its waiting look, with the button hidden, until the first answer comes.
    display(State::unknown);
}

AutoFillStatusView::~AutoFillStatusView() = default;

void AutoFillStatusView::refresh()
{
    // The pointer turns null when the widget is deleted; capturing this instead would leave the
    // callback with a dangling pointer. The identifier is computed anew for each query, and the
    // previous state stays on screen until the answer arrives.
    QPointer<AutoFillStatusView> self(this);
    extensions_.query(identifier_(), [self](State state) {
        // An answer after the page was left has nothing to change.
        if (self)
            self->display(state);
    });
}

void AutoFillStatusView::openBrowserSettings()
{
    // The state is asked for again only once openSettings reports back, and the guard covers the
    // page being closed meanwhile.
    QPointer<AutoFillStatusView> self(this);
    extensions_.openSettings(identifier_(), [self] {
        if (self)
            self->refresh();
    });
}

void AutoFillStatusView::display(State state)
{
    state_ = state;
    switch (state) {
    // No button text is set here, since the button is hidden in this state; every other state sets
    // both texts.
    case State::unknown:
        status_->setText(QStringLiteral("…"));
        break;
    case State::on:
        status_->setText(QStringLiteral("Açık"));
        button_->setText(QStringLiteral("Safari ayarları"));
        break;
    case State::off:
        status_->setText(QStringLiteral("Kapalı"));
        button_->setText(QStringLiteral("Safari'de aç"));
        break;
    case State::missing:
        status_->setText(QStringLiteral("Safari'de görünmüyor"));
        button_->setText(QStringLiteral("Safari'de aç"));
        break;
    }
    button_->setVisible(state != State::unknown);
    // The labels differ in length, so the layout is told to ask for the button's size again.
    button_->updateGeometry();
}

void AutoFillStatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show asks. Later shows keep the last answer until the application is
    // activated or the button is used.
    if (!asked_) {
        asked_ = true;
        refresh();
    }
}

void AutoFillStatusView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole widget, looking the palette up at each paint instead of storing a colour.
    p.fillRect(rect(), settingsPalette(this).panel);
}

} // namespace pellum
