#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Which items of a collection are auditioned in which order, which one is current and which are
// marked, with the rules of stepping through them. Items are the collection's own numbers
// (0..count-1); positions are places in the order. A position or an item that is not there is
// answered with "nothing", never with an exception: the window may ask about rows it read before
// the collection changed.
class CAuditionOrder {
  public:
    CAuditionOrder() = default;

    // The items 0..count-1 in their own order, nothing current, nothing marked. The shuffle's
    // generator goes on where it was, and the revision moves on.
    void Reset(size_t count);

    size_t Count() const { return m_order.size(); }
    // The items in the order they are stepped through.
    const std::vector<size_t>& Items() const { return m_order; }
    // The item at `position`; none past the end.
    std::optional<size_t> ItemAt(size_t position) const;
    // The current position; none when nothing is current.
    std::optional<size_t> Current() const;
    std::optional<size_t> CurrentItem() const;
    bool AtFirst() const { return m_current == 0; }
    bool AtLast() const { return Current() && m_current + 1 == m_order.size(); }

    // Each returns false, and changes nothing, when there is nowhere to go.
    bool MoveTo(size_t position);
    bool MoveFirst() { return MoveTo(0); }
    // From the last item on to the first.
    bool MoveNext();
    // Never back past the first.
    bool MovePrevious();
    void ClearCurrent() { m_current = NONE; }

    // Marks: each item once, in the order they were marked.
    const std::vector<size_t>& Marks() const { return m_marks; }
    bool IsMarked(size_t item) const;
    // Whether the item at `position` is marked; false past the end.
    bool IsMarkedAt(size_t position) const;
    bool IsCurrentMarked() const;
    // False when the item is marked already, or is none of the collection's.
    bool Mark(size_t item);
    bool Unmark(size_t item);
    void ClearMarks() { m_marks.clear(); }
    // Drops every mark whose item is not among `items`; those kept keep their order.
    void KeepMarksOf(const std::vector<size_t>& items);

    // Takes an order kept from before: `order` holds items of the collection, each once; the
    // marks those of `marks` that are in it; `current` a position of it. False, and nothing
    // changes, when `order` is empty or holds an item twice or one the collection does not have.
    bool Restore(std::vector<size_t> order, std::optional<size_t> current,
                 const std::vector<size_t>& marks);
    // A new random order of the same items, nothing current. The generator is the one the
    // program has always used (ShuffleRandom), started once per run, so the orders repeat from
    // run to run.
    void Shuffle();
    // The marks, in marking order, become the order; they stay marked. False, and nothing
    // changes, when there are none.
    bool UseMarks();
    // Moves on whenever the items or their order change: what was read of them is stale.
    uint64_t Revision() const { return m_revision; }

  private:
    static constexpr size_t NONE = SIZE_MAX;

    size_t m_count = 0;           // the collection's items
    std::vector<size_t> m_order;  // items, in the order they are stepped through
    size_t m_current = NONE;      // a position of m_order
    std::vector<size_t> m_marks;  // items
    uint32_t m_shuffleState = 1;
    uint64_t m_revision = 0;
};

// The shuffle's generator: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
int ShuffleRandom(uint32_t& state);

// The order in which the shuffle draws `count` items: each draw takes position (r * k) / 32768
// of the k items left, r from ShuffleRandom. Returns the original positions in drawn order.
std::vector<size_t> ShuffleOrder(size_t count, uint32_t& state);
