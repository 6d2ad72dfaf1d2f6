#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace pellum::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target; // raw, as sent: path and query
    std::string path; // raw path, before any '?'
    std::string query; // raw query, without the '?'
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool hasHeader(const std::string &name) const; // case-insensitive
    std::string header(const std::string &name) const;
};

// A canned answer for one path, in place of the server's own handling.
struct ScriptedReply {
    std::optional<int> status {}; // none: after the delay the server answers as usual
    std::string body {};
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers {}; // e.g. Location
    std::chrono::milliseconds delay { 0 }; // interrupted when the server stops
    bool dropConnection = false; // send the headers, then close mid-body
    // Handle the request as usual (a push is applied), then close the
    // connection mid-body: the answer is lost on its way.
    bool dropAfterHandling = false;
    // Says "held METHOD PATH" on standard output when the request comes
    // (for a test that must know a request is on its way).
    bool announce = false;
};

// A hostile answer for one path, to try the client's bounds. Every mode is
// bounded in size and time, stays on 127.0.0.1 and ends when the server
// stops.
struct HostileReply {
    enum class Mode {
        oversized, // `body` (a JSON object) widened by a filler field to `bytes` bytes, length announced
        dripping, // `body`, one byte every `interval`, length announced
        endless, // `body` as an opening, then filler in chunks without a length until the client hangs up
                 // or `bytes` were sent
        wrongNumbers, // the server's own answer with every "rev" and "seq" set to `number`
        conflicting, // every push answered "conflict" at a new revision, carrying `body` as the server's
                     // payload (the pushed one itself when `body` is empty: then it is our own write),
                     // a deletion instead with `deletion`, and with `alreadyAccepted` the claim that the
                     // push was taken before
    };
    Mode mode = Mode::oversized;
    int status = 200;
    std::string body {};
    std::size_t bytes = 8 * 1024 * 1024;
    std::chrono::milliseconds interval { 50 };
    std::int64_t number = 0;
    bool deletion = false;
    bool alreadyAccepted = false;
};

// What a lying server does to one push (`TestServer::setPushLiar`).
enum class PushLie {
    none, // handled as usual
    // the push is taken, and answered "conflict" with an earlier version of
    // the item (authentic, but not the one pushed); none when there is none
    replayEarlier,
    // the push is taken, and answered "conflict" with a deletion
    deletion,
    // a real conflict says "alreadyAccepted" whatever was pushed
    claimAccepted,
    // the push is not taken, and answered "conflict" with the server's own
    // version at the very revision the push was based on, as if the head
    // had moved; none for an item the server does not hold
    conflictAtSentRevision,
    // the push is taken, and answered "ok" at a revision below the one it
    // was based on; none for a push based on no revision
    lowerRevision,
};

// How the AI service's messages endpoint answers one request. By default
// the note (or transcript) sent is streamed back unchanged.
struct MessagesReply {
    std::optional<std::vector<std::string>> deltas {}; // text pieces; none: the input itself
    std::optional<std::string> stopReason = std::string("end_turn");
    bool messageStop = true; // the closing event is sent
    std::string errorType {}; // non-empty: an error event of this type follows the first piece
    std::string errorMessage {};
    bool crlf = false; // lines end in CR LF
    bool cut = false; // the connection closes before the stream ends
    std::optional<std::string> raw {}; // sent as the whole stream, as is
    std::chrono::milliseconds chunkDelay { 0 }; // before each chunk
};

// The session the server handed out, for tests that start signed in.
struct IssuedSession {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresIn = 0;
    std::string userId;
    std::string email;
};

// An in-process sync server on 127.0.0.1 for the REST client's tests, with
// the real semantics of accounts, sessions (access tokens that expire,
// refresh tokens that rotate), the wrapped data key, and items with
// revisions and a change sequence. It records every request and can be
// scripted per method and path. It runs on threads of its own, so the
// client's event loop and the server never block each other.
class TestServer {
public:
    struct Options {
        int port = 0; // 0: any free port
        std::chrono::seconds accessTokenLifetime { 900 };
        std::chrono::seconds refreshTokenLifetime { 30 * 24 * 3600 };
        std::int64_t itemQuotaBytes = 50 * 1024 * 1024; // payload bytes per account
        bool requireSignupCode = true;
        bool keepAlive = false; // one request per connection unless asked
        bool printSignupCodes = false;
        // A conflict answer says "alreadyAccepted" when the version pushed is
        // the one that followed its base revision: the push was taken before
        // and the current version was made on top of it. Off: a server that
        // keeps no history of an item's versions.
        bool reportsAlreadyAccepted = true;
    };

    TestServer();
    explicit TestServer(Options options);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    int port() const { return port_; }
    std::string baseURL() const; // "http://127.0.0.1:<port>"
    void stop();
    void waitUntilStopped();

    // The next `times` requests with this method and raw path get the reply.
    void script(const std::string &method, const std::string &path, ScriptedReply reply, int times = 1);
    void clearScripts();
    // The next `times` requests with this method and raw path get the
    // hostile answer (before any scripted one).
    void hostile(const std::string &method, const std::string &path, HostileReply reply, int times = 1);
    // Body bytes the hostile answers have written so far.
    std::size_t hostileBytesSent() const { return hostileBytesSent_; }

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string &method, const std::string &path) const;
    std::size_t count(const std::string &method, const std::string &path) const;
    void clearRequests();

    // Direct state for tests.
    std::string createAccount(const std::string &email, const std::string &authKey, const std::string &wrappedDek);
    IssuedSession issueSession(const std::string &email);
    std::optional<std::string> signupCode(const std::string &email) const;
    std::optional<std::string> wrappedDek(const std::string &email) const;
    bool hasAccount(const std::string &email) const;
    // Stores an item as if pushed; returns its sequence number.
    std::int64_t putItem(const std::string &email, const std::string &id, const std::string &kind,
        const std::string &payload, bool deleted = false);
    std::size_t itemCount(const std::string &email) const;
    // Asked for every push while set (on the server's threads, one at a
    // time), told whether the push is a deletion for good (no payload);
    // none: an honest server. Only pushes that are taken are answered
    // with a made-up conflict, so a later pull brings the truth.
    void setPushLiar(std::function<PushLie(bool tombstone)> liar);
    // Lies that changed an answer.
    std::size_t liesTold() const;
    // Moves the server's clock on: tokens expire, rate windows pass.
    void advanceClock(std::chrono::seconds seconds);

    // The AI service (TestServerMessages.cpp): "GET /v1/models" answers 200
    // for the known keys and 401 for any other; "POST /v1/messages" checks
    // the headers and the body and streams server-sent events.
    void addAnthropicKey(const std::string &key);
    void scriptMessages(MessagesReply reply, int times = 1);

    // Note sharing (TestServerSharing.cpp). Hooks of a hostile server: the
    // member lists it hands out name another public key for a user, and
    // its lookup of an address answers with another key.
    void swapListedKey(const std::string &userId, const std::string &publicKey);
    void swapLookupKey(const std::string &email, const std::string &publicKey);
    // Member lists (and a share's owner address) name this address for a
    // user; an empty one as for a deleted account.
    void swapListedEmail(const std::string &userId, const std::string &email);
    // The heads answered on one share (its creation, its fetch, a member
    // change) carry this id instead of the share's own.
    void misnameAnsweredHeads(const std::string &id);
    // The share goes back to how it stood before its last member change:
    // members, wraps, key version, content and revision.
    void rollBackShare(const std::string &shareId);
    // Every member list names `count` more members (made-up accounts, each
    // with this public key).
    void padMemberLists(std::size_t count, const std::string &publicKey);
    void clearSharingHooks();
    // The most entries (the owner's counted) a share may have: 50 unless
    // set otherwise, as a server with another limit would have it.
    void setShareMemberLimit(std::size_t limit);
    std::optional<std::string> sharingPublicKey(const std::string &userId) const;
    std::size_t shareCount() const;

    // Attachments (TestServerAttachments.cpp), per account. Seeds a complete
    // attachment whose stored bytes are `stored`, created `ageSeconds`
    // before the server's clock (or with the given createdAt text).
    void seedAttachment(const std::string &email, const std::string &id, const std::string &stored,
        std::int64_t ageSeconds = 0, std::optional<std::string> createdAt = std::nullopt);
    // The joined chunks of a complete attachment.
    std::optional<std::string> attachmentBytes(const std::string &email, const std::string &id) const;
    bool hasAttachment(const std::string &email, const std::string &id) const;
    std::size_t attachmentCount(const std::string &email) const;
    // Stored bytes per account (default 1 GiB) and per attachment (default
    // 100 MiB of plain content, sealed).
    void setAttachmentLimits(std::int64_t quota, std::int64_t maxSize);
    // Lists answer without "serverTime" while set.
    void omitAttachmentServerTime(bool omit);

private:
    struct Account {
        std::string userId;
        std::string email;
        std::string authKey;
        std::string wrappedDek;
        std::vector<std::int64_t> failedLogins; // server clock, seconds
    };
    struct Session {
        std::string userId;
        std::string accessToken;
        std::string refreshToken;
        std::int64_t accessExpiry = 0;
        std::int64_t refreshExpiry = 0;
    };
    struct Item {
        std::string ownerId;
        std::string id;
        std::string kind;
        std::string payload;
        bool deleted = false;
        std::int64_t rev = 0;
        std::int64_t seq = 0;
        // A digest of the version of each revision, the first at index 0.
        std::vector<std::string> versions {};
        // The last few versions before the current one (payload, deleted), oldest first.
        std::vector<std::pair<std::string, bool>> past {};
    };
    struct Reply {
        int status = 200;
        std::string body; // JSON; empty: no body
        std::string contentType {}; // empty: JSON
    };
    struct Call {
        std::string method;
        std::vector<std::string> segments; // percent-decoded
        std::map<std::string, std::string> query;
        std::string body;
        std::string bearer;
    };

    void handle(const httplib::Request &request, httplib::Response &response);
    void answerAnthropic(const httplib::Request &request, httplib::Response &response);
    bool sleepInterruptibly(std::chrono::milliseconds delay);
    // Answers with a hostile stream; false when the mode needs the
    // server's own answer first.
    bool answerHostile(const HostileReply &reply, httplib::Response &response);
    static std::string withWrongNumbers(const std::string &body, std::int64_t number);
    Reply route(const Call &call);

    // Handlers, called with the state locked.
    Reply signupCodeRequest(const Call &call);
    Reply signUp(const Call &call);
    Reply logIn(const Call &call);
    Reply refresh(const Call &call);
    Reply logOut(const Call &call);
    Reply getVault(const Call &call);
    Reply putVault(const Call &call);
    Reply deleteAccount(const Call &call);
    Reply pullItems(const Call &call);
    Reply pushItem(const Call &call);
    // The next revision of the item, holding this version.
    void storeVersion(Item &item, const std::string &ownerId, const std::string &id, const std::string &kind,
        const std::string &payload, bool deleted);
    Reply settingItems(const Call &call);
    struct SharingState;
    SharingState &sharing() const;
    // The sharing endpoints; none for any other path.
    std::optional<Reply> routeSharing(const Call &call);
    // A deleted account takes its key pair, the shares it owns and its
    // memberships with it.
    void dropSharing(const std::string &userId);
    struct AttachmentStore;
    AttachmentStore &attachmentStore() const;
    // The attachment endpoints; none for any other path.
    std::optional<Reply> routeAttachments(const Call &call);

    const Account *authorised(const Call &call) const;
    Account *accountByEmail(const std::string &email);
    Account *accountById(const std::string &userId);
    IssuedSession newSession(const Account &account);
    std::string newToken();
    std::int64_t now() const;
    std::string serverTimeText() const;
    std::int64_t usedBytes(const std::string &userId) const;

    Options options_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<RecordedRequest> requests_;
    std::map<std::pair<std::string, std::string>, std::vector<ScriptedReply>> scripts_;
    std::map<std::pair<std::string, std::string>, std::vector<HostileReply>> hostiles_;
    std::atomic<std::size_t> hostileBytesSent_ { 0 };
    std::map<std::string, Account> accounts_; // by lowercased e-mail
    std::map<std::string, std::string> signupCodes_; // by e-mail
    std::map<std::string, std::vector<std::int64_t>> signupCodeSends_;
    std::vector<Session> sessions_;
    std::map<std::string, Item> items_; // by lowercased id, across accounts
    std::int64_t sequence_ = 0;
    std::function<PushLie(bool tombstone)> pushLiar_;
    std::size_t liesTold_ = 0;
    std::int64_t clockOffset_ = 0;
    std::uint64_t tokenCounter_ = 0;
    std::uint64_t userCounter_ = 0;
    std::vector<std::string> anthropicKeys_;
    std::vector<MessagesReply> messagesScripts_;
    mutable std::shared_ptr<SharingState> sharing_;
    mutable std::shared_ptr<AttachmentStore> attachments_;
};

} // namespace pellum::test
