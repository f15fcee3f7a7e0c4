// The drawn tiles the preview window keeps, so a page scrolled back into
// view is not drawn again: least recently used first out once the kept
// tiles pass a budget of bytes, except the tiles of the frame being drawn.
// The window's memory so grows with the pages looked at, up to the budget,
// and never with the pages in the report.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <utility>

namespace printwell::window {

struct TileKey {
    std::size_t page = 0;
    int pageWidth = 0, pageHeight = 0;  // device pixels: a zoom or scale of its own
    int column = 0, row = 0;
    auto operator<=>(const TileKey&) const = default;
};

template <typename Image>
class TileCache {
public:
    explicit TileCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

    // The kept image, or null; a found tile counts as used in `frame`.
    const Image* Find(const TileKey& key, unsigned long frame) {
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        found->second->frame = frame;
        return &found->second->image;
    }

    // Keeps a newly drawn tile, then lets go of the least recently used
    // ones until the kept ones fit the budget again, sparing those of
    // `frame` (a view larger than the budget still shows whole).
    const Image* Keep(const TileKey& key, Image image, std::size_t bytes, unsigned long frame) {
        if (auto found = index_.find(key); found != index_.end()) Drop(found);
        entries_.push_front(Entry{key, std::move(image), bytes, frame});
        index_.emplace(key, entries_.begin());
        bytes_ += bytes;
        while (bytes_ > budget_ && !entries_.empty() && entries_.back().frame != frame)
            Drop(index_.find(entries_.back().key));
        return &entries_.front().image;
    }

    void Clear() {
        index_.clear();
        entries_.clear();
        bytes_ = 0;
    }

    std::size_t Bytes() const { return bytes_; }
    std::size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        TileKey key;
        Image image;
        std::size_t bytes;
        unsigned long frame;
    };
    using Index = std::map<TileKey, typename std::list<Entry>::iterator>;

    void Drop(typename Index::iterator found) {
        bytes_ -= found->second->bytes;
        entries_.erase(found->second);
        index_.erase(found);
    }

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    Index index_;
};

}  // namespace printwell::window
