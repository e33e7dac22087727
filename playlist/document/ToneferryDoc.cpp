#include "ToneferryDoc.h"

#include <filesystem>
#include <utility>

#include "CollectionFactory.h"
#include "UserPrompts.h"
#include "axechange/AxeChangeCollection.h"
#include "axechange/CurlHttpClient.h"
#include "common/Text.h"
#include "link/DeviceLink.h"
#include "naming/ImageName.h"
#include "rar/RarReader.h"
#include "sender/SyxSender.h"
#include "state/KeptAudition.h"

const char* const TEXT_INITIAL_STATUS =
    "Double-click on a .syx file or drag it in this window !\nYou can also drag a folder or a "
    "ZIP/RAR file !\nDisabled controls are for Folder/ZIP/RAR navigation only";

namespace {

constexpr const char* TEXT_RETRIEVING_PRESETS = "Retrieving AxeChange presets list, please wait";
constexpr const char* TEXT_RETRIEVING_CABS = "Retrieving AxeChange cabs list, please wait";

// The controls that any collection to step through switches on.
constexpr Control COLLECTION_CONTROLS[] = {Control::AutoSend, Control::HideNames,
                                           Control::Randomize, Control::Seconds, Control::Loop};

// Stands in for the window until one is attached.
class NullDocumentView : public IDocumentView {
  public:
    void SetStatusText(const std::string&) override {}
    void SetProgress(int) override {}
    std::string FetchCabBlockText() override { return "1"; }
    void DrawNavigation(const NavigationState&) override {}
    void StartCloseTimer() override {}
    void ReportSendResult(bool, const std::string&, const std::string&) override {}
};

NullDocumentView g_nullView;

// The wait cursor for as long as the object lives.
class WaitCursor {
  public:
    explicit WaitCursor(IDocumentView& view) : m_view(view) { m_view.ShowWaitCursor(true); }
    ~WaitCursor() { m_view.ShowWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    IDocumentView& m_view;
};

// What a failed send of a fetched item shows in its box: the sender's own reason.
std::string SenderReason(std::string reason) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "The file could not be sent to the device" : reason;
}

}  // namespace

// What a bank's audition writes of its sends goes into the document's status line.
class CToneferryDoc::AuditionStatus : public IAuditionView {
  public:
    explicit AuditionStatus(CToneferryDoc& doc) : m_doc(doc) {}
    void SetStatusText(const std::string& text) override { m_doc.SetStatus(text, false); }
    void SetProgress(int percent) override { m_doc.m_view->SetProgress(percent); }
    std::string FetchCabBlockText() override { return m_doc.m_view->FetchCabBlockText(); }

  private:
    CToneferryDoc& m_doc;
};

// Hands the banks of one send on to the window's audition and keeps which of their presets it
// sent: the send's line then says so. A bank met while a key is held down (Right held through a
// folder, say) opens only once the key is up: the keys that step on must not land in the
// audition, and the user sees it open when the stepping has stopped.
class CToneferryDoc::BankAuditionOutcome : public IBankAuditionHandler {
  public:
    // `itemName`: the item sent, as the collection names it.
    BankAuditionOutcome(CToneferryDoc& doc, const std::string& itemName)
        : m_doc(doc), m_itemName(itemName) {}

    bool RunBankAudition(SyxImage& bank, int slot) override {
        m_met = true;
        AuditionStatus status(m_doc);
        const CRequestGate::Hold hold(m_doc.m_gate);  // the audition runs a dialog
        if (m_doc.m_stepKeys.AnyKeyDown())
            m_doc.m_banks->WaitForKeysUp(m_doc.m_stepKeys);
        const bool hideNames = m_doc.m_audition.navigation.hideNamesChecked;
        m_rows = m_doc.m_banks->RunBankAudition(
            bank, slot, status, hideNames,
            hideNames ? std::string() : VisibleText(DisplayName(m_itemName)));
        return !m_rows.empty();
    }
    // What the sender is given: nullptr when there is no audition, as before.
    IBankAuditionHandler* Handler() { return m_doc.m_banks ? this : nullptr; }
    // Fills in what the audition did.
    void Describe(t_sendreport& report) const {
        report.bank = m_met;
        report.bankRows = m_rows;
    }
    bool ClosedUnsent() const { return m_met && m_rows.empty(); }

  private:
    CToneferryDoc& m_doc;
    std::string m_itemName;
    bool m_met = false;
    std::vector<t_bankrow> m_rows;
};

CToneferryDoc::CToneferryDoc(CDeviceLink& link, IUserPrompts& prompts, int cabSlot)
    : m_link(link),
      m_prompts(prompts),
      m_cabSlot(cabSlot),
      m_view(&g_nullView),
      m_rarFactory(&MakeRarReader),
      m_axeChangeBaseUrl(AxeChangeBaseUrl({})) {
    m_audition.status.text = TEXT_INITIAL_STATUS;
}

CToneferryDoc::~CToneferryDoc() = default;

void CToneferryDoc::SetView(IDocumentView* view) {
    m_view = view ? view : &g_nullView;
    if (view) {
        DrawNavigation();
        DrawStatus();
    }
}

template <typename Body>
bool CToneferryDoc::RunCommand(Body&& body) {
    if (m_gate.Busy())
        return false;
    if (m_commands++ == 0)
        m_gate.ClearCancel();
    body();
    if (--m_commands == 0 && std::exchange(m_leavePending, false)) {
        // The listing's switch was turned off while its request ran.
        ++m_commands;
        m_gate.ClearCancel();
        LeaveListingBySwitch();
        --m_commands;
    }
    return true;
}

bool CToneferryDoc::OfferHeld() {
    const CRequestGate::Hold hold(m_gate);
    return OfferMarkedFiles();
}

void CToneferryDoc::MessageBox(const std::string& text) {
    const CRequestGate::Hold hold(m_gate);
    m_prompts.MessageBox(text, MessageKind::Error);
}

// ---------------------------------------------------------------------------------------------
// What the window and the item list read

int CToneferryDoc::Mode() const {
    if (!m_audition.navigating)
        return MODE_NONE;
    return m_audition.collection ? m_audition.collection->Mode() : m_audition.droppedMode;
}

std::optional<size_t> CToneferryDoc::HeldItemAt(size_t position) const {
    return m_audition.collection ? m_audition.order.ItemAt(position) : std::nullopt;
}

std::string CToneferryDoc::ItemName(size_t position) const {
    const std::optional<size_t> item = HeldItemAt(position);
    return item ? m_audition.collection->Name(*item) : std::string();
}

std::string CToneferryDoc::ItemPath(size_t position) const {
    const std::optional<size_t> item = HeldItemAt(position);
    return item ? m_audition.collection->ListedPath(*item) : std::string();
}

std::optional<uint64_t> CToneferryDoc::ItemSize(size_t position) const {
    const std::optional<size_t> item = HeldItemAt(position);
    return item ? m_audition.collection->Size(*item) : std::nullopt;
}

std::shared_ptr<CItemNameReader> CToneferryDoc::MakeItemNameReader() const {
    if (!m_audition.collection || !m_audition.navigating)
        return std::make_shared<CItemNameReader>(nullptr, std::vector<size_t>{}, m_link.Model());
    return std::make_shared<CItemNameReader>(m_audition.collection->MakeListingReader(),
                                             m_audition.order.Items(), m_link.Model());
}

bool CToneferryDoc::IsItemMarked(size_t position) const {
    return m_audition.order.IsMarkedAt(position);
}

std::string CToneferryDoc::MarkedItemName(size_t mark) const {
    const std::optional<size_t> item = MarkedItem(mark);
    return item && m_audition.collection ? m_audition.collection->Name(*item) : std::string();
}

std::optional<size_t> CToneferryDoc::MarkedItem(size_t mark) const {
    const std::vector<size_t>& marks = m_audition.order.Marks();
    if (mark >= marks.size())
        return std::nullopt;
    return marks[mark];
}

bool CToneferryDoc::WriteMarkedItem(size_t mark, const std::string& folder, std::string& error) {
    const std::optional<size_t> item = MarkedItem(mark);
    if (!m_audition.collection || !item) {
        error = "No such marked item";
        return false;
    }
    return m_audition.collection->WriteItem(*item, folder, error);
}

std::string CToneferryDoc::MarkedItemFileName(size_t mark) const {
    const std::optional<size_t> item = MarkedItem(mark);
    return item && m_audition.collection ? m_audition.collection->WrittenFileName(*item)
                                         : std::string();
}

std::string CToneferryDoc::ModeLine(bool hideNames) const {
    if (!m_audition.navigating || !m_audition.collection)
        return {};
    const std::optional<size_t> current = m_audition.order.Current();
    const size_t position = current ? *current + 1 : 0;
    const std::string ownName = current && !hideNames && !m_audition.currentOwnName.empty()
                                    ? " \u00B7 " + VisibleText(m_audition.currentOwnName)
                                    : std::string();
    return std::string(m_audition.collection->ModeTitle()) +
           (m_audition.resumed ? " Mode - Resumed at file " : " Mode - File ") +
           std::to_string(position) + "/" + std::to_string(m_audition.order.Count()) + ownName +
           " - " + std::to_string(MarkCount()) + " file(s) marked\n";
}

std::string CToneferryDoc::StatusText() const {
    const t_status& status = m_audition.status;
    const bool hideNames = m_audition.navigation.hideNamesChecked;
    std::string message =
        status.report ? FormatSendMessage(*status.report, hideNames) : status.text;
    if (!status.note.empty())
        message += "\n" + status.note;
    if (!status.underModeLine)
        return message;
    return ComposeStatus(ModeLine(hideNames), message, IsCurrentItemMarked());
}

void CToneferryDoc::SetStatus(const std::string& text, bool underModeLine) {
    m_audition.status = {text, std::nullopt, underModeLine, {}};
    DrawStatus();
}

void CToneferryDoc::DrawStatus() {
    m_view->SetStatusText(StatusText());
}

void CToneferryDoc::ShowMessage(const std::string& text) {
    SetStatus(text, true);
}

void CToneferryDoc::DrawNavigation() {
    m_view->DrawNavigation(m_audition.navigation);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CToneferryDoc::SetCollection(std::unique_ptr<ICollection> collection) {
    m_audition.collection = std::move(collection);
    m_audition.source = {};
    m_audition.order.Reset(m_audition.collection->Count());
    m_audition.navigating = true;
    m_audition.narrowed = false;
    m_audition.resumed = false;
    m_audition.itemKeys.clear();
}

void CToneferryDoc::DropCollection() {
    if (m_audition.collection)
        m_audition.droppedMode = m_audition.collection->Mode();
    m_audition.collection.reset();
    m_audition.source = {};
    m_audition.order.Reset(0);
    m_audition.narrowed = false;
    m_audition.resumed = false;
    m_audition.itemKeys.clear();
}

bool CToneferryDoc::HoldsOpenedPath() const {
    return m_audition.source.kind == t_source::Kind::Path;
}

bool CToneferryDoc::OnOpenDocument(const std::string& path, OpenOrigin origin) {
    bool opened = false;
    RunCommand([&] { opened = OpenPath(path, origin); });
    return opened;
}

bool CToneferryDoc::OpenPath(const std::string& path, OpenOrigin origin) {
    const std::optional<PathKind> kind = KindOfPath(path);
    if (!kind || !OfferHeld())
        return false;
    const StatusWriter status = [this](const std::string& text) { SetStatus(text, false); };
    std::string failure;
    std::unique_ptr<ICollection> opened;
    // A folder or ZIP archive without a .syx file, or a ZIP that cannot be read, changes
    // nothing: the open collection and the controls stay as they were.
    if (*kind == PathKind::Folder || *kind == PathKind::Zip) {
        opened = OpenPathCollection(*kind, path, m_rarFactory, status, failure);
        if (!opened) {
            SetStatus(failure, true);
            return false;
        }
    }
    m_audition.closeAfterSend = false;
    // A listing is left for the path, whatever it turns out to be: its switch goes off.
    if (HoldsAxeChangeListing()) {
        DropCollection();
        m_audition.navigating = false;
        for (Control control : {Control::Next, Control::Prev, Control::Mark})
            m_audition.navigation.Enable(control, false);
        SetSwitches(std::nullopt);
    }
    // An archive's contents go now, whatever the new path turns out to be.
    if (m_audition.collection && !m_audition.collection->ItemsAreFiles())
        DropCollection();

    if (*kind == PathKind::SingleFile) {
        m_audition.closeAfterSend = origin == OpenOrigin::CommandLine;
        OpenSingleFile(path);
    } else {
        if (!opened) {
            // A RAR archive is read whole into memory: only once the contents of the one before
            // have gone, and one that cannot be read leaves no collection behind.
            DropCollection();
            opened = OpenPathCollection(*kind, path, m_rarFactory, status, failure);
            if (!opened) {
                SetStatus(failure, true);
                return false;
            }
        }
        std::error_code error;
        const std::string full = std::filesystem::absolute(path, error).lexically_normal().string();
        AdoptCollection(std::move(opened), {t_source::Kind::Path, path, AxeChangeListing::Presets,
                                            "path:" + (error ? path : full)});
        return true;
    }
    m_audition.source = {t_source::Kind::Path, path, AxeChangeListing::Presets, {}};
    return true;
}

void CToneferryDoc::EnableCollectionControls() {
    for (Control control : COLLECTION_CONTROLS)
        m_audition.navigation.Enable(control, true);
    DrawNavigation();
}

void CToneferryDoc::AdoptCollection(std::unique_ptr<ICollection> collection, t_source source) {
    SetCollection(std::move(collection));
    m_audition.source = std::move(source);
    EnableControl(Control::Prev, false);
    EnableControl(Control::Mark, true);
    SendWhereLeft();
    EnableCollectionControls();
    SaveWhole();
}

void CToneferryDoc::OpenSingleFile(const std::string& path) {
    ResetNavigation();
    DropCollection();
    m_audition.navigating = false;
    SendFolderFile(path);
}

void CToneferryDoc::SetHttpClient(std::shared_ptr<IHttpClient> client) {
    m_http = std::move(client);
}

void CToneferryDoc::SetSiteWaitHandler(HttpWaitHandler keepWaiting) {
    m_siteWaitHandler = std::move(keepWaiting);
}

bool CToneferryDoc::SetAxeChangeHost(const std::string& setting) {
    m_axeChangeHost = setting;
    m_axeChangeBaseUrl = AxeChangeBaseUrl(setting);
    return m_axeChangeBaseUrl.has_value();
}

void CToneferryDoc::SetSwitches(std::optional<AxeChangeListing> on) {
    m_audition.navigation.axePresetsChecked = on == AxeChangeListing::Presets;
    m_audition.navigation.axeCabsChecked = on == AxeChangeListing::Cabs;
    DrawNavigation();
}

bool CToneferryDoc::SwitchOn(AxeChangeListing listing) const {
    return listing == AxeChangeListing::Presets ? m_audition.navigation.axePresetsChecked
                                                : m_audition.navigation.axeCabsChecked;
}

void CToneferryDoc::SetAxeChangeSwitch(AxeChangeListing listing, bool on) {
    if (m_gate.Busy()) {
        // Turning the switch of the listing under way off gives its request up; the listing is
        // left once the operation has ended. Nothing else starts meanwhile.
        if (!on && SwitchOn(listing) && m_gate.Waiting()) {
            SetSwitches(std::nullopt);
            m_gate.Cancel();
            m_leavePending = true;
        } else {
            DrawNavigation();  // the box shows what the document holds
        }
        return;
    }
    RunCommand([&] {
        if (on)
            OpenListing(listing);
        else
            LeaveListingBySwitch();
    });
}

void CToneferryDoc::OpenListing(AxeChangeListing listing) {
    // A listing replaces the collection and its marks: offer them first.
    if (!OfferHeld()) {
        DrawNavigation();  // the switch stays as it was
        return;
    }
    m_audition.closeAfterSend = false;
    if (LoadAxeChangeListing(listing) && SendWhereLeft() && SwitchOn(listing)) {
        StartListingNavigation();
        SaveWhole();
        return;
    }
    LeaveListingBySwitch();
}

void CToneferryDoc::LeaveListingBySwitch() {
    SetSwitches(std::nullopt);
    if (!HoldsAxeChangeListing() || !m_audition.navigating)
        return;  // no listing to leave: the folder or archive being auditioned stays
    // The marks offered are the listing's, while it is still the collection.
    const bool offerPassed = OfferHeld();
    LeaveAxeChangeListing();
    if (!offerPassed)
        return;  // the wait text and the controls stay, and nothing is navigated
    FreeHeldContents();
    SetStatus(TEXT_INITIAL_STATUS, false);
    ResetNavigation();
}

bool CToneferryDoc::LoadAxeChangeListing(AxeChangeListing listing) {
    bool loaded = false;
    RunCommand([&] {
        SetSwitches(listing);
        const std::string waitText =
            listing == AxeChangeListing::Presets ? TEXT_RETRIEVING_PRESETS : TEXT_RETRIEVING_CABS;
        SetStatus(waitText, false);
        if (!m_axeChangeBaseUrl) {
            // Never the public site in place of an address the user gave: nothing is requested.
            SetCollection(std::make_unique<CAxeChangeCollection>(listing, std::vector<int32_t>{},
                                                                 m_http, std::string()));
            m_audition.source = {t_source::Kind::Listing, {}, listing, {}};
            MessageBox(AxeChangeBadHostText(m_axeChangeHost));
            return;
        }
        if (!m_http)
            m_http = std::make_shared<CCurlHttpClient>(m_siteWaitHandler ? SiteWaiter()
                                                                         : HttpWaitHandler());
        t_fetchedlisting fetched;
        {
            const WaitCursor wait(*m_view);
            fetched = FetchListingCollection(
                listing, m_http, *m_axeChangeBaseUrl, m_link.Model(), [&](size_t received) {
                    SetStatus(waitText + "\n" + std::to_string(received) + " bytes", false);
                });
        }
        SetCollection(std::move(fetched.collection));
        // A listing is kept by its kind and the model it was listed for.
        char model[8];
        std::snprintf(model, sizeof model, "%02X", m_link.Model());
        m_audition.source = {t_source::Kind::Listing,
                             {},
                             listing,
                             std::string("axechange:") +
                                 (listing == AxeChangeListing::Presets ? "presets:" : "cabs:") +
                                 model};
        if (fetched.read == AxeChangeFetch::Failed)
            MessageBox(fetched.failure);
        loaded = fetched.read == AxeChangeFetch::Done;
    });
    return loaded;
}

bool CToneferryDoc::KeepWaitingForSite() {
    if (m_exportWait)
        return m_exportWait();
    if (m_gate.Cancelled())
        return false;
    bool keep = true;
    if (m_siteWaitHandler) {
        const CRequestGate::Hold hold(m_gate);
        const CRequestGate::Wait waiting(m_gate);
        keep = m_siteWaitHandler();
    }
    return keep && !m_gate.Cancelled();
}

bool CToneferryDoc::HoldsAxeChangeListing() const {
    return m_audition.collection && m_audition.collection->FetchesItems();
}

void CToneferryDoc::LeaveAxeChangeListing() {
    if (!HoldsAxeChangeListing())
        return;  // a folder or an archive stays
    m_audition.navigating = false;
    m_audition.order.ClearCurrent();
    ++m_leftListings;
    if (!HasMarks())
        DropCollection();
}

CloseAnswer CToneferryDoc::RequestClose() {
    if (m_gate.Busy()) {
        m_gate.Cancel();
        return CloseAnswer::Later;
    }
    return OnCloseDocument() ? CloseAnswer::Close : CloseAnswer::Stay;
}

bool CToneferryDoc::OnCloseDocument() {
    bool close = false;
    RunCommand([&] {
        if (!OfferHeld())
            return;
        FreeHeldContents();
        close = true;
    });
    return close;
}

bool CToneferryDoc::OfferMarkedFiles() {
    if (HasMarks()) {
        if (m_offer) {
            const bool passed = m_offer->OfferMarkedFiles();
            DrawStatus();  // an export may have left fewer marks
            if (!passed) {
                SaveMarks();  // those an export did not write
                return false;
            }
        } else {
            ClearMarks();
        }
        // "Quit", or every mark written: the user is done with this audition.
        ForgetSaved();
    }
    EnableControl(Control::UseMarked, false);
    return true;
}

void CToneferryDoc::FreeHeldContents() {
    if (m_audition.collection && m_audition.collection->HoldsContents())
        DropCollection();
}

void CToneferryDoc::ClearMarks() {
    m_audition.order.ClearMarks();
}

void CToneferryDoc::KeepOnlyMarksOf(const std::vector<size_t>& items) {
    m_audition.order.KeepMarksOf(items);
    SaveMarks();
}

// ---------------------------------------------------------------------------------------------
// Sending

uint8_t CToneferryDoc::CabBlockChoice() {
    return CabBlockFlagsFromText(m_view->FetchCabBlockText());
}

void CToneferryDoc::FinishSend(t_sendreport report, bool enableMark) {
    const bool ok = report.result.Ok();
    const bool bankUnsent = report.bank && report.bankRows.empty();
    const std::string name = report.itemName;
    m_audition.status = {{}, std::move(report), true, {}};
    if (ok) {
        if (bankUnsent) {
            DrawStatus();
        } else {
            m_view->SetProgress(100);
            m_view->ReportSendResult(false, name, StatusText());
        }
        if (enableMark)
            EnableControl(Control::Mark, true);
    } else {
        m_view->ReportSendResult(true, name, StatusText());
        EnableControl(Control::Mark, false);
    }
}

void CToneferryDoc::SendFolderFile(const std::string& path) {
    RunCommand([&] {
        m_view->SetProgress(0);
        BankAuditionOutcome bank(*this, path);
        t_sendreport report;
        report.result = SendSyxFile(m_link, path, {CabBlockChoice(), m_cabSlot}, bank.Handler());
        report.itemName = path;
        report.slot = m_cabSlot;
        report.foundAgain = m_link.FoundAgain();
        bank.Describe(report);
        const bool ok = report.result.Ok();
        FinishSend(std::move(report), false);
        if (ok) {
            m_audition.lastFile = path;
            if (m_audition.closeAfterSend && !bank.ClosedUnsent())
                m_view->StartCloseTimer();
        } else {
            m_audition.lastFile.clear();
        }
    });
}

bool CToneferryDoc::SendCurrentItem() {
    const std::optional<size_t> current = m_audition.order.CurrentItem();
    if (!current || !m_audition.collection)
        return false;
    const size_t item = *current;
    ICollection& collection = *m_audition.collection;
    m_audition.currentOwnName.clear();
    std::vector<uint8_t> bytes;
    t_sendreport report;
    report.result = {SendOutcome::Unreadable, {}};
    report.slot = m_cabSlot;
    bool unreadable = false;
    BankAuditionOutcome bank(*this, collection.Name(item));
    std::string message;  // a box to show once the wait cursor has ended
    {
        std::optional<WaitCursor> wait;
        if (collection.FetchesItems())
            wait.emplace(*m_view);
        const t_itemread read = collection.Read(item, bytes);
        if (read.outcome == t_itemread::Skipped)
            return false;
        m_view->SetProgress(0);
        if (read.outcome == t_itemread::Failed) {
            message = read.error;
        } else {
            report.itemName = collection.Name(item);
            if (read.outcome == t_itemread::Ready) {
                // Read before the send: the sender rewrites the bytes, and a bank runs its
                // audition.
                m_audition.currentOwnName = ReadImageName(bytes).name;
                report.result =
                    SendSyxImage(m_link, bytes, {CabBlockChoice(), m_cabSlot}, bank.Handler());
                collection.KeepSentBytes(item, bytes);
            } else {
                unreadable = true;  // a file that cannot be read has no refusal text
            }
            report.foundAgain = m_link.FoundAgain();
            bank.Describe(report);
            const SendResult result = report.result;
            // A collection stays open for auditioning, wherever it was opened from.
            FinishSend(std::move(report), true);
            if (!result.Ok() && read.outcome == t_itemread::Ready &&
                collection.BoxAfterFailedSend(bytes, m_link.Model()))
                message = SenderReason(result.reason);
        }
    }
    if (message.empty())
        return !unreadable;
    MessageBox(message);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Navigation

void CToneferryDoc::EnableControl(Control control, bool enable) {
    m_audition.navigation.Enable(control, enable);
    DrawNavigation();
}

void CToneferryDoc::ResetNavigation() {
    for (Control control : {Control::Next, Control::Prev, Control::AutoSend, Control::Seconds,
                            Control::HideNames, Control::Randomize, Control::Mark, Control::Loop})
        m_audition.navigation.Enable(control, false);
    m_audition.navigation.loopChecked = false;
    DrawNavigation();
}

void CToneferryDoc::StartListingNavigation() {
    NavigationState& navigation = m_audition.navigation;
    navigation.next = m_audition.order.Count() > 1;
    for (Control control : COLLECTION_CONTROLS)
        navigation.Enable(control, true);
    navigation.autoSendChecked = false;
    navigation.hideNamesChecked = false;
    navigation.loopChecked = true;
    m_view->StopAutoAdvance();
    DrawNavigation();
    DrawStatus();  // names show again
}

void CToneferryDoc::SetNavigationButtons(bool afterNext) {
    const CAuditionOrder& order = m_audition.order;
    EnableControl(Control::Next,
                  !order.AtLast() || (afterNext && m_audition.navigation.loopChecked));
    EnableControl(Control::Prev, !order.AtFirst());
}

void CToneferryDoc::SetHideNamesChecked(bool checked) {
    m_audition.navigation.hideNamesChecked = checked;
    DrawNavigation();  // the item list hides its names too
    DrawStatus();
}

void CToneferryDoc::SetAutoSend(bool checked) {
    m_audition.navigation.autoSendChecked = checked;
    if (checked)
        m_view->ArmAutoAdvance(m_audition.navigation.autoAdvanceSeconds);
    else
        m_view->StopAutoAdvance();
}

void CToneferryDoc::SetAutoAdvancePeriod(int seconds) {
    m_audition.navigation.autoAdvanceSeconds = seconds;
    SetAutoSend(m_audition.navigation.autoSendChecked);
}

void CToneferryDoc::RestartCountdown() {
    if (m_audition.navigation.autoSendChecked)
        m_view->ArmAutoAdvance(m_audition.navigation.autoAdvanceSeconds);
}

bool CToneferryDoc::SendFirstItem() {
    bool sent = false;
    RunCommand([&] { sent = SendFirst(); });
    return sent;
}

bool CToneferryDoc::SendFirst() {
    if (!m_audition.navigating)
        return true;
    bool sent = false;
    if (m_audition.order.MoveFirst()) {
        Stepped();
        sent = SendCurrentItem();
    }
    EnableControl(Control::Next, m_audition.order.Count() > 1);
    EnableControl(Control::Prev, false);
    return sent;
}

void CToneferryDoc::SendNextItem() {
    RunCommand([&] { SendNext(); });
}

bool CToneferryDoc::SendWhereLeft() {
    std::string note;
    bool sent = false;
    if (Resume(note)) {
        sent = SendCurrentItem();
        SetNavigationButtons(true);
    } else {
        sent = SendFirst();
    }
    const std::string opened =
        m_audition.collection ? m_audition.collection->OpenNote() : std::string();
    if (!opened.empty())
        note = note.empty() ? opened : note + "\n" + opened;
    if (!note.empty()) {
        m_audition.status.note = note;
        DrawStatus();
    }
    return sent;
}

void CToneferryDoc::SendNext() {
    if (!m_audition.order.MoveNext())
        return;
    Stepped();
    SendCurrentItem();
    SetNavigationButtons(true);
}

void CToneferryDoc::SendPreviousItem() {
    RunCommand([&] {
        if (!m_audition.order.MovePrevious())
            return;
        Stepped();
        SendCurrentItem();
        SetNavigationButtons(false);
    });
}

void CToneferryDoc::ResendCurrentItem() {
    RunCommand([&] {
        if (m_audition.navigating)
            SendCurrentItem();
        else if (!m_audition.lastFile.empty())
            SendFolderFile(m_audition.lastFile);
    });
}

void CToneferryDoc::SendItemAt(size_t position) {
    RunCommand([&] {
        if (!m_audition.navigating || !m_audition.order.MoveTo(position))
            return;
        Stepped();
        SendCurrentItem();
        SetNavigationButtons(true);
    });
}

void CToneferryDoc::NextCommand() {
    RunCommand([&] {
        if (!m_audition.navigation.next)
            return;
        SendNext();
        RestartCountdown();
    });
}

void CToneferryDoc::PrevCommand() {
    RunCommand([&] {
        if (!m_audition.navigation.prev)
            return;
        SendPreviousItem();
        RestartCountdown();
    });
}

void CToneferryDoc::AutoAdvanceTick() {
    NextCommand();
}

void CToneferryDoc::ActivateItem(size_t position) {
    RunCommand([&] {
        SendItemAt(position);
        RestartCountdown();
    });
}

bool CToneferryDoc::MarkCurrentItem() {
    bool marked = false;
    RunCommand([&] {
        const std::optional<size_t> item = m_audition.order.CurrentItem();
        if (!item)
            return;
        if (m_audition.order.Mark(*item))
            SaveMarks();
        marked = true;
        DrawStatus();  // the count, and "Marked"
    });
    return marked;
}

void CToneferryDoc::MarkCommand() {
    RunCommand([&] {
        if (!m_audition.navigation.mark || !MarkCurrentItem())
            return;
        if (m_audition.navigation.next && !m_audition.navigation.autoSendChecked)
            SendNext();
        EnableControl(Control::UseMarked, true);
    });
}

void CToneferryDoc::SetItemMarked(size_t position, bool marked) {
    RunCommand([&] {
        const std::optional<size_t> item = m_audition.order.ItemAt(position);
        if (!m_audition.navigating || !item || marked == m_audition.order.IsMarked(*item))
            return;
        if (marked)
            m_audition.order.Mark(*item);
        else
            m_audition.order.Unmark(*item);
        SaveMarks();
        if (m_audition.order.Current() == position)
            DrawStatus();
        EnableControl(Control::UseMarked, HasMarks());
    });
}

void CToneferryDoc::ShuffleItems() {
    RunCommand([&] {
        if (m_audition.collection)
            m_audition.order.Shuffle();
        SendFirst();
        SaveWhole();
    });
}

void CToneferryDoc::UseMarkedItems() {
    RunCommand([&] {
        // The marks stay marks: what is auditioned now is still offered when the collection
        // goes.
        if (m_audition.navigating && m_audition.collection && m_audition.order.UseMarks()) {
            m_audition.narrowed = true;
            SendFirst();
            SaveWhole();
        }
        EnableControl(Control::UseMarked, false);
    });
}

// ---------------------------------------------------------------------------------------------
// Keeping the audition between runs

void CToneferryDoc::SetAuditionStore(IAuditionStore* store,
                                     std::function<void(const std::string&)> problems) {
    m_store = store;
    m_storeProblems = std::move(problems);
    ReportStoreProblem();
}

void CToneferryDoc::ReportStoreProblem() {
    if (!m_store)
        return;
    const std::string problem = m_store->TakeProblem();
    if (!problem.empty() && m_storeProblems)
        m_storeProblems(problem);
}

const std::vector<t_saveditem>& CToneferryDoc::ItemKeys() {
    if (m_audition.collection && m_audition.itemKeys.size() != m_audition.collection->Count())
        m_audition.itemKeys = ItemKeysOf(*m_audition.collection);
    return m_audition.itemKeys;
}

std::string CToneferryDoc::Fingerprint() {
    const t_source& source = m_audition.source;
    return FingerprintOf(source.kind == t_source::Kind::Path ? source.path : std::string(),
                         ItemKeys());
}

bool CToneferryDoc::Resume(std::string& note) {
    const std::string& key = m_audition.source.key;
    if (!m_store || key.empty() || !m_audition.collection)
        return false;
    const std::optional<t_savedaudition> kept = m_store->Load(key);
    ReportStoreProblem();
    const std::optional<t_resumed> resumed = kept ? ResumeOver(*kept, ItemKeys()) : std::nullopt;
    if (!resumed || !m_audition.order.Restore(resumed->order, resumed->current, resumed->marks))
        return false;
    m_audition.narrowed = kept->narrowed;
    m_audition.resumed = true;
    const size_t lost = resumed->lostMarks;
    if (lost > 0 || kept->fingerprint != Fingerprint())
        note = "The collection changed since it was last auditioned" +
               (lost == 0 ? std::string(".")
                          : ": " + std::to_string(lost) + (lost == 1 ? " mark" : " marks") +
                                " could not be restored.");
    EnableControl(Control::UseMarked, HasMarks());
    return true;
}

void CToneferryDoc::Stepped() {
    m_audition.resumed = false;
    if (!m_store || m_audition.source.key.empty())
        return;
    m_store->SaveCurrent(m_audition.source.key, m_audition.order.Current());
    ReportStoreProblem();
}

void CToneferryDoc::SaveWhole() {
    if (!m_store || m_audition.source.key.empty() || !m_audition.collection ||
        !m_audition.navigating)
        return;
    m_store->Save(m_audition.source.key,
                  KeepOf(m_audition.order, ItemKeys(), m_audition.narrowed, Fingerprint()));
    ReportStoreProblem();
}

void CToneferryDoc::SaveMarks() {
    if (!m_store || m_audition.source.key.empty() || !m_audition.collection)
        return;
    m_store->SaveMarks(m_audition.source.key, KeepMarksOf(m_audition.order.Marks(), ItemKeys()));
    ReportStoreProblem();
}

void CToneferryDoc::ForgetSaved() {
    if (!m_store || m_audition.source.key.empty())
        return;
    m_store->Forget(m_audition.source.key);
    ReportStoreProblem();
}

void CToneferryDoc::StartOver() {
    RunCommand([&] {
        if (!m_audition.navigating || !m_audition.collection)
            return;
        ForgetSaved();
        m_audition.order.Reset(m_audition.collection->Count());
        m_audition.narrowed = false;
        SendFirst();
        EnableControl(Control::UseMarked, false);
        SaveWhole();
    });
}
