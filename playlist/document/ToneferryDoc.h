#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CollectionFactory.h"
#include "DocumentView.h"
#include "ItemNameReader.h"
#include "axechange/AxeChangeSite.h"
#include "axechange/HttpClient.h"
#include "collection/Collection.h"

class CDeviceLink;
class IBankAuditionHandler;

class IRarReader;
class IUserPrompts;

// The program's single document: the collection being auditioned, the order in which it is
// stepped through, the current item and the marks, and the navigation requests of the main view.
// Every kind of collection is navigated the same way; only reading an item differs (ICollection).
class CToneferryDoc {
  public:
    using RarReaderFactory = ::RarReaderFactory;

    // `cabSlot`: the user cab slot chosen at start-up that IRs go to, or IR_SCRATCHPAD.
    CToneferryDoc(CDeviceLink& link, IUserPrompts& prompts, int startupCommand,
                  int cabSlot = IR_SCRATCHPAD);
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
    // How AxeChange pages and items are fetched (nullptr: with libcurl, as the program does).
    void SetHttpClient(std::shared_ptr<IHttpClient> client);
    // What the program's own client calls while a request waits (see HttpWaitHandler); set
    // before the first request.
    void SetSiteWaitHandler(HttpWaitHandler keepWaiting);
    // What a request of an export waits with instead of the site wait handler, while the export
    // runs (nullptr: none, the site wait handler again).
    void SetExportWaitHandler(HttpWaitHandler keepWaiting) {
        m_exportWait = std::move(keepWaiting);
    }
    // The "AxeChangeHost" setting: a host, host:port or http:// or https:// base URL; empty for
    // the public site. False when the setting is none of these (AxeChangeBaseUrl): the listings
    // then request nothing and say why.
    bool SetAxeChangeHost(const std::string& setting);

    // Fetches the listing and makes it the collection, with nothing current. The marks of the
    // collection it replaces go with it (offer them first). While a page of unknown length comes
    // in, the status text reads the text it had, a line break and the bytes read so far. The wait
    // cursor shows during the request. True when the page was read and held at least one id;
    // otherwise the collection is an empty listing of that kind and a message box has said why (the
    // connection, a limit of the request, a page without ids, an unusable "AxeChangeHost" setting),
    // unless the user gave the request up.
    bool LoadAxeChangeListing(AxeChangeListing listing);
    // Loads the listing (LoadAxeChangeListing) and sends its first item; when both went well
    // and the listing is `stillWanted` after the send (its switch may have been turned off
    // meanwhile), starts its navigation (StartListingNavigation). True when it did.
    bool OpenAxeChangeListing(AxeChangeListing listing, const std::function<bool()>& stillWanted);
    // Leaves an AxeChange listing: nothing is navigated any more (MODE_NONE), so navigation does
    // nothing.
    // The marks stay (with the listing, so they can still be saved) until an offer takes them.
    // Any other collection is left as it is.
    void LeaveAxeChangeListing();
    // True while an AxeChange listing is the collection (also one left, whose marks are kept).
    bool HoldsAxeChangeListing() const;

    // Opens a folder, ZIP or RAR archive as the collection, or sends any other file alone. A
    // folder or archive without a .syx file is refused with a status text and changes nothing
    // else.
    bool OnOpenDocument(const std::string& path);
    // Whether what the last successful OnOpenDocument opened is still the document's: false once
    // its collection has been dropped (by a failed open, say) or replaced by an AxeChange listing.
    bool HoldsOpenedPath() const { return m_holdsOpenedPath; }
    // Offers the marks; false when the close was abandoned. Frees held contents otherwise.
    bool OnCloseDocument();

    // Navigation. Each sends the item it makes current and sets Next and Prev.
    // False when there is no first item, it could not be read, or its send failed with a
    // message box (an AxeChange item that failed to download or send); true otherwise, also when
    // the sender refused the item with no message box beyond the status line.
    bool SendFirstItem();
    void SendNextItem();  // wraps from the last item to the first
    void SendPreviousItem();
    void ResendCurrentItem();
    // Adds the current item to the marks unless it is marked already (an item is marked once);
    // false when there is no current item.
    bool MarkCurrentItem();
    // The Mark button or Space: marks the current item, then moves on to the next one when Next
    // is enabled and auto-send is off, else appends "\nMarked" to the status (once); then offers
    // "Now use the marked files". Nothing happens while Mark is disabled or when there is no
    // current item.
    void MarkCommand();
    void ShuffleItems();
    // The marks, in marking order, become the collection's order; they stay marked, so they are
    // still offered for export when the collection goes.
    void UseMarkedItems();
    void ClearMarks();
    // Drops every mark whose item is not among `items` (after an export: the marks left are the
    // items not written). The marking order of those kept stays.
    void KeepOnlyMarksOf(const std::vector<size_t>& items);
    bool IsCurrentItemMarked() const;
    bool OfferMarkedFiles();
    // Drops a collection that holds its items' contents in memory (a RAR archive's).
    void FreeHeldContents();
    // Sends one file from disk, the way a file given by itself is sent.
    void SendFolderFile(const std::string& path);

    // What the main form shows of navigation (enabled controls, check boxes).
    const NavigationState& Navigation() const { return m_navigation; }
    // The user changed a check box of the form: the document keeps what it says.
    void SetLoopChecked(bool checked) { m_navigation.loopChecked = checked; }
    void SetAutoSendChecked(bool checked) { m_navigation.autoSendChecked = checked; }
    void SetHideNamesChecked(bool checked) { m_navigation.hideNamesChecked = checked; }
    // Enables or disables one control and has the view draw the navigation state.
    void EnableControl(Control control, bool enable);
    // Every navigation control off and Loop unchecked, as at start (after a single file, or once
    // a listing has been left).
    void ResetNavigation();

    // What the view, the status line and the tests read.
    // The mode of the collection navigated; MODE_NONE when none is (a single file was sent, a
    // listing was left). One whose contents were dropped for a path that failed to open keeps
    // its mode.
    int Mode() const;
    // Whether a collection is stepped through: false at start, after a single file, and once a
    // listing is left. It stays when a collection's contents are dropped without another taking
    // its place (a RAR archive that failed to open).
    bool Navigating() const { return m_navigating; }
    size_t ItemCount() const { return m_order.size(); }
    // 0-based position of the current item in the order; none when the order is empty.
    std::optional<size_t> CurrentPosition() const;
    // Name of the item at a position of the order.
    std::string ItemName(size_t position) const;

    // What the item list reads, by position of the order (each position below ItemCount()).
    // The item's place: its path below the collection's root, a member's path in an archive, or
    // an AxeChange id and the listing's name for it.
    std::string ItemPath(size_t position) const;
    // The item's size in bytes as its source knows it without reading it.
    std::optional<uint64_t> ItemSize(size_t position) const;
    // A reader of the items' own names and kinds, by position of the order as it is now, read
    // through the source apart from the document: from disk, from the archive with a handle of
    // its own, from the bytes held in memory as archived, or the listing's names. It may read on
    // another thread while the document sends, and nothing the next send reads is changed. It
    // reads nothing once nothing is stepped through (Navigating() false).
    std::shared_ptr<CItemNameReader> MakeItemNameReader() const;
    bool IsItemMarked(size_t position) const;
    // Marks the item (after the marks there are) or takes its mark away. The marks' offer and
    // the "Now use the marked files" button follow as for the Mark button.
    void SetItemMarked(size_t position, bool marked);
    // Makes the item at `position` current and sends it, the way Next sends the item it moves to.
    void SendItemAt(size_t position);
    // Changes whenever the items or their order change (another collection, a shuffle, the
    // marked files taken as the order, a listing left): what the list shows must be read again.
    uint64_t OrderRevision() const { return m_orderRevision; }
    size_t MarkCount() const { return m_marks.size(); }
    bool HasMarks() const { return !m_marks.empty(); }
    // The name of the mark at `mark` (0-based, in marking order), as the marks are listed.
    std::string MarkedItemName(size_t mark) const;
    // The item the mark at `mark` names: marks of one item give the same number.
    size_t MarkedItem(size_t mark) const { return m_marks.at(mark); }
    // The collection the marks belong to, which an AxeChange listing keeps after it has been
    // left; nullptr when there is no collection.
    const ICollection* MarksSource() const { return m_collection.get(); }
    // Writes the mark at `mark` (0-based, in marking order) into `folder` under the item's own
    // file name, as its source holds it; false with `error` set when it was not written.
    bool WriteMarkedItem(size_t mark, const std::string& folder, std::string& error);
    // The first line of the status after a send ("Folder Mode - File 1/3 - 0 file(s) marked\n"),
    // empty when no collection is open. The current item's own name, when it has one, follows
    // its number ("File 1/3 · Vai To Live") unless names are hidden.
    std::string ModeLine(bool hideNames = false) const;

  private:
    static constexpr size_t NO_ITEM = SIZE_MAX;

    void OpenSingleFile(const std::string& path);
    // A listing's first item was sent: Next (with more than one item), auto-send, hidden names,
    // the shuffle, the period and Loop go on, auto-send and hidden names unchecked, Loop checked.
    void StartListingNavigation();
    // Starts navigating an opened collection: its own order, no marks, Prev off and Mark on, the
    // first item sent, then the collection's controls on.
    void AdoptCollection(std::unique_ptr<ICollection> collection);
    // Makes `collection` the document's, in its own order, with nothing current.
    void SetCollection(std::unique_ptr<ICollection> collection);
    // Drops the collection's contents; whether the document navigates stays.
    void DropCollection();
    void EnableCollectionControls();
    bool SendCurrentItem();
    // `bankUnsent`: the item was a bank whose audition closed with none of its presets sent.
    void FinishSend(const SendResult& result, const std::string& name, bool enableMark,
                    bool bankUnsent = false);
    void SetNavigationButtons(bool afterNext);
    uint8_t CabBlockChoice();

    CDeviceLink& m_link;
    IUserPrompts& m_prompts;
    int m_nStartupCommand;
    int m_cabSlot;
    IDocumentView* m_view;
    IMarkedFilesOffer* m_offer = nullptr;
    IBankAuditionHandler* m_banks = nullptr;
    RarReaderFactory m_rarFactory;
    std::shared_ptr<IHttpClient> m_http;
    HttpWaitHandler m_siteWaitHandler;
    HttpWaitHandler m_exportWait;
    std::string m_axeChangeHost;                    // the setting as given
    std::optional<std::string> m_axeChangeBaseUrl;  // none when the setting is unusable

    bool IsMarked(size_t item) const;
    // Between the waits of a request to the site: the export's handler while one runs.
    bool KeepWaitingForSite();

    std::unique_ptr<ICollection> m_collection;
    bool m_navigating = false;  // see Navigating
    // The mode of the collection whose contents were dropped last: with no collection left to
    // ask, what Mode() gives while the document still navigates.
    int m_droppedMode = MODE_NONE;
    std::vector<size_t> m_order;  // items of the collection, in the order they are stepped through
    size_t m_current = NO_ITEM;   // position in m_order
    std::vector<size_t> m_marks;  // marked items, in marking order, each once
    std::string m_strLastFile;    // the single file last sent successfully
    bool m_holdsOpenedPath = false;  // see HoldsOpenedPath
    NavigationState m_navigation;
    std::string m_currentOwnName;  // the name stored in the current item, as last read for a send
    uint32_t m_shuffleState = 1;
    uint64_t m_orderRevision = 0;
};

// The shuffle's generator: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
int ShuffleRandom(uint32_t& state);

// The order in which the shuffle draws `count` items: each draw takes position (r * k) / 32768
// of the k items left, r from ShuffleRandom. Returns the original positions in drawn order.
std::vector<size_t> ShuffleOrder(size_t count, uint32_t& state);
