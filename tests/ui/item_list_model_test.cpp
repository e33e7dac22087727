// The item list's model, without a window: rows, marks, the current row, the filter and hidden
// names, as tables over a folder tree, a ZIP, a RAR and an AxeChange listing of the same real
// files.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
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

class ItemListModelTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!real_fixtures::Present())
            REAL_FIXTURES_MISSING();
        ASSERT_TRUE(collections.Open(GetParam()));
        model.Refresh();
    }

    std::string Text(int row, int column) const {
        return model.data(model.index(row, column)).toString().toStdString();
    }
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
            EXPECT_EQ(Text(row, CItemListModel::Size),
                      std::to_string(listed::ReadFixture(item.fixture).size()));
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
    {"", {0, 1, 2, 3}, {0, 1, 2, 3}},
    {"vai", {0}, {0}},         // by name
    {"LEAD", {0, 1}, {}},      // by path, any letter case
    {"kitchen", {2}, {2}},     // an IR's own name
    {"bank_a", {3}, {}},       // a bank has no name but a path
    {"50", {}, {0, 1, 2, 3}},  // the listing's ids
    {"no such thing", {}, {}},
};

TEST_P(ItemListModelTest, TheFilterKeepsRowsByNameOrPath) {
    const bool listing = GetParam() == MODE_AXECHANGE_PRESETS;
    for (const FilterCase& filter : kFilters) {
        model.SetFilter(QString::fromUtf8(filter.text));
        std::vector<size_t> shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.push_back(ItemOfRow(row));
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

INSTANTIATE_TEST_SUITE_P(Sources, ItemListModelTest,
                         ::testing::Values(MODE_FOLDER, MODE_ZIP, MODE_RAR, MODE_AXECHANGE_PRESETS),
                         ModeName);

}  // namespace
