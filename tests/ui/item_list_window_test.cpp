// The item list in the main window: shown below the form with F9 and kept in the settings, the
// current item selected, Enter and a double click sending a row as Next does, typing filtering
// and Esc clearing, hidden names hiding the name and path columns.
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QtTest>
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

    void theCurrentItemIsSelectedAndEnterSendsARow() {
        QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
        Rig rig;
        rig.Open();
        QCOMPARE(rig.Table()->model()->rowCount(), 3);
        QCOMPARE(rig.Table()->currentIndex().row(), rig.Pane()->Model().CurrentRow());
        QCOMPARE(rig.Pane()->Model().CurrentRow(), 0);

        // Next moves the selection along.
        QTest::keyClick(rig.window.get(), Qt::Key_Right);
        QTRY_COMPARE(rig.Table()->currentIndex().row(), 1);

        // Enter on the third row sends it.
        const int row = 2;
        rig.Table()->setFocus();
        rig.Table()->setCurrentIndex(rig.Table()->model()->index(row, CItemListModel::Name));
        const size_t sent = rig.midi.sent.size();
        QTest::keyClick(rig.Table(), Qt::Key_Return);
        QVERIFY(rig.midi.sent.size() > sent);
        QCOMPARE(rig.doc.CurrentPosition().value(), rig.Pane()->Model().PositionOfRow(row));

        // A double click on another row sends that one.
        const int other = row == 0 ? 1 : 0;
        const QRect cell =
            rig.Table()->visualRect(rig.Table()->model()->index(other, CItemListModel::Name));
        // A double click is a press and release, then the second press.
        QTest::mouseClick(rig.Table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(rig.Table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(rig.doc.CurrentPosition().value(), rig.Pane()->Model().PositionOfRow(other));
        QTRY_COMPARE(rig.Table()->currentIndex().row(), other);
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
