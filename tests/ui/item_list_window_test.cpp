// The item list in the main window: shown below the form with F9 and kept in the settings, the
// window resized with it, the selection showing the current item and sending where it is moved,
// Enter sending a row again, sorting by a header, typing filtering and Esc clearing, hidden names
// hiding the name and path columns, the marks' checks in a dark palette.
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QSettings>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "FakeMidiBackend.h"
#include "ItemListPane.h"
#include "MainWindow.h"
#include "QtSettings.h"
#include "ScriptedHttpClient.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "ToneferryApp.h"
#include "document/ToneferryDoc.h"
#include "settings/Settings.h"

namespace fs = std::filesystem;

namespace {

// One main window over a real document, connected to a fake Axe-Fx II, and a folder of three
// presets tagged 1, 2 and 3.
struct Rig {
    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    CDeviceLink link{std::make_unique<FakeMidiBackend>(midi), prompts};
    CToneferryDoc doc{link, prompts};
    CDocumentManager documents{doc};
    QtSettings settings;
    std::unique_ptr<MainWindow> window;
    TempFolder folder;

    Rig() {
        if (!ConnectFakeDevice(link, midi, 0x03))
            qFatal("the fake device did not connect");
        for (int tag = 1; tag <= 3; ++tag)
            WriteFile(folder / "presets" / ("p" + std::to_string(tag) + ".syx"),
                      MakePreset(0x03, static_cast<uint8_t>(tag)));
        window = std::make_unique<MainWindow>(documents, link, settings);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    CItemListPane* Pane() const { return window->findChild<CItemListPane*>("itemList"); }
    QTableView* Table() const { return Pane()->Table(); }
    QAction* ShowList() const { return window->findChild<QAction*>("viewItemList"); }
    void Open() {
        documents.OpenDocumentFile((folder / "presets").string());
        QCoreApplication::processEvents();  // the list reads the document once a command ends
    }
    std::vector<int> SentTags() const { return PresetTags(midi.sent); }
    // The table's selected row; -1 when none is.
    int SelectedRow() const {
        const QModelIndexList rows = Table()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    }
    size_t PositionOfTableRow(int row) const {
        return Pane()->Model().PositionOfRow(Pane()->ModelRow(row));
    }
    // A click (press and release) in a cell of the table, as a user makes it.
    void ClickRow(int row, int column) const {
        const QRect cell = Table()->visualRect(Table()->model()->index(row, column));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
};

}  // namespace

class ItemListWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_config = std::make_unique<TempFolder>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_config->path().string()));
    }
    void cleanup() { m_config.reset(); }

    void f9ShowsTheListBelowTheFormAndTheSettingIsKept() {
        {
            Rig rig;
            QVERIFY(rig.Pane());
            QVERIFY(!rig.Pane()->isVisible());  // off at first
            const int formOnly = rig.window->height();
            QTest::keyClick(rig.window.get(), Qt::Key_F9);
            QVERIFY(rig.ShowList()->isChecked());
            QVERIFY(rig.Pane()->isVisible());
            QTRY_VERIFY(rig.window->height() > formOnly);  // the window grows to hold it
            QVERIFY(rig.Pane()->y() >= rig.window->findChild<QWidget*>("101")->height());
        }
        QCOMPARE(QtSettings().ReadInt(SETTING_ITEM_LIST, 0), 1);
        {
            Rig rig;
            QVERIFY(rig.Pane()->isVisible());
            QTest::keyClick(rig.window.get(), Qt::Key_F9);
            QVERIFY(!rig.Pane()->isVisible());
        }
        QCOMPARE(QtSettings().ReadInt(SETTING_ITEM_LIST, 1), 0);
    }

    // The selection always shows the current item, and moving it sends: a click on another row,
    // the arrow keys in the table. Right then goes on from there. A click on the current row, or
    // on a row's check, sends nothing; Enter sends the selected row again.
    void theSelectionShowsTheCurrentItemAndMovingItSends() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        Rig rig;
        rig.Open();
        QCOMPARE(rig.Table()->model()->rowCount(), 3);
        QCOMPARE(rig.SelectedRow(), 0);
        QCOMPARE(rig.SentTags(), std::vector<int>{1});

        // Next moves the selection along.
        QTest::keyClick(rig.window.get(), Qt::Key_Right);
        QTRY_COMPARE(rig.SelectedRow(), 1);

        // A click on the first row sends it; Right goes on from it.
        rig.ClickRow(0, CItemListModel::Name);
        QTRY_COMPARE(rig.SentTags(), (std::vector<int>{1, 2, 1}));
        QCOMPARE(rig.SelectedRow(), 0);
        QTest::keyClick(rig.window.get(), Qt::Key_Right);
        QCOMPARE(rig.SentTags(), (std::vector<int>{1, 2, 1, 2}));
        QTRY_COMPARE(rig.SelectedRow(), 1);

        // Down and Up in the table send the row they land on.
        rig.Table()->setFocus();
        QTest::keyClick(rig.Table(), Qt::Key_Down);
        QCOMPARE(rig.SentTags(), (std::vector<int>{1, 2, 1, 2, 3}));
        QCOMPARE(rig.SelectedRow(), 2);
        QTest::keyClick(rig.Table(), Qt::Key_Up);
        QCOMPARE(rig.SentTags(), (std::vector<int>{1, 2, 1, 2, 3, 2}));
        QCOMPARE(rig.doc.CurrentPosition().value(), rig.PositionOfTableRow(1));

        // The current row clicked again, or another row's check: nothing is sent, nothing moves;
        // the check marks its row's item.
        rig.ClickRow(1, CItemListModel::Name);
        rig.ClickRow(2, CItemListModel::Mark);
        QCoreApplication::processEvents();
        QCOMPARE(rig.SentTags(), (std::vector<int>{1, 2, 1, 2, 3, 2}));
        QCOMPARE(rig.SelectedRow(), 1);
        QVERIFY(rig.doc.IsItemMarked(rig.PositionOfTableRow(2)));

        // Enter sends the selected row again.
        QTest::keyClick(rig.Table(), Qt::Key_Return);
        QCOMPARE(rig.SentTags(), (std::vector<int>{1, 2, 1, 2, 3, 2, 2}));
    }

    // A header's click sorts the rows by its column, up, then down, then back to the collection's
    // order; Next still steps through the collection in its own order, and the selection follows
    // the current item wherever its row is.
    void aHeaderClickSortsTheRowsButNotTheAudition() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        Rig rig;
        rig.Open();
        QHeaderView* header = rig.Table()->horizontalHeader();
        const auto clickHeader = [&](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        const auto paths = [&] {
            QStringList shown;
            for (int row = 0; row < rig.Table()->model()->rowCount(); ++row)
                shown << rig.Table()->model()->index(row, CItemListModel::Path).data().toString();
            return shown;
        };
        const QStringList collection = paths();
        QStringList up = collection;
        up.sort();
        QStringList down = up;
        std::reverse(down.begin(), down.end());

        clickHeader(CItemListModel::Path);
        QCOMPARE(paths(), up);
        clickHeader(CItemListModel::Path);
        QCOMPARE(paths(), down);
        QCOMPARE(rig.doc.CurrentPosition().value(), rig.PositionOfTableRow(rig.SelectedRow()));
        QTest::keyClick(rig.window.get(), Qt::Key_Right);
        QCOMPARE(rig.doc.CurrentPosition().value(), size_t{1});  // the collection's next item
        QTRY_COMPARE(rig.PositionOfTableRow(rig.SelectedRow()), size_t{1});
        clickHeader(CItemListModel::Path);
        QCOMPARE(paths(), collection);
    }

    // With the list, the window is resized freely (the form alone keeps one size), the list takes
    // the room, and the window's size and the columns' widths are kept for the next start.
    void withTheListTheWindowResizesAndKeepsItsSize() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        QSize grown;
        int wideName = 0;
        {
            Rig rig;
            rig.Open();
            MainWindow& window = *rig.window;
            QVERIFY(window.minimumSize() != window.maximumSize());
            QVERIFY(window.minimumHeight() < window.height());
            // Smaller, then larger: the list's table takes what the window is given.
            const QSize small = window.minimumSize() + QSize(40, 30);
            window.resize(small);
            QTRY_COMPARE(window.size(), small);
            const int tableHeight = rig.Table()->height();
            grown = small + QSize(110, 200);
            window.resize(grown);
            QTRY_COMPARE(window.size(), grown);
            QTRY_VERIFY(rig.Table()->height() >= tableHeight + 200);
            QHeaderView* header = rig.Table()->horizontalHeader();
            wideName = header->sectionSize(CItemListModel::Name) + 77;
            header->resizeSection(CItemListModel::Name, wideName);

            // Without the list: one size again, the form's.
            QTest::keyClick(&window, Qt::Key_F9);
            QTRY_COMPARE(window.minimumSize(), window.maximumSize());
            QVERIFY(window.height() < grown.height());
            QTest::keyClick(&window, Qt::Key_F9);  // and back, at the size it had
            QTRY_COMPARE(window.size(), grown);
        }
        QCOMPARE(QtSettings().ReadInt(SETTING_ITEM_LIST_WIDTH, 0), grown.width());
        QCOMPARE(QtSettings().ReadInt(SETTING_ITEM_LIST_HEIGHT, 0), grown.height());
        Rig rig;
        QTRY_COMPARE(rig.window->size(), grown);
        QCOMPARE(rig.Table()->horizontalHeader()->sectionSize(CItemListModel::Name), wideName);
    }

    // An unchecked mark shows in a dark palette too: its box stands out from the row's
    // background.
    void uncheckedMarksShowInADarkPalette() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(35, 35, 35));
        dark.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Button, QColor(53, 53, 53));
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::black);
        const QPalette before = QApplication::palette();
        QApplication::setPalette(dark);
        struct Restore {
            QPalette palette;
            ~Restore() { QApplication::setPalette(palette); }
        } restore{before};
        Rig rig;
        rig.Open();
        // A row that is not selected, and its mark's cell as drawn.
        const QRect cell =
            rig.Table()->visualRect(rig.Table()->model()->index(2, CItemListModel::Mark));
        const QImage drawn = rig.Table()->viewport()->grab(cell).toImage();
        const QColor background = drawn.pixelColor(1, drawn.height() / 2);
        int contrasting = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (std::abs(pixel.lightness() - background.lightness()) >= 60)
                    ++contrasting;
            }
        // The box's frame: a few dozen pixels at least.
        QVERIFY2(contrasting >= 20, qPrintable(QString::number(contrasting)));
        // For the eye: the whole window in the dark palette, where TONEFERRY_SHOTS names a folder.
        if (qEnvironmentVariableIsSet("TONEFERRY_SHOTS"))
            rig.window->grab().save(qEnvironmentVariable("TONEFERRY_SHOTS") +
                                    "/item-list-dark-palette.png");
    }

    // Two names of bytes that are not UTF-8, and one with a line feed, are shown written out:
    // every row reads differently, on one line.
    void rowsShowNamesThatWouldNotShowWrittenOut() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        Rig rig;
        const fs::path odd = rig.folder / "odd";
        WriteFile(odd / "\xFE.syx", MakePreset(0x03, 1));
        WriteFile(odd / "\xFF.syx", MakePreset(0x03, 2));
        WriteFile(odd / "two\nlines.syx", MakePreset(0x03, 3));
        rig.documents.OpenDocumentFile(odd.string());
        QCoreApplication::processEvents();
        QStringList paths;
        for (int row = 0; row < rig.Table()->model()->rowCount(); ++row)
            paths << rig.Table()->model()->index(row, CItemListModel::Path).data().toString();
        paths.sort();
        QCOMPARE(paths, (QStringList{"\\xFE.syx", "\\xFF.syx", "two\\nlines.syx"}));
    }

    void typingFiltersAndEscClearsBeforeClosing() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        Rig rig;
        rig.Open();
        rig.Table()->setFocus();
        QTest::keyClicks(rig.Table(), "p2");
        QCOMPARE(rig.Pane()->FilterField()->text(), QString("p2"));
        QCOMPARE(rig.Table()->model()->rowCount(), 1);
        // Keys typed into the filter are text, not commands: nothing was marked or stepped.
        QTest::keyClick(rig.Pane()->FilterField(), Qt::Key_Space);
        QTest::keyClick(rig.Pane()->FilterField(), Qt::Key_Backspace);
        QCOMPARE(rig.doc.MarkCount(), 0u);
        QCOMPARE(rig.doc.CurrentPosition().value(), 0u);

        QTest::keyClick(rig.Pane()->FilterField(), Qt::Key_Escape);
        QCOMPARE(rig.Pane()->FilterField()->text(), QString());
        QCOMPARE(rig.Table()->model()->rowCount(), 3);
        QVERIFY(rig.window->isVisible());
        QTest::keyClick(rig.Table(), Qt::Key_Escape);  // no filter left: the window closes
        QTRY_VERIFY(!rig.window->isVisible());
    }

    void hiddenNamesHideTheNameAndPathColumns() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        Rig rig;
        rig.Open();
        auto* hide = rig.window->findChild<QCheckBox*>("1010");
        hide->click();
        QVERIFY(hide->isChecked());
        QVERIFY(rig.Table()->isColumnHidden(CItemListModel::Name));
        QVERIFY(rig.Table()->isColumnHidden(CItemListModel::Path));
        QVERIFY(!rig.Table()->isColumnHidden(CItemListModel::Kind));
        QCOMPARE(rig.Table()->model()->index(0, CItemListModel::Path).data().toString(), QString());
        hide->click();
        QVERIFY(!rig.Table()->isColumnHidden(CItemListModel::Path));
    }

    // The AxeChange switch ticked over a folder while the list shows it, and the listing cannot
    // be had: the window repaints its rows during the request and behind the box that says so,
    // before the list has been told, and the program goes on as at start.
    void aListingThatCannotBeHadWhileTheListShowsAFolder() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        Rig rig;
        rig.Open();
        QCOMPARE(rig.Table()->model()->rowCount(), 3);
        auto http = std::make_shared<ScriptedHttpClient>();
        rig.doc.SetHttpClient(http);
        rig.doc.SetAxeChangeHost("http://127.0.0.1:9");
        http->wait = rig.doc.SiteWaiter();  // the window's own wait: it handles its events
        int paints = 0;
        rig.prompts.onBox = [&](const std::string&) {
            rig.window->grab();  // paints every row the table shows
            ++paints;
        };
        auto* axeSwitch = rig.window->findChild<QCheckBox*>("1019");
        QTest::mouseClick(axeSwitch, Qt::LeftButton);
        QCOMPARE(paints, 1);
        QCOMPARE(rig.prompts.boxes.size(), size_t(1));
        QVERIFY(!axeSwitch->isChecked());
        QCOMPARE(rig.doc.Mode(), int(MODE_NONE));
        QCOMPARE(rig.window->StatusText(), std::string(TEXT_INITIAL_STATUS));
        QTRY_COMPARE(rig.Table()->model()->rowCount(), 0);
        rig.window->grab();
        QVERIFY(rig.window->isVisible());
    }

  private:
    std::unique_ptr<TempFolder> m_config;
};

QTEST_MAIN(ItemListWindowTest)
#include "item_list_window_test.moc"
