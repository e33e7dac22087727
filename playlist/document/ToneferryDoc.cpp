#include "ToneferryDoc.h"

#include <sys/stat.h>

#include <algorithm>

#include "UserPrompts.h"
#include "folder/FolderScan.h"
#include "link/DeviceLink.h"
#include "sender/SyxSender.h"

namespace {

constexpr const char* TEXT_PARSING_FOLDER = "Parsing folder and subfolders\nPlease wait...";
constexpr const char* TEXT_OPENING_ARCHIVE = "Opening archive ";
constexpr const char* TEXT_NO_SYX_IN_ZIP = "No .syx files in this archive.";
constexpr const char* TEXT_RAR_ERROR = "Error parsing RAR file";
constexpr const char* TEXT_PARSING_RAR = "Parsing RAR archive...";
constexpr size_t MAX_READER_ERROR = 259;

// Stands in for the window until one is attached.
class NullDocumentView : public IDocumentView {
  public:
    void SetStatusText(const std::string&) override {}
    std::string StatusText() const override { return {}; }
    void SetProgress(int) override {}
    std::string FetchCabBlockText() override { return "1"; }
    void EnableControl(int, bool) override {}
    bool IsControlEnabled(int) const override { return false; }
    bool IsLoopChecked() const override { return false; }
    void UncheckLoop() override {}
    bool IsHideNamesChecked() const override { return false; }
    void StartCloseTimer() override {}
    void ReportSendResult(bool, const std::string&) override {}
};

NullDocumentView g_nullView;

// Order in which the shuffle draws the items: repeatedly take the item at position
// (r * (k - 1)) / 32767 of the k items left. A Fenwick tree over the remaining positions finds
// that item without shifting the container, so large collections shuffle quickly.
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
        const auto wanted = static_cast<size_t>((r * (left - 1)) / 32767);  // 0-based among left
        // Find the smallest position whose prefix count exceeds `wanted`.
        size_t position = 0;
        size_t remaining = wanted;
        for (size_t step = topBit; step > 0; step /= 2) {
            if (position + step <= count && tree[position + step] <= remaining) {
                position += step;
                remaining -= tree[position];
            }
        }
        order.push_back(position);  // 0-based index into the original container
        for (size_t i = position + 1; i <= count; i += i & (~i + 1))
            tree[i] -= 1;
    }
    return order;
}

template <typename Container>
void ApplyOrder(Container& items, const std::vector<size_t>& order) {
    std::vector<typename Container::value_type> source(std::make_move_iterator(items.begin()),
                                                       std::make_move_iterator(items.end()));
    Container shuffled;
    for (size_t index : order)
        shuffled.push_back(std::move(source[index]));
    items = std::move(shuffled);
}

}  // namespace

int ShuffleRandom(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

CToneferryDoc::CToneferryDoc(CDeviceLink& link, IUserPrompts& prompts, int startupCommand)
    : m_posCurrent(m_items.end()),
      m_link(link),
      m_prompts(prompts),
      m_nStartupCommand(startupCommand),
      m_view(&g_nullView) {}

CToneferryDoc::~CToneferryDoc() = default;

void CToneferryDoc::SetView(IDocumentView* view) {
    m_view = view ? view : &g_nullView;
}

// ---------------------------------------------------------------------------------------------
// Opening

bool CToneferryDoc::OnOpenDocument(const std::string& path) {
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return false;
    if (!OfferMarkedFiles())
        return false;

    m_zip.Close();
    m_zipItems.clear();
    FreeRarContents();

    if (S_ISDIR(info.st_mode))
        return OpenFolder(path);
    const std::string tail = LowerCaseTail(path);
    if (tail == ".zip")
        return OpenZip(path);
    if (tail == ".rar")
        return OpenRar(path);
    OpenSingleFile(path);
    return true;
}

void CToneferryDoc::EnableCollectionControls() {
    for (int id : {IDC_AUTO_SEND, IDC_HIDE_NAMES, IDC_RANDOMIZE, IDC_SECONDS, IDC_LOOP})
        m_view->EnableControl(id, true);
}

bool CToneferryDoc::OpenFolder(const std::string& path) {
    ClearItems();
    m_view->SetStatusText(TEXT_PARSING_FOLDER);
    ScanFolder(path, m_items);
    m_nMode = MODE_FOLDER;
    m_view->EnableControl(IDC_PREV, false);
    m_view->EnableControl(IDC_MARK, true);
    SendFirstItem();
    EnableCollectionControls();
    return true;
}

bool CToneferryDoc::OpenZip(const std::string& path) {
    m_view->SetStatusText(TEXT_OPENING_ARCHIVE + path);
    std::string error;
    if (!m_zip.Open(path, error)) {
        m_view->SetStatusText(error.substr(0, MAX_READER_ERROR));
        return false;
    }
    m_zipItems = m_zip.FindMembers("*.syx");
    if (m_zipItems.empty()) {
        m_view->SetStatusText(TEXT_NO_SYX_IN_ZIP);
        return false;
    }
    m_view->EnableControl(IDC_PREV, false);
    EnableCollectionControls();
    m_view->EnableControl(IDC_MARK, true);
    m_nMode = MODE_ZIP;
    SendFirstItem();
    return true;
}

bool CToneferryDoc::OpenRar(const std::string& path) {
    ClearItems();
    std::unique_ptr<IRarReader> reader = m_rarFactory ? m_rarFactory() : nullptr;
    if (!reader || !reader->Open(path)) {
        if (reader)
            reader->Close();
        m_view->SetStatusText(TEXT_RAR_ERROR);
        return false;
    }
    m_view->SetStatusText(TEXT_PARSING_RAR);
    std::string name;
    std::vector<uint8_t> bytes;  // reused: each member is copied into the arena
    while (reader->ReadHeader(name)) {
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".syx") == 0) {
            m_items.push_back(name);
            // A member that cannot be extracted (or kept) ends the parse; its name stays
            // without contents.
            if (!reader->Extract(bytes) || !StoreRarMember(name, bytes))
                break;
        } else {
            reader->Skip();
        }
    }
    reader->Close();

    m_view->EnableControl(IDC_MARK, true);
    m_nMode = MODE_RAR;
    SendFirstItem();
    EnableCollectionControls();
    return true;
}

void CToneferryDoc::OpenSingleFile(const std::string& path) {
    for (int id : {IDC_NEXT, IDC_PREV, IDC_AUTO_SEND, IDC_SECONDS, IDC_HIDE_NAMES, IDC_RANDOMIZE,
                   IDC_MARK, IDC_LOOP})
        m_view->EnableControl(id, false);
    m_view->UncheckLoop();
    m_nMode = MODE_NONE;
    SendFolderFile(path);
}

bool CToneferryDoc::OnCloseDocument() {
    if (!OfferMarkedFiles())
        return false;
    FreeRarContents();
    return true;
}

bool CToneferryDoc::HasMarks() const {
    return !m_marks.empty() || !m_zipMarks.empty() || !m_axeMarks.empty();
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
    m_view->EnableControl(IDC_USE_MARKED, false);
    return true;
}

void CToneferryDoc::FreeRarContents() {
    m_rarFiles.clear();
    m_rarArena.Clear();
}

bool CToneferryDoc::StoreRarMember(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (bytes.size() > UINT32_MAX)
        return false;
    uint8_t* stored = m_rarArena.Allocate(bytes.size());
    if (!stored)
        return false;
    std::copy(bytes.begin(), bytes.end(), stored);
    m_rarFiles[name] = {stored, static_cast<uint32_t>(bytes.size())};
    return true;
}

void CToneferryDoc::ClearItems() {
    m_items.clear();
    m_posCurrent = m_items.end();
}

// ---------------------------------------------------------------------------------------------
// Sending

uint8_t CToneferryDoc::CabBlockChoice() {
    return CabBlockFlagsFromText(m_view->FetchCabBlockText());
}

void CToneferryDoc::FinishSend(bool ok, const std::string& name, bool enableMark) {
    if (ok) {
        m_view->SetProgress(100);
        m_view->ReportSendResult(false, name);
        if (enableMark)
            m_view->EnableControl(IDC_MARK, true);
    } else {
        m_view->ReportSendResult(true, name);
        m_view->EnableControl(IDC_MARK, false);
    }
}

bool CToneferryDoc::SendFolderFile(const std::string& path) {
    m_view->SetProgress(0);
    const bool ok = SendSyxFile(m_link, path, CabBlockChoice());
    FinishSend(ok, path, m_nMode == MODE_FOLDER);
    if (ok) {
        m_strLastFile = path;
        if (m_nStartupCommand)
            m_view->StartCloseTimer();
    } else {
        m_strLastFile.clear();
    }
    return true;
}

bool CToneferryDoc::SendZipMember(uint64_t index) {
    std::vector<uint8_t> bytes;
    std::string name;
    std::string error;
    switch (m_zip.ReadMember(index, bytes, name, error)) {
        case CZipArchive::ReadResult::CannotOpen:
        case CZipArchive::ReadResult::CannotDescribe:
            return false;
        case CZipArchive::ReadResult::Error:
            m_view->SetProgress(0);
            m_prompts.MessageBox(error);
            return false;
        case CZipArchive::ReadResult::Ok:
            break;
    }
    m_view->SetProgress(0);
    const bool ok = SendSyxImage(m_link, bytes, CabBlockChoice());
    FinishSend(ok, name, true);
    return ok;
}

bool CToneferryDoc::SendRarMember(const std::string& name) {
    const auto found = m_rarFiles.find(name);
    if (found == m_rarFiles.end())
        return false;
    m_view->SetProgress(0);
    t_rarfile& member = found->second;
    SyxImage image(member.pData, member.pData + member.nSize);
    const bool ok = SendSyxImage(m_link, image, CabBlockChoice());
    // What the sender left (rewritten, grown or shrunk) is the member's contents from now on.
    if (image.size() != member.nSize) {
        StoreRarMember(name, image);
    } else {
        std::copy(image.begin(), image.end(), member.pData);
    }
    FinishSend(ok, name, true);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Navigation

namespace {

bool IsListMode(int mode) {
    return mode == MODE_FOLDER || mode == MODE_RAR;
}
bool IsAxeMode(int mode) {
    return mode == MODE_AXECHANGE_PRESETS || mode == MODE_AXECHANGE_CABS;
}

}  // namespace

int* CToneferryDoc::ArrayCursor() {
    if (m_nMode == MODE_ZIP)
        return &m_nZipCurrent;
    if (IsAxeMode(m_nMode))
        return &m_nAxeCurrent;
    return nullptr;
}

size_t CToneferryDoc::ArraySize() const {
    if (m_nMode == MODE_ZIP)
        return m_zipItems.size();
    if (IsAxeMode(m_nMode))
        return m_axeItems.size();
    return 0;
}

void CToneferryDoc::SendCurrentListItem() {
    if (m_nMode == MODE_FOLDER)
        SendFolderFile(*m_posCurrent);
    else
        SendRarMember(*m_posCurrent);
}

void CToneferryDoc::SendArrayItem(int index) {
    if (m_nMode == MODE_ZIP)
        SendZipMember(m_zipItems[static_cast<size_t>(index)]);
    // The AxeChange listing sends its entries itself once it is connected.
}

void CToneferryDoc::SetNavigationButtons(bool first, bool last, bool afterNext) {
    m_view->EnableControl(IDC_NEXT, !last || (afterNext && m_view->IsLoopChecked()));
    m_view->EnableControl(IDC_PREV, !first);
}

int CToneferryDoc::SendFirstItem() {
    if (IsListMode(m_nMode)) {
        m_posCurrent = m_items.begin();
        if (m_posCurrent != m_items.end())
            SendCurrentListItem();
        m_view->EnableControl(IDC_NEXT, m_items.size() > 1);
        m_view->EnableControl(IDC_PREV, false);
        return 1;
    }
    if (int* cursor = ArrayCursor()) {
        *cursor = 0;
        const size_t count = ArraySize();
        int result = 1;
        if (count >= 1)
            SendArrayItem(0);
        if (IsAxeMode(m_nMode))
            result = 0;
        m_view->EnableControl(IDC_NEXT, count > 1);
        m_view->EnableControl(IDC_PREV, false);
        return result;
    }
    return 1;
}

void CToneferryDoc::SendNextItem() {
    if (IsListMode(m_nMode)) {
        if (m_posCurrent == m_items.end())
            return;
        ++m_posCurrent;
        if (m_posCurrent == m_items.end())
            m_posCurrent = m_items.begin();
        SendCurrentListItem();
        SetNavigationButtons(m_posCurrent == m_items.begin(),
                             std::next(m_posCurrent) == m_items.end(), true);
        return;
    }
    if (int* cursor = ArrayCursor()) {
        const int count = static_cast<int>(ArraySize());
        if (count == 0)
            return;
        *cursor = *cursor < count - 1 ? *cursor + 1 : 0;
        SendArrayItem(*cursor);
        SetNavigationButtons(*cursor == 0, *cursor == count - 1, true);
    }
}

void CToneferryDoc::SendPreviousItem() {
    if (IsListMode(m_nMode)) {
        if (m_posCurrent == m_items.end() || m_posCurrent == m_items.begin())
            return;
        --m_posCurrent;
        SendCurrentListItem();
        SetNavigationButtons(m_posCurrent == m_items.begin(),
                             std::next(m_posCurrent) == m_items.end(), false);
        return;
    }
    if (int* cursor = ArrayCursor()) {
        const int count = static_cast<int>(ArraySize());
        if (count == 0 || *cursor <= 0 || *cursor >= count)
            return;
        --*cursor;
        SendArrayItem(*cursor);
        SetNavigationButtons(*cursor == 0, *cursor == count - 1, false);
    }
}

void CToneferryDoc::ResendCurrentItem() {
    if (IsListMode(m_nMode)) {
        if (m_posCurrent != m_items.end())
            SendCurrentListItem();
        return;
    }
    if (int* cursor = ArrayCursor()) {
        if (*cursor >= 0 && static_cast<size_t>(*cursor) < ArraySize())
            SendArrayItem(*cursor);
        return;
    }
    if (!m_strLastFile.empty())
        SendFolderFile(m_strLastFile);
}

bool CToneferryDoc::MarkCurrentItem() {
    if (IsListMode(m_nMode)) {
        if (m_posCurrent == m_items.end())
            return false;
        m_marks.push_back(*m_posCurrent);
        return true;
    }
    if (m_nMode == MODE_ZIP) {
        if (m_nZipCurrent < 0 || static_cast<size_t>(m_nZipCurrent) >= m_zipItems.size())
            return false;
        m_zipMarks.push_back(m_zipItems[static_cast<size_t>(m_nZipCurrent)]);
        return true;
    }
    if (IsAxeMode(m_nMode)) {
        if (m_nAxeCurrent < 0 || static_cast<size_t>(m_nAxeCurrent) >= m_axeItems.size())
            return false;
        m_axeMarks.push_back(m_axeItems[static_cast<size_t>(m_nAxeCurrent)]);
        return true;
    }
    return false;
}

void CToneferryDoc::ShuffleItems() {
    if (IsListMode(m_nMode)) {
        ApplyOrder(m_items, ShuffleOrder(m_items.size(), m_shuffleState));
        m_posCurrent = m_items.end();
    } else if (m_nMode == MODE_ZIP) {
        ApplyOrder(m_zipItems, ShuffleOrder(m_zipItems.size(), m_shuffleState));
    } else if (IsAxeMode(m_nMode)) {
        ApplyOrder(m_axeItems, ShuffleOrder(m_axeItems.size(), m_shuffleState));
    }
    SendFirstItem();
}

void CToneferryDoc::UseMarkedItems() {
    if (IsListMode(m_nMode) && !m_marks.empty()) {
        m_items = std::move(m_marks);
        m_marks.clear();
        m_posCurrent = m_items.end();
        SendFirstItem();
    } else if (m_nMode == MODE_ZIP && !m_zipMarks.empty()) {
        m_zipItems = std::move(m_zipMarks);
        m_zipMarks.clear();
        SendFirstItem();
    } else if (IsAxeMode(m_nMode) && !m_axeMarks.empty()) {
        m_axeItems = std::move(m_axeMarks);
        m_axeMarks.clear();
        SendFirstItem();
    }
    m_view->EnableControl(IDC_USE_MARKED, false);
}

void CToneferryDoc::ClearMarks() {
    m_marks.clear();
    m_zipMarks.clear();
    m_axeMarks.clear();
}
