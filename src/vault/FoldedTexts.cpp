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

    static std::shared_ptr<const FoldedTexts::Item> foldedNote(const Note &note)
    {
        std::vector<QString> texts;
        eachField(note, [&texts](const QString &text) { texts.push_back(text); });
        return std::make_shared<const FoldedTexts::Item>(folded(note.id, texts));
    }

    // Whether a folded item still stands for the note.
    static bool stillFolds(const FoldedTexts::Item &item, const Note &note)
    {
        if (!sameText(item.id_, note.id))
            return false;
        std::size_t k = 0;
        bool same = true;
        eachField(note, [&](const QString &text) {
            same = same && k < item.sources_.size() && sameText(item.sources_[k], text);
            ++k;
        });
        return same && k == item.sources_.size();
    }

    // Brings the note items up to date with the list: only the notes told
    // of and the new ones at its end, unless the cache is not told of
    // changes or the list was rearranged.
    static void updateNotes(FoldedTexts &cache, const std::vector<Note> &list)
    {
        const FoldedTexts::Items &old = *cache.notes_;
        if (cache.told_ && !cache.rearranged_ && old.size() <= list.size()) {
            std::vector<std::size_t> refold;
            for (std::size_t at : cache.changed_)
                if (at < old.size() && !stillFolds(*old[at], list[at]))
                    refold.push_back(at);
            cache.changed_.clear();
            const std::size_t had = old.size();
            if (refold.empty() && had == list.size())
                return;
            // A snapshot may hold `old`: from here on only the own copy.
            FoldedTexts::Items &items = cache.ownNotes();
            for (std::size_t at : refold)
                items[at] = foldedNote(list[at]);
            items.reserve(list.size());
            for (std::size_t i = had; i < list.size(); ++i)
                items.push_back(foldedNote(list[i]));
            return;
        }
        auto fresh = std::make_shared<FoldedTexts::Items>(list.size());
        bool aligned = old.size() == list.size();
        for (std::size_t i = 0; aligned && i < list.size(); ++i)
            aligned = sameText(old[i]->id_, list[i].id);
        if (aligned) {
            for (std::size_t i = 0; i < list.size(); ++i)
                (*fresh)[i] = stillFolds(*old[i], list[i]) ? old[i] : foldedNote(list[i]);
        } else {
            // Items were added, removed or moved: take each folded item
            // over by id (the first of a repeated id; the others fold anew).
            QHash<QString, std::size_t> byID;
            byID.reserve(static_cast<qsizetype>(old.size()));
            for (std::size_t i = 0; i < old.size(); ++i)
                if (!byID.contains(old[i]->id_))
                    byID.insert(old[i]->id_, i);
            std::vector<bool> taken(old.size(), false);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto found = byID.constFind(list[i].id);
                if (found != byID.constEnd() && !taken[*found] && stillFolds(*old[*found], list[i])) {
                    (*fresh)[i] = old[*found];
                    taken[*found] = true;
                } else {
                    (*fresh)[i] = foldedNote(list[i]);
                }
            }
        }
        cache.notes_ = std::move(fresh);
        cache.rearranged_ = false;
        cache.changed_.clear();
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

void FoldedTexts::noteChanged(std::size_t position)
{
    if (told_ && !rearranged_)
        changed_.push_back(position);
}

void FoldedTexts::notesRearranged()
{
    rearranged_ = true;
    changed_.clear();
}

FoldedTexts::Items &FoldedTexts::ownNotes()
{
    if (notes_.use_count() > 1)
        notes_ = std::make_shared<Items>(*notes_);
    return *notes_;
}

const FoldedTexts::Items &FoldedTexts::notes(const std::vector<Note> &list)
{
    if (!preparing_.empty()) {
        // Waiting runs a part that has not started yet on this thread.
        auto items = std::make_shared<Items>();
        items->reserve(list.size());
        for (QFuture<std::vector<Item>> &part : preparing_)
            for (Item &item : part.takeResult())
                items->push_back(std::make_shared<const Item>(std::move(item)));
        preparing_.clear();
        notes_ = std::move(items);
        rearranged_ = true;
    }
    Folding::updateNotes(*this, list);
    return *notes_;
}

bool FoldedTexts::notesReady() const
{
    return std::all_of(
        preparing_.begin(), preparing_.end(), [](const QFuture<std::vector<Item>> &part) { return part.isFinished(); });
}

std::shared_ptr<const FoldedTexts::Items> FoldedTexts::noteSnapshot(const std::vector<Note> &list)
{
    notes(list);
    return notes_;
}

std::optional<std::vector<std::uint32_t>> FoldedTexts::matching(const Items &items,
    const std::vector<std::uint32_t> &candidates, const SearchQuery &query, std::size_t limit,
    const std::atomic<bool> &stop)
{
    std::vector<std::uint32_t> found;
    for (std::size_t i = 0; i < candidates.size() && found.size() < limit; ++i) {
        if (i % 64 == 0 && stop.load(std::memory_order_relaxed))
            return std::nullopt;
        const std::uint32_t at = candidates[i];
        if (at < items.size() && items[at]->contains(query))
            found.push_back(at);
    }
    return found;
}

FoldedTexts::NoteTexts FoldedTexts::textsOf(const std::vector<Note> &list)
{
    NoteTexts texts;
    texts.reserve(list.size());
    for (const Note &note : list) {
        std::vector<QString> fields;
        eachField(note, [&fields](const QString &text) { fields.push_back(text); });
        texts.emplace_back(note.id, std::move(fields));
    }
    return texts;
}

void FoldedTexts::prepareNotes(const std::vector<Note> &list)
{
    if (!notes_->empty() || !preparing_.empty() || list.empty())
        return;
    prepareNotes(list, textsOf(list));
}

void FoldedTexts::prepareNotes(const std::vector<Note> &list, NoteTexts texts)
{
    if (!notes_->empty() || !preparing_.empty() || list.empty() || texts.size() != list.size())
        return;
    // Parts of a few hundred notes spread over the pool; each folds copies
    // of the texts (shared, never written), so the list may change meanwhile.
    constexpr std::size_t kPart = 512;
    const auto all = std::make_shared<const NoteTexts>(std::move(texts));
    for (std::size_t begin = 0; begin < all->size(); begin += kPart) {
        const std::size_t end = std::min(all->size(), begin + kPart);
        preparing_.push_back(QtConcurrent::run(platform::jobPool(), [all, begin, end] {
            std::vector<Item> items;
            items.reserve(end - begin);
            for (std::size_t i = begin; i < end; ++i)
                items.push_back(Folding::folded((*all)[i].first, (*all)[i].second));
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
    // A note's folded form may still be held by a search snapshot on a pool
    // thread: only a form no one else holds is overwritten here; a shared one
    // goes when its last holder lets go (the search is dropped at lock).
    if (notes_.use_count() == 1) {
        for (std::shared_ptr<const Item> &item : *notes_) {
            if (item && item.use_count() == 1)
                const_cast<Item &>(*item).wipe();
        }
    }
    notes_ = std::make_shared<Items>();
    rearranged_ = true;
    for (Item &item : passwords_)
        item.wipe();
    passwords_.clear();
}

void FoldedTexts::clear()
{
    for (QFuture<std::vector<Item>> &part : preparing_)
        part.waitForFinished();
    preparing_.clear();
    notes_ = std::make_shared<Items>();
    rearranged_ = true;
    changed_.clear();
    passwords_.clear();
}

} // namespace pellum
