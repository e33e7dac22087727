#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One item of a saved audition: its name in its collection (a path, a member name, an id), and
// which of the items of that name it is (0 for the first; an archive may hold two of one name).
struct t_saveditem {
    std::string name;
    uint32_t nth = 0;

    bool operator==(const t_saveditem&) const = default;
};

// What is kept of the audition of one collection, so that it can go on where it was.
struct t_savedaudition {
    // Tells whether the collection is still the one that was saved (a file's size and time, a
    // listing's ids); empty when nothing tells it.
    std::string fingerprint;
    std::vector<t_saveditem> order;  // the items, in the order they were stepped through
    bool narrowed = false;           // the order was narrowed to the marks
    std::optional<size_t> current;   // a position of `order`
    std::vector<t_saveditem> marks;  // in marking order

    bool operator==(const t_savedaudition&) const = default;
};

// Where the auditions are kept between runs, by collection (a key that names it: "path:/music/
// set.zip", "axechange:presets:03"). Each change is made durable before its call returns, and a
// call either makes its change whole or not at all. A store that cannot be used (no room, no
// permission, damaged, locked) never stops the program: its calls fail, and Problem() says why.
class IAuditionStore {
  public:
    virtual ~IAuditionStore() = default;

    virtual std::optional<t_savedaudition> Load(const std::string& collection) = 0;
    // The whole audition: when a collection is opened, shuffled or narrowed to its marks.
    virtual bool Save(const std::string& collection, const t_savedaudition& audition) = 0;
    // Only the current position: a step.
    virtual bool SaveCurrent(const std::string& collection, std::optional<size_t> current) = 0;
    // Only the marks: a mark made or taken away.
    virtual bool SaveMarks(const std::string& collection,
                           const std::vector<t_saveditem>& marks) = 0;
    // The user is done with the collection's audition: nothing of it is kept.
    virtual bool Forget(const std::string& collection) = 0;

    // What went wrong with the store since this was last asked, said once; empty when nothing
    // new went wrong.
    virtual std::string TakeProblem() = 0;
};
