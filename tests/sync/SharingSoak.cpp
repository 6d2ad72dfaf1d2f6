/*
 * Drives two devices, the owner and a member of shared notes, through random edits and membership
 * changes against a test server that now and then fails, slows or loses an answer. Run keeps its
 * own model beside them: the shares that should exist, whether the member is in each, and a unique
 * token for each text written. After the last step the faults stop, both devices refresh until no
 * save is held, and only then is the model compared with what the devices and the server hold.
 * Differences become counters and problem lines in the report.
 */
#include "SharingSoak.h"

#include "sharing/ShareManager.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include "sharing/SharingDevice.h"
#include "sharing/SharingTestAccess.h"
#include "support/AsyncTest.h"
#include "support/TestServer.h"
#include "vault/VaultTestSupport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pellum::soak {

// Each arg() fills the lowest marker left, so the calls follow the marker numbers and not the
// lines: created stands second in the text but is %11, and must come last. A further field needs
// %12 and a call after it.
QString SharingReport::summary() const
{
    return QStringLiteral("sharing-ops %1\nsharing-created %11\nsharing-edits %2\nsharing-acknowledged %3\n"
                          "sharing-faults %4\nsharing-ended %5\nsharing-left %6\nsharing-rejoined %7\n"
                          "sharing-lost %8\nsharing-doubled %9\nsharing-unsettled %10\n")
        .arg(operations)
        .arg(edits)
        .arg(acknowledged)
        .arg(faults)
        .arg(ended)
        .arg(left)
        .arg(rejoined)
        .arg(lost)
        .arg(doubled)
        .arg(unsettled)
        .arg(created);
}

namespace {

using sharing::ShareManager;
using sharing::ShareRole;
using sharing::ShareStatus;
using test::ScriptedReply;
using test::TestServer;
using test::wait;
using namespace std::chrono_literals;

// splitmix64: the same numbers from a seed with every standard library.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed ^ 0x5eed5ea5u)
    { }
    std::uint64_t next()
    {
        // The unsigned sum is meant to wrap. Each call moves the state on, so one extra draw
        // anywhere changes all later choices for the same seed.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // With n of 0 or less nothing is drawn and the state stays put. Otherwise the result is 0 to n
    // - 1.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// One account on one device, on the system's time.
struct Device : test::SharingDevice {
    Device(TestServer &server, QNetworkAccessManager &network, const std::string &mail, SymmetricKey key)
        : SharingDevice(server, network, mail, std::move(key), { .systemTime = true })
    { }

    bool tryRefresh()
    {
        try {
            refresh();
            return true;
        } catch (...) {
            return false; // judged at the end, by what is kept
        }
    }
    // A device without a cache counts as holding nothing.
    bool held() const
    {
        const auto &cache = SharingTestAccess::cache(shares);
        return cache && !cache->heldSaves.empty();
    }
};

// What the run expects of one share. An entry is added only after createShare succeeded and erased
// only after endShare did, so a failed call leaves the model as it was.
struct Share {
    int number = 0;
    QString id;
    bool memberIn = true; // the member's membership as the owner last made it
};

// Runs one soak from start to verdict. Every wait blocks until its call is done, so the steps
// follow one another and the model needs no lock.
class Run {
public:
    explicit Run(const SharingOptions &options)
        : options_(options)
        , random_(options.seed)
    {
        owner_ = std::make_unique<Device>(server_, network_, "owner@example.org", test::testKey(41));
        member_ = std::make_unique<Device>(server_, network_, "member@example.org", test::testKey(42));
        owner_->tryRefresh();
        member_->tryRefresh();
    }
    ~Run()
    {
        // The devices were built on server_ and network_, so they go while both still exist.
        owner_.reset();
        member_.reset();
    }

    SharingReport go()
    {
        QElapsedTimer clock;
        clock.start();
        // A limit of 0 or less is no limit, and with both limits off no step runs. With 500
        // operations and 2 seconds, the loop ends at the 500th step or at the first check after
        // 2000 ms, whichever comes first.
        while ((options_.operations <= 0 || report_.operations < options_.operations)
            && (options_.seconds <= 0 || clock.elapsed() < options_.seconds * 1000.0)
            && (options_.operations > 0 || options_.seconds > 0)) {
            step();
            ++report_.operations;
        }
        // Judging needs settled devices: a save still on its way would look like a lost edit or a
        // stale list.
        settle();
        judge();
        return report_;
    }

private:
    void problem(const QString &text)
    {
        report_.problems << text;
        if (options_.log)
            options_.log(text);
    }

    // The pointer leads into shares_ and holds only until an entry is added or erased. Nothing is
    // drawn from random_ when no share fits.
    Share *pick(bool memberOnly)
    {
        std::vector<Share *> open;
        for (Share &s : shares_) {
            if (!memberOnly || s.memberIn)
                open.push_back(&s);
        }
        if (open.empty())
            return nullptr;
        return open[static_cast<std::size_t>(random_.below(static_cast<int>(open.size())))];
    }

    // A fault on the next push of this share, now and then.
    void maybeFaultPush(const QString &id)
    {
        const std::string path = "/api/shares/" + id.toStdString() + "/push";
        // Three of the eight values set a fault, the other five leave the push alone.
        switch (random_.below(8)) {
        case 0:
            server_.script("POST", path, ScriptedReply { 503, R"({"error":"unavailable"})" });
            ++report_.faults;
            break;
        case 1:
            // Taken, and the answer lost on its way.
            server_.script("POST", path, ScriptedReply { std::nullopt, {}, "application/json", {}, 0ms, false, true });
            ++report_.faults;
            break;
        case 2:
            server_.script("POST", path, ScriptedReply { std::nullopt, {}, "application/json", {}, 120ms });
            ++report_.faults;
            break;
        default:
            break;
        }
    }

    // A person looked up, as the server allows it: its lookups are counted
    // per minute of its clock, which moves on a little for each.
    ShareManager::Person lookUpMember()
    {
        // Three seconds for each lookup puts about 20 of them into a minute of the server's clock.
        server_.advanceClock(std::chrono::seconds(3));
        return test::awaitTask(owner_->shares->lookup(member_->email));
    }

    void edit(Device &d, const char *who)
    {
        Share *s = pick(&d == member_.get());
        if (!s)
            return;
        // The edit builds on this device's own copy and its rev, which may be behind what the
        // other device has pushed.
        const std::optional<ShareManager::SharedNote> n = d.shares->note(s->id);
        if (!n || n->readOnly)
            return;
        // The closing bracket keeps tokens apart in a text search: ⟨a1⟩ is not found inside ⟨a12⟩,
        // as a bare a1 would be.
        const QString token = QStringLiteral("⟨%1%2⟩").arg(QLatin1String(who)).arg(++tokenCount_);
        // Recorded before the save, so the text has to survive even when the save fails or its
        // answer is lost.
        tokens_.push_back(token);
        ++report_.edits;
        maybeFaultPush(s->id);
        // Nobody waits for the outcome, as after the pane went: whatever
        // the server answers, the manager keeps the text.
        QFuture<ShareManager::SaveOutcome> done
            = d.shares->save(s->id, n->title, n->body + QLatin1Char(' ') + token, n->rev, nullptr);
        try {
            wait(done);
            ++report_.acknowledged;
        } catch (...) {
            // Held or copied: judged at the end.
        }
        // A script that no request used up would otherwise hit a later step.
        server_.clearScripts();
    }

    void create()
    {
        if (shares_.size() >= 4)
            return;
        // The number is used up even if sharing fails, so no two notes of a run have the same
        // title. The n in the token keeps it apart from the a and b of the edits.
        const int number = ++shareCount_;
        const QString title = QStringLiteral("Paylaşım %1").arg(number);
        const QString token = QStringLiteral("⟨n%1⟩").arg(number);
        tokens_.push_back(token);
        titles_.push_back(title);
        const QString noteID = owner_->vault->createNote(title, QStringLiteral("başlangıç ") + token).id;
        if (random_.below(6) == 0) {
            server_.script("POST", "/api/shares", ScriptedReply { std::nullopt, {}, "application/json", {}, 0ms, false, true });
            ++report_.faults;
        }
        try {
            const ShareManager::Person person = lookUpMember();
            ShareManager *m = owner_->shares.get();
            const QString id = wait(m->enqueue([m, noteID, person]() { return m->createShare(noteID, person, ShareRole::write); }));
            // The member counts as in from the invitation on, before accepting, since a pending
            // share is listed as well.
            shares_.push_back({ number, id, true });
            ++report_.created;
        } catch (...) {
            // The note stays in the vault, and only there.
        }
        server_.clearScripts();
    }

    void memberRefreshAndAccept()
    {
        if (random_.below(5) == 0) {
            server_.script("GET", "/api/shares", ScriptedReply { std::nullopt, {}, "application/json", {}, 150ms });
            ++report_.faults;
            // A save of the owner while the member's list drips.
            edit(*owner_, "a");
        }
        member_->tryRefresh();
        server_.clearScripts();
        // A copy: accepting publishes the notes again.
        const std::vector<ShareManager::SharedNote> notes = member_->shares->notes();
        for (const ShareManager::SharedNote &n : notes) {
            // Only invitations still open are accepted; other notes in the list are passed over.
            if (n.status != ShareStatus::pending)
                continue;
            ShareManager *m = member_->shares.get();
            const QString id = n.id;
            try {
                wait(m->enqueue([m, id]() { return m->accept(id); }));
            } catch (...) {
            }
        }
    }

    void leave()
    {
        Share *s = pick(true);
        // A share the member does not list yet, or has not accepted, is not left; the step then
        // does nothing.
        if (!s || !member_->shares->note(s->id) || member_->shares->note(s->id)->status != ShareStatus::accepted)
            return;
        ShareManager *m = member_->shares.get();
        const QString id = s->id;
        try {
            wait(m->enqueue([m, id]() { return m->leave(id); }));
            // Reached only if the leave succeeded. After a failure the model still expects the
            // member to be in.
            s->memberIn = false;
            ++report_.left;
        } catch (...) {
        }
    }

    void rejoin()
    {
        std::vector<Share *> out;
        for (Share &s : shares_) {
            if (!s.memberIn)
                out.push_back(&s);
        }
        if (out.empty())
            return;
        Share *s = out[static_cast<std::size_t>(random_.below(static_cast<int>(out.size())))];
        // The owner may not know of the leave yet; the refresh brings its list up to date before
        // the same person is added again.
        owner_->tryRefresh();
        try {
            const ShareManager::Person person = lookUpMember();
            ShareManager *m = owner_->shares.get();
            const QString id = s->id;
            wait(m->enqueue([m, id, person]() { return m->addMember(id, person, ShareRole::write); }));
            s->memberIn = true;
            ++report_.rejoined;
        } catch (...) {
        }
    }

    void end()
    {
        // Shares the member has left can be ended too.
        Share *s = pick(false);
        if (!s)
            return;
        try {
            wait(owner_->shares->endShare(s->id));
            ++report_.ended;
            // A copy, because s points into the vector that erase_if is about to shift.
            const QString id = s->id;
            std::erase_if(shares_, [&](const Share &x) { return x.id == id; });
        } catch (...) {
        }
    }

    void step()
    {
        // Chances out of 20: create 3, owner edit 5, member edit 5, member refresh 2, owner
        // refresh 2, leave, rejoin and end 1 each. A roll of 13 or 14, for example, refreshes the
        // member. A step that finds nothing to do still counts as an operation.
        const int roll = random_.below(20);
        if (roll < 3)
            create();
        else if (roll < 8)
            edit(*owner_, "a");
        else if (roll < 13)
            edit(*member_, "b");
        else if (roll < 15)
            memberRefreshAndAccept();
        else if (roll < 17)
            owner_->tryRefresh();
        else if (roll < 18)
            leave();
        else if (roll < 19)
            rejoin();
        else
            end();
    }

    void settle()
    {
        server_.clearScripts();
        for (int round = 0; round < 8; ++round) {
            owner_->tryRefresh();
            member_->tryRefresh();
            // Returns early once both are clear. Eight rounds of 3 s bound this waiting to 24 s,
            // refreshes not included.
            test::waitUntil([&] { return !owner_->held() && !member_->held(); }, 3s);
            if (!owner_->held() && !member_->held())
                break;
        }
        // One more refresh after the last held save went out, so each device also sees what the
        // other pushed.
        owner_->tryRefresh();
        member_->tryRefresh();
        if (owner_->held() || member_->held()) {
            ++report_.unsettled;
            problem(QStringLiteral("saves still held after settling"));
        }
    }

    void judge()
    {
        // Collects the texts of both devices, shared and private. A token is kept if it turns up
        // in any of them, so an edit that ended as a copy in a vault is not lost.
        QStringList texts;
        for (Device *d : { owner_.get(), member_.get() }) {
            for (const ShareManager::SharedNote &n : d->shares->notes())
                texts << n.title + QLatin1Char('\n') + n.body;
            for (const Note &n : d->vault->notes())
                texts << n.payload.title + QLatin1Char('\n') + n.payload.body;
        }
        for (const QString &token : tokens_) {
            const bool kept = std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(token); });
            if (!kept) {
                ++report_.lost;
                problem(QStringLiteral("lost edit %1").arg(token));
            }
        }
        // A note lives in one place: the owner's shared notes or the
        // owner's vault, never both.
        for (const QString &title : titles_) {
            // Deleted vault entries are not counted. Zero places passes here, since missing text
            // is found by the tokens above.
            int places = 0;
            for (const ShareManager::SharedNote &n : owner_->shares->notes())
                places += n.title == title ? 1 : 0;
            for (const Note &n : owner_->vault->notes())
                places += !n.deleted && n.payload.title == title ? 1 : 0;
            if (places > 1) {
                ++report_.doubled;
                problem(QStringLiteral("\"%1\" is in %2 places").arg(title).arg(places));
            }
        }
        // The member sees a share exactly while a member of it, and the
        // owner's list is the server's.
        for (const Share &s : shares_) {
            // Either mismatch counts as doubled: a share missing for a member, or one still listed
            // after leaving.
            if (bool(member_->shares->note(s.id)) != s.memberIn) {
                ++report_.doubled;
                problem(QStringLiteral("share %1 %2 for the member").arg(s.number).arg(
                    s.memberIn ? QStringLiteral("missing") : QStringLiteral("still listed")));
            }
            if (!owner_->shares->note(s.id)) {
                ++report_.unsettled;
                problem(QStringLiteral("share %1 missing for the owner").arg(s.number));
            }
        }
        // The loop above looks only at expected shares; comparing the sizes also finds one that
        // the owner lists beyond them.
        if (owner_->shares->notes().size() != shares_.size()) {
            ++report_.unsettled;
            problem(QStringLiteral("the owner lists %1 shares, %2 made and not ended")
                        .arg(owner_->shares->notes().size())
                        .arg(shares_.size()));
        }
        // The same comparison for the server, which may hold a share that no device lists.
        if (server_.shareCount() != shares_.size()) {
            ++report_.unsettled;
            problem(QStringLiteral("the server holds %1 shares, %2 made and not ended")
                        .arg(server_.shareCount())
                        .arg(shares_.size()));
        }
    }

    SharingOptions options_;
    Random random_;
    // The server and the network stand before the devices because members are destroyed in reverse
    // order, and the devices depend on both.
    TestServer server_;
    QNetworkAccessManager network_;
    std::unique_ptr<Device> owner_;
    std::unique_ptr<Device> member_;
    std::vector<Share> shares_;
    // Tokens stay here after their share has ended: the text must then still be found on a device.
    std::vector<QString> tokens_;
    std::vector<QString> titles_;
    int tokenCount_ = 0;
    int shareCount_ = 0;
    SharingReport report_;
};

} // namespace

// Each call builds its own server, accounts and devices, so nothing carries over from one run to
// the next.
SharingReport runSharing(const SharingOptions &options)
{
    Run run(options);
    return run.go();
}

} // namespace pellum::soak
