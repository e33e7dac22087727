// The item list's model, without a window: rows, marks, the current row, the filter and hidden
// names, as tables over a folder tree, a ZIP, a RAR and an AxeChange listing of the same real
// files. Names are read on a thread of their own and come back through the event loop, so the
// tests wait for them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ItemListModel.h"
#include "ListedCollections.h"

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

// The event loop the names come back through.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "item_list_model_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// How long a test waits for names before it fails.
constexpr int NAMES_WAIT_MS = 20000;

class ItemListModelTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        EnsureApplication();
        if (!real_fixtures::Present())
            REAL_FIXTURES_MISSING();
        ASSERT_TRUE(collections.Open(GetParam()));
        model.Refresh();
    }

    std::string Text(int row, int column) const {
        return model.data(model.index(row, column)).toString().toStdString();
    }
    // Asks for the name of every row (as the rows in view do) and waits until they are in.
    bool ReadNamesOfAllRows(CItemListModel& list) {
        for (int row = 0; row < list.rowCount(); ++row)
            list.data(list.index(row, CItemListModel::Kind));
        return QTest::qWaitFor(
            [&] {
                for (int row = 0; row < list.rowCount(); ++row)
                    if (!list.IsNameRead(row))
                        return false;
                return true;
            },
            NAMES_WAIT_MS);
    }
    bool ReadNamesOfAllRows() { return ReadNamesOfAllRows(model); }
    bool Checked(int row) const {
        return model.data(model.index(row, CItemListModel::Mark), Qt::CheckStateRole).toInt() ==
               Qt::Checked;
    }
    // The item of kItems shown in a row.
    size_t ItemOfRow(int row) const {
        return *collections.ItemAt(GetParam(), model.PositionOfRow(row));
    }
    // The row that shows an item of kItems; -1 when none does.
    int RowOfItem(size_t item) const {
        for (int row = 0; row < model.rowCount(); ++row)
            if (ItemOfRow(row) == item)
                return row;
        return -1;
    }

    listed::Collections collections;
    CToneferryDoc& doc = collections.Doc();
    CItemListModel model{doc};
};

TEST_P(ItemListModelTest, OneRowPerItemWithItsColumns) {
    const int mode = GetParam();
    ASSERT_EQ(model.rowCount(), static_cast<int>(kItems.size()));
    EXPECT_EQ(model.columnCount(), CItemListModel::ColumnCount);
    // Rows not read yet show no name; asking for them has them read, and their rows change.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model.IsNameRead(1));
    EXPECT_EQ(Text(1, CItemListModel::Name), "");
    ASSERT_TRUE(ReadNamesOfAllRows());
    EXPECT_FALSE(changed.isEmpty());
    for (int row = 0; row < model.rowCount(); ++row) {
        const listed::Item& item = kItems[ItemOfRow(row)];
        EXPECT_EQ(Text(row, CItemListModel::Position), std::to_string(row + 1));
        EXPECT_FALSE(Checked(row));
        EXPECT_EQ(Text(row, CItemListModel::Name), item.name);
        EXPECT_EQ(Text(row, CItemListModel::Path),
                  listed::Collections::ExpectedPath(mode, ItemOfRow(row)));
        if (mode == MODE_AXECHANGE_PRESETS) {
            EXPECT_EQ(Text(row, CItemListModel::Kind), "");
            EXPECT_EQ(Text(row, CItemListModel::Size), "");
        } else {
            EXPECT_EQ(Text(row, CItemListModel::Kind), item.kind);
            EXPECT_EQ(
                Text(row, CItemListModel::Size),
                CItemListModel::SizeText(listed::ReadFixture(item.fixture).size()).toStdString());
        }
        EXPECT_TRUE(model.flags(model.index(row, CItemListModel::Mark)) & Qt::ItemIsUserCheckable);
    }
}

TEST_P(ItemListModelTest, TheCheckMarksAndUnmarksTheItem) {
    const QModelIndex check = model.index(2, CItemListModel::Mark);
    ASSERT_TRUE(model.setData(check, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(Checked(2));
    EXPECT_TRUE(doc.IsItemMarked(model.PositionOfRow(2)));
    EXPECT_EQ(doc.MarkCount(), 1u);

    // A mark made elsewhere (the Mark button) shows after a refresh.
    doc.SetItemMarked(model.PositionOfRow(0), true);
    model.Refresh();
    EXPECT_TRUE(Checked(0));

    ASSERT_TRUE(model.setData(check, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(Checked(2));
    EXPECT_EQ(doc.MarkCount(), 1u);
    // Other columns and roles do not mark.
    EXPECT_FALSE(
        model.setData(model.index(1, CItemListModel::Name), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(doc.IsItemMarked(model.PositionOfRow(1)));
}

TEST_P(ItemListModelTest, TheCurrentRowFollowsTheDocumentAndActivation) {
    QSignalSpy moved(&model, &CItemListModel::currentRowChanged);
    // Opening a folder or an archive sends its first item; a listing has none current.
    EXPECT_EQ(model.CurrentRow(), GetParam() == MODE_AXECHANGE_PRESETS ? -1 : 0);

    // A preset whose row is not current yet.
    const int row = RowOfItem(0) == model.CurrentRow() ? RowOfItem(1) : RowOfItem(0);
    model.ActivateRow(row);
    EXPECT_EQ(model.CurrentRow(), row);
    EXPECT_EQ(doc.CurrentPosition(), model.PositionOfRow(row));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), row);

    doc.SendNextItem();
    model.Refresh();
    EXPECT_EQ(model.CurrentRow(), (row + 1) % model.rowCount());

    // A shuffle gives a new order: the rows are read again, none current until one is sent.
    doc.ShuffleItems();
    model.Refresh();
    EXPECT_EQ(model.rowCount(), static_cast<int>(kItems.size()));
    EXPECT_EQ(model.CurrentRow(), 0);
}

struct FilterCase {
    const char* text;
    // Items of kItems shown, in a folder or an archive and in the listing (whose paths are ids
    // and names only).
    std::vector<size_t> files;
    std::vector<size_t> listing;
};

const std::vector<FilterCase> kFilters = {
    {"", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
    {"vai", {0}, {0}},               // by name
    {"LEAD", {0, 1}, {}},            // by path, any letter case
    {"kitchen", {2}, {2}},           // an IR's own name
    {"bank_a", {3}, {}},             // a bank has no name but a path
    {"overdrive", {4}, {4}},         // an older model's preset, by its own name
    {"50", {}, {0, 1, 2, 3, 4, 5}},  // the listing's ids
    {"no such thing", {}, {}},
};

TEST_P(ItemListModelTest, TheFilterKeepsRowsByNameOrPath) {
    const bool listing = GetParam() == MODE_AXECHANGE_PRESETS;
    // No name is read before the filter is set: names not yet in view are read for it, and
    // the rows they match join, in the document's order.
    for (const FilterCase& filter : kFilters) {
        model.SetFilter(QString::fromUtf8(filter.text));
        if (*filter.text) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.AllNamesRead(); }, NAMES_WAIT_MS));
        }
        std::vector<size_t> shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            shown.push_back(ItemOfRow(row));
            if (row > 0) {
                EXPECT_LT(model.PositionOfRow(row - 1), model.PositionOfRow(row));
            }
        }
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, listing ? filter.listing : filter.files) << "filter " << filter.text;
    }

    // The current item filtered out has no row; clearing the filter brings it back.
    model.SetFilter("");
    model.ActivateRow(RowOfItem(1));
    model.SetFilter("kitchen");
    EXPECT_EQ(model.CurrentRow(), -1);
    model.SetFilter("");
    EXPECT_EQ(model.CurrentRow(), RowOfItem(1));
    // Positions stay those of the document's order, whatever is filtered.
    model.SetFilter("kitchen");
    EXPECT_EQ(Text(0, CItemListModel::Position), std::to_string(model.PositionOfRow(0) + 1));
}

TEST_P(ItemListModelTest, HiddenNamesHideTheNameAndPathColumns) {
    model.SetHideNames(true);
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_EQ(Text(row, CItemListModel::Name), "");
        EXPECT_EQ(Text(row, CItemListModel::Path), "");
        EXPECT_EQ(Text(row, CItemListModel::Position), std::to_string(row + 1));
    }
    model.SetHideNames(false);
    ASSERT_TRUE(ReadNamesOfAllRows());
    EXPECT_EQ(Text(RowOfItem(0), CItemListModel::Name), kItems[0].name);
}

// A listing left, or a file sent by itself, leaves nothing to step through.
TEST_P(ItemListModelTest, NoRowsOnceNothingIsSteppedThrough) {
    if (GetParam() == MODE_AXECHANGE_PRESETS)
        doc.LeaveAxeChangeListing();
    else
        ASSERT_TRUE(doc.OnOpenDocument(real_fixtures::Path("one_amp.syx")));
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.CurrentRow(), -1);
}

// Names are read on their own thread while this one sends: round after round of new orders,
// every send gives the very bytes it gives with no name read beside it, and every name comes in
// for its own row.
TEST_P(ItemListModelTest, NamesAreReadWhileItemsAreSent) {
    const int mode = GetParam();
    // Sends each preset of the order; the bytes each sent, by item of kItems.
    const auto sendPresets = [&] {
        std::map<size_t, std::vector<uint8_t>> sent;
        for (size_t position = 0; position < doc.ItemCount(); ++position) {
            const size_t item = *collections.ItemAt(mode, position);
            if (kItems[item].kind != "Preset")
                continue;  // banks open an audition and IRs ask for a cab block first
            const size_t before = collections.SentBytes().size();
            doc.SendItemAt(position);
            const std::vector<uint8_t> all = collections.SentBytes();
            sent[item].assign(all.begin() + static_cast<ptrdiff_t>(before), all.end());
        }
        return sent;
    };
    const std::map<size_t, std::vector<uint8_t>> alone = sendPresets();
    ASSERT_EQ(alone.size(), 2u);
    for (const auto& [item, bytes] : alone)
        ASSERT_GE(bytes.size(), listed::ReadFixture(kItems[item].fixture).size());

    for (int round = 0; round < 20; ++round) {
        doc.ShuffleItems();
        model.Refresh();
        for (int row = 0; row < model.rowCount(); ++row)
            model.data(model.index(row, CItemListModel::Kind));
        ASSERT_EQ(sendPresets(), alone) << "round " << round;
        ASSERT_TRUE(ReadNamesOfAllRows());
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(Text(row, CItemListModel::Name), kItems[ItemOfRow(row)].name);
    }
}

// The collection closed or replaced, or the model gone, while names are being read: names read
// for items since replaced are dropped, those held in memory stay valid for the reads under way,
// and a model stops its reading cleanly.
TEST_P(ItemListModelTest, ClosingTheCollectionWhileNamesAreReadIsSafe) {
    const int mode = GetParam();
    for (int round = 0; round < 10; ++round) {
        {
            // Gone with every name being read.
            CItemListModel list{doc};
            list.SetFilter("no such thing");
        }
        // A new order whose names are being read, then the collection goes.
        doc.ShuffleItems();
        model.Refresh();
        model.SetFilter("o");
        if (mode == MODE_RAR)
            doc.FreeHeldContents();  // the members' bytes go with it
        else if (mode == MODE_AXECHANGE_PRESETS)
            doc.LeaveAxeChangeListing();
        else
            ASSERT_TRUE(doc.OnOpenDocument(real_fixtures::Path("one_amp.syx")));
        QCoreApplication::processEvents();  // names read by now come in before the list is told
        model.Refresh();
        EXPECT_EQ(model.rowCount(), 0);
        QCoreApplication::processEvents();  // and after it
        EXPECT_EQ(model.rowCount(), 0);

        // The collection again, in its own order: each row gets its own item's name, none of
        // the order read before. Its names are read by the same thread after every name asked
        // for above, and come back the same way: once they are all in, so is every earlier
        // one, and none of those took a row.
        model.SetFilter("");
        ASSERT_TRUE(collections.Open(mode));
        model.Refresh();
        ASSERT_TRUE(ReadNamesOfAllRows());
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(Text(row, CItemListModel::Name), kItems[ItemOfRow(row)].name);
    }
}

// Every change of collection, while the list still shows the rows it read before: the window
// repaints during the boxes and the downloads of a change, before the list has been told. A row
// asked for then reads as nothing (never as an item of another collection, never as an error);
// once told, the list shows the document's items.
TEST_P(ItemListModelTest, EveryChangeOfCollectionReadsSafelyBeforeAndAfterTheListIsTold) {
    const int mode = GetParam();
    // Every cell of every row, in every role a view asks for; true when all read as nothing.
    const auto repaint = [&] {
        bool nothing = true;
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                for (int role : {Qt::DisplayRole, Qt::ToolTipRole, Qt::CheckStateRole})
                    nothing = !model.data(model.index(row, column), role).isValid() && nothing;
        return nothing;
    };
    collections.Prompts().onBox = [&](const std::string&) { repaint(); };
    doc.SetSiteWaitHandler([&] {
        repaint();
        return true;
    });
    collections.Http().wait = doc.SiteWaiter();
    collections.ServeListing();
    const std::string listingUrl =
        AxeChangeListingUrl(listed::kAxeChangeBase, AxeChangeListing::Presets, 0x03);
    const t_httpresponse listing = collections.Http().responses[listingUrl];
    WriteFile(collections.Folder() / "broken.rar", {'R', 'a', 'r', '!'});

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"listing that cannot be had",
         [&] {
             collections.Http().responses[listingUrl].status = 500;
             doc.SetAxeChangeSwitch(AxeChangeListing::Presets, true);
             collections.Http().responses[listingUrl] = listing;
         }},
        {"open", [&] { collections.Open(mode == MODE_AXECHANGE_PRESETS ? MODE_FOLDER : mode); }},
        {"listing", [&] { doc.SetAxeChangeSwitch(AxeChangeListing::Presets, true); }},
        {"narrowed to the marks",
         [&] {
             doc.SetItemMarked(1, true);
             doc.SetItemMarked(3, true);
             doc.UseMarkedItems();
         }},
        {"listing left", [&] { doc.SetAxeChangeSwitch(AxeChangeListing::Presets, false); }},
        {"open again", [&] { collections.Open(mode); }},
        {"open that fails",
         [&] { doc.OnOpenDocument((collections.Folder() / "broken.rar").string()); }},
        {"open", [&] { collections.Open(mode == MODE_AXECHANGE_PRESETS ? MODE_RAR : mode); }},
        {"closed", [&] { doc.OnCloseDocument(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        model.Refresh();
        ASSERT_TRUE(ReadNamesOfAllRows());
        const uint64_t revision = doc.OrderRevision();
        const bool navigating = doc.Navigating();
        change.make();
        if (doc.OrderRevision() != revision || doc.Navigating() != navigating) {
            EXPECT_TRUE(repaint()) << "a row of the collection before shows";
        }
        model.Refresh();
        repaint();
        EXPECT_EQ(model.rowCount(), static_cast<int>(doc.Navigating() ? doc.ItemCount() : 0));
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(Text(row, CItemListModel::Path), doc.ItemPath(model.PositionOfRow(row)));
    }
    doc.SetSiteWaitHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sources, ItemListModelTest,
                         ::testing::Values(MODE_FOLDER, MODE_ZIP, MODE_RAR, MODE_AXECHANGE_PRESETS),
                         ModeName);

}  // namespace
