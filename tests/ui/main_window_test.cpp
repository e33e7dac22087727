// The main window over a real document and a fake device: the form, the command keys whatever
// control has the focus, the control states per kind of collection, the auto-advance and close
// timers, dropped files, closing through the document, the settings, the bank audition, the About
// box and the icons of message boxes.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "AboutDialog.h"
#include "BankAuditionDialog.h"
#include "DialogUnits.h"
#include "FakeMidiBackend.h"
#include "LoopbackHttpServer.h"
#include "MainWindow.h"
#include "ProgramIcon.h"
#include "PushPinButton.h"
#include "QtSettings.h"
#include "QtUserPrompts.h"
#include "RarFixture.h"
#include "ScriptedHttpClient.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "ToneferryApp.h"
#include "ZipFixture.h"
#include "desktop/SyxAssociation.h"
#include "document/StatusLine.h"
#include "document/ToneferryDoc.h"

namespace fs = std::filesystem;

namespace {

// Answers the marked-files offer from a script: accepted (the marks are dropped) or dismissed.
class ScriptedOffer : public IMarkedFilesOffer {
  public:
    explicit ScriptedOffer(CToneferryDoc& doc) : m_doc(doc) {}
    bool OfferMarkedFiles() override {
        ++offers;
        if (accept)
            m_doc.ClearMarks();
        return accept;
    }
    bool accept = true;
    int offers = 0;

  private:
    CToneferryDoc& m_doc;
};

// Receives the URLs that the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

// Collections of presets tagged 1, 2, 3 (and a lone preset tagged 9) in every kind of source.
struct Collections {
    TempFolder folder;
    std::string presets, zip, rar, single, unreadable;

    Collections() {
        const std::vector<uint8_t> p1 = MakePreset(0x03, 1), p2 = MakePreset(0x03, 2),
                                   p3 = MakePreset(0x03, 3);
        WriteFile(folder / "presets" / "a.syx", p1);
        WriteFile(folder / "presets" / "b.syx", p2);
        WriteFile(folder / "presets" / "c.syx", p3);
        WriteFile(folder / "set.zip",
                  fixture::BuildRawZip({{"a.syx", p1}, {"b.syx", p2}, {"c.syx", p3}}));
        WriteFile(folder / "set.rar",
                  fixture::BuildRar5({{"a.syx", p1}, {"b.syx", p2}, {"c.syx", p3}}));
        WriteFile(folder / "lone.syx", MakePreset(0x03, 9));
        WriteFile(folder / "unreadable.syx", {0x01, 0x02, 0x03});
        presets = (folder / "presets").string();
        zip = (folder / "set.zip").string();
        rar = (folder / "set.rar").string();
        single = (folder / "lone.syx").string();
        unreadable = (folder / "unreadable.syx").string();
    }
};

// Records what the association switch asks of the desktop.
class RecordingAssociation : public ISyxAssociation {
  public:
    void RegisterShellFileTypes() override { calls.push_back("register"); }
    void UnregisterShellFileTypes() override { calls.push_back("unregister"); }
    void ReleaseShellFileTypes() override { calls.push_back("release"); }
    std::vector<std::string> calls;
};

// One main window over a real document, connected to a fake Axe-Fx II.
struct Rig {
    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    CDeviceLink link{std::make_unique<FakeMidiBackend>(midi), prompts};
    CToneferryDoc doc{link, prompts};
    CDocumentManager documents{doc};
    ScriptedOffer offer{doc};
    QtSettings settings;
    std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
    std::unique_ptr<MainWindow> window;

    Rig() {
        if (!ConnectFakeDevice(link, midi, 0x03))
            qFatal("the fake device did not connect");
        doc.SetHttpClient(http);
        window = std::make_unique<MainWindow>(documents, link, settings);
        doc.SetMarkedFilesOffer(&offer);  // in place of the window's dialog
        window->show();
    }

    template <typename T = QWidget>
    T* Get(const char* id) const {
        T* found = window->findChild<T*>(id);
        if (!found)
            qFatal("no control %s", id);
        return found;
    }
    QTimer* Timer(const char* name) const { return window->findChild<QTimer*>(name); }

    // Tags of the presets that reached the device, in order.
    std::vector<int> SentTags() const { return PresetTags(midi.sent); }
    // Where each preset sent so far stands in the collection's present order (a folder keeps
    // the order in which the file system lists it).
    std::vector<int> SentPositions() const {
        std::map<int, int> positions;
        for (size_t i = 0; i < doc.ItemCount(); ++i) {
            const std::string name = doc.ItemName(i);
            positions[name[name.size() - 5] - 'a' + 1] = static_cast<int>(i);
        }
        std::vector<int> sent;
        for (int tag : SentTags())
            sent.push_back(positions.count(tag) ? positions[tag] : -1);
        return sent;
    }
    void Open(const std::string& path) { documents.OpenDocumentFile(path); }
    void Click(const char* id) const { QTest::mouseClick(Get(id), Qt::LeftButton); }
};

// The text a control shows: a link's without its markup, a list's entries joined by "|".
QString ShownText(QWidget* widget) {
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries.append(list->itemText(i));
        return entries.join('|');
    }
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->textFormat() == Qt::RichText
                   ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                   : QString(label->text()).remove('&');
    // Without the "&" that marks the letter Alt reaches the control by.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return QString(button->text()).remove('&');
    return {};
}

// What the control states table says for a situation; -1 where it says nothing.
struct States {
    int next, prev, mark, collection, loopEnabled, loopChecked, useMarked;
};

States Observe(const Rig& rig) {
    auto on = [&](const char* id) { return rig.Get(id)->isEnabled() ? 1 : 0; };
    int collection = on("1006");
    for (const char* id : {"1007", "1010", "1011"})
        if (on(id) != collection)
            collection = -2;  // the four collection controls disagree
    return {on("1003"), on("1004"), on("1008"),
            collection, on("1012"), rig.Get<QCheckBox>("1012")->isChecked() ? 1 : 0,
            on("1018")};
}

void ExpectStates(const Rig& rig, const States& want) {
    const States got = Observe(rig);
    const int gotValues[] = {got.next,        got.prev,        got.mark,     got.collection,
                             got.loopEnabled, got.loopChecked, got.useMarked};
    const int wantValues[] = {want.next,        want.prev,        want.mark,     want.collection,
                              want.loopEnabled, want.loopChecked, want.useMarked};
    const char* names[] = {"Next",         "Prev",         "Mark",      "collection controls",
                           "loop enabled", "loop checked", "use marked"};
    for (int i = 0; i < 7; ++i)
        if (wantValues[i] >= 0)
            QVERIFY2(gotValues[i] == wantValues[i], names[i]);
}

// Runs `answer` on the next modal window once it is up (message box, About box).
void OnNextModal(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        answer(modal);
    });
}

void Drop(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Every test gets its own settings file.
    void init() {
        m_config = std::make_unique<TempFolder>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_config->path().string()));
    }
    void cleanup() { m_config.reset(); }

    void formHasEveryControlInItsPlace_data();
    void formHasEveryControlInItsPlace();
    void windowIsFixedWithItsCaptionAndMenu();
    void firstStartShowsTheDefaults();
    void everyControlExplainsItselfAndTheDeviceIsNamed();

    void everyControlIsReachedFromTheKeyboard();
    void associationSwitchShowsItsState();
    void aBankMetWhileAKeyIsHeldOpensOnceItIsReleased();
    void commandKeysWinOverTheFocusedControl_data();
    void commandKeysWinOverTheFocusedControl();
    void disabledButtonsIgnoreTheirKeysAndClicks();
    void autoRepeatQueuedDuringASendIsDropped();
    void openingSetsTheControls_data();
    void openingSetsTheControls();
    void buttonsStepThroughEveryKindOfCollection_data();
    void buttonsStepThroughEveryKindOfCollection();
    void markMovesOnOrNotes_data();
    void markMovesOnOrNotes();
    void aMarkIsASetThatShowsAndOutlivesUseMarked();
    void randomizeAndCabBlockResend();
    void statusLineAndProgress();
    void everyReasonFitsTheStatusLine_data();
    void everyReasonFitsTheStatusLine();

    void autoAdvanceFollowsTheSwitchAndTheSecondsList();
    void autoAdvanceTickStepsWhileNextIsEnabled();
    void manualStepsRestartTheCountdown();

    void everyCloseRequestGoesThroughTheDocument_data();
    void everyCloseRequestGoesThroughTheDocument();
    void droppedPathsOpenInTurn();
    void startOverBeginsAgainAtTheFirstItemWithNoMarks();
    void fileMenuOpensThroughTheDocumentAndRemembers();

    void settingsAreReadWhenTheWindowIsMade_data();
    void settingsAreReadWhenTheWindowIsMade();
    void settingsAreWrittenWhenTheWindowGoes();
    void unusableSettingsNeverStopTheProgram();

    void pinAndSwitches();
    void bankFilesOpenTheAuditionBesideTheWindow();
    void bankAuditionGoesBesideTheWindow_data();
    void bankAuditionGoesBesideTheWindow();
    void siteRequestsKeepTheWindowPaintingAndEndOnClose();
    void siteRequestsAreGivenUpByEscAndTheSwitch_data();
    void siteRequestsAreGivenUpByEscAndTheSwitch();
    void waitCursorEndsBeforeTheBox();
    void openingAPathTurnsTheSwitchOff();
    void autoAdvanceRunsOnThroughTheSwitches();
    void unusableSiteAddressIsReportedOnceAndRequestsNothing();
    void aboutBoxFitsAnyFont();
    void aboutBoxAndDonationLinks();
    void messageBoxesCarryTheIconOfTheirKind_data();
    void messageBoxesCarryTheIconOfTheirKind();
    void slotMenuReachesEverySlotUnderItsTitle_data();
    void slotMenuReachesEverySlotUnderItsTitle();

  private:
    std::unique_ptr<TempFolder> m_config;
};

// ---------------------------------------------------------------------------------------------
// The form

void MainWindowTest::formHasEveryControlInItsPlace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("units");  // x, y, width, height in dialog units
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("points");  // the desktop font's size; 0: as the system has it

    struct Row {
        const char* id;
        QString text;
        QRect units;
        bool enabled;
    };
    const Row rows[] = {
        {"1001", TEXT_INITIAL_STATUS, QRect(8, 24, 320, 39), true},
        {"1019", "Navigate in AxeChange presets", QRect(20, 7, 117, 16), true},
        {"1020", "Navigate in AxeChange IRs", QRect(199, 7, 115, 16), true},
        {"1017", "", QRect(320, 0, 15, 14), true},
        {"1004", "Prev !", QRect(7, 64, 53, 15), false},
        {"1000", "", QRect(62, 67, 211, 9), true},
        {"1003", "Next !", QRect(275, 64, 53, 15), false},
        {"1008", "Mark IR/Preset", QRect(127, 79, 82, 15), false},
        {"1018", "Now use the marked files", QRect(121, 94, 93, 15), false},
        {"1011", "Randomize order", QRect(246, 107, 82, 15), false},
        {"1014", "1|2|Both", QRect(55, 109, 35, 41), true},
        {"1012", "Loop at the end", QRect(7, 123, 65, 11), false},
        {"1015", "Associated with .syx files", QRect(234, 127, 94, 16), true},
        {"1010", "Hide names during auditions", QRect(7, 135, 113, 11), false},
        {"1006", "Automatically send next file after", QRect(7, 147, 124, 11), false},
        {"1007", "5|10|15|20|25|30|60", QRect(133, 146, 28, 77), false},
        {"1005", "Donate :)", QRect(292, 147, 36, 11), true},
    };
    for (int points : {0, 16})
        for (const Row& row : rows)
            QTest::addRow("%s at %d pt", row.id, points)
                << row.text << row.units << row.enabled << QString(row.id) << points;
}

void MainWindowTest::formHasEveryControlInItsPlace() {
    QFETCH(QString, text);
    QFETCH(QRect, units);
    QFETCH(bool, enabled);
    QFETCH(QString, id);
    QFETCH(int, points);
    const QFont desktop = QApplication::font();
    if (points > 0) {
        QFont larger = desktop;
        larger.setPointSize(points);
        QApplication::setFont(larger);
    }
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{desktop};
    Rig rig;
    QWidget* form = rig.Get("101");
    QWidget* control = rig.Get(qPrintable(id));
    QCOMPARE(control->parentWidget(), form);
    QCOMPARE(ShownText(control), text);
    QCOMPARE(control->isEnabled(), enabled);

    const DialogUnits dlu(form->font());
    const QRect expected = dlu.Rect(units.x(), units.y(), units.width(), units.height());
    const QRect actual = control->geometry();
    // In its place, or moved right along its row when a text before it needed more room; a
    // control of the right column grows to its left and keeps its right edge.
    QCOMPARE(actual.y(), expected.y());
    QVERIFY(actual.x() >= expected.x() || std::abs(actual.right() - expected.right()) <= 1);
    if (qobject_cast<QComboBox*>(control)) {
        QCOMPARE(actual.width(), expected.width());  // one line high: the list's own height
    } else if (qobject_cast<CPushPinButton*>(control)) {
        QCOMPARE(actual.size(), QSize(20, 19));  // one frame of the pin's strip
    } else {
        QCOMPARE(actual.height(), expected.height());
        QVERIFY(actual.width() >= expected.width());
        // Its text is never cut, whatever the desktop's face.
        if (control->objectName() != "1001" && !ShownText(control).isEmpty())
            QVERIFY2(control->sizeHint().width() <= actual.width(), qPrintable(ShownText(control)));
    }
    QVERIFY(form->rect().contains(actual));
    for (QWidget* other : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != control && other->isVisible())
            QVERIFY2(!other->geometry().intersects(actual),
                     qPrintable(other->objectName() + " " + ShownText(other)));
}

void MainWindowTest::windowIsFixedWithItsCaptionAndMenu() {
    Rig rig;
    MainWindow& window = *rig.window;
    QCOMPARE(window.windowTitle(), QString("Toneferry 1.0.6"));

    QWidget* form = rig.Get("101");
    const DialogUnits dlu(form->font());
    // Wider only when a text needed more room than the form was drawn with.
    QCOMPARE(form->height(), dlu.Y(165));
    QVERIFY(form->width() >= dlu.X(335));
    // The dialog units follow the form's own font, as Windows defines them.
    const QFontMetrics metrics(form->font());
    QCOMPARE(dlu.FontHeight(), metrics.height());
    QCOMPARE(dlu.X(4), dlu.AverageCharWidth());
    QCOMPARE(dlu.Y(8), metrics.height());

    // The form alone: a window of one size.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    const QList<QAction*> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[0]->text(), QString("&File"));
    QCOMPARE(menus[1]->text(), QString("&View"));
    QCOMPARE(menus[2]->text(), QString("&Help"));
    QStringList fileItems;
    for (QAction* item : menus[0]->menu()->actions())
        if (!item->isSeparator())
            fileItems.append(item->text() + " " + item->shortcut().toString());
    QCOMPARE(fileItems,
             QStringList({"&Open File or Archive... Ctrl+O", "Open &Folder... Ctrl+Shift+O",
                          "Open &Recent ", "&Start Over ", "&Quit Ctrl+Q"}));
    const QList<QAction*> items = menus[2]->menu()->actions();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0]->text(), QString("&About Toneferry..."));

    // Whatever is opened, the caption stays.
    Collections files;
    rig.Open(files.presets);
    QCOMPARE(window.windowTitle(), QString("Toneferry 1.0.6"));
}

void MainWindowTest::firstStartShowsTheDefaults() {
    Rig rig;
    QCOMPARE(rig.Get<QComboBox>("1007")->currentText(), QString("60"));
    QVERIFY(rig.Get<QCheckBox>("1012")->isChecked());
    QCOMPARE(rig.Get<QComboBox>("1014")->currentText(), QString("1"));
    QVERIFY(!rig.Get<QPushButton>("1015")->isChecked());
    QVERIFY(!rig.Get<CPushPinButton>("1017")->IsPinned());
    // No theme here has the program's icon: the one built in stands in.
    QVERIFY(ProgramIcon().availableSizes().contains(QSize(48, 48)));
    QVERIFY(!rig.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto* progress = rig.Get<QProgressBar>("1000");
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);
    for (QLabel* label : rig.Get("101")->findChildren<QLabel*>())
        if (label->text() == "seconds")
            QVERIFY(!label->isEnabled());
}

void MainWindowTest::everyControlExplainsItselfAndTheDeviceIsNamed() {
    Rig rig;
    for (QWidget* control : rig.Get("101")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!control->objectName().isEmpty())
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
    const std::pair<const char*, const char*> keys[] = {
        {"1004", "(Left)"}, {"1003", "(Right)"}, {"1008", "(Space)"}};
    for (const auto& [id, key] : keys)
        QVERIFY2(rig.Get(id)->toolTip().endsWith(key), id);
    QVERIFY(rig.Get("101")->toolTip().contains("Esc"));

    QCOMPARE(rig.Get<QLabel>("device")->text(), QString("Axe-Fx II"));
    const std::pair<uint8_t, const char*> models[] = {{0x03, "Axe-Fx II"},
                                                      {0x06, "Axe-Fx II XL"},
                                                      {0x07, "Axe-Fx II XL+"},
                                                      {0x0A, "Axe-Fx (model 0A)"}};
    for (const auto& [model, name] : models)
        QCOMPARE(DeviceModelName(model), QString(name));
}

// ---------------------------------------------------------------------------------------------
// Keys and buttons

// Every control is reached from the keyboard. Tab goes across the top (the pin too), the steps,
// down the left column and the right one, then into the item list and out of its table; Alt and a
// letter reach each control with a text; Enter presses the focused button, ticks the focused
// check box and toggles the focused pin, while Space still marks.
void MainWindowTest::everyControlIsReachedFromTheKeyboard() {
    QtSettings().WriteInt(SETTING_ITEM_LIST, 1);
    Collections files;
    Rig rig;
    rig.Open(files.presets);  // Prev and "Now use the marked files" are off
    rig.window->activateWindow();
    QTRY_VERIFY(rig.window->isActiveWindow());
    rig.Get("1019")->setFocus();
    QTRY_VERIFY(rig.Get("1019")->hasFocus());
    QStringList order;
    for (int i = 0; i < 16; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"1019", "1020", "1017", "1003", "1008", "1014", "1012", "1010",
                                 "1006", "1007", "1011", "1015", "1005", "itemListFilter",
                                 "itemListTable", "1019"}));

    // Enter on a focused check box ticks it, on a focused button presses it, on the pin toggles
    // it; the keys the window owns still go to it.
    auto* loop = rig.Get<QCheckBox>("1012");
    loop->setFocus();
    QTest::keyClick(loop, Qt::Key_Return);
    QVERIFY(!loop->isChecked());
    QVERIFY(!rig.doc.Navigation().loopChecked);
    rig.Get("1003")->setFocus();
    QTest::keyClick(rig.Get("1003"), Qt::Key_Return);
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1}));

    // Alt and a letter: Loop ticked again, Prev pressed, the CAB block list focused.
    // (A button so reached shows its press for a moment first.)
    QTest::keyClick(rig.window.get(), Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(loop->isChecked());
    QTest::keyClick(rig.window.get(), Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 0}));
    QTest::keyClick(rig.window.get(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(rig.Get("1014")->hasFocus());
    // Every control with a text has a letter of its own.
    QSet<QChar> letters;
    for (QAbstractButton* button : rig.Get("101")->findChildren<QAbstractButton*>()) {
        const QString text = button->text();
        const qsizetype at = text.indexOf('&');
        QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text));
        const QChar letter = text.at(at + 1).toLower();
        QVERIFY2(!letters.contains(letter), qPrintable(text));
        letters.insert(letter);
    }
    for (const QChar menu : {'f', 'v', 'h'})  // File, View and Help have theirs
        QVERIFY(!letters.contains(menu));

    auto* pin = rig.Get<CPushPinButton>("1017");
    pin->setFocus();
    QTest::keyClick(pin, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(pin->IsPinned());
    QVERIFY(rig.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTest::keyClick(pin, Qt::Key_Space);  // Mark, and on to the next
    QCOMPARE(rig.doc.MarkCount(), size_t{1});
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 0, 1}));
}

// "Associated with .syx files" shows whether it is on: ticked on the button while on, and its
// tooltip says which; a click still switches the association.
void MainWindowTest::associationSwitchShowsItsState() {
    Rig rig;
    RecordingAssociation association;
    rig.window->SetSyxAssociation(&association);
    auto* button = rig.Get<QPushButton>("1015");
    QVERIFY(!button->isChecked());
    QVERIFY(!button->icon().isNull());
    const QImage off = button->icon().pixmap(button->iconSize()).toImage();
    QVERIFY(button->toolTip().startsWith("Off"));
    rig.Click("1015");
    QVERIFY(button->isChecked());
    QVERIFY(button->toolTip().startsWith("On"));
    QVERIFY(button->icon().pixmap(button->iconSize()).toImage() != off);
    QCOMPARE(association.calls, std::vector<std::string>{"register"});
    rig.Click("1015");
    QVERIFY(button->toolTip().startsWith("Off"));
    QCOMPARE(button->icon().pixmap(button->iconSize()).toImage(), off);
    QCOMPARE(association.calls, (std::vector<std::string>{"register", "release"}));
    // Its text is the form's, whole.
    QCOMPARE(ShownText(button), QString("Associated with .syx files"));
    QVERIFY(button->width() >= button->sizeHint().width());
}

// Right held down through a folder meets a bank: its audition opens once the key is released, not
// while the key is down.
void MainWindowTest::aBankMetWhileAKeyIsHeldOpensOnceItIsReleased() {
    TempFolder folder;
    std::vector<uint8_t> bank = MakePreset(0x03, 1);
    while (bank.size() <= 8192) {
        const std::vector<uint8_t> more = MakePreset(0x03, 2);
        bank.insert(bank.end(), more.begin(), more.end());
    }
    WriteFile(folder / "a.syx", MakePreset(0x03, 7));
    WriteFile(folder / "b.syx", bank);
    Rig rig;
    rig.Open(folder.path().string());
    QCOMPARE(rig.SentTags(), std::vector<int>{7});
    QWidget* status = rig.Get("1001");
    bool openWhileDown = true;
    QString opened;
    QTimer::singleShot(0, [&] {
        openWhileDown = QApplication::activeModalWidget() != nullptr;
        QTest::keyRelease(status, Qt::Key_Right);
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->objectName();
                modal->close();
            }
        });
    });
    QTest::keyPress(status, Qt::Key_Right);  // down, and no release yet
    QVERIFY(!openWhileDown);
    QCOMPARE(opened, QString("310"));
}

void MainWindowTest::commandKeysWinOverTheFocusedControl_data() {
    QTest::addColumn<QString>("focused");
    for (const char* id : {"1012", "1010", "1006", "1014", "1007", "1003", "1015", "1019"})
        QTest::newRow(id) << QString(id);
}

void MainWindowTest::commandKeysWinOverTheFocusedControl() {
    QFETCH(QString, focused);
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    QWidget* control = rig.Get(focused.toLatin1().constData());
    QVERIFY(control->isEnabled());
    rig.window->activateWindow();
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());

    auto snapshot = [&] {
        if (auto* list = qobject_cast<QComboBox*>(control))
            return list->currentIndex();
        return qobject_cast<QAbstractButton*>(control)->isChecked() ? 1 : 0;
    };
    const int before = snapshot();

    QTest::keyClick(control, Qt::Key_Right);
    QTest::keyClick(control, Qt::Key_Right);
    QTest::keyClick(control, Qt::Key_Left);
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2, 1}));
    QTest::keyClick(control, Qt::Key_Space);  // marks the second, then moves on to the third
    QCOMPARE(rig.doc.MarkCount(), size_t(1));
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2, 1, 2}));
    QCOMPARE(snapshot(), before);
    QVERIFY(control->hasFocus());

    // Esc is a close request: the marks are offered first, and dismissing keeps the window.
    rig.offer.accept = false;
    QTest::keyClick(control, Qt::Key_Escape);
    QCOMPARE(rig.offer.offers, 1);
    QVERIFY(rig.window->isVisible());
}

void MainWindowTest::disabledButtonsIgnoreTheirKeysAndClicks() {
    Collections files;
    Rig rig;
    rig.Open(files.single);
    QCOMPARE(rig.SentTags(), std::vector<int>{9});
    for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Space})
        QTest::keyClick(rig.Get("1015"), Qt::Key(key));
    for (const char* id : {"1003", "1004", "1008"})
        rig.Click(id);
    QCOMPARE(rig.SentTags(), std::vector<int>{9});
    QCOMPARE(rig.doc.MarkCount(), size_t(0));
}

// The key's auto-repeat goes on while a send holds the window; those presses must not step on
// after the key is released. Event times are the display server's milliseconds.
void MainWindowTest::autoRepeatQueuedDuringASendIsDropped() {
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    rig.midi.duringSend = [] { QTest::qSleep(40); };  // a send of three messages: 120 ms at least
    auto press = [&](Qt::Key key, bool autoRepeat, quint64 time) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(rig.Get("1001"), &event);
    };
    press(Qt::Key_Right, false, 1000);  // sends item 2, busy until 1120 at least
    press(Qt::Key_Right, true, 1040);   // queued during that send: dropped
    press(Qt::Key_Right, true, 1080);   // so was this one
    QCOMPARE(rig.SentPositions(), std::vector<int>({0, 1}));
    press(Qt::Key_Right, true, 1000000);  // made after the send: a step (item 3)
    press(Qt::Key_Left, true, 1000040);   // during that one: dropped
    press(Qt::Key_Left, false, 1000041);  // a new press always counts (item 2)
    press(Qt::Key_Left, true, 0);         // no time known: counts (item 1)
    rig.midi.duringSend = nullptr;
    QCOMPARE(rig.SentPositions(), std::vector<int>({0, 1, 2, 1, 0}));
}

void MainWindowTest::openingSetsTheControls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<States>("expected");
    // next, prev, mark, auto-send/seconds/hide names/randomize, loop enabled, loop checked,
    // use marked
    QTest::newRow("folder") << "folder" << States{1, 0, 1, 1, 1, 1, 0};
    QTest::newRow("zip") << "zip" << States{1, 0, 1, 1, 1, 1, 0};
    QTest::newRow("rar") << "rar" << States{1, 0, 1, 1, 1, 1, 0};
    QTest::newRow("single file") << "single" << States{0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("unreadable file") << "unreadable" << States{0, 0, 0, 0, 0, 0, 0};
}

void MainWindowTest::openingSetsTheControls() {
    QFETCH(QString, kind);
    QFETCH(States, expected);
    Collections files;
    Rig rig;
    ExpectStates(rig, {0, 0, 0, 0, 0, 1, 0});  // as the window is made

    // A mark on the way in: the open offers it and leaves "Now use the marked files" off.
    rig.Open(files.presets);
    QTest::keyClick(rig.window.get(), Qt::Key_Space);
    QVERIFY(rig.Get("1018")->isEnabled());

    const std::map<QString, std::string> paths = {{"folder", files.presets},
                                                  {"zip", files.zip},
                                                  {"rar", files.rar},
                                                  {"single", files.single},
                                                  {"unreadable", files.unreadable}};
    // The folder is open already: a second folder of the same presets.
    const std::string path = kind == "folder" ? files.folder.path().string() : paths.at(kind);
    rig.Open(path);
    QCOMPARE(rig.offer.offers, 1);
    ExpectStates(rig, expected);
}

void MainWindowTest::buttonsStepThroughEveryKindOfCollection_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("zip") << "zip";
    QTest::newRow("rar") << "rar";
}

void MainWindowTest::buttonsStepThroughEveryKindOfCollection() {
    QFETCH(QString, kind);
    Collections files;
    Rig rig;
    rig.Open(kind == "folder" ? files.presets : kind == "zip" ? files.zip : files.rar);
    QCOMPARE(rig.SentPositions(), std::vector<int>{0});

    rig.Click("1003");
    rig.Click("1003");
    ExpectStates(rig, {1, 1, 1, 1, 1, 1, 0});  // on the last item: Next stays on (loop checked)
    rig.Click("1004");
    rig.Click("1003");
    rig.Click("1003");  // wraps to the first
    ExpectStates(rig, {1, 0, -1, -1, -1, -1, -1});
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2, 1, 2, 0}));

    // Loop off: Next goes off at the last item, and then neither its click nor Right moves.
    rig.Click("1012");
    QVERIFY(!rig.Get<QCheckBox>("1012")->isChecked());
    rig.Click("1003");
    rig.Click("1003");
    QVERIFY(!rig.Get("1003")->isEnabled());
    rig.Click("1003");
    QTest::keyClick(rig.window.get(), Qt::Key_Right);
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2, 1, 2, 0, 1, 2}));
}

void MainWindowTest::markMovesOnOrNotes_data() {
    QTest::addColumn<bool>("autoSend");
    QTest::addColumn<int>("steps");  // Next clicks before the mark
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("movesOn");
    QTest::newRow("auto-send off: moves on") << false << 0 << true << true;
    QTest::newRow("auto-send on: notes it") << true << 0 << true << false;
    QTest::newRow("last item, loop off: notes it") << false << 2 << false << false;
    QTest::newRow("last item, loop on: moves on") << false << 2 << true << true;
}

void MainWindowTest::markMovesOnOrNotes() {
    QFETCH(bool, autoSend);
    QFETCH(int, steps);
    QFETCH(bool, loop);
    QFETCH(bool, movesOn);
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    rig.Get<QCheckBox>("1012")->setChecked(loop);
    rig.Get<QCheckBox>("1006")->setChecked(autoSend);
    for (int i = 0; i < steps; ++i)
        rig.Click("1003");
    const size_t sends = rig.SentTags().size();
    const std::string status = rig.window->StatusText();
    const int markedTag = rig.SentTags().back();

    rig.Click("1008");
    QCOMPARE(rig.doc.MarkCount(), size_t(1));
    QVERIFY(rig.Get("1018")->isEnabled());
    if (movesOn) {
        QCOMPARE(rig.SentTags().size(), sends + 1);
    } else {
        // The mode line counts the mark, and the status says the current item is marked.
        std::string marked = status;
        marked.replace(marked.find(" - 0 file(s) marked\n"), 4, " - 1");
        QCOMPARE(rig.SentTags().size(), sends);
        QCOMPARE(rig.window->StatusText(), marked + "\nMarked");
    }

    // "Now use the marked files": the marks become the collection, its first item goes, and the
    // button goes off.
    rig.Click("1018");
    QCOMPARE(rig.SentTags().back(), markedTag);
    QCOMPARE(rig.doc.ItemCount(), size_t(1));
    QVERIFY(!rig.Get("1018")->isEnabled());
}

// Space, Left, Space marks one item once; the status line says the current item is marked, and
// after "Now use the marked files" the items in use are still the marks offered at the close.
void MainWindowTest::aMarkIsASetThatShowsAndOutlivesUseMarked() {
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    QVERIFY(!rig.window->StatusText().ends_with("\nMarked"));
    QTest::keyClick(rig.Get("1003"), Qt::Key_Space);  // marks the first, moves on
    QVERIFY(!rig.window->StatusText().ends_with("\nMarked"));
    QTest::keyClick(rig.Get("1003"), Qt::Key_Left);
    QVERIFY(rig.window->StatusText().ends_with(" sent successfully.\nMarked"));
    QTest::keyClick(rig.Get("1003"), Qt::Key_Space);
    QCOMPARE(rig.doc.MarkCount(), size_t(1));
    QVERIFY(rig.window->StatusText().find(" - 1 file(s) marked\n") != std::string::npos);

    rig.Click("1018");
    QCOMPARE(rig.doc.ItemCount(), size_t(1));
    QCOMPARE(rig.doc.MarkCount(), size_t(1));
    QVERIFY(rig.window->StatusText().ends_with(
        "1/1 - 1 file(s) marked\n"
        "File " +
        DisplayName(rig.doc.ItemName(0)) + " sent successfully.\nMarked"));
    rig.offer.accept = false;
    rig.window->close();
    QCOMPARE(rig.offer.offers, 1);
    QVERIFY(rig.window->isVisible());
}

void MainWindowTest::randomizeAndCabBlockResend() {
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    rig.Click("1003");
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1}));

    // A new cab-block choice sends the current item again, with the new choice.
    auto* cabBlock = rig.Get<QComboBox>("1014");
    cabBlock->setCurrentIndex(2);
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 1}));
    QCOMPARE(rig.window->CabBlockChoice(), std::string("Both"));

    // Randomize: a new order, whose first item is sent at once.
    rig.Click("1011");
    QCOMPARE(rig.SentTags().size(), size_t(4));
    QCOMPARE(rig.doc.CurrentPosition(), std::optional<size_t>(0));
    QVERIFY(!rig.Get("1004")->isEnabled());
}

void MainWindowTest::statusLineAndProgress() {
    Collections files;
    Rig rig;
    auto* progress = rig.Get<QProgressBar>("1000");
    QCOMPARE(rig.window->StatusText(), std::string(TEXT_INITIAL_STATUS));

    rig.Open(files.presets);
    const std::string first = fs::path(rig.doc.ItemName(0)).filename().string();
    QCOMPARE(rig.window->StatusText(),
             "Folder Mode - File 1/3 - 0 file(s) marked\nFile " + first + " sent successfully.");
    QCOMPARE(progress->value(), 100);

    rig.Click("1010");
    rig.Click("1003");
    QCOMPARE(rig.window->StatusText(), std::string("Folder Mode - File 2/3 - 0 file(s) marked\n"
                                                   "File <hidden name> sent successfully."));

    // A blind audition names no file in an error either.
    rig.Open(files.unreadable);
    QCOMPARE(rig.window->StatusText(),
             std::string("Error sending file <hidden name>\nI can only send IRs or presets\nThis "
                         "file is an unknown format"));
    QCOMPARE(progress->value(), 0);
    rig.doc.SetHideNamesChecked(false);  // the box is off for a single file; names show again
    QVERIFY(QString::fromStdString(rig.window->StatusText())
                .startsWith(QString::fromStdString("Error sending file " + files.unreadable)));

    // During a send the bar follows the messages that have left: a preset is three messages.
    std::vector<int> seen;
    rig.midi.duringSend = [&] { seen.push_back(progress->value()); };
    rig.Open(files.presets);
    rig.midi.duringSend = nullptr;
    QCOMPARE(seen.size(), size_t{3});
    QCOMPARE(seen[0], 0);
    QVERIFY(seen[0] < seen[1] && seen[1] < seen[2] && seen[2] < 100);
    QCOMPARE(progress->value(), 100);
}

// ---------------------------------------------------------------------------------------------
// Timers

void MainWindowTest::autoAdvanceFollowsTheSwitchAndTheSecondsList() {
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    QTimer* timer = rig.Timer("autoAdvanceTimer");
    auto* seconds = rig.Get<QComboBox>("1007");

    seconds->setCurrentText("5");  // auto-send unchecked: no timer
    QVERIFY(!timer->isActive());
    rig.Click("1006");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    seconds->setCurrentText("30");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 30000);
    rig.Click("1006");
    QVERIFY(!timer->isActive());
    QCOMPARE(rig.SentTags().size(), size_t(1));
}

void MainWindowTest::autoAdvanceTickStepsWhileNextIsEnabled() {
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    QTimer* timer = rig.Timer("autoAdvanceTimer");
    rig.Click("1012");  // loop off
    rig.Click("1006");
    rig.Get<QComboBox>("1007")->setCurrentText("10");

    timer->stop();
    rig.window->OnAutoAdvanceTimer();
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1}));
    QVERIFY(timer->isActive());  // armed again
    QCOMPARE(timer->interval(), 10000);
    rig.window->OnAutoAdvanceTimer();
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2}));

    // The last item with loop off: Next is off, the tick does nothing and the timer runs on.
    QVERIFY(!rig.Get("1003")->isEnabled());
    rig.window->OnAutoAdvanceTimer();
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2}));
    QVERIFY(timer->isActive());

    // Loop back on: the next step goes to the first item.
    rig.Click("1004");
    rig.Click("1012");
    rig.window->OnAutoAdvanceTimer();
    rig.window->OnAutoAdvanceTimer();
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2, 1, 2, 0}));
}

void MainWindowTest::manualStepsRestartTheCountdown() {
    Collections files;
    Rig rig;
    rig.Open(files.presets);
    QTimer* timer = rig.Timer("autoAdvanceTimer");

    rig.Click("1003");  // auto-send unchecked: a step arms nothing
    QVERIFY(!timer->isActive());

    rig.Click("1006");
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"Next", [&] { rig.Click("1003"); }},
        {"Prev", [&] { rig.Click("1004"); }},
        {"Right", [&] { QTest::keyClick(rig.Get("1015"), Qt::Key_Right); }},
        {"Left", [&] { QTest::keyClick(rig.Get("1015"), Qt::Key_Left); }},
    };
    for (const Step& step : steps) {
        timer->stop();
        step.run();
        QVERIFY2(timer->isActive(), step.name);
    }
    QCOMPARE(rig.SentPositions(), (std::vector<int>{0, 1, 2, 1, 2, 1}));
}

void MainWindowTest::everyReasonFitsTheStatusLine_data() {
    QTest::addColumn<int>("points");  // the desktop font's size; 0: as the system has it
    QTest::addColumn<QString>("reason");
    const QStringList reasons = {
        "This file is for AxeFX II XL model\n",
        "This file is not for your AxeFX model\n",
        "I can only send IRs, presets or banks\nThis file is a firmware",
        "I can only send IRs or presets\nThis file is an unknown format",
        "This file is damaged and was not sent\nMessage 12345 begins another preset, IR or "
        "firmware",
        "This file is damaged and was not sent\nThe preset is cut short after message 12345",
        "The AxeFX is no longer connected: nothing links the program to its MIDI port \"AXE-FX "
        "II XL MIDI Out 1:0 (capture)\". The file did not arrive whole.",
        "A message of 4294967295 bytes is larger than the JACK MIDI port carries (4294967295 "
        "bytes at most). The file did not arrive whole.",
    };
    QTest::addColumn<QString>("path");
    // One long word; folders with spaces in their names, a line and a half long and much longer.
    QString word = "/home/someone/Music/Axe-Fx";
    while (word.size() < 400)
        word +=
            "/" + QString("Presets-and-IRs-collected-over-the-years").left(word.size() % 37 + 3);
    word += "/The last preset of the collection.syx";
    const QString spaced =
        "/home/someone/My Music/Axe Fx II presets/Collected over the years/From the forum/Clean "
        "and crunch/The last preset of the collection.syx";
    QString longSpaced = "/home/someone/My Music";
    while (longSpaced.size() < 400)
        longSpaced += "/Presets and IRs " + QString::number(longSpaced.size());
    longSpaced += "/The last preset of the collection.syx";
    const QString paths[] = {word, spaced, longSpaced};
    for (int points : {0, 16})
        for (int i = 0; i < reasons.size(); ++i)
            for (int p = 0; p < 3; ++p)
                QTest::addRow("%d pt, reason %d, path %d", points, i, p)
                    << points << reasons[i] << paths[p];
}

// The whole reason stays on screen under a mode line and a long path, with or without spaces in
// its names: the path is shortened in the middle as a whole, and the full text is the tooltip.
void MainWindowTest::everyReasonFitsTheStatusLine() {
    QFETCH(int, points);
    QFETCH(QString, reason);
    QFETCH(QString, path);
    const QFont desktop = QApplication::font();
    if (points > 0) {
        QFont larger = desktop;
        larger.setPointSize(points);
        QApplication::setFont(larger);
    }
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{desktop};

    Rig rig;
    const QString full = "Folder Mode - File 2999/3000 - 1234 file(s) marked\nError sending file " +
                         path + "\n" + reason;
    rig.window->SetStatusText(full.toStdString());

    auto* label = rig.Get<QLabel>("1001");
    QCOMPARE(QString::fromStdString(rig.window->StatusText()), full);
    QCOMPARE(label->toolTip(), full);
    const QString shown = label->text();
    const QRect room = label->contentsRect();
    for (const QString& line : reason.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(shown.contains(line), qPrintable(shown));
    QVERIFY(shown.contains("Folder Mode - File 2999/3000 - 1234 file(s) marked"));
    QVERIFY(shown.contains("Error sending file /home/"));
    QVERIFY(shown.contains("collection.syx"));
    // The error line is one line: the path was shortened as a whole, not wrapped.
    const QString errorLine = shown.split('\n')[1];
    QVERIFY2(label->fontMetrics().horizontalAdvance(errorLine) <= room.width(),
             qPrintable(errorLine));
    const QRect used =
        label->fontMetrics().boundingRect(room, Qt::TextWordWrap | label->alignment(), shown);
    QVERIFY2(room.contains(used), qPrintable(QString("%1x%2 in %3x%4")
                                                 .arg(used.width())
                                                 .arg(used.height())
                                                 .arg(room.width())
                                                 .arg(room.height())));
    // Above Prev/Next, below the AxeChange switches, inside the form.
    QVERIFY(label->geometry().bottom() < rig.Get("1004")->geometry().top());
    QVERIFY(label->geometry().top() > rig.Get("1019")->geometry().bottom());
}

// ---------------------------------------------------------------------------------------------
// Closing and dropping

void MainWindowTest::everyCloseRequestGoesThroughTheDocument_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("marks");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("closes");
    for (const char* request : {"close box", "Esc", "Quit"}) {
        const QString name(request);
        QTest::addRow("%s, no marks", request) << name << false << true << true;
        QTest::addRow("%s, offer taken", request) << name << true << true << true;
        QTest::addRow("%s, offer dismissed", request) << name << true << false << false;
    }
    // The close timer runs a second after a file given on the command line was sent.
    QTest::addRow("close timer") << QString("close timer") << false << true << true;
}

void MainWindowTest::everyCloseRequestGoesThroughTheDocument() {
    QFETCH(QString, request);
    QFETCH(bool, marks);
    QFETCH(bool, accept);
    QFETCH(bool, closes);
    Collections files;
    Rig rig;
    if (request == "close timer")
        rig.documents.OpenDocumentFile(files.single, OpenOrigin::CommandLine);
    else
        rig.Open(files.presets);
    if (marks)
        rig.Click("1008");
    rig.offer.accept = accept;

    if (request == "close box") {
        rig.window->close();
    } else if (request == "Esc") {
        QTest::keyClick(rig.Get("1003"), Qt::Key_Escape);
    } else if (request == "Quit") {
        auto* quit = rig.window->findChild<QAction*>("quit");
        QCOMPARE(quit->shortcut(), QKeySequence("Ctrl+Q"));
        quit->trigger();
    } else {
        QTimer* timer = rig.Timer("closeTimer");
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), MainWindow::CLOSE_DELAY_MS);
        rig.window->OnCloseTimer();
        QVERIFY(!timer->isActive());
        QCoreApplication::processEvents();  // the close request is posted
    }
    QCOMPARE(rig.offer.offers, marks ? 1 : 0);
    QCOMPARE(rig.window->isVisible(), !closes);
    QCOMPARE(rig.doc.MarkCount(), size_t(marks && !accept ? 1 : 0));
}

void MainWindowTest::startOverBeginsAgainAtTheFirstItemWithNoMarks() {
    Collections files;
    Rig rig;
    rig.Open(files.zip);
    rig.Click("1003");
    rig.Click("1008");  // marks the second item, and moves on to the third
    QCOMPARE(rig.doc.MarkCount(), size_t(1));
    rig.window->findChild<QAction*>("startOver")->trigger();
    QCOMPARE(rig.SentTags(), std::vector<int>({1, 2, 3, 1}));
    QCOMPARE(rig.doc.MarkCount(), size_t(0));
    QVERIFY(!rig.Get("1018")->isEnabled());
    QVERIFY(!rig.Get("1004")->isEnabled());
}

void MainWindowTest::droppedPathsOpenInTurn() {
    Collections files;
    Rig rig;
    const QString folder = QString::fromStdString(files.presets);
    const QString single = QString::fromStdString(files.single);

    Drop(rig.window.get(), {folder, single});
    QCOMPARE(rig.SentTags().size(), size_t(2));
    QCOMPARE(rig.SentTags().back(), 9);
    QCOMPARE(rig.doc.Mode(), int(MODE_NONE));  // the last one stays open

    // The open document's path again: not opened, nothing sent.
    Drop(rig.window.get(), {single});
    QCOMPARE(rig.SentTags().size(), size_t(2));
    // Dropped on a control, the folder still reaches the window.
    Drop(rig.Get("1001"), {folder});
    QCOMPARE(rig.SentTags().size(), size_t(3));
    QCOMPARE(rig.doc.Mode(), int(MODE_FOLDER));

    // Only local paths are taken.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/a.syx")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.window.get(), &enter);
    QVERIFY(!enter.isAccepted());
}

// Answers the next file dialog with `path` after checking its title and starting folder.
void AnswerFileDialog(const QString& title, const QString& startFolder, const QString& path) {
    OnNextModal([=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
                 QFileInfo(startFolder).canonicalFilePath());
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();  // as the Open button does
        }
    });
}

void MainWindowTest::fileMenuOpensThroughTheDocumentAndRemembers() {
    Collections files;
    const QString folder = QString::fromStdString(files.presets);
    const QString zip = QString::fromStdString(files.zip);
    const QString single = QString::fromStdString(files.single);
    {
        Rig rig;
        auto* openFile = rig.window->findChild<QAction*>("openFile");
        auto* openFolder = rig.window->findChild<QAction*>("openFolder");
        QVERIFY(!rig.window->findChild<QMenu*>("recentMenu")->isEnabled());

        // Before anything was opened, the dialogs start at home; a cancelled one opens nothing.
        AnswerFileDialog("Open Folder", QDir::homePath(), "");
        openFolder->trigger();
        QVERIFY(rig.SentTags().empty());

        AnswerFileDialog("Open Folder", QDir::homePath(), folder);
        openFolder->trigger();
        QCOMPARE(rig.doc.Mode(), int(MODE_FOLDER));
        QCOMPARE(rig.SentTags(), std::vector<int>({1}));  // name order: a.syx first
        QVERIFY(rig.Get("1003")->isEnabled());

        // Next dialog starts in the folder last opened; a single file is sent but not listed.
        AnswerFileDialog("Open File or Archive", folder, single);
        openFile->trigger();
        QCOMPARE(rig.SentTags().back(), 9);
        AnswerFileDialog("Open File or Archive", folder, zip);
        openFile->trigger();
        QCOMPARE(rig.doc.Mode(), int(MODE_ZIP));
        QCOMPARE(rig.SentTags().size(), size_t(3));
        // A drop counts as an open too: the folder moves up again, listed once.
        Drop(rig.window.get(), {folder});
    }
    Rig again;
    auto* recent = again.window->findChild<QMenu*>("recentMenu");
    QVERIFY(recent->isEnabled());
    QStringList entries;
    for (QAction* entry : recent->actions())
        entries.append(entry->text());
    QCOMPARE(entries, QStringList({"&1  " + folder, "&2  " + zip}));
    recent->actions()[1]->trigger();
    QCOMPARE(again.doc.Mode(), int(MODE_ZIP));
    QCOMPARE(again.SentTags(), std::vector<int>({1}));

    // A collection that has gone leaves the list, and the status line says why, below the mode
    // line of the archive that stays open.
    fs::remove_all(files.presets);
    recent->actions()[1]->trigger();
    QVERIFY(again.window->findChild<QLabel*>("1001")->text().contains(folder));
    QCOMPARE(again.window->StatusText(),
             "ZIP archive Mode - File 1/3 - 0 file(s) marked\nNo such file or folder: " +
                 folder.toStdString());
    QCOMPARE(again.doc.Mode(), int(MODE_ZIP));
    QCOMPARE(recent->actions().size(), 1);
    QCOMPARE(recent->actions()[0]->text(), "&1  " + zip);
}

// ---------------------------------------------------------------------------------------------
// Settings

void MainWindowTest::settingsAreReadWhenTheWindowIsMade_data() {
    QTest::addColumn<QVariant>("cabBlock");  // invalid: not stored
    QTest::addColumn<QVariant>("associate");
    QTest::addColumn<QVariant>("pinned");
    QTest::addColumn<QString>("shownCabBlock");
    QTest::addColumn<bool>("associated");
    QTest::addColumn<bool>("pinnedShown");
    // The association is off unless the file says otherwise: a first start claims nothing.
    QTest::newRow("nothing stored")
        << QVariant() << QVariant() << QVariant() << "1" << false << false;
    QTest::newRow("stored values")
        << QVariant("2") << QVariant(0) << QVariant(1) << "2" << false << true;
    QTest::newRow("beginning of an entry")
        << QVariant("b") << QVariant(1) << QVariant(0) << "Both" << true << false;
    QTest::newRow("no entry: no selection")
        << QVariant("7") << QVariant(5) << QVariant(0) << "" << true << false;
    QTest::newRow("not numbers: defaults")
        << QVariant("Both") << QVariant("yes") << QVariant("no") << "Both" << false << false;
}

void MainWindowTest::settingsAreReadWhenTheWindowIsMade() {
    QFETCH(QVariant, cabBlock);
    QFETCH(QVariant, associate);
    QFETCH(QVariant, pinned);
    QFETCH(QString, shownCabBlock);
    QFETCH(bool, associated);
    QFETCH(bool, pinnedShown);
    {
        QSettings stored(QSettings::NativeFormat, QSettings::UserScope, "Toneferry", "Toneferry");
        const std::pair<const char*, QVariant> values[] = {
            {"PreferedCabBlock", cabBlock}, {"AssociateSyxFiles", associate}, {"Pinned", pinned}};
        for (const auto& [name, value] : values)
            if (value.isValid())
                stored.setValue(name, value);
    }
    Collections files;
    Rig rig;
    QCOMPARE(rig.Get<QComboBox>("1014")->currentText(), shownCabBlock);
    QCOMPARE(rig.Get<QPushButton>("1015")->isChecked(), associated);
    QCOMPARE(rig.Get<CPushPinButton>("1017")->IsPinned(), pinnedShown);
    QCOMPARE(rig.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), pinnedShown);

    // No selection: the sends use both cab blocks, and the empty text is what is saved.
    rig.Open(files.single);
    QCOMPARE(rig.window->FetchCabBlockText(), shownCabBlock.toStdString());
    rig.window.reset();
    QSettings saved(QSettings::NativeFormat, QSettings::UserScope, "Toneferry", "Toneferry");
    QCOMPARE(saved.value("PreferedCabBlock").toString(), shownCabBlock);
}

void MainWindowTest::settingsAreWrittenWhenTheWindowGoes() {
    {
        Rig rig;
        rig.Get<QComboBox>("1014")->setCurrentIndex(1);
        rig.Click("1015");
        QVERIFY(rig.window->AssociateSyxFiles());
        rig.Click("1017");
        QVERIFY(rig.Get<CPushPinButton>("1017")->IsPinned());
    }
    // The program's own file: top-level keys of the native (INI) format.
    const fs::path file = m_config->path() / "Toneferry" / "Toneferry.conf";
    QVERIFY(fs::exists(file));
    QSettings saved(QString::fromStdString(file.string()), QSettings::IniFormat);
    QCOMPARE(saved.childGroups(), QStringList());
    QCOMPARE(saved.value("PreferedCabBlock").toString(), QString("2"));
    QCOMPARE(saved.value("AssociateSyxFiles").toInt(), 1);
    QCOMPARE(saved.value("Pinned").toInt(), 1);

    // And the next start shows them again.
    Rig again;
    QCOMPARE(again.Get<QComboBox>("1014")->currentText(), QString("2"));
    QVERIFY(again.Get<QPushButton>("1015")->isChecked());
    QVERIFY(again.Get<CPushPinButton>("1017")->IsPinned());
}

void MainWindowTest::unusableSettingsNeverStopTheProgram() {
    // A file where the settings folder should be: nothing can be read or written there.
    WriteFile(m_config->path() / "Toneferry", {'x'});
    {
        Rig rig;
        QCOMPARE(rig.Get<QComboBox>("1014")->currentText(), QString("1"));
        QVERIFY(!rig.Get<QPushButton>("1015")->isChecked());
        rig.Get<QComboBox>("1014")->setCurrentIndex(2);
    }
    QVERIFY(fs::is_regular_file(m_config->path() / "Toneferry"));
}

// ---------------------------------------------------------------------------------------------
// Pin, switches, About box, message boxes

void MainWindowTest::pinAndSwitches() {
    Collections files;
    Rig rig;
    rig.Open(files.presets);

    rig.Click("1017");
    QVERIFY(rig.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTRY_VERIFY(rig.window->isVisible());
    rig.Click("1017");
    QVERIFY(!rig.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // An AxeChange switch turned on loads its listing and sends the first item.
    const std::string site = "http://axechange.fractalaudio.com";
    rig.http->responses[site + "/search-results.php?search=&fields=all&products=1&setups=0"] =
        Page(ListingPage({11, 22}));
    rig.http->responses[site + "/download.php?preset=11"] = Page(MakePreset(0x03, 11));
    auto* presets = rig.Get<QCheckBox>("1019");
    auto* irs = rig.Get<QCheckBox>("1020");
    rig.Click("1019");
    QVERIFY(presets->isChecked());
    QCOMPARE(rig.doc.Mode(), int(MODE_AXECHANGE_PRESETS));
    QCOMPARE(rig.SentTags().back(), 11);
    QVERIFY(rig.Get<QPushButton>("1003")->isEnabled());
    QVERIFY(rig.Get<QCheckBox>("1012")->isChecked());
    QVERIFY(!rig.Get<QCheckBox>("1006")->isChecked());

    // The other switch turns the first off; a listing that cannot be had leaves both off and
    // the window as at start.
    rig.Click("1020");
    QVERIFY(!irs->isChecked());
    QVERIFY(!presets->isChecked());
    QCOMPARE(rig.doc.Mode(), int(MODE_NONE));
    QCOMPARE(rig.window->StatusText(), std::string(TEXT_INITIAL_STATUS));
    QVERIFY(!rig.Get<QPushButton>("1003")->isEnabled());
    QVERIFY(!rig.Get<QCheckBox>("1012")->isChecked());

    // The association switch is a button that stays down or up; each click removes or makes
    // the association at once. Nothing is sent.
    RecordingAssociation association;
    rig.window->SetSyxAssociation(&association);
    rig.Click("1015");
    QVERIFY(rig.Get<QPushButton>("1015")->isChecked());
    rig.Click("1015");
    QVERIFY(!rig.window->AssociateSyxFiles());
    QCOMPARE(association.calls, (std::vector<std::string>{"register", "release"}));
    QCOMPARE(rig.SentTags().size(), size_t(2));
    rig.window->SetSyxAssociation(nullptr);
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// While a request to the site waits, the window goes on painting and its timers run; closing it
// then gives the request up, with no error box, and the window closes once the request ended.
void MainWindowTest::siteRequestsKeepTheWindowPaintingAndEndOnClose() {
    LoopbackHttpServer server(TONEFERRY_HTTP_SERVER);
    QVERIFY(server.Running());
    server.Hang("/search-results.php?search=&fields=all&products=1&setups=0");
    Rig rig;
    rig.doc.SetAxeChangeHost(server.BaseUrl());
    rig.doc.SetHttpClient(nullptr);  // the program's own client, with the window's wait handler
    PaintCounter painted(rig.Get("1001"));

    int ticks = 0;
    int paintsWhileWaiting = 0;
    QString statusWhileWaiting;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks != 10)
            return;
        paintsWhileWaiting = painted.paints;
        statusWhileWaiting = rig.Get<QLabel>("1001")->text();
        rig.window->close();
    });
    ticker.start(20);
    rig.Click("1019");

    QVERIFY(ticks >= 10);
    QVERIFY(paintsWhileWaiting > 0);
    QCOMPARE(statusWhileWaiting, QString("Retrieving AxeChange presets list, please wait"));
    QVERIFY(rig.prompts.boxes.empty());
    QVERIFY(!rig.Get<QCheckBox>("1019")->isChecked());
    QTRY_VERIFY(!rig.window->isVisible());
}

void MainWindowTest::siteRequestsAreGivenUpByEscAndTheSwitch_data() {
    QTest::addColumn<QString>("by");
    QTest::addColumn<bool>("duringItem");
    QTest::addColumn<std::vector<int>>("sent");  // once the held Left has been delivered
    QTest::addColumn<bool>("listingStays");
    QTest::newRow("Esc, listing") << "Esc" << false << std::vector<int>{} << false;
    QTest::newRow("switch, listing") << "switch" << false << std::vector<int>{} << false;
    // Left, pressed while the item was coming, goes back to the first item afterwards.
    QTest::newRow("Esc, item") << "Esc" << true << std::vector<int>{1, 1} << true;
    // The listing is left first: Prev is then off.
    QTest::newRow("switch, item") << "switch" << true << std::vector<int>{1} << false;
    // Nothing given up: the item comes, then Left goes back.
    QTest::newRow("nothing, item") << "nothing" << true << std::vector<int>{1, 2, 1} << true;
}

// A listing or an item that does not come is given up at once by Esc or by turning the switch
// off. Input meanwhile is held and delivered afterwards (also when nothing was given up); no box
// says anything; the listing is left as after a failure (or kept, after Esc during an item, with
// that item not sent), and the window answers keys again (Esc then closes it).
void MainWindowTest::siteRequestsAreGivenUpByEscAndTheSwitch() {
    QFETCH(QString, by);
    QFETCH(bool, duringItem);
    QFETCH(std::vector<int>, sent);
    QFETCH(bool, listingStays);
    LoopbackHttpServer server(TONEFERRY_HTTP_SERVER);
    QVERIFY(server.Running());
    const std::string listing = "/search-results.php?search=&fields=all&products=1&setups=0";
    if (duringItem) {
        server.Serve(listing, ListingPage({1, 2}));
        server.Serve("/download.php?preset=1", MakePreset(0x03, 1));
        if (by == "nothing")
            server.Serve("/download.php?preset=2", MakePreset(0x03, 2), 200,
                         LoopbackHttpServer::Length::Exact, 1.0);
        else
            server.Hang("/download.php?preset=2");
    } else {
        server.Hang(listing);
    }
    Rig rig;
    rig.doc.SetAxeChangeHost(server.BaseUrl());
    rig.doc.SetHttpClient(nullptr);  // the program's own client, with the window's wait handler
    auto* presets = rig.Get<QCheckBox>("1019");
    bool given = false;
    auto giveUp = [&] {
        QVERIFY(QApplication::overrideCursor());  // still waiting
        QTest::keyClick(rig.window->windowHandle(), Qt::Key_Left);
        if (by == "Esc")
            QTest::keyClick(rig.window->windowHandle(), Qt::Key_Escape);
        else if (by == "switch")
            QTest::mouseClick(presets, Qt::LeftButton);
        // Nothing ran meanwhile.
        QCOMPARE(rig.SentTags(), duringItem ? std::vector<int>{1} : std::vector<int>{});
        given = true;
    };

    if (duringItem) {
        rig.Click("1019");
        QCOMPARE(rig.SentTags(), std::vector<int>{1});
        QTimer::singleShot(300, giveUp);
        rig.Click("1003");
    } else {
        QTimer::singleShot(300, giveUp);
        rig.Click("1019");
    }
    QVERIFY(given);
    QVERIFY(rig.window->isVisible());
    QVERIFY(!QApplication::overrideCursor());
    QTRY_COMPARE_WITH_TIMEOUT(rig.SentTags(), sent, 60000);
    // The held input goes out as posted events once the request has ended. A marker posted once
    // nothing more is held comes out behind all of it; one that comes out while a request runs
    // again (the wait cursor) is posted anew.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Timer("afterSiteRequest")->isActive(), 60000);
    bool marked = false;
    std::function<void()> mark = [&] {
        if (QApplication::overrideCursor())
            QMetaObject::invokeMethod(rig.window.get(), mark, Qt::QueuedConnection);
        else
            marked = true;
    };
    QMetaObject::invokeMethod(rig.window.get(), mark, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(marked, 60000);
    QCOMPARE(rig.SentTags(), sent);
    QVERIFY(rig.prompts.boxes.empty());
    QCOMPARE(presets->isChecked(), listingStays);
    QCOMPARE(rig.doc.Mode(), int(listingStays ? MODE_AXECHANGE_PRESETS : MODE_NONE));
    if (!listingStays) {
        QCOMPARE(rig.window->StatusText(), std::string(TEXT_INITIAL_STATUS));
        QVERIFY(!rig.Get("1003")->isEnabled());
    }

    QTest::keyClick(rig.window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!rig.window->isVisible());
}

void MainWindowTest::waitCursorEndsBeforeTheBox() {
    Collections files;
    Rig rig;
    std::vector<bool> cursorAtBox;
    rig.prompts.onBox = [&](const std::string&) {
        cursorAtBox.push_back(QApplication::overrideCursor() != nullptr);
    };
    const std::string site = "http://axechange.fractalaudio.com";
    rig.http->responses[site + "/search-results.php?search=&fields=all&products=1&setups=0"] =
        Page(ListingPage({11, 22}));
    rig.http->responses[site + "/download.php?preset=11"] = Page(MakePreset(0x03, 11));
    rig.Click("1019");
    rig.Click("1003");  // item 22 cannot be had
    rig.Click("1020");  // nor the cab listing
    QCOMPARE(rig.prompts.boxes.size(), size_t(2));
    QCOMPARE(cursorAtBox, (std::vector<bool>{false, false}));
    QVERIFY(!QApplication::overrideCursor());
}

void MainWindowTest::openingAPathTurnsTheSwitchOff() {
    Collections files;
    Rig rig;
    const std::string site = "http://axechange.fractalaudio.com";
    rig.http->responses[site + "/search-results-cabs.php?search=&fields=all&products=0&setups=0"] =
        Page(ListingPage({11, 22}));
    rig.http->responses[site + "/download.php?cab=11"] = Page(MakePreset(0x03, 11));
    rig.Click("1020");
    rig.Click("1006");  // the listing's first item is marked and auto-send is on
    rig.Click("1008");
    QCOMPARE(rig.doc.MarkCount(), size_t(1));

    // The listing's marks are offered first; dismissed, nothing changes.
    rig.offer.accept = false;
    rig.Open(files.presets);
    QCOMPARE(rig.offer.offers, 1);
    QVERIFY(rig.Get<QCheckBox>("1020")->isChecked());
    QCOMPARE(rig.doc.Mode(), int(MODE_AXECHANGE_CABS));

    rig.offer.accept = true;
    rig.Open(files.presets);
    QCOMPARE(rig.offer.offers, 2);
    QVERIFY(!rig.Get<QCheckBox>("1020")->isChecked());
    QCOMPARE(rig.doc.Mode(), int(MODE_FOLDER));
    ExpectStates(rig, {1, 0, 1, 1, 1, -1, 0});
    rig.Click("1003");
    QCOMPARE(rig.SentPositions(), (std::vector<int>{-1, 0, 1}));
}

// Auto-send keeps its timer running when a listing fails or its switch goes off (its ticks do
// nothing while Next is off); the next collection advances on it without another click.
void MainWindowTest::autoAdvanceRunsOnThroughTheSwitches() {
    Collections files;
    Rig rig;
    QTimer* timer = rig.Timer("autoAdvanceTimer");
    auto* autoSend = rig.Get<QCheckBox>("1006");
    rig.Open(files.presets);
    rig.Click("1006");
    QVERIFY(timer->isActive());

    rig.Click("1019");  // no listing to be had
    QCOMPARE(rig.prompts.boxes.size(), size_t(1));
    QVERIFY(timer->isActive());
    QVERIFY(autoSend->isChecked());
    QVERIFY(!autoSend->isEnabled());
    rig.window->OnAutoAdvanceTimer();  // Next is off: nothing
    QCOMPARE(rig.SentTags().size(), size_t(1));

    rig.Open(files.zip);
    rig.window->OnAutoAdvanceTimer();
    QCOMPARE(rig.SentTags().size(), size_t(3));
    QCOMPARE(rig.SentPositions().back(), 1);

    // A listing unchecks auto-send and stops the timer; checked again, it runs on after the
    // switch goes off.
    const std::string site = "http://axechange.fractalaudio.com";
    rig.http->responses[site + "/search-results.php?search=&fields=all&products=1&setups=0"] =
        Page(ListingPage({11, 22}));
    rig.http->responses[site + "/download.php?preset=11"] = Page(MakePreset(0x03, 11));
    rig.Click("1019");
    QVERIFY(!autoSend->isChecked());
    QVERIFY(!timer->isActive());
    rig.Click("1006");
    QVERIFY(timer->isActive());
    rig.Click("1019");
    QVERIFY(timer->isActive());
    QVERIFY(autoSend->isChecked());
    rig.Open(files.presets);
    rig.window->OnAutoAdvanceTimer();
    QCOMPARE(rig.SentPositions().back(), 1);
}

// A value the settings reader would change (a list, a typed value, a value cut at a comment)
// is seen as it was written: said once on standard error when the window is made, and again by
// each switch in a box naming the setting and its value. Nothing is requested, the public site
// included.
void MainWindowTest::unusableSiteAddressIsReportedOnceAndRequestsNothing() {
    for (const std::string value :
         {"127.0.0.1:18081, backup", "@Size(1 2)", "@Invalid()", "127.0.0.1;9"}) {
        fs::create_directories(m_config->path() / "Toneferry");
        const std::string text = "[General]\nAxeChangeHost=" + value + "\n";
        WriteFile(m_config->path() / "Toneferry" / "Toneferry.conf",
                  std::vector<uint8_t>(text.begin(), text.end()));
        std::ostringstream errors;
        std::streambuf* const saved = std::cerr.rdbuf(errors.rdbuf());
        {
            Rig rig;
            rig.Click("1019");
            rig.Click("1020");
            std::cerr.rdbuf(saved);
            QCOMPARE(rig.prompts.boxes.size(), size_t(2));
            for (const std::string& box : rig.prompts.boxes)
                QVERIFY2(
                    box.find("\"AxeChangeHost\" setting is \"" + value + "\"") != std::string::npos,
                    box.c_str());
            QVERIFY2(rig.http->requests.empty(), value.c_str());
            QVERIFY(!rig.Get<QCheckBox>("1019")->isChecked());
            QVERIFY(!rig.Get<QCheckBox>("1020")->isChecked());
            QCOMPARE(rig.window->StatusText(), std::string(TEXT_INITIAL_STATUS));
        }
        std::cerr.rdbuf(saved);
        const std::string said = errors.str();
        QCOMPARE(std::count(said.begin(), said.end(), '\n'), 1L);
        QVERIFY2(said.find("\"" + value + "\"") != std::string::npos, said.c_str());
    }
}

// A bank's audition opens over the window, its caption naming the bank's file (none while names
// are hidden), beside the window as far as the screen has room, so that the status line stays in
// view.
void MainWindowTest::bankFilesOpenTheAuditionBesideTheWindow() {
    TempFolder folder;
    std::vector<uint8_t> bank = MakePreset(0x03, 1);
    while (bank.size() <= 8192) {  // beyond a preset's size: a bank
        const std::vector<uint8_t> more = MakePreset(0x03, 2);
        bank.insert(bank.end(), more.begin(), more.end());
    }
    WriteFile(folder / "bank.syx", bank);
    WriteFile(folder / "secret.syx", bank);
    Rig rig;
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QStringList titles;
    QWidget* parent = nullptr;
    QRect frame;
    for (bool hidden : {false, true}) {
        rig.doc.SetHideNamesChecked(hidden);
        OnNextModal([&](QWidget* modal) {
            QCOMPARE(modal->objectName(), QString("310"));
            titles << modal->windowTitle();
            parent = modal->parentWidget();
            frame = modal->frameGeometry();
            modal->close();
        });
        rig.Open((folder / (hidden ? "secret.syx" : "bank.syx")).string());
    }
    QCOMPARE(titles, (QStringList{"Bank file audition - bank.syx", "Bank file audition"}));
    QCOMPARE(parent, static_cast<QWidget*>(rig.window.get()));
    const QRect screen = rig.window->screen()->availableGeometry();
    QVERIFY(screen.contains(frame) || frame.topLeft() == screen.topLeft());
}

// Where the audition goes: beside the window on the side with room (right first), else where it
// covers the least of it, always on the screen.
void MainWindowTest::bankAuditionGoesBesideTheWindow_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QRect>("placed");
    const QRect wide(0, 0, 1920, 1080);
    const QSize dialog(740, 700);
    QTest::newRow("room on the right")
        << wide << QRect(100, 100, 600, 580) << dialog << QRect(QPoint(700, 100), dialog);
    QTest::newRow("room on the left only")
        << wide << QRect(1200, 50, 600, 580) << dialog << QRect(QPoint(460, 50), dialog);
    QTest::newRow("moved up to stay on the screen")
        << wide << QRect(100, 600, 600, 400) << dialog << QRect(QPoint(700, 380), dialog);
    // A window in the middle of a small screen: below it covers none of it.
    QTest::newRow("no room beside") << QRect(0, 0, 1024, 900) << QRect(212, 100, 600, 300)
                                    << QSize(900, 500) << QRect(QPoint(124, 400), QSize(900, 500));
    // Nowhere without covering some: the least, and on the screen.
    // Higher than the screen: from its top, within its width (checked below).
    QTest::newRow("no room at all")
        << QRect(0, 0, 800, 600) << QRect(100, 10, 592, 578) << dialog << QRect();
}

void MainWindowTest::bankAuditionGoesBesideTheWindow() {
    QFETCH(QRect, screen);
    QFETCH(QRect, window);
    QFETCH(QSize, dialog);
    QFETCH(QRect, placed);
    const QRect got = PlaceBeside(window, dialog, screen);
    if (QByteArray(QTest::currentDataTag()) == "no room at all") {
        // Larger than the screen is high: it starts at its top, within its width.
        QCOMPARE(got.top(), screen.top());
        QVERIFY(got.left() >= screen.left() && got.right() <= screen.right());
        return;
    }
    QCOMPARE(got, placed);
}

// The About box is laid out for its font: at the desktop's font and at larger ones, every text
// shows whole inside the box.
void MainWindowTest::aboutBoxFitsAnyFont() {
    const QFont desktop = QApplication::font();
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{desktop};
    for (int points : {0, 16, 24}) {
        QFont font = desktop;
        if (points > 0)
            font.setPointSize(points);
        QApplication::setFont(font);
        AboutDialog about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const DialogUnits units(about.font());
        QVERIFY(about.width() >= units.X(170) && about.height() >= units.Y(72));
        for (QWidget* child : about.findChildren<QWidget*>()) {
            const QString text = ShownText(child);
            if (text.isEmpty())
                continue;
            QVERIFY2(child->width() >= child->sizeHint().width() &&
                         child->height() >= child->minimumSizeHint().height(),
                     qPrintable(QString("%1 at %2 pt").arg(text).arg(points)));
            QVERIFY2(about.rect().contains(child->geometry()), qPrintable(text));
        }
        if (points == 24 && qEnvironmentVariableIsSet("TONEFERRY_SHOTS"))
            about.grab().save(qEnvironmentVariable("TONEFERRY_SHOTS") + "/about-24pt.png");
    }
}

void MainWindowTest::aboutBoxAndDonationLinks() {
    UrlRecorder browser;
    QDesktopServices::setUrlHandler("https", &browser, "Open");
    Rig rig;

    QStringList seen;
    OnNextModal([&](QWidget* modal) {
        auto* about = qobject_cast<AboutDialog*>(modal);
        QVERIFY(about);
        QVERIFY(about->isModal());
        seen << about->windowTitle();
        for (QLabel* label : about->findChildren<QLabel*>())
            if (!ShownText(label).isEmpty())
                seen << ShownText(label);
        auto* link = about->findChild<QLabel*>("1005");
        QVERIFY(link);
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
        QTest::keyClick(about, Qt::Key_Escape);
    });
    rig.window->findChild<QAction*>("57664")->trigger();
    QCOMPARE(seen, (QStringList{"About Toneferry", "Toneferry, Version 1.0.6",
                                AboutDialog::SECOND_LINE, "Donations here :)"}));

    QLabel* donate = rig.Get<QLabel>("1005");
    QTest::mouseClick(donate, Qt::LeftButton, {}, QPoint(4, donate->height() / 2));
    QCOMPARE(browser.opened, (QList<QUrl>{QUrl(DONATION_URL), QUrl(DONATION_URL)}));
    QDesktopServices::unsetUrlHandler("https");
}

void MainWindowTest::messageBoxesCarryTheIconOfTheirKind_data() {
    QTest::addColumn<int>("kind");  // -1: the caller names none
    QTest::addColumn<int>("icon");
    QTest::newRow("error") << int(MessageKind::Error) << int(QMessageBox::Critical);
    QTest::newRow("warning") << int(MessageKind::Warning) << int(QMessageBox::Warning);
    QTest::newRow("information") << int(MessageKind::Information) << int(QMessageBox::Information);
    QTest::newRow("question") << int(MessageKind::Question) << int(QMessageBox::Question);
    QTest::newRow("unnamed") << -1 << int(QMessageBox::Warning);
}

void MainWindowTest::messageBoxesCarryTheIconOfTheirKind() {
    QFETCH(int, kind);
    QFETCH(int, icon);
    QtUserPrompts prompts;
    IUserPrompts& seam = prompts;
    int shownIcon = -1;
    QString shownText;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        shownIcon = box->icon();
        shownText = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    if (kind < 0)
        seam.MessageBox("Something to say");
    else
        seam.MessageBox("Something to say", MessageKind(kind));
    QCOMPARE(shownIcon, icon);
    QCOMPARE(shownText, QString("Something to say"));
}

void MainWindowTest::slotMenuReachesEverySlotUnderItsTitle_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("entries");  // below the title and its separator
    QTest::addColumn<int>("pick");             // 0: dismissed
    QStringList hundred;
    for (int slot = 1; slot <= 100; ++slot)
        hundred.append(QString::number(slot));
    QTest::newRow("II, slot 100") << 100 << hundred << 100;
    QTest::newRow("II, dismissed") << 100 << hundred << 0;
    const QStringList xl = {"1-100", "101-200", "201-300", "301-400", "401-500", "501-512"};
    QTest::newRow("XL, slot 397") << 512 << xl << 397;
    QTest::newRow("XL, slot 512") << 512 << xl << 512;
    QTest::newRow("XL, slot 1") << 512 << xl << 1;
}

void MainWindowTest::slotMenuReachesEverySlotUnderItsTitle() {
    QFETCH(int, count);
    QFETCH(QStringList, entries);
    QFETCH(int, pick);
    QtUserPrompts prompts;
    QStringList shown;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        title = actions[0]->text();
        QVERIFY(!actions[0]->isEnabled());
        QVERIFY(actions[1]->isSeparator());
        for (int i = 2; i < actions.size(); ++i)
            shown.append(actions[i]->text());
        if (pick == 0) {
            menu->close();
            return;
        }
        QAction* slot = nullptr;
        for (QAction* action : actions) {
            QMenu* inner = action->menu();
            for (QAction* candidate : inner ? inner->actions() : QList<QAction*>{action})
                if (candidate->text() == QString::number(pick))
                    slot = candidate;
        }
        QVERIFY(slot);
        slot->trigger();
    });
    QCOMPARE(prompts.PopupSlotMenu(count), pick);
    QCOMPARE(title, QString("Send IRs to user cab slot"));
    QCOMPARE(shown, entries);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
