#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Collection.h"
#include "DocumentView.h"

class CDeviceLink;
class IBankAuditionHandler;
class IRarReader;
class IUserPrompts;

// The program's single document: the collection being auditioned, the order in which it is
// stepped through, the current item and the marks, and the navigation requests of the main view.
// Every kind of collection is navigated the same way; only reading an item differs (ICollection).
class CToneferryDoc {
  public:
    using RarReaderFactory = std::function<std::unique_ptr<IRarReader>()>;

    CToneferryDoc(CDeviceLink& link, IUserPrompts& prompts, int startupCommand);
    ~CToneferryDoc();
    CToneferryDoc(const CToneferryDoc&) = delete;
    CToneferryDoc& operator=(const CToneferryDoc&) = delete;

    // The window that shows the document (nullptr: none).
    void SetView(IDocumentView* view);
    // What runs before a collection with marks goes (nullptr: the marks are dropped).
    void SetMarkedFilesOffer(IMarkedFilesOffer* offer) { m_offer = offer; }
    // Where banks go when the sender meets one (nullptr: a bank is accepted and nothing opens).
    void SetBankAuditionHandler(IBankAuditionHandler* handler) { m_banks = handler; }
    // How RAR archives are read (the program reads them with libarchive).
    void SetRarReaderFactory(RarReaderFactory factory) { m_rarFactory = std::move(factory); }

    // Opens a folder, ZIP or RAR archive as the collection, or sends any other file alone.
    bool OnOpenDocument(const std::string& path);
    // Offers the marks; false when the close was abandoned. Frees the RAR contents otherwise.
    bool OnCloseDocument();

    // Navigation. Each sends the item it makes current and sets Next and Prev.
    void SendFirstItem();
    void SendNextItem();  // wraps from the last item to the first
    void SendPreviousItem();
    void ResendCurrentItem();
    // Appends the current item to the marks (duplicates kept); false when there is none.
    bool MarkCurrentItem();
    // The Mark button or Space: marks the current item, then moves on to the next one when Next
    // is enabled and auto-send is off, else appends "\nMarked" to the status; then offers "Now use
    // the marked files". Nothing happens while Mark is disabled or when there is no current item.
    void MarkCommand();
    void ShuffleItems();
    // The marks, in marking order, become the collection's order.
    void UseMarkedItems();
    void ClearMarks();
    bool OfferMarkedFiles();
    void FreeRarContents();
    // Sends one file from disk, the way a file given by itself is sent.
    void SendFolderFile(const std::string& path);

    // What the view, the status line and the tests read.
    int Mode() const { return m_nMode; }
    size_t ItemCount() const { return m_order.size(); }
    // 0-based position of the current item in the order; none when the order is empty.
    std::optional<size_t> CurrentPosition() const;
    // Name of the item at a position of the order.
    std::string ItemName(size_t position) const;
    size_t MarkCount() const { return m_marks.size(); }
    bool HasMarks() const { return !m_marks.empty(); }
    // Writes the mark at `mark` (0-based, in marking order) into `folder` under the item's own
    // file name, as its source holds it; false with `error` set when it was not written.
    bool WriteMarkedItem(size_t mark, const std::string& folder, std::string& error);
    // The first line of the status after a send ("Folder Mode - File 1/3 - 0 file(s) marked\n"),
    // empty when no collection is open.
    std::string ModeLine() const;

  private:
    static constexpr size_t NO_ITEM = SIZE_MAX;

    bool OpenFolder(const std::string& path);
    bool OpenZip(const std::string& path);
    bool OpenRar(const std::string& path);
    void OpenSingleFile(const std::string& path);
    // Makes `collection` the document's, in its own order, with nothing current.
    void SetCollection(std::unique_ptr<ICollection> collection);
    // Drops the collection's contents; the mode stays.
    void DropCollection();
    void EnableCollectionControls();
    void SendCurrentItem();
    void FinishSend(bool ok, const std::string& name, bool enableMark);
    void SetNavigationButtons(bool afterNext);
    uint8_t CabBlockChoice();

    CDeviceLink& m_link;
    IUserPrompts& m_prompts;
    int m_nStartupCommand;
    IDocumentView* m_view;
    IMarkedFilesOffer* m_offer = nullptr;
    IBankAuditionHandler* m_banks = nullptr;
    RarReaderFactory m_rarFactory;

    int m_nMode = MODE_NONE;
    std::unique_ptr<ICollection> m_collection;
    std::vector<size_t> m_order;  // items of the collection, in the order they are stepped through
    size_t m_current = NO_ITEM;   // position in m_order
    std::vector<size_t> m_marks;  // marked items, in marking order
    std::string m_strLastFile;    // the single file last sent successfully
    uint32_t m_shuffleState = 1;
};

// The shuffle's generator: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
int ShuffleRandom(uint32_t& state);

// The order in which the shuffle draws `count` items: each draw takes position (r * k) / 32768
// of the k items left, r from ShuffleRandom. Returns the original positions in drawn order.
std::vector<size_t> ShuffleOrder(size_t count, uint32_t& state);
