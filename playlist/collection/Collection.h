#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/FileWriter.h"

// Navigation modes: which kind of collection the document holds.
enum DocMode : int {
    MODE_NONE = 0,
    MODE_FOLDER = 1,
    MODE_ZIP = 2,
    MODE_RAR = 3,
    MODE_AXECHANGE_PRESETS = 4,
    MODE_AXECHANGE_CABS = 5,
};

// What reading an item for a send gave.
struct t_itemread {
    enum Outcome {
        Ready,       // the bytes are there: send them
        Unreadable,  // the send fails at once and is reported as failed, with no refusal text
        Skipped,     // nothing is sent, reported or shown (the item has no readable contents)
        Failed,      // nothing is sent; `error` is shown in a message box
    };
    Outcome outcome = Skipped;
    std::string error;
};

// Reads what the item list shows of a collection's items, apart from the collection itself:
// nothing it reads is changed by a send, and whatever it holds stays valid after the collection
// has gone. One thread at a time uses a reader.
class IListingReader {
  public:
    virtual ~IListingReader() = default;
    // Reads the start of the item's bytes, the first `limit` of them (all when there are fewer),
    // into `bytes`, and tells the size of the whole in `size`: what the item's own name and
    // kind are read from. False when there are none to read without a download.
    virtual bool ReadForListing(size_t item, size_t limit, std::vector<uint8_t>& bytes,
                                uint64_t& size) = 0;
    // The name the source itself gives the item (an AxeChange listing's), empty for none.
    virtual std::string ListedName(size_t) const { return {}; }
};

// One kind of collection: a folder tree, a ZIP or RAR archive, a listing. Its items are numbered
// 0..Count()-1 in the order the source found them; that number identifies an item for as long
// as the collection is open, so the document's order and marks are lists of these numbers.
class ICollection {
  public:
    virtual ~ICollection() = default;

    // The navigation mode this collection is navigated in, as the document reports it; nothing
    // is decided by it (ask the questions below instead).
    virtual int Mode() const = 0;
    // The first words of the status line's mode line ("Folder", "ZIP archive").
    virtual const char* ModeTitle() const = 0;
    virtual size_t Count() const = 0;
    // The name an item is reported and listed under: a path, a member name or an id.
    virtual std::string Name(size_t item) const = 0;
    // The bytes to send for an item, read afresh or from memory.
    virtual t_itemread Read(size_t item, std::vector<uint8_t>& bytes) = 0;
    // Whatever the sender left of an item's bytes (rewritten, grown or shrunk). Sources that hold
    // their items in memory keep it, so that the next send starts from it; others ignore it.
    virtual void KeepSentBytes(size_t item, const std::vector<uint8_t>& bytes) = 0;
    // Writes an item into `folder` under the item's own file name; false with `error` set when
    // it could not be written. Items that are files of their own (ItemsAreFiles) are copied by
    // the export itself, which asks before replacing, and are never written through here.
    virtual bool WriteItem(size_t, const std::string&, std::string& error) {
        error = "These items are copied as files";
        return false;
    }
    // The name of the file WriteItem writes the item as: an archive member's own file name, the
    // part of its name after the last separator. Empty when the item has no usable one.
    virtual std::string WrittenFileName(size_t item) const { return MemberFileName(Name(item)); }
    // What the document and the export ask of a collection instead of its kind:
    // True when the items are files on disk of their own (sent like a file given by itself, and
    // copied as files by the export).
    virtual bool ItemsAreFiles() const { return false; }
    // True when reading an item downloads it (the wait cursor shows meanwhile, and the user may
    // give the download up). Such a collection is a listing, which can be left with its marks.
    virtual bool FetchesItems() const { return false; }
    // True when an item's name may lead outside the folder it would be written into ("../a.syx",
    // "/etc/a.syx"): the export writes no such item.
    virtual bool NamesMayLeaveFolder() const { return false; }
    // True when the collection holds its items' contents in memory, which go as soon as the
    // document no longer needs them (at close).
    virtual bool HoldsContents() const { return false; }
    // After the sender refused or failed to send an item's bytes (reported in the status line):
    // whether a message box with the sender's reason shows as well.
    virtual bool BoxAfterFailedSend(const std::vector<uint8_t>&, uint8_t) const { return false; }

    // What the user should know of the collection once it has opened (items that could not be
    // read, and why), shown below the report of the first send; empty for nothing.
    virtual std::string OpenNote() const { return {}; }

    // What the item list shows of an item. Its place: the path below the collection's root, a
    // member's path inside an archive, or an AxeChange id with the listing's name for it.
    virtual std::string ListedPath(size_t item) const { return Name(item); }
    // The item's size in bytes, as known without reading it; none when unknown.
    virtual std::optional<uint64_t> Size(size_t) const { return std::nullopt; }
    // A reader of the items' own names that shares nothing the collection changes: it may read
    // on another thread while the collection's items are sent, and outlives the collection.
    virtual std::unique_ptr<IListingReader> MakeListingReader() const = 0;
};
