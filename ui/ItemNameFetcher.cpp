#include "ItemNameFetcher.h"

#include <chrono>

namespace {

// A batch goes out when it holds this many names, when reading has gone on this long since its
// first name, or when nothing is left to read: names in view show promptly, and reading all of a
// large collection does not flood the window's thread with one delivery per name.
constexpr size_t BATCH_NAMES = 256;
constexpr std::chrono::milliseconds BATCH_TIME{40};

}  // namespace

CItemNameFetcher::CItemNameFetcher(Deliver deliver)
    : m_deliver(std::move(deliver)), m_thread([this] { Run(); }) {}

CItemNameFetcher::~CItemNameFetcher() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CItemNameFetcher::Reset(std::shared_ptr<CItemNameReader> reader, uint64_t generation) {
    {
        const std::lock_guard lock(m_mutex);
        m_taken.assign(reader ? reader->Count() : 0, false);
        m_reader = std::move(reader);
        m_generation = generation;
        m_wanted.clear();
        m_nextUnread = 0;
    }
    m_wake.notify_all();
}

void CItemNameFetcher::Request(size_t position) {
    {
        const std::lock_guard lock(m_mutex);
        if (position >= m_taken.size() || m_taken[position])
            return;
        m_wanted.push_back(position);
    }
    m_wake.notify_all();
}

void CItemNameFetcher::SetReadAll(bool readAll) {
    {
        const std::lock_guard lock(m_mutex);
        m_readAll = readAll;
    }
    m_wake.notify_all();
}

bool CItemNameFetcher::NextPosition(size_t& position) {
    while (!m_wanted.empty()) {
        position = m_wanted.back();
        m_wanted.pop_back();
        if (!m_taken[position])
            return true;
    }
    if (!m_readAll)
        return false;
    while (m_nextUnread < m_taken.size() && m_taken[m_nextUnread])
        ++m_nextUnread;
    if (m_nextUnread == m_taken.size())
        return false;
    position = m_nextUnread;
    return true;
}

void CItemNameFetcher::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        size_t position = 0;
        m_wake.wait(lock, [&] { return m_stop || (m_reader && NextPosition(position)); });
        if (m_stop)
            return;
        // The reader is used by this thread alone; this copy keeps it while the lock is let go.
        const std::shared_ptr<CItemNameReader> reader = m_reader;
        const uint64_t generation = m_generation;
        const auto started = std::chrono::steady_clock::now();
        Batch batch;
        do {
            m_taken[position] = true;
            lock.unlock();
            batch.push_back({position, reader->Read(position)});
            const bool full = batch.size() >= BATCH_NAMES ||
                              std::chrono::steady_clock::now() - started >= BATCH_TIME;
            lock.lock();
            if (full)
                break;
        } while (!m_stop && generation == m_generation && NextPosition(position));
        if (m_stop)
            return;
        lock.unlock();
        m_deliver(generation, std::move(batch));
        lock.lock();
    }
}
