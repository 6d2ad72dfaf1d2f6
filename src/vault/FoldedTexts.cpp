#include "vault/FoldedTexts.h"

#include "platform/SecretText.h"
#include "platform/ThreadPools.h"

#include <QHash>

#include <openssl/crypto.h>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>

namespace pellum {

namespace {

// Equal texts; a text still shared with the folded one is equal at once.
bool sameText(const QString &kept, const QString &now)
{
    return (kept.constData() == now.constData() && kept.size() == now.size()) || kept == now;
}

template <typename Sink> void eachField(const Note &note, Sink &&sink)
{
    sink(note.payload.title);
    sink(note.payload.body);
    for (const QString &tag : note.payload.tags)
        sink(tag);
}

template <typename Sink> void eachField(const PasswordEntry &entry, Sink &&sink)
{
    sink(entry.payload.title);
    sink(entry.payload.username);
    sink(entry.payload.url);
}

} // namespace

bool FoldedTexts::Item::contains(const SearchQuery &query) const
{
    if (query.isEmpty())
        return true;
    const std::size_t length = query.folded().size();
    std::size_t from = 0;
    while (const std::optional<std::size_t> at = query.firstInFolded(folded_, from)) {
        // The text the occurrence starts in; one that runs on into the next
        // text is none, and neither is any later start in the same text.
        const auto end = std::upper_bound(ends_.begin(), ends_.end(), *at);
        if (end == ends_.end())
            return false;
        if (*at + length <= *end)
            return true;
        from = *end;
    }
    return false;
}

namespace {

template <typename T> bool sameTexts(const T &element, std::vector<QString> &kept)
{
    std::size_t k = 0;
    bool same = true;
    eachField(element, [&](const QString &text) {
        if (!same)
            return;
        if (k >= kept.size() || !sameText(kept[k], text)) {
            same = false;
            return;
        }
        // Keep the listed copy: the next look compares pointers only, and
        // an older copy of the same text is let go.
        if (kept[k].constData() != text.constData())
            kept[k] = text;
        ++k;
    });
    return same && k == kept.size();
}

} // namespace

// The item operations of the cache, in one place with access to Item.
struct FoldedTexts::Folding {
    // An item of the given id and texts, folded (on any thread).
    static FoldedTexts::Item folded(const QString &id, const std::vector<QString> &texts)
    {
        FoldedTexts::Item item;
        item.id_ = id;
        std::size_t units = 0;
        for (const QString &text : texts)
            units += static_cast<std::size_t>(text.size());
        item.folded_.reserve(units);
        item.sources_ = texts;
        for (const QString &text : texts) {
            appendSearchFolded(text, item.folded_);
            item.ends_.push_back(static_cast<std::uint32_t>(item.folded_.size()));
        }
        item.current_ = true;
        return item;
    }

    template <typename T> static void refold(FoldedTexts::Item &item, const T &element)
    {
        item.sources_.clear();
        item.folded_.clear();
        item.ends_.clear();
        // Room for the usual form (a byte a unit) of all texts at once.
        std::size_t units = 0;
        eachField(element, [&units](const QString &text) { units += static_cast<std::size_t>(text.size()); });
        item.folded_.reserve(units);
        eachField(element, [&item](const QString &text) {
            item.sources_.push_back(text);
            appendSearchFolded(text, item.folded_);
            item.ends_.push_back(static_cast<std::uint32_t>(item.folded_.size()));
        });
        item.current_ = true;
    }

    template <typename T> static void update(std::vector<FoldedTexts::Item> &items, const std::vector<T> &list)
    {
        bool aligned = items.size() == list.size();
        for (std::size_t i = 0; aligned && i < list.size(); ++i)
            aligned = sameText(items[i].id_, list[i].id);
        if (!aligned) {
            // Items were added, removed or moved: take each folded item
            // over by id (the first of a repeated id; the others fold anew).
            QHash<QString, std::size_t> byID;
            byID.reserve(static_cast<qsizetype>(items.size()));
            for (std::size_t i = 0; i < items.size(); ++i)
                if (!byID.contains(items[i].id_))
                    byID.insert(items[i].id_, i);
            std::vector<FoldedTexts::Item> fresh(list.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto found = byID.constFind(list[i].id);
                if (found != byID.constEnd() && items[*found].current_) {
                    fresh[i] = std::move(items[*found]);
                    items[*found].current_ = false;
                }
                fresh[i].id_ = list[i].id;
            }
            items = std::move(fresh);
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            FoldedTexts::Item &item = items[i];
            if (item.id_.constData() != list[i].id.constData())
                item.id_ = list[i].id;
            if (item.current_ && sameTexts(list[i], item.sources_))
                continue;
            refold(item, list[i]);
        }
    }
};

const std::vector<FoldedTexts::Item> &FoldedTexts::notes(const std::vector<Note> &list)
{
    if (!preparing_.empty()) {
        // Waiting runs a part that has not started yet on this thread.
        std::vector<Item> items;
        for (QFuture<std::vector<Item>> &part : preparing_) {
            std::vector<Item> folded = part.takeResult();
            std::move(folded.begin(), folded.end(), std::back_inserter(items));
        }
        preparing_.clear();
        notes_ = std::move(items);
    }
    Folding::update(notes_, list);
    return notes_;
}

void FoldedTexts::prepareNotes(const std::vector<Note> &list)
{
    if (!notes_.empty() || !preparing_.empty() || list.empty())
        return;
    // Parts of a few hundred notes spread over the pool; each folds copies
    // of the texts (shared, never written), so the list may change meanwhile.
    constexpr std::size_t kPart = 512;
    for (std::size_t begin = 0; begin < list.size(); begin += kPart) {
        const std::size_t end = std::min(list.size(), begin + kPart);
        std::vector<std::pair<QString, std::vector<QString>>> texts;
        texts.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            std::vector<QString> fields;
            eachField(list[i], [&fields](const QString &text) { fields.push_back(text); });
            texts.emplace_back(list[i].id, std::move(fields));
        }
        preparing_.push_back(QtConcurrent::run(platform::jobPool(), [texts = std::move(texts)] {
            std::vector<Item> items;
            items.reserve(texts.size());
            for (const auto &[id, fields] : texts)
                items.push_back(Folding::folded(id, fields));
            return items;
        }));
    }
}

const std::vector<FoldedTexts::Item> &FoldedTexts::passwords(const std::vector<PasswordEntry> &list)
{
    Folding::update(passwords_, list);
    return passwords_;
}

void FoldedTexts::Item::wipe()
{
    if (!folded_.empty())
        OPENSSL_cleanse(folded_.data(), folded_.size());
    folded_ = std::string();
    for (QString &source : sources_)
        platform::wipeText(source);
    sources_.clear();
    ends_.clear();
    current_ = false;
}

void FoldedTexts::wipe()
{
    for (QFuture<std::vector<Item>> &part : preparing_) {
        std::vector<Item> folded = part.takeResult();
        for (Item &item : folded)
            item.wipe();
    }
    preparing_.clear();
    for (std::vector<Item> *items : { &notes_, &passwords_ }) {
        for (Item &item : *items)
            item.wipe();
        items->clear();
    }
}

void FoldedTexts::clear()
{
    for (QFuture<std::vector<Item>> &part : preparing_)
        part.waitForFinished();
    preparing_.clear();
    notes_.clear();
    passwords_.clear();
}

} // namespace pellum
