#pragma once

// A document holding one collection of real device files, opened as a folder tree, a ZIP, a RAR
// or an AxeChange listing, for the tests of what the item list shows. The files are read from
// the real fixtures folder and written into a temporary folder (or served by a scripted HTTP
// client); tests skip without the fixtures.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeMidiBackend.h"
#include "RarFixture.h"
#include "RealFixtures.h"
#include "RecordingView.h"
#include "ScriptedHttpClient.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "axechange/AxeChangeSite.h"
#include "document/ToneferryDoc.h"
#include "link/DeviceLink.h"

namespace listed {

// One item of the collection: where it stands below the root, which real file it holds, and
// what the list shows of it.
struct Item {
    std::string path;
    std::string fixture;
    std::string name;
    std::string kind;
};

// Two files of the same name in two subfolders, an IR, a bank, and presets of two models the
// device (an Axe-Fx II) does not take.
inline const std::vector<Item> kItems = {
    {"rock/Lead.syx", "p000446_VaiToLive.syx", "Vai To Live", "Preset"},
    {"solo/Lead.syx", "p000300_SAW21SomebodytoLove.syx", "SoloAWeek21: Somebody to Love", "Preset"},
    {"cabs/FreakIR.syx", "FreakIR.syx", "freakkitchen", "IR"},
    {"V12_Bank_A.syx", "V12_Bank_A.syx", "", "Bank of 128 presets"},
    {"older/srv.syx", "p000372_SRVCLEANOVERDRIVE.syx", "SRV CLEAN/OVERDRIVE",
     "Preset (Axe-Fx Ultra)"},
    {"xl/prs.syx", "p002547_PRSCleanwSauce.syx", "PRS Clean w/ Sauce", "Preset (II XL)"},
};

// The AxeChange listing of the same items: ids from 501 on, the page's name cell holding the
// name (inside a link, as a page would), or nothing for the bank.
inline int32_t ListingId(size_t item) {
    return static_cast<int32_t>(501 + item);
}

inline std::vector<uint8_t> ReadFixture(const std::string& tail) {
    std::ifstream in(real_fixtures::Path(tail), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

inline const char* const kAxeChangeBase = "http://127.0.0.1:9";

class Collections {
  public:
    Collections()
        : m_link(std::make_unique<FakeMidiBackend>(m_midi), m_prompts), m_doc(m_link, m_prompts) {
        ConnectFakeDevice(m_link, m_midi, 0x03);
        m_doc.SetView(&m_view);
        m_http = std::make_shared<ScriptedHttpClient>();
        m_doc.SetHttpClient(m_http);
        m_doc.SetAxeChangeHost(kAxeChangeBase);
    }

    // Opens the items as a collection of `mode` (MODE_FOLDER, MODE_ZIP, MODE_RAR or
    // MODE_AXECHANGE_PRESETS), with nothing sent. False when it did not open.
    bool Open(int mode) {
        namespace fs = std::filesystem;
        if (mode == MODE_AXECHANGE_PRESETS) {
            ServeListing();
            return m_doc.LoadAxeChangeListing(AxeChangeListing::Presets);
        }
        const fs::path root = m_folder / "set";
        if (mode == MODE_FOLDER) {
            for (const Item& item : kItems) {
                fs::create_directories((root / item.path).parent_path());
                WriteFile(root / item.path, ReadFixture(item.fixture));
            }
            return m_doc.OnOpenDocument(root.string());
        }
        if (mode == MODE_ZIP) {
            std::vector<fixture::ZipMember> members;
            for (const Item& item : kItems)
                members.push_back({item.path, ReadFixture(item.fixture)});
            fixture::WriteZip((m_folder / "set.zip").string(), members);
            return m_doc.OnOpenDocument((m_folder / "set.zip").string());
        }
        std::vector<fixture::RarMember> members;
        for (const Item& item : kItems)
            members.push_back({item.path, ReadFixture(item.fixture)});
        WriteFile(m_folder / "set.rar", fixture::BuildRar5(members));
        return m_doc.OnOpenDocument((m_folder / "set.rar").string());
    }

    // Has the scripted site serve the listing of the items and each item.
    void ServeListing() {
        std::string page = "<html><table>";
        for (size_t i = 0; i < kItems.size(); ++i) {
            const std::string id = std::to_string(ListingId(i));
            page += "<tr><td class='name'>" + id + "</td><td class='name'>" +
                    (kItems[i].name.empty()
                         ? std::string()
                         : "<a href='preset.php?id=" + id + "'>" + kItems[i].name + "</a>") +
                    "</td></tr>\n";
            m_http->responses[AxeChangeDownloadUrl(kAxeChangeBase, AxeChangeListing::Presets,
                                                   ListingId(i))] =
                Page(ReadFixture(kItems[i].fixture));
        }
        m_http->responses[AxeChangeListingUrl(kAxeChangeBase, AxeChangeListing::Presets, 0x03)] =
            Page(Bytes(page + "</table></html>"));
    }

    // What the list shows as an item's path in `mode`.
    static std::string ExpectedPath(int mode, size_t item) {
        if (mode != MODE_AXECHANGE_PRESETS)
            return kItems[item].path;
        const std::string id = std::to_string(ListingId(item));
        return kItems[item].name.empty() ? id : id + " - " + kItems[item].name;
    }

    // The item of kItems at a position of the document's order (folders list in the file
    // system's order).
    std::optional<size_t> ItemAt(int mode, size_t position) const {
        const std::string path = m_doc.ItemPath(position);
        for (size_t i = 0; i < kItems.size(); ++i)
            if (ExpectedPath(mode, i) == path)
                return i;
        return std::nullopt;
    }

    CToneferryDoc& Doc() { return m_doc; }
    RecordingView& View() { return m_view; }
    ScriptedHttpClient& Http() { return *m_http; }
    ScriptedPrompts& Prompts() { return m_prompts; }
    const TempFolder& Folder() const { return m_folder; }
    // The bytes that reached the device.
    std::vector<uint8_t> SentBytes() const {
        std::vector<uint8_t> bytes;
        for (const auto& message : m_midi.sent)
            bytes.insert(bytes.end(), message.begin(), message.end());
        return bytes;
    }

  private:
    FakeMidiBackend::State m_midi;
    ScriptedPrompts m_prompts;
    CDeviceLink m_link;
    CToneferryDoc m_doc;
    RecordingView m_view;
    std::shared_ptr<ScriptedHttpClient> m_http;
    TempFolder m_folder;
};

}  // namespace listed
