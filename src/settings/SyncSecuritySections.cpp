/*
 * Builds the sync and security sections of the settings window, with the texts, symbols and
 * colours they show. Each section makes its rows once in its constructor and then has a single
 * refresh() that reads the current state from the model and rewrites the rows; model signals and
 * the show event lead to it. User actions go the other way, straight to the model, and the widgets
 * are then set from what the model holds. The switch and the picker are therefore written with
 * their signals blocked, so that a redraw is not taken for a user's choice.
 */
#include "settings/SyncSecuritySections.h"

#include "app/ui/StyledButton.h"
#include "platform/Keychain.h"
#include "vault/AutoLock.h"
#include "vault/DateTexts.h"
#include "vault/Vault.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QSignalBlocker>

namespace pellum {

namespace {

// Takes the pointer by value so that the coroutine keeps its own copy. The click handler drops the
// returned task; a QCoro task starts at once and runs on without its handle.
QCoro::Task<void> runSyncNow(QPointer<AppModel> app)
{
    if (!app)
        co_return;
    auto sync = app->syncNow();
    co_await sync;
}

// Both callers that name a kind rule out none beforehand, so the general word at the end is only a
// fallback.
QString explanationName(platform::BiometryKind kind)
{
    switch (kind) {
    case platform::BiometryKind::opticID:
        return QStringLiteral("Optic ID");
    case platform::BiometryKind::faceID:
        return QStringLiteral("Face ID");
    case platform::BiometryKind::touchID:
        return QStringLiteral("Touch ID");
    case platform::BiometryKind::none:
        break;
    }
    return QStringLiteral("Biyometri");
}

} // namespace

SyncStatusAppearance syncStatusAppearance(const SyncStatus &status)
{
    switch (status.kind) {
    case SyncStatus::Kind::localOnly:
        return { QStringLiteral("iphone"), QStringLiteral("Yalnızca bu cihaz"), &Palette::textSecondary };
    case SyncStatus::Kind::idle:
        return { QStringLiteral("checkmark.icloud"), QStringLiteral("Senkronize"), &Palette::success };
    case SyncStatus::Kind::syncing:
        return { QStringLiteral("arrow.triangle.2.circlepath.icloud"), QStringLiteral("Senkronize ediliyor…"),
            &Palette::textSecondary };
    case SyncStatus::Kind::offline:
        return { QStringLiteral("icloud.slash"), QStringLiteral("Çevrimdışı"), &Palette::warning };
    case SyncStatus::Kind::signedOut:
        return { QStringLiteral("person.crop.circle.badge.exclamationmark"), QStringLiteral("Oturum kapalı"),
            &Palette::warning };
    case SyncStatus::Kind::error:
        // An error has no fixed text: it leaves the switch and shows the text carried by the
        // status itself.
        break;
    }
    return { QStringLiteral("exclamationmark.icloud"), status.text, &Palette::danger };
}

QString autoLockChoiceLabel(AutoLockSetting setting)
{
    // A setting without a duration text is the one that locks when the application closes.
    return autoLockDurationText(setting).value_or(QStringLiteral("Uygulama kapanınca"));
}

QString biometricName(platform::BiometryKind kind)
{
    if (kind == platform::BiometryKind::none)
        return QStringLiteral("Biyometrik kilit");
    return explanationName(kind);
}

QString securityExplanation(platform::BiometryKind biometry, AutoLockSetting setting)
{
    // With Touch ID the sentence begins "Parolalara her erişim Touch ID ya da parola PIN'i ile";
    // with no biometrics the middle part drops out. The pieces around the auto-lock summary bring
    // their own spaces, so the summary needs none at its ends.
    QString text = QStringLiteral("Parolalara her erişim ");
    if (biometry != platform::BiometryKind::none)
        text += explanationName(biometry) + QStringLiteral(" ya da ");
    text += QStringLiteral("parola PIN'i ile ayrıca doğrulanır (60 sn geçerli, arka plana geçince sıfırlanır). ");
    text += autoLockSummary(setting);
    text += QStringLiteral(" Kopyalanan parolalar 30 saniye sonra panodan silinir.");
    return text;
}

// ---- Status label -----------------------------------------------------------

namespace {

// Word wrapping breaks only between words: a long run without a space (a
// server's message may be one) gets a zero-width break every so often.
QString breakableText(const QString &text)
{
    constexpr qsizetype kLongestRun = 32;
    QString out;
    out.reserve(text.size() + text.size() / kLongestRun);
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The count includes the current character, and a break goes in before the 33rd. That
        // character then counts as the first of the next run, so 70 characters without a space
        // become 32, 32 and 6. When the 33rd is a low surrogate the count stays over the limit,
        // and the break moves to the character after the pair.
        run = c.isSpace() ? 0 : run + 1;
        // Never between the two halves of a surrogate pair.
        if (run > kLongestRun && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

} // namespace

SyncStatusLabel::SyncStatusLabel(AppModel &app, QWidget *parent)
    : SymbolTextLabel(QString(), QString(), &Palette::textSecondary, parent)
    , app_(app)
{
    setObjectName(QStringLiteral("syncStatus"));
    // A failure carries the server's own message, of any length: it wraps
    // within the row instead of widening the window.
    textLabel()->setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(&app_, &AppModel::syncStatusChanged, this, &SyncStatusLabel::refresh);
    refresh();
}

void SyncStatusLabel::refresh()
{
    const SyncStatusAppearance look = syncStatusAppearance(app_.syncStatus());
    set(look.symbol, breakableText(look.text), look.colour);
}

// ---- Sync section -----------------------------------------------------------

SyncSection::SyncSection(AppModel &app, std::function<Date()> now, QWidget *parent)
    : SettingsSection(QStringLiteral("Senkronizasyon"), parent)
    , app_(app)
    , now_(std::move(now))
{
    setObjectName(QStringLiteral("syncSection"));
    status_ = new SyncStatusLabel(app_);
    addRow(new SettingsRow(QStringLiteral("Durum"), status_));
    lastSync_ = SettingsRow::text(QStringLiteral("Son senkron"), QString());
    addRow(lastSync_);
    pending_ = SettingsRow::text(QStringLiteral("Bekleyen değişiklik"), QString());
    addRow(pending_);
    rejected_ = footnote(QString(), &Palette::warning, nullptr);
    addRow(rejected_);
    syncNow_ = new StyledButton(QStringLiteral("Şimdi senkronize et"), ButtonStyle::secondary(34));
    syncNow_->setObjectName(QStringLiteral("syncNow"));
    addRow(syncNow_);
    connect(syncNow_, &QAbstractButton::clicked, this, [this] { runSyncNow(&app_); });
    connect(&app_, &AppModel::syncStatusChanged, this, &SyncSection::refresh);
    connect(&app_, &AppModel::lastSyncAtChanged, this, &SyncSection::refresh);
    connect(&app_, &AppModel::rejectedPushesChanged, this, &SyncSection::refresh);
    connect(&app_, &AppModel::vaultChanged, this, [this] {
        watchVault();
        refresh();
    });
    // vaultChanged reports only later changes, so the vault already open must be hooked up here.
    watchVault();
    refresh();
}

void SyncSection::watchVault()
{
    // Drops every connection from the former vault to this section, so an old vault no longer
    // triggers a refresh and watching the same vault twice does not connect it twice. Any further
    // vault signal connected to this section must be connected again below.
    if (watchedVault_)
        disconnect(watchedVault_, nullptr, this, nullptr);
    watchedVault_ = app_.vault();
    if (Vault *vault = app_.vault())
        connect(vault, &Vault::pendingCountChanged, this, &SyncSection::refresh);
}

void SyncSection::refresh()
{
    const std::optional<Date> &last = app_.lastSyncAt();
    // Before the first sync there is no age to show and the row is hidden. Once there is one, now_
    // is called directly, so it must hold a function: an empty one would throw.
    lastSync_->setVisible(last.has_value());
    if (last) {
        DateContext context;
        context.now = now_;
        lastSync_->valueLabel()->setText(relativeAgeText(*last, now_(), context));
    }
    pending_->valueLabel()->setText(QString::number(app_.pendingChangeCount()));
    const std::optional<QString> summary = app_.rejectedPushSummary();
    rejected_->setVisible(summary.has_value());
    rejected_->setText(summary.value_or(QString()));
    // Only a running sync disables the button; in the other states, offline and error included, it
    // can be pressed. The status signal brings the section back here when the sync ends.
    syncNow_->setEnabled(app_.syncStatus().kind != SyncStatus::Kind::syncing);
}

void SyncSection::showEvent(QShowEvent *event)
{
    // "Son senkron" does not tick: it is worked out when the section shows.
    refresh();
    SettingsSection::showEvent(event);
}

// ---- Security section -------------------------------------------------------

SecuritySection::SecuritySection(AppModel &app, platform::BiometricAuthenticator &biometrics, QWidget *parent)
    : SettingsSection(QStringLiteral("Güvenlik"), parent)
    , app_(app)
    , biometrics_(biometrics)
{
    setObjectName(QStringLiteral("securitySection"));
    switch_ = new QCheckBox();
    switch_->setObjectName(QStringLiteral("biometricSwitch"));
    quickUnlock_ = SettingsRow::text(QStringLiteral("Hızlı açma"), QStringLiteral("Bu cihazda yok"));
    addRow(quickUnlock_);
    addRow(switch_);
    biometricError_ = footnote(QString(), &Palette::danger, nullptr);
    addRow(biometricError_);
    autoLock_ = new QComboBox();
    autoLock_->setObjectName(QStringLiteral("autoLockPicker"));
    // Each item carries the raw value of its setting, so the choice and the lookup in refresh() do
    // not depend on the order or the wording of the items.
    for (AutoLockSetting setting : allAutoLockSettings())
        autoLock_->addItem(autoLockChoiceLabel(setting), rawValue(setting));
    addRow(new SettingsRow(QStringLiteral("Otomatik kilit"), autoLock_));
    explanation_ = footnote(QString(), &Palette::textTertiary, nullptr);
    explanation_->setObjectName(QStringLiteral("securityExplanation"));
    addRow(explanation_);
    lockNow_ = new StyledButton(QStringLiteral("Şimdi kilitle"), ButtonStyle::secondary(34));
    lockNow_->setObjectName(QStringLiteral("lockNow"));
    addRow(lockNow_);

    connect(switch_, &QAbstractButton::toggled, this, &SecuritySection::biometricToggled);
    // activated comes only from the user's own choice, not from setCurrentIndex, so refresh()
    // cannot write a setting back through it. A raw value that matches no setting is ignored.
    connect(autoLock_, &QComboBox::activated, this, [this](int index) {
        const std::optional<AutoLockSetting> chosen
            = autoLockSettingFromRawValue(autoLock_->itemData(index).toLongLong());
        if (chosen)
            app_.updateAutoLockSetting(*chosen);
    });
    connect(lockNow_, &QAbstractButton::clicked, this, [this] { app_.lock(std::nullopt); });
    connect(&app_, &AppModel::biometricEnabledChanged, this, &SecuritySection::refresh);
    connect(&app_, &AppModel::autoLockSettingChanged, this, &SecuritySection::refresh);
    refresh();
}

void SecuritySection::biometricToggled(bool on)
{
    // Failures end here as text under the switch, since an exception must not pass through Qt's
    // signal delivery. The text stays through later refreshes until a toggle succeeds.
    try {
        app_.setBiometricUnlock(on);
        error_.reset();
    } catch (const platform::KeychainError &e) {
        const QString message = e.message();
        error_ = message.isEmpty() ? QStringLiteral("Etkinleştirilemedi.") : message;
    } catch (const std::exception &) {
        // No text of its own: the fixed one.
        error_ = QStringLiteral("Etkinleştirilemedi.");
    }
    // Needed after a failure too: the click has already flipped the switch, and this puts it back
    // to what the model holds.
    refresh();
}

void SecuritySection::refresh()
{
    // Asked anew at every drawing: the enrolment may have changed.
    const platform::BiometryKind kind = biometrics_.biometryKind();
    const bool available = kind != platform::BiometryKind::none;
    // The two rows exclude each other: the fixed text stands in for the switch when the device
    // offers no biometrics.
    quickUnlock_->setVisible(!available);
    switch_->setVisible(available);
    if (available) {
        switch_->setText(biometricName(kind) + QStringLiteral(" ile hızlı açma"));
        // Without the blocker, setChecked would emit toggled and call biometricToggled() again.
        // After a failed switching-on, for example, resetting the box to off would ask the model
        // to switch off and, if that succeeded, clear the error just stored.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(app_.biometricEnabled());
    }
    biometricError_->setVisible(error_.has_value());
    biometricError_->setText(error_.value_or(QString()));
    {
        const QSignalBlocker blocker(autoLock_);
        // A setting missing from the list gives -1, which leaves the picker with nothing selected.
        autoLock_->setCurrentIndex(autoLock_->findData(rawValue(app_.autoLockSetting())));
    }
    explanation_->setText(securityExplanation(kind, app_.autoLockSetting()));
}

void SecuritySection::showEvent(QShowEvent *event)
{
    // No signal here reports a changed enrolment, so one made while the section was hidden is
    // picked up when it shows again.
    refresh();
    SettingsSection::showEvent(event);
}

} // namespace pellum
