#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AuditionOrder.h"
#include "CollectionFactory.h"
#include "DocumentView.h"
#include "ItemNameReader.h"
#include "KeyRepeatRule.h"
#include "RequestGate.h"
#include "StatusLine.h"
#include "axechange/AxeChangeSite.h"
#include "axechange/HttpClient.h"
#include "collection/Collection.h"
#include "state/AuditionStore.h"

class CDeviceLink;
class IRarReader;
class IUserPrompts;

// Who asked for a path to be opened. A single file given on the command line is sent and the
// program closes a second later; nothing else closes it.
enum class OpenOrigin { User, CommandLine };

// What a close request of the window comes to.
enum class CloseAnswer {
    Close,  // the marks were offered and let go (or there were none): the window may close
    Stay,   // the user kept the marks: the program goes on
    Later,  // an operation runs (a request was given up for it): ask again once it has ended
};

// The text of the status line before anything was opened, and after a listing was left.
extern const char* const TEXT_INITIAL_STATUS;

// Where the collection came from: a path (a folder, an archive, or a single file sent alone) or
// an AxeChange listing.
struct t_source {
    enum class Kind { None, Path, Listing };
    Kind kind = Kind::None;
    std::string path;
    AxeChangeListing listing = AxeChangeListing::Presets;
    // What the collection's audition is kept under between runs ("path:/music/set.zip"); empty
    // for what is not kept (a single file).
    std::string key;
};

// What the status line says: a text of its own or the report of the last send, below the mode
// line of the collection when `underModeLine`. Kept as such, not as the text shown, so that the
// line follows the audition (a mark, names hidden, a partial export).
struct t_status {
    std::string text;
    std::optional<t_sendreport> report;
    bool underModeLine = false;
    std::string note;  // a line after the text or report (what a resumed audition lost)
};

// The whole audition, in one place: what is auditioned and where it came from, the order, the
// current item and the marks, what the form shows of navigation, the status line, and whether
// this is the single file the command line gave.
struct t_audition {
    std::unique_ptr<ICollection> collection;
    t_source source;
    CAuditionOrder order;
    NavigationState navigation;
    t_status status;
    // Whether a collection is stepped through (see CToneferryDoc::Navigating).
    bool navigating = false;
    // The mode of the collection whose contents were dropped last: what Mode() gives while the
    // document still navigates with no collection left to ask.
    int droppedMode = MODE_NONE;
    // A single file from the command line is the document: a successful send of it closes the
    // program a second later.
    bool closeAfterSend = false;
    std::string lastFile;        // the single file last sent successfully
    std::string currentOwnName;  // the name stored in the current item, as last read for a send
    bool narrowed = false;       // the order was narrowed to the marks
    // The audition goes on from an earlier run, and nothing has moved since.
    bool resumed = false;
    // The items as the store knows them, by item; made when first needed.
    std::vector<t_saveditem> itemKeys;
};

// The program's single document: the audition of one collection, and the commands of the window
// that act on it. It holds every rule of the audition; the window shows its state and passes the
// user's input on. One operation runs at a time (CRequestGate): a command that arrives while
// another lets the window handle its events (a request to the site, a dialog) is refused. Every
// kind of collection is navigated the same way; only reading an item differs (ICollection).
class CToneferryDoc {
  public:
    // `cabSlot`: the user cab slot chosen at start-up that IRs go to, or IR_SCRATCHPAD.
    CToneferryDoc(CDeviceLink& link, IUserPrompts& prompts, int cabSlot = IR_SCRATCHPAD);
    ~CToneferryDoc();
    CToneferryDoc(const CToneferryDoc&) = delete;
    CToneferryDoc& operator=(const CToneferryDoc&) = delete;

    // The window that shows the document (nullptr: none). It is drawn at once.
    void SetView(IDocumentView* view);
    // What runs before a collection with marks goes (nullptr: the marks are dropped).
    void SetMarkedFilesOffer(IMarkedFilesOffer* offer) { m_offer = offer; }
    // Where banks go when the sender meets one (nullptr: a bank is accepted and nothing opens).
    void SetBankAuditionWindow(IBankAuditionWindow* window) { m_banks = window; }
    // How RAR archives are read (the program reads them with libarchive).
    void SetRarReaderFactory(RarReaderFactory factory) { m_rarFactory = std::move(factory); }
    // How AxeChange pages and items are fetched (nullptr: with libcurl, as the program does).
    void SetHttpClient(std::shared_ptr<IHttpClient> client);
    // What runs while a request to the site waits (the window handles its events); set before the
    // first request. False from it gives the request up.
    void SetSiteWaitHandler(HttpWaitHandler keepWaiting);
    // What a request to the site calls between its waits: an HTTP client made elsewhere (given to
    // SetHttpClient) is made with it. False gives the request up.
    HttpWaitHandler SiteWaiter() {
        return [this] { return KeepWaitingForSite(); };
    }
    // What a request of an export waits with instead of the site wait handler, while the export
    // runs (nullptr: none, the site wait handler again).
    void SetExportWaitHandler(HttpWaitHandler keepWaiting) {
        m_exportWait = std::move(keepWaiting);
    }
    // Where the audition of each collection is kept between runs (nullptr: nowhere), and who is
    // told, once, when it cannot be kept.
    void SetAuditionStore(IAuditionStore* store,
                          std::function<void(const std::string&)> problems = {});
    // The "AxeChangeHost" setting: a host, host:port or http:// or https:// base URL; empty for
    // the public site. False when the setting is none of these (AxeChangeBaseUrl): the listings
    // then request nothing and say why.
    bool SetAxeChangeHost(const std::string& setting);

    // ---- Opening and closing. Each offers the marks first, once, before anything is read or
    // replaced; dismissing the offer changes nothing.

    // Opens a folder, ZIP or RAR archive as the collection, or sends any other file alone. A
    // folder or archive without a .syx file is refused with a status text and changes nothing
    // else. False when the path cannot be found (nothing happens then), the offer was dismissed,
    // another operation runs, or nothing could be opened.
    bool OnOpenDocument(const std::string& path, OpenOrigin origin = OpenOrigin::User);
    // Whether what the last successful OnOpenDocument opened is still the document's: false once
    // its collection has been dropped (by a failed open, say) or replaced by an AxeChange listing.
    bool HoldsOpenedPath() const;
    // An AxeChange switch clicked: on, the listing is loaded and its first item sent (the marks of
    // the collection it replaces offered first); off, or when the listing cannot be had, the
    // listing is left. While the listing's request runs, turning its switch off gives the request
    // up, and the listing is left once it has ended.
    void SetAxeChangeSwitch(AxeChangeListing listing, bool on);
    // Fetches the listing and makes it the collection, with nothing current. The marks of the
    // collection it replaces go with it (offer them first). The status line says the listing is
    // coming, and while a page of unknown length comes in, how many bytes came so far. True when
    // the page was read and held at least one id; otherwise the collection is an empty listing of
    // that kind and a message box has said why (the connection, a limit of the request, a page
    // without ids, an unusable "AxeChangeHost" setting), unless the user gave the request up.
    bool LoadAxeChangeListing(AxeChangeListing listing);
    // Leaves an AxeChange listing: nothing is navigated any more (MODE_NONE). The marks stay with
    // the listing, so they can still be saved, until an offer takes them. Any other collection is
    // left as it is.
    void LeaveAxeChangeListing();
    // True while an AxeChange listing is the collection (also one left, whose marks are kept).
    bool HoldsAxeChangeListing() const;
    // The window asks to close (close box, Esc, Quit): the marks are offered first.
    CloseAnswer RequestClose();
    // Offers the marks; false when the close was abandoned. Frees held contents otherwise.
    bool OnCloseDocument();
    // The close timer ran out: true when the window closes now, that is while the single file
    // the command line gave is still the document.
    bool CloseTimerExpired() const { return m_audition.closeAfterSend; }

    // ---- Commands of the form. Each does nothing while another operation runs.

    // Next, or Right: the next item, when Next is enabled; then the countdown of auto-send
    // starts again.
    void NextCommand();
    // Prev, or Left: the same with Prev.
    void PrevCommand();
    // A tick of the auto-advance timer: the next item when Next is enabled; nothing else
    // otherwise (the timer keeps running).
    void AutoAdvanceTick();
    // "Automatically send next file after" ticked or not, and its period chosen: the countdown
    // runs from a full period while it is ticked.
    void SetAutoSend(bool checked);
    void SetAutoAdvancePeriod(int seconds);
    // The cab-block choice changed: the current item goes again with it.
    void CabBlockChanged() { ResendCurrentItem(); }
    // The item at `position` of the order chosen in the item list: sent as Next sends the item
    // it moves to.
    void ActivateItem(size_t position);
    // Gives up the request to the site under way (Esc).
    void CancelRequest() { m_gate.Cancel(); }
    // "File > Start Over": the kept audition of the collection goes, and it starts again at its
    // first item, in its own order, with no marks.
    void StartOver();
    // Whether an operation runs that lets the window handle events meanwhile.
    bool Busy() const { return m_gate.Busy(); }
    // Whether a request to the site waits now: the window holds the input that arrives, apart
    // from what gives the request up.
    bool SiteRequestWaiting() const { return m_gate.Waiting(); }
    // The rule for keys held down, for every window where a key steps through items.
    CKeyRepeatRule& StepKeys() { return m_stepKeys; }
    // Shows `text` in the status line, below the mode line of the collection (a path chosen
    // from the recent list that is gone, say).
    void ShowMessage(const std::string& text);

    // ---- Navigation. Each sends the item it makes current and sets Next and Prev.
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
    // is enabled and auto-send is off; then offers "Now use the marked files". Nothing happens
    // while Mark is disabled or when there is no current item.
    void MarkCommand();
    void ShuffleItems();
    // The marks, in marking order, become the collection's order; they stay marked, so they are
    // still offered for export when the collection goes.
    void UseMarkedItems();
    void ClearMarks();
    // Drops every mark whose item is not among `items` (after an export: the marks left are the
    // items not written). The marking order of those kept stays.
    void KeepOnlyMarksOf(const std::vector<size_t>& items);
    bool IsCurrentItemMarked() const { return m_audition.order.IsCurrentMarked(); }
    // Runs the marked-files offer when there are marks; false when the user kept them.
    bool OfferMarkedFiles();
    // Drops a collection that holds its items' contents in memory (a RAR archive's).
    void FreeHeldContents();
    // Sends one file from disk, the way a file given by itself is sent.
    void SendFolderFile(const std::string& path);

    // What the main form shows of navigation (enabled controls, check boxes).
    const NavigationState& Navigation() const { return m_audition.navigation; }
    // The user changed a check box of the form: the document keeps what it says.
    void SetLoopChecked(bool checked) { m_audition.navigation.loopChecked = checked; }
    void SetAutoSendChecked(bool checked) { SetAutoSend(checked); }
    void SetHideNamesChecked(bool checked);
    // Enables or disables one control and has the view draw the navigation state.
    void EnableControl(Control control, bool enable);
    // Every navigation control off and Loop unchecked, as at start (after a single file, or once
    // a listing has been left).
    void ResetNavigation();

    // ---- What the view, the status line, the item list and the tests read. A position, item or
    // mark that is not there reads as nothing (an empty text, none, false), never as an error.

    // The mode of the collection navigated; MODE_NONE when none is (a single file was sent, a
    // listing was left). One whose contents were dropped for a path that failed to open keeps
    // its mode.
    int Mode() const;
    // Whether a collection is stepped through: false at start, after a single file, and once a
    // listing is left. It stays when a collection's contents are dropped without another taking
    // its place (a RAR archive that failed to open).
    bool Navigating() const { return m_audition.navigating; }
    const t_source& Source() const { return m_audition.source; }
    size_t ItemCount() const { return m_audition.order.Count(); }
    // 0-based position of the current item in the order; none when the order is empty.
    std::optional<size_t> CurrentPosition() const { return m_audition.order.Current(); }
    // Name of the item at a position of the order.
    std::string ItemName(size_t position) const;
    // The item's place: its path below the collection's root, a member's path in an archive, or
    // an AxeChange id and the listing's name for it.
    std::string ItemPath(size_t position) const;
    // The item's size in bytes as its source knows it without reading it.
    std::optional<uint64_t> ItemSize(size_t position) const;
    // A reader of the items' own names and kinds, by position of the order as it is now, read
    // through the source the sends read, apart from the document: from disk, from the very
    // archive file that was opened (with a handle of its own), from the bytes held in memory as
    // archived, or the listing's names. It may read on another thread while the document sends,
    // and nothing the next send reads is changed. It reads nothing once nothing is stepped
    // through (Navigating() false).
    std::shared_ptr<CItemNameReader> MakeItemNameReader() const;
    bool IsItemMarked(size_t position) const;
    // Marks the item (after the marks there are) or takes its mark away. The marks' offer and
    // the "Now use the marked files" button follow as for the Mark button.
    void SetItemMarked(size_t position, bool marked);
    // Makes the item at `position` current and sends it, the way Next sends the item it moves to.
    void SendItemAt(size_t position);
    // Changes whenever the items or their order change (another collection, a shuffle, the
    // marked files taken as the order, a listing left): what the list shows must be read again.
    uint64_t OrderRevision() const { return m_audition.order.Revision() + m_leftListings; }
    size_t MarkCount() const { return m_audition.order.Marks().size(); }
    bool HasMarks() const { return MarkCount() > 0; }
    // The name of the mark at `mark` (0-based, in marking order), as the marks are listed.
    std::string MarkedItemName(size_t mark) const;
    // The item the mark at `mark` names: marks of one item give the same number. None past the
    // last mark.
    std::optional<size_t> MarkedItem(size_t mark) const;
    // The collection the marks belong to, which an AxeChange listing keeps after it has been
    // left; nullptr when there is no collection.
    const ICollection* MarksSource() const { return m_audition.collection.get(); }
    // Writes the mark at `mark` (0-based, in marking order) into `folder` under the item's own
    // file name, as its source holds it; false with `error` set when it was not written.
    bool WriteMarkedItem(size_t mark, const std::string& folder, std::string& error);
    // The name of the file WriteMarkedItem writes the mark at `mark` as; empty when it has none.
    std::string MarkedItemFileName(size_t mark) const;
    // The first line of the status after a send ("Folder Mode - File 1/3 - 0 file(s) marked\n"),
    // empty when no collection is open. The current item's own name, when it has one, follows
    // its number ("File 1/3 · Vai To Live") unless names are hidden.
    std::string ModeLine(bool hideNames = false) const;
    // The status line as the window shows it.
    std::string StatusText() const;

  private:
    class AuditionStatus;
    class BankAuditionOutcome;

    // Runs `body` as a command of the user: refused (false) while another operation runs. Once
    // the outermost command has ended, a listing whose switch was turned off meanwhile is left.
    template <typename Body>
    bool RunCommand(Body&& body);
    // Calls out of the document that let the window handle events (dialogs, boxes, waits) hold
    // the gate meanwhile.
    bool OfferHeld();
    void MessageBox(const std::string& text);

    // The item at `position` of the order, while a collection holds it.
    std::optional<size_t> HeldItemAt(size_t position) const;
    bool OpenPath(const std::string& path, OpenOrigin origin);
    void OpenListing(AxeChangeListing listing);
    // The listing's switch is off: the listing is left, its marks offered, and the window is
    // as at start. A switch left on over a folder or an archive only goes off.
    void LeaveListingBySwitch();
    void SetSwitches(std::optional<AxeChangeListing> on);
    bool SwitchOn(AxeChangeListing listing) const;
    void OpenSingleFile(const std::string& path);
    // A listing's first item was sent: Next (with more than one item), auto-send, hidden names,
    // the shuffle, the period and Loop go on, auto-send and hidden names unchecked, Loop checked.
    void StartListingNavigation();
    // Starts navigating an opened collection from `source`: where its audition was left, or in
    // its own order with no marks; Prev off and Mark on, the current item sent, then the
    // collection's controls on.
    void AdoptCollection(std::unique_ptr<ICollection> collection, t_source source);
    // Makes `collection` the document's, in its own order, with nothing current.
    void SetCollection(std::unique_ptr<ICollection> collection);
    // Drops the collection's contents; whether the document navigates stays.
    void DropCollection();
    void EnableCollectionControls();
    bool SendFirst();
    // Where the collection's audition was left (Resume), or its first item.
    bool SendWhereLeft();
    void SendNext();
    bool SendCurrentItem();
    void RestartCountdown();
    // Reports the send in the status line; Mark follows its result (on after a success only
    // when `enableMark`).
    void FinishSend(t_sendreport report, bool enableMark);
    void SetNavigationButtons(bool afterNext);
    uint8_t CabBlockChoice();
    // Between the waits of a request to the site: the export's handler while one runs.
    bool KeepWaitingForSite();

    // The status line: a text of its own, or below the mode line.
    void SetStatus(const std::string& text, bool underModeLine);
    // Keeping the audition between runs. Resume takes what was kept of the collection, if
    // anything: its order, current item and marks, as far as its items are still there; `note`
    // says so when the collection changed since, with how many marks were lost. Stepped follows
    // every move.
    bool Resume(std::string& note);
    void Stepped();
    void SaveWhole();
    void SaveMarks();
    void ForgetSaved();
    void ReportStoreProblem();
    const std::vector<t_saveditem>& ItemKeys();
    std::string Fingerprint();
    // Has the view show the status line as the audition now makes it.
    void DrawStatus();
    void DrawNavigation();

    CDeviceLink& m_link;
    IUserPrompts& m_prompts;
    int m_cabSlot;
    IDocumentView* m_view;
    IMarkedFilesOffer* m_offer = nullptr;
    IBankAuditionWindow* m_banks = nullptr;
    RarReaderFactory m_rarFactory;
    std::shared_ptr<IHttpClient> m_http;
    HttpWaitHandler m_siteWaitHandler;
    HttpWaitHandler m_exportWait;
    std::string m_axeChangeHost;                    // the setting as given
    std::optional<std::string> m_axeChangeBaseUrl;  // none when the setting is unusable

    t_audition m_audition;
    uint64_t m_leftListings = 0;  // listings left with their marks kept (see OrderRevision)
    CRequestGate m_gate;
    int m_commands = 0;           // how deep commands are nested
    bool m_leavePending = false;  // the listing's switch went off while its request ran
    CKeyRepeatRule m_stepKeys;
    IAuditionStore* m_store = nullptr;
    std::function<void(const std::string&)> m_storeProblems;
};
