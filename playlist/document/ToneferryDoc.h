#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DocumentView.h"
#include "rar/ByteArena.h"
#include "rar/RarReader.h"
#include "zip/ZipArchive.h"

class CDeviceLink;
class IUserPrompts;

enum DocMode : int {
    MODE_NONE = 0,
    MODE_FOLDER = 1,
    MODE_ZIP = 2,
    MODE_RAR = 3,
    MODE_AXECHANGE_PRESETS = 4,
    MODE_AXECHANGE_CABS = 5,
};

// One RAR member held whole in memory; the bytes live in the document's member arena.
struct t_rarfile {
    uint8_t* pData = nullptr;
    uint32_t nSize = 0;
};

// The program's single document: the collection being auditioned, its order, the current item
// and the marks, and the navigation requests of the main view.
class CToneferryDoc {
  public:
    using ItemList = std::list<std::string>;

    CToneferryDoc(CDeviceLink& link, IUserPrompts& prompts, int startupCommand);
    ~CToneferryDoc();
    CToneferryDoc(const CToneferryDoc&) = delete;
    CToneferryDoc& operator=(const CToneferryDoc&) = delete;

    void SetView(IDocumentView* view);
    void SetMarkedFilesOffer(IMarkedFilesOffer* offer) { m_offer = offer; }
    // Replaces the RAR reader factory (tests use it to count or fail extractions).
    void SetRarReaderFactory(std::unique_ptr<IRarReader> (*factory)()) { m_rarFactory = factory; }

    // Opens a folder, ZIP or RAR archive as the collection, or sends any other file alone.
    bool OnOpenDocument(const std::string& path);
    // Offers the marks; false when the close was abandoned. Frees the RAR contents otherwise.
    bool OnCloseDocument();

    int SendFirstItem();
    void SendNextItem();
    void SendPreviousItem();
    void ResendCurrentItem();
    // True when an item was appended to the marks.
    bool MarkCurrentItem();
    void ShuffleItems();
    void UseMarkedItems();
    void ClearMarks();
    bool OfferMarkedFiles();
    void FreeRarContents();

    bool SendFolderFile(const std::string& path);
    bool SendZipMember(uint64_t index);
    bool SendRarMember(const std::string& name);

    // The first line of the status after a send ("Folder Mode - File 1/3 - 0 file(s) marked\n").
    std::string ModeLine(const std::string& itemName) const;
    bool HasMarks() const;

    // Navigation state, read by the view, the status line and the export.
    int m_nMode = MODE_NONE;
    ItemList m_items;
    ItemList m_marks;
    ItemList::iterator m_posCurrent;  // m_items.end() when there is no current item
    CZipArchive m_zip;
    std::vector<uint64_t> m_zipItems;
    std::vector<uint64_t> m_zipMarks;
    int m_nZipCurrent = 0;
    std::string m_strLastFile;
    std::unordered_map<std::string, t_rarfile> m_rarFiles;
    CByteArena m_rarArena;  // holds the bytes of every t_rarfile
    int m_nAxeCurrent = 0;
    std::vector<int32_t> m_axeItems;
    std::vector<int32_t> m_axeMarks;

  private:
    bool OpenFolder(const std::string& path);
    bool OpenZip(const std::string& path);
    bool OpenRar(const std::string& path);
    void OpenSingleFile(const std::string& path);
    bool StoreRarMember(const std::string& name, const std::vector<uint8_t>& bytes);
    void EnableCollectionControls();
    void SendCurrentListItem();
    void SendArrayItem(int index);
    void SetNavigationButtons(bool first, bool last, bool afterNext);
    void ClearItems();
    uint8_t CabBlockChoice();
    void FinishSend(bool ok, const std::string& name, bool enableMark);
    // Index-based navigation helpers shared by the array modes.
    int* ArrayCursor();
    size_t ArraySize() const;

    CDeviceLink& m_link;
    IUserPrompts& m_prompts;
    int m_nStartupCommand;
    IDocumentView* m_view;
    IMarkedFilesOffer* m_offer = nullptr;
    std::unique_ptr<IRarReader> (*m_rarFactory)() = &MakeRarReader;
    uint32_t m_shuffleState = 1;
};

// The shuffle's generator: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
int ShuffleRandom(uint32_t& state);
