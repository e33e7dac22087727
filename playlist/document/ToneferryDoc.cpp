#include "ToneferryDoc.h"

#include <algorithm>
#include <string_view>

#include "CollectionFactory.h"
#include "StatusLine.h"
#include "UserPrompts.h"
#include "axechange/AxeChangeCollection.h"
#include "axechange/AxeChangeSite.h"
#include "axechange/CurlHttpClient.h"
#include "link/DeviceLink.h"
#include "naming/ImageName.h"
#include "rar/RarReader.h"
#include "sender/SyxSender.h"

namespace {

// The controls that any collection to step through switches on.
constexpr Control COLLECTION_CONTROLS[] = {Control::AutoSend, Control::HideNames,
                                           Control::Randomize, Control::Seconds, Control::Loop};

// Stands in for the window until one is attached.
class NullDocumentView : public IDocumentView {
  public:
    void SetStatusText(const std::string&) override {}
    std::string StatusText() const override { return {}; }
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

// What the status text says of the document around the line of a send.
t_statuscontext StatusContext(const CToneferryDoc& doc, bool hideNames) {
    return {doc.ModeLine(hideNames), doc.IsCurrentItemMarked(), hideNames};
}

// What a failed send of a fetched item shows in its box: the sender's own reason.
std::string SenderReason(std::string reason) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "The file could not be sent to the device" : reason;
}

// Hands the banks of one send on to the window's audition and keeps whether it was closed with
// none of their presets sent: the send then reports that, not a success.
class BankAuditionOutcome : public IBankAuditionHandler {
  public:
    explicit BankAuditionOutcome(IBankAuditionHandler* audition) : m_audition(audition) {}

    bool RunBankAudition(SyxImage& bank, int slot) override {
        const bool sent = m_audition->RunBankAudition(bank, slot);
        m_closedUnsent = !sent;
        return sent;
    }
    // What the sender is given: nullptr when there is no audition, as before.
    IBankAuditionHandler* Handler() { return m_audition ? this : nullptr; }
    bool ClosedUnsent() const { return m_closedUnsent; }

  private:
    IBankAuditionHandler* m_audition;
    bool m_closedUnsent = false;
};

}  // namespace

int ShuffleRandom(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

// A Fenwick tree over the positions not drawn yet finds the wanted one without shifting a
// container, so large collections shuffle at once.
std::vector<size_t> ShuffleOrder(size_t count, uint32_t& state) {
    std::vector<size_t> tree(count + 1, 0);
    for (size_t i = 1; i <= count; ++i) {
        tree[i] += 1;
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
        const auto wanted = static_cast<size_t>((r * left) / 32768);  // 0-based among those left
        // Find the smallest position whose prefix count exceeds `wanted`.
        size_t position = 0;
        size_t remaining = wanted;
        for (size_t step = topBit; step > 0; step /= 2) {
            if (position + step <= count && tree[position + step] <= remaining) {
                position += step;
                remaining -= tree[position];
            }
        }
        order.push_back(position);
        for (size_t i = position + 1; i <= count; i += i & (~i + 1))
            tree[i] -= 1;
    }
    return order;
}

CToneferryDoc::CToneferryDoc(CDeviceLink& link, IUserPrompts& prompts, int startupCommand,
                             int cabSlot)
    : m_link(link),
      m_prompts(prompts),
      m_nStartupCommand(startupCommand),
      m_cabSlot(cabSlot),
      m_view(&g_nullView),
      m_rarFactory(&MakeRarReader),
      m_axeChangeBaseUrl(AxeChangeBaseUrl({})) {}

CToneferryDoc::~CToneferryDoc() = default;

void CToneferryDoc::SetView(IDocumentView* view) {
    m_view = view ? view : &g_nullView;
}

int CToneferryDoc::Mode() const {
    if (!m_navigating)
        return MODE_NONE;
    return m_collection ? m_collection->Mode() : m_droppedMode;
}

std::optional<size_t> CToneferryDoc::CurrentPosition() const {
    if (m_current >= m_order.size())
        return std::nullopt;
    return m_current;
}

std::string CToneferryDoc::ItemName(size_t position) const {
    return m_collection->Name(m_order.at(position));
}

std::string CToneferryDoc::ItemPath(size_t position) const {
    return m_collection->ListedPath(m_order.at(position));
}

std::optional<uint64_t> CToneferryDoc::ItemSize(size_t position) const {
    return m_collection->Size(m_order.at(position));
}

std::shared_ptr<CItemNameReader> CToneferryDoc::MakeItemNameReader() const {
    if (!m_collection || !m_navigating)
        return std::make_shared<CItemNameReader>(nullptr, std::vector<size_t>{});
    return std::make_shared<CItemNameReader>(m_collection->MakeListingReader(), m_order);
}

bool CToneferryDoc::IsItemMarked(size_t position) const {
    return IsMarked(m_order.at(position));
}

void CToneferryDoc::SetItemMarked(size_t position, bool marked) {
    const size_t item = m_order.at(position);
    if (!m_navigating || marked == IsMarked(item))
        return;
    if (marked)
        m_marks.push_back(item);
    else
        std::erase(m_marks, item);
    if (position == m_current) {
        const std::string status = m_view->StatusText();
        const bool shown = status.ends_with(TEXT_CURRENT_MARKED);
        if (marked && !shown)
            m_view->SetStatusText(status + TEXT_CURRENT_MARKED);
        else if (!marked && shown)
            m_view->SetStatusText(
                status.substr(0, status.size() - std::string_view(TEXT_CURRENT_MARKED).size()));
    }
    EnableControl(Control::UseMarked, HasMarks());
}

void CToneferryDoc::SendItemAt(size_t position) {
    if (!m_navigating || position >= m_order.size())
        return;
    m_current = position;
    SendCurrentItem();
    SetNavigationButtons(true);
}

std::string CToneferryDoc::ModeLine(bool hideNames) const {
    if (!m_navigating || !m_collection)
        return {};
    const bool current = m_current < m_order.size();
    const size_t position = current ? m_current + 1 : 0;
    const std::string ownName = current && !hideNames && !m_currentOwnName.empty()
                                    ? " \u00B7 " + m_currentOwnName
                                    : std::string();
    return std::string(m_collection->ModeTitle()) + " Mode - File " + std::to_string(position) +
           "/" + std::to_string(m_order.size()) + ownName + " - " + std::to_string(m_marks.size()) +
           " file(s) marked\n";
}

std::string CToneferryDoc::MarkedItemName(size_t mark) const {
    return m_collection ? m_collection->Name(m_marks.at(mark)) : std::string();
}

bool CToneferryDoc::WriteMarkedItem(size_t mark, const std::string& folder, std::string& error) {
    if (!m_collection || mark >= m_marks.size()) {
        error = "No such marked item";
        return false;
    }
    return m_collection->WriteItem(m_marks[mark], folder, error);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CToneferryDoc::SetCollection(std::unique_ptr<ICollection> collection) {
    m_holdsOpenedPath = false;
    m_collection = std::move(collection);
    m_order.resize(m_collection->Count());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    m_current = NO_ITEM;
    m_marks.clear();
    m_navigating = true;
    ++m_orderRevision;
}

void CToneferryDoc::DropCollection() {
    m_holdsOpenedPath = false;
    if (m_collection)
        m_droppedMode = m_collection->Mode();
    m_collection.reset();
    m_order.clear();
    m_current = NO_ITEM;
    m_marks.clear();
    ++m_orderRevision;
}

bool CToneferryDoc::OnOpenDocument(const std::string& path) {
    const std::optional<PathKind> kind = KindOfPath(path);
    if (!kind)
        return false;
    const StatusWriter status = [this](const std::string& text) { m_view->SetStatusText(text); };
    std::string failure;
    std::unique_ptr<ICollection> opened;
    // A folder or ZIP archive without a .syx file, or a ZIP that cannot be read, changes
    // nothing: the open collection, its marks and the controls stay as they were.
    if (ReadBeforeOffer(*kind)) {
        opened = OpenPathCollection(*kind, path, m_rarFactory, status, failure);
        if (!opened) {
            m_view->SetStatusText(failure);
            return false;
        }
    }
    if (!OfferMarkedFiles())
        return false;

    // A listing is left for the path, whatever it turns out to be: its switch goes off.
    if (HoldsAxeChangeListing()) {
        DropCollection();
        m_navigating = false;
        for (Control control : {Control::Next, Control::Prev, Control::Mark})
            EnableControl(control, false);
        m_view->AxeChangeListingLeft();
    }
    // An archive's contents go now, whatever the new path turns out to be.
    if (m_collection && !m_collection->ItemsAreFiles())
        DropCollection();

    if (*kind == PathKind::SingleFile) {
        OpenSingleFile(path);
    } else {
        if (!opened) {
            // Read only now: a RAR archive that cannot be read leaves no collection behind.
            DropCollection();
            opened = OpenPathCollection(*kind, path, m_rarFactory, status, failure);
            if (!opened) {
                m_view->SetStatusText(failure);
                return false;
            }
        }
        AdoptCollection(std::move(opened));
    }
    m_holdsOpenedPath = true;
    return true;
}

void CToneferryDoc::EnableCollectionControls() {
    for (Control control : COLLECTION_CONTROLS)
        EnableControl(control, true);
}

void CToneferryDoc::AdoptCollection(std::unique_ptr<ICollection> collection) {
    SetCollection(std::move(collection));
    EnableControl(Control::Prev, false);
    EnableControl(Control::Mark, true);
    SendFirstItem();
    EnableCollectionControls();
}

void CToneferryDoc::OpenSingleFile(const std::string& path) {
    ResetNavigation();
    DropCollection();
    m_navigating = false;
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

bool CToneferryDoc::LoadAxeChangeListing(AxeChangeListing listing) {
    if (!m_axeChangeBaseUrl) {
        // Never the public site in place of an address the user gave: nothing is requested.
        SetCollection(std::make_unique<CAxeChangeCollection>(listing, std::vector<int32_t>{},
                                                             m_http, std::string()));
        m_prompts.MessageBox(AxeChangeBadHostText(m_axeChangeHost), MessageKind::Error);
        return false;
    }
    if (!m_http)
        m_http = std::make_shared<CCurlHttpClient>(
            m_siteWaitHandler ? HttpWaitHandler([this] { return KeepWaitingForSite(); })
                              : HttpWaitHandler());
    const std::string waitText = m_view->StatusText();
    t_fetchedlisting fetched;
    {
        const WaitCursor wait(*m_view);
        fetched = FetchListingCollection(
            listing, m_http, *m_axeChangeBaseUrl, m_link.Model(), [&](size_t received) {
                m_view->SetStatusText(waitText + "\n" + std::to_string(received) + " bytes");
            });
    }
    SetCollection(std::move(fetched.collection));
    if (fetched.read == AxeChangeFetch::Failed)
        m_prompts.MessageBox(fetched.failure, MessageKind::Error);
    return fetched.read == AxeChangeFetch::Done;
}

bool CToneferryDoc::OpenAxeChangeListing(AxeChangeListing listing,
                                         const std::function<bool()>& stillWanted) {
    if (!LoadAxeChangeListing(listing) || !SendFirstItem() || !stillWanted())
        return false;
    StartListingNavigation();
    return true;
}

bool CToneferryDoc::KeepWaitingForSite() {
    if (m_exportWait)
        return m_exportWait();
    return !m_siteWaitHandler || m_siteWaitHandler();
}

bool CToneferryDoc::HoldsAxeChangeListing() const {
    return m_collection && m_collection->FetchesItems();
}

void CToneferryDoc::LeaveAxeChangeListing() {
    if (!HoldsAxeChangeListing())
        return;  // a folder or an archive stays
    m_navigating = false;
    ++m_orderRevision;
    m_current = NO_ITEM;
    if (!HasMarks())
        DropCollection();
}

bool CToneferryDoc::OnCloseDocument() {
    if (!OfferMarkedFiles())
        return false;
    FreeHeldContents();
    return true;
}

bool CToneferryDoc::OfferMarkedFiles() {
    if (HasMarks()) {
        if (m_offer) {
            if (!m_offer->OfferMarkedFiles())
                return false;
        } else {
            ClearMarks();
        }
    }
    EnableControl(Control::UseMarked, false);
    return true;
}

void CToneferryDoc::FreeHeldContents() {
    if (m_collection && m_collection->HoldsContents())
        DropCollection();
}

void CToneferryDoc::ClearMarks() {
    m_marks.clear();
}

// ---------------------------------------------------------------------------------------------
// Sending

uint8_t CToneferryDoc::CabBlockChoice() {
    return CabBlockFlagsFromText(m_view->FetchCabBlockText());
}

void CToneferryDoc::FinishSend(const SendResult& result, const std::string& name, bool enableMark,
                               bool bankUnsent) {
    auto report = [&] {
        m_view->ReportSendResult(
            !result.Ok(), name,
            FormatSendResult(StatusContext(*this, m_navigation.hideNamesChecked), result, name,
                             m_cabSlot, m_link.FoundAgain()));
    };
    if (result.Ok()) {
        if (bankUnsent) {
            m_view->SetStatusText(
                FormatBankNotSent(StatusContext(*this, m_navigation.hideNamesChecked), name));
        } else {
            m_view->SetProgress(100);
            report();
        }
        if (enableMark)
            EnableControl(Control::Mark, true);
    } else {
        report();
        EnableControl(Control::Mark, false);
    }
}

void CToneferryDoc::SendFolderFile(const std::string& path) {
    m_view->SetProgress(0);
    BankAuditionOutcome bank(m_banks);
    const SendResult result =
        SendSyxFile(m_link, path, {CabBlockChoice(), m_cabSlot}, bank.Handler());
    FinishSend(result, path, false, bank.ClosedUnsent());
    if (result.Ok()) {
        m_strLastFile = path;
        if (m_nStartupCommand && !bank.ClosedUnsent())
            m_view->StartCloseTimer();
    } else {
        m_strLastFile.clear();
    }
}

bool CToneferryDoc::SendCurrentItem() {
    const size_t item = m_order[m_current];
    m_currentOwnName.clear();
    std::vector<uint8_t> bytes;
    SendResult result{SendOutcome::Unreadable, {}};
    bool unreadable = false;
    BankAuditionOutcome bank(m_banks);
    std::string message;  // a box to show once the wait cursor has ended
    {
        std::optional<WaitCursor> wait;
        if (m_collection->FetchesItems())
            wait.emplace(*m_view);
        const t_itemread read = m_collection->Read(item, bytes);
        if (read.outcome == t_itemread::Skipped)
            return false;
        m_view->SetProgress(0);
        if (read.outcome == t_itemread::Failed) {
            message = read.error;
        } else {
            const std::string name = m_collection->Name(item);
            if (read.outcome == t_itemread::Ready) {
                // Read before the send: the sender rewrites the bytes, and a bank runs its
                // audition.
                m_currentOwnName = ReadImageName(bytes).name;
                result = SendSyxImage(m_link, bytes, {CabBlockChoice(), m_cabSlot}, bank.Handler());
                m_collection->KeepSentBytes(item, bytes);
            } else {
                unreadable = true;  // a file that cannot be read has no refusal text
            }
            // A collection stays open for auditioning, wherever it was opened from.
            FinishSend(result, name, true, bank.ClosedUnsent());
            if (!result.Ok() && read.outcome == t_itemread::Ready &&
                m_collection->BoxAfterFailedSend(bytes, m_link.Model()))
                message = SenderReason(result.reason);
        }
    }
    if (message.empty())
        return !unreadable;
    m_prompts.MessageBox(message, MessageKind::Error);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Navigation

void CToneferryDoc::EnableControl(Control control, bool enable) {
    m_navigation.Enable(control, enable);
    m_view->DrawNavigation(m_navigation);
}

void CToneferryDoc::ResetNavigation() {
    for (Control control : {Control::Next, Control::Prev, Control::AutoSend, Control::Seconds,
                            Control::HideNames, Control::Randomize, Control::Mark, Control::Loop})
        m_navigation.Enable(control, false);
    m_navigation.loopChecked = false;
    m_view->DrawNavigation(m_navigation);
}

void CToneferryDoc::StartListingNavigation() {
    m_navigation.next = m_order.size() > 1;
    for (Control control : COLLECTION_CONTROLS)
        m_navigation.Enable(control, true);
    m_navigation.autoSendChecked = false;
    m_navigation.hideNamesChecked = false;
    m_navigation.loopChecked = true;
    m_view->DrawNavigation(m_navigation);
}

void CToneferryDoc::SetNavigationButtons(bool afterNext) {
    const bool first = m_current == 0;
    const bool last = m_current + 1 == m_order.size();
    EnableControl(Control::Next, !last || (afterNext && m_navigation.loopChecked));
    EnableControl(Control::Prev, !first);
}

bool CToneferryDoc::SendFirstItem() {
    if (!m_navigating)
        return true;
    m_current = m_order.empty() ? NO_ITEM : 0;
    const bool sent = !m_order.empty() && SendCurrentItem();
    EnableControl(Control::Next, m_order.size() > 1);
    EnableControl(Control::Prev, false);
    return sent;
}

void CToneferryDoc::SendNextItem() {
    if (!CurrentPosition())
        return;
    m_current = m_current + 1 < m_order.size() ? m_current + 1 : 0;
    SendCurrentItem();
    SetNavigationButtons(true);
}

void CToneferryDoc::SendPreviousItem() {
    if (!CurrentPosition() || m_current == 0)
        return;
    --m_current;
    SendCurrentItem();
    SetNavigationButtons(false);
}

void CToneferryDoc::ResendCurrentItem() {
    if (m_navigating) {
        if (m_collection && CurrentPosition())
            SendCurrentItem();
        return;
    }
    if (!m_strLastFile.empty())
        SendFolderFile(m_strLastFile);
}

bool CToneferryDoc::MarkCurrentItem() {
    if (!CurrentPosition())
        return false;
    if (!IsMarked(m_order[m_current]))
        m_marks.push_back(m_order[m_current]);
    return true;
}

bool CToneferryDoc::IsMarked(size_t item) const {
    return std::find(m_marks.begin(), m_marks.end(), item) != m_marks.end();
}

bool CToneferryDoc::IsCurrentItemMarked() const {
    return m_collection && CurrentPosition() && IsMarked(m_order[m_current]);
}

void CToneferryDoc::MarkCommand() {
    if (!m_navigation.mark || !MarkCurrentItem())
        return;
    if (m_navigation.next && !m_navigation.autoSendChecked) {
        SendNextItem();
    } else {
        const std::string status = m_view->StatusText();
        if (!status.ends_with(TEXT_CURRENT_MARKED))
            m_view->SetStatusText(status + TEXT_CURRENT_MARKED);
    }
    EnableControl(Control::UseMarked, true);
}

void CToneferryDoc::KeepOnlyMarksOf(const std::vector<size_t>& items) {
    std::erase_if(m_marks, [&items](size_t item) {
        return std::find(items.begin(), items.end(), item) == items.end();
    });
}

void CToneferryDoc::ShuffleItems() {
    if (m_collection) {
        std::vector<size_t> shuffled;
        shuffled.reserve(m_order.size());
        for (size_t position : ShuffleOrder(m_order.size(), m_shuffleState))
            shuffled.push_back(m_order[position]);
        m_order = std::move(shuffled);
        ++m_orderRevision;
        m_current = NO_ITEM;
    }
    SendFirstItem();
}

void CToneferryDoc::UseMarkedItems() {
    if (m_navigating && m_collection && !m_marks.empty()) {
        // The marks stay marks: what is auditioned now is still offered when the collection goes.
        m_order = m_marks;
        ++m_orderRevision;
        m_current = NO_ITEM;
        SendFirstItem();
    }
    EnableControl(Control::UseMarked, false);
}
