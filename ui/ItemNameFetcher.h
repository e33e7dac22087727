#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "document/ItemNameReader.h"

// Reads items' own names on a thread of its own, so that reading them never waits on a send
// (sends hold the window's thread until their last message has left) and a send never waits on
// them. Names asked for are read first, newest request first (the rows in view); when told to,
// every other name is read after them. What was read goes out in batches, tagged with the
// generation of the reader it was read with, so that names of items that have since been
// replaced can be told apart and dropped. The thread stops, and is joined, with the fetcher.
class CItemNameFetcher {
  public:
    struct t_readname {
        size_t position;
        t_itemname name;
    };
    using Batch = std::vector<t_readname>;
    // Called on the fetcher's thread with each batch read.
    using Deliver = std::function<void(uint64_t generation, Batch batch)>;

    explicit CItemNameFetcher(Deliver deliver);
    ~CItemNameFetcher();
    CItemNameFetcher(const CItemNameFetcher&) = delete;
    CItemNameFetcher& operator=(const CItemNameFetcher&) = delete;

    // Reads with `reader` from now on, nothing read or asked for yet. A read under way with the
    // previous reader ends on its own, and its batch carries the previous generation.
    void Reset(std::shared_ptr<CItemNameReader> reader, uint64_t generation);
    // Asks for the name at `position`, ahead of the others.
    void Request(size_t position);
    // Whether every name is read, after those asked for.
    void SetReadAll(bool readAll);

  private:
    void Run();
    // The next position to read; false when there is none. Called with the lock held.
    bool NextPosition(size_t& position);

    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::shared_ptr<CItemNameReader> m_reader;
    uint64_t m_generation = 0;
    std::vector<size_t> m_wanted;  // positions asked for, newest last
    std::vector<bool> m_taken;     // positions read or being read with m_reader
    size_t m_nextUnread = 0;       // where reading all names goes on from
    bool m_readAll = false;
    std::thread m_thread;  // last: it starts once everything above is there
};
