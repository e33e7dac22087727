// What the document tells the item list: each item's path, size, own name and kind, read through
// its source, and the marks and the current item as the list changes them. Tables over a folder
// tree, a ZIP, a RAR and an AxeChange listing of the same real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ListedCollections.h"
#include "axechange/AxeChangeSite.h"
#include "document/StatusLine.h"
#include "folder/FolderCollection.h"

namespace {

using listed::kItems;

std::string ModeName(const ::testing::TestParamInfo<int>& info) {
    switch (info.param) {
        case MODE_FOLDER:
            return "Folder";
        case MODE_ZIP:
            return "Zip";
        case MODE_RAR:
            return "Rar";
        default:
            return "AxeChange";
    }
}

class ItemListing : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!real_fixtures::Present())
            REAL_FIXTURES_MISSING();
        ASSERT_TRUE(collections.Open(GetParam()));
    }
    listed::Collections collections;
    CToneferryDoc& doc = collections.Doc();
};

TEST_P(ItemListing, EachItemShowsItsPathSizeAndOwnName) {
    const int mode = GetParam();
    ASSERT_EQ(doc.ItemCount(), kItems.size());
    // Opening a folder or an archive sends its first item; a listing sends nothing.
    const std::vector<uint8_t> sentOnOpening = collections.SentBytes();
    const std::optional<size_t> currentOnOpening = doc.CurrentPosition();
    std::vector<bool> seen(kItems.size(), false);
    const std::shared_ptr<CItemNameReader> names = doc.MakeItemNameReader();
    ASSERT_EQ(names->Count(), doc.ItemCount());
    for (size_t position = 0; position < doc.ItemCount(); ++position) {
        const std::optional<size_t> item = collections.ItemAt(mode, position);
        ASSERT_TRUE(item) << doc.ItemPath(position);
        seen[*item] = true;
        const t_itemname name = names->Read(position);
        EXPECT_EQ(name.name, kItems[*item].name) << doc.ItemPath(position);
        if (mode == MODE_AXECHANGE_PRESETS) {
            // Nothing is downloaded for the list: the listing's own names are all it shows.
            EXPECT_EQ(name.kind, "");
            EXPECT_EQ(doc.ItemSize(position), std::nullopt);
        } else {
            EXPECT_EQ(name.kind, kItems[*item].kind);
            EXPECT_EQ(doc.ItemSize(position), listed::ReadFixture(kItems[*item].fixture).size());
        }
    }
    EXPECT_EQ(seen, std::vector<bool>(kItems.size(), true));
    // Reading names sent nothing and moved nothing.
    EXPECT_EQ(collections.SentBytes(), sentOnOpening);
    EXPECT_EQ(doc.CurrentPosition(), currentOnOpening);
}

TEST_P(ItemListing, MarksSetAndTakenAwayByPosition) {
    doc.SetItemMarked(2, true);
    doc.SetItemMarked(0, true);
    doc.SetItemMarked(2, true);  // an item is marked once
    EXPECT_EQ(doc.MarkCount(), 2u);
    EXPECT_TRUE(doc.IsItemMarked(0));
    EXPECT_FALSE(doc.IsItemMarked(1));
    EXPECT_EQ(doc.MarkedItemName(0), doc.ItemName(2));  // in marking order
    EXPECT_TRUE(collections.View().IsControlEnabled(Control::UseMarked));

    doc.SetItemMarked(2, false);
    doc.SetItemMarked(0, false);
    EXPECT_EQ(doc.MarkCount(), 0u);
    EXPECT_FALSE(collections.View().IsControlEnabled(Control::UseMarked));
}

TEST_P(ItemListing, SendingAnItemMakesItCurrentAsNextWould) {
    const uint64_t revision = doc.OrderRevision();
    const size_t last = doc.ItemCount() - 1;
    // The first preset in the order: banks open an audition and IRs select cabs first.
    size_t preset = 0;
    while (kItems[*collections.ItemAt(GetParam(), preset)].kind != "Preset")
        ++preset;
    const size_t sentBefore = collections.SentBytes().size();
    doc.SendItemAt(preset);
    EXPECT_EQ(doc.CurrentPosition(), preset);
    EXPECT_GT(collections.SentBytes().size(), sentBefore);
    EXPECT_EQ(collections.View().IsControlEnabled(Control::Prev), preset != 0);
    EXPECT_EQ(collections.View().IsControlEnabled(Control::Next), preset != last);

    // Marking the current item counts it in the mode line and shows "Marked" once; unmarking
    // takes both away again.
    const std::string status = collections.View().status;
    std::string marked = status;
    ASSERT_NE(marked.find(" - 0 file(s) marked\n"), std::string::npos) << status;
    marked.replace(marked.find(" - 0 file(s) marked\n"), 4, " - 1");
    doc.SetItemMarked(preset, true);
    EXPECT_EQ(collections.View().status, marked + TEXT_CURRENT_MARKED);
    doc.SetItemMarked(preset, false);
    EXPECT_EQ(collections.View().status, status);

    doc.SendItemAt(doc.ItemCount());  // past the end: nothing happens
    EXPECT_EQ(doc.CurrentPosition(), preset);
    EXPECT_EQ(doc.OrderRevision(), revision);
    doc.ShuffleItems();
    EXPECT_NE(doc.OrderRevision(), revision);
}

// The status line names the item by its own name beside its number, read from the bytes sent
// (an AxeChange item's download included), unless names are hidden.
TEST_P(ItemListing, TheStatusLineShowsTheOwnNameOfWhatWasSent) {
    for (size_t position = 0; position < doc.ItemCount(); ++position) {
        const listed::Item& item = kItems[*collections.ItemAt(GetParam(), position)];
        doc.SendItemAt(position);
        const std::string number =
            "File " + std::to_string(position + 1) + "/" + std::to_string(doc.ItemCount());
        const std::string shown = item.name.empty() ? number : number + " \u00B7 " + item.name;
        EXPECT_NE(doc.ModeLine().find(" - " + shown + " - 0 file(s) marked\n"), std::string::npos)
            << doc.ModeLine();
        EXPECT_NE(doc.ModeLine(true).find(" - " + number + " - "), std::string::npos)
            << doc.ModeLine(true);
    }
}

// A ZIP replaced on disk after it was opened (saved anew by an editor, a download finishing): the
// list reads its names from the very file the sends read, whatever its path names now, so a row
// names the item that Enter on it sends.
TEST(ItemListingOfAReplacedZip, NamesComeFromTheFileTheSendsRead) {
    if (!real_fixtures::Present())
        REAL_FIXTURES_MISSING();
    listed::Collections collections;
    ASSERT_TRUE(collections.Open(MODE_ZIP));
    CToneferryDoc& doc = collections.Doc();
    // Another archive takes the path: the same member names, another preset in each.
    std::vector<fixture::ZipMember> members;
    for (const listed::Item& item : kItems)
        members.push_back({item.path, listed::ReadFixture("one_amp.syx")});
    const std::filesystem::path zip = collections.Folder() / "set.zip";
    fixture::WriteZip((collections.Folder() / "new.zip").string(), members);
    std::filesystem::rename(collections.Folder() / "new.zip", zip);

    const std::shared_ptr<CItemNameReader> names = doc.MakeItemNameReader();
    for (size_t position = 0; position < doc.ItemCount(); ++position) {
        const listed::Item& item = kItems[*collections.ItemAt(MODE_ZIP, position)];
        EXPECT_EQ(names->Read(position).name, item.name) << item.path;
        if (item.kind != "Preset")
            continue;
        doc.SendItemAt(position);
        EXPECT_NE(doc.ModeLine().find(" \u00B7 " + item.name + " - "), std::string::npos)
            << doc.ModeLine();
    }
}

// A value in kB from /proc/self/status ("VmRSS", "VmHWM"), or -1.
long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Makes VmHWM start again from the current resident size.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A folder's item list reads of each file what its name and kind need: the start of a file larger
// than any image (which says so), and a bank whole, to count its presets, whose memory goes back
// afterwards. The files are sparse; the kernel's own count of the peak resident memory, reset
// before each read, bounds what a read took, whatever the timing.
TEST(ItemListingOfLargeFiles, ReadsNoMoreThanANameAndAKindNeed) {
    TempFolder folder;
    constexpr uint64_t kMB = 1024 * 1024;
    const std::vector<uint8_t> preset = MakePreset(0x03, 1);
    const struct {
        const char* name;
        uint64_t size;
        bool startsAsPreset;
        std::string kind;
    } cases[] = {
        {"zeros.syx", 1024 * kMB, false, TEXT_TOO_LARGE_TO_LIST},
        {"huge.syx", 3 * 1024 * kMB, true, TEXT_TOO_LARGE_TO_LIST},
        {"bank.syx", 48 * kMB, true, "Bank of 1 preset"},
        {"preset.syx", preset.size(), true, "Preset"},
    };
    for (const auto& c : cases) {
        WriteFile(folder.path() / c.name, c.startsAsPreset ? preset : std::vector<uint8_t>{});
        std::filesystem::resize_file(folder.path() / c.name, c.size);
    }
    const CFolderCollection files = CFolderCollection::Scan(folder.path().string());
    ASSERT_EQ(files.Count(), std::size(cases));
    std::vector<size_t> order(files.Count());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    CItemNameReader names(files.MakeListingReader(), order, 0x03);
    for (size_t position = 0; position < files.Count(); ++position) {
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) {
            return files.ListedPath(position) == c.name;
        });
        ASSERT_NE(c, std::end(cases));
        SCOPED_TRACE(c->name);
        ASSERT_TRUE(ResetPeakMemory());
        const long before = StatusKilobytes("VmRSS");
        EXPECT_EQ(names.Read(position).kind, c->kind);
        const long peak = StatusKilobytes("VmHWM") - before;
        const long wholeKB = static_cast<long>(c->size / 1024);
        EXPECT_LT(peak, c->size > LISTED_IMAGE_LIMIT ? 8 * 1024 : wholeKB + 8 * 1024);
#ifndef __SANITIZE_ADDRESS__  // freed memory waits in AddressSanitizer's quarantine
        EXPECT_LT(StatusKilobytes("VmRSS") - before, 4 * 1024);
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ItemListing,
                         ::testing::Values(MODE_FOLDER, MODE_ZIP, MODE_RAR, MODE_AXECHANGE_PRESETS),
                         ModeName);

struct PageNamesCase {
    const char* page;
    std::vector<int32_t> ids;
    std::vector<std::string> names;
};

class ListingNames : public ::testing::TestWithParam<PageNamesCase> {};

TEST_P(ListingNames, OneNameForEachId) {
    const std::string page = GetParam().page;
    const std::vector<uint8_t> bytes(page.begin(), page.end());
    EXPECT_EQ(ScrapeAxeChangeIds(bytes), GetParam().ids);
    EXPECT_EQ(ScrapeAxeChangeNames(bytes), GetParam().names);
    const std::vector<t_listingitem> items = ScrapeAxeChangeListing(bytes);
    ASSERT_EQ(items.size(), GetParam().ids.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, GetParam().ids[i]);
        EXPECT_EQ(items[i].name, GetParam().names[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ListingNames,
    ::testing::Values(
        PageNamesCase{
            "<td class='name'>7</td><td class='name'><a href='x?7'>Vai  To\nLive</a></td>",
            {7},
            {"Vai To Live"}},
        PageNamesCase{"<td class='name'>1</td><td class='name'>AC&amp;DC &lt;3</td>"
                      "<td class='name'>2</td><td class='name'></td><td class='name'>3</td>",
                      {1, 2, 3},
                      {"AC&DC <3", "", ""}},
        // A name cell that never closes runs to the end of the page.
        PageNamesCase{"<td class='name'>4</td><td class='name'> Clean ", {4}, {"Clean"}},
        // A page cut off inside a name cell's own marker ends there, with no name.
        PageNamesCase{"<td class='name'>5</td><td class='name'", {5}, {""}},
        PageNamesCase{"<td class='name'>6<td class='name'", {6}, {""}},
        PageNamesCase{"no cells at all", {}, {}}));

}  // namespace
