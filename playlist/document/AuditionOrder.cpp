/*
 * Keeps the order in which a collection's items are visited, the current position in it and the
 * marked items. Positions index m_order, whose entries are item numbers below m_count; marks hold
 * item numbers, so they survive a shuffle. Reset, Restore, Shuffle and UseMarks replace the order
 * and raise m_revision, while moving and marking leave it alone.
 */
#include "AuditionOrder.h"

#include <algorithm>

int ShuffleRandom(uint32_t& state) {
    // The unsigned arithmetic wraps at 32 bits, and the result is 15 bits taken from the upper
    // half: 0 to 32767. The same starting state always gives the same sequence.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

// A Fenwick tree over the positions not drawn yet finds the wanted one without shifting a
// container, so large collections shuffle at once.
std::vector<size_t> ShuffleOrder(size_t count, uint32_t& state) {
    std::vector<size_t> tree(count + 1, 0);
    for (size_t i = 1; i <= count; ++i) {
        tree[i] += 1;
        // Adding the lowest set bit gives the next node whose range covers this one: 6 leads to 8.
        // Passing each sum on once builds the tree in linear time.
        const size_t parent = i + (i & (~i + 1));
        if (parent <= count)
            tree[parent] += tree[i];
    }
    size_t topBit = 1;
    while (topBit * 2 <= count)
        topBit *= 2;

    std::vector<size_t> order;
    order.reserve(count);
    for (size_t left = count; left > 0; --left) {
        const auto r = static_cast<uint64_t>(ShuffleRandom(state));
        // r is below 32768, so the result is always below `left`: r = 16384 with 5 left gives 2.
        const auto wanted = static_cast<size_t>((r * left) / 32768);  // 0-based among those left
        // Find the smallest position whose prefix count exceeds `wanted`.
        size_t position = 0;
        size_t remaining = wanted;
        for (size_t step = topBit; step > 0; step /= 2) {
            // A block is skipped when it holds no more undrawn positions than remain to be passed.
            // With 5 positions undrawn and `wanted` 2, the step of 4 is refused, 2 is taken and 1
            // is refused, giving position 2.
            if (position + step <= count && tree[position + step] <= remaining) {
                position += step;
                remaining -= tree[position];
            }
        }
        order.push_back(position);
        // The tree counts from 1, hence position + 1; every node covering the drawn position loses
        // one.
        for (size_t i = position + 1; i <= count; i += i & (~i + 1))
            tree[i] -= 1;
    }
    return order;
}

void CAuditionOrder::Reset(size_t count) {
    m_count = count;
    m_order.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_order[i] = i;
    m_current = NONE;
    m_marks.clear();
    ++m_revision;
}

std::optional<size_t> CAuditionOrder::ItemAt(size_t position) const {
    if (position >= m_order.size())
        return std::nullopt;
    return m_order[position];
}

std::optional<size_t> CAuditionOrder::Current() const {
    // A position past the end counts as no current one, which also covers an empty order.
    if (m_current >= m_order.size())
        return std::nullopt;
    return m_current;
}

std::optional<size_t> CAuditionOrder::CurrentItem() const {
    const std::optional<size_t> current = Current();
    return current ? ItemAt(*current) : std::nullopt;
}

bool CAuditionOrder::MoveTo(size_t position) {
    if (position >= m_order.size())
        return false;
    m_current = position;
    return true;
}

bool CAuditionOrder::MoveNext() {
    if (!Current())
        return false;
    // The last position wraps round to the first, whereas MovePrevious stops at the first.
    m_current = m_current + 1 < m_order.size() ? m_current + 1 : 0;
    return true;
}

bool CAuditionOrder::MovePrevious() {
    if (!Current() || m_current == 0)
        return false;
    --m_current;
    return true;
}

bool CAuditionOrder::IsMarked(size_t item) const {
    return std::find(m_marks.begin(), m_marks.end(), item) != m_marks.end();
}

bool CAuditionOrder::IsMarkedAt(size_t position) const {
    const std::optional<size_t> item = ItemAt(position);
    return item && IsMarked(*item);
}

bool CAuditionOrder::IsCurrentMarked() const {
    const std::optional<size_t> item = CurrentItem();
    return item && IsMarked(*item);
}

bool CAuditionOrder::Mark(size_t item) {
    // Refusing duplicates keeps each item at most once in m_marks, which UseMarks relies on when
    // it makes the marks the order.
    if (item >= m_count || IsMarked(item))
        return false;
    m_marks.push_back(item);
    return true;
}

bool CAuditionOrder::Unmark(size_t item) {
    return std::erase(m_marks, item) > 0;
}

void CAuditionOrder::KeepMarksOf(const std::vector<size_t>& items) {
    std::erase_if(m_marks, [&items](size_t item) {
        return std::find(items.begin(), items.end(), item) == items.end();
    });
}

bool CAuditionOrder::Restore(std::vector<size_t> order, std::optional<size_t> current,
                             const std::vector<size_t>& marks) {
    // The whole order is checked before anything changes, so a refused one leaves the present
    // state intact. It may leave items out, but not repeat them.
    std::vector<bool> seen(m_count, false);
    for (size_t item : order) {
        if (item >= m_count || seen[item])
            return false;
        seen[item] = true;
    }
    if (order.empty())
        return false;
    m_order = std::move(order);
    m_current = current && *current < m_order.size() ? *current : NONE;
    m_marks.clear();
    // Marks that are out of range, absent from the new order or repeated are dropped without
    // failing the restore.
    for (size_t item : marks)
        if (item < m_count && seen[item] && !IsMarked(item))
            m_marks.push_back(item);
    ++m_revision;
    return true;
}

void CAuditionOrder::Shuffle() {
    std::vector<size_t> shuffled;
    shuffled.reserve(m_order.size());
    // The drawn numbers are positions in the present order, so an order narrowed to the marks is
    // shuffled within itself.
    for (size_t position : ShuffleOrder(m_order.size(), m_shuffleState))
        shuffled.push_back(m_order[position]);
    m_order = std::move(shuffled);
    m_current = NONE;
    ++m_revision;
}

bool CAuditionOrder::UseMarks() {
    if (m_marks.empty())
        return false;
    // Items are visited in the order they were marked. The marks stay set, and m_count still
    // covers the whole collection.
    m_order = m_marks;
    m_current = NONE;
    ++m_revision;
    return true;
}
