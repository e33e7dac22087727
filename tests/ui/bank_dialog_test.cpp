// The bank audition window over a fake device: its rows, which selections send a preset, how it
// closes and what it answers, and a row as large as a bank sent as one preset without a second
// window. The modal runs are driven from timers that fire inside the dialog's own event loop.

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BankAuditionDialog.h"
#include "FakeMidiBackend.h"
#include "RecordingView.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "link/DeviceLink.h"
#include "sysex/Sysex.h"

namespace {

std::vector<uint8_t> Framed(std::vector<uint8_t> message) {
    message.push_back(SysexChecksum(message.data(), message.size()));
    message.push_back(0xF7);
    return message;
}

// A model 03 preset: header, name message (32 characters from offset 14, every third byte) and a
// data message whose byte 6 is `tag`, padded so the preset has at least `size` bytes.
std::vector<uint8_t> Preset(const std::string& name, uint8_t tag, size_t size = 0) {
    std::vector<uint8_t> image =
        Framed({0xF0, 0x00, 0x01, 0x74, 0x03, 0x77, 0x00, 0x05, 0x00, 0x20});
    std::vector<uint8_t> names{0xF0, 0x00, 0x01, 0x74, 0x03, 0x78, 0x40,
                               0x00, 0x04, 0x04, 0x00, 0x6D, 0x0A, 0x00};
    for (size_t i = 0; i < 32; ++i)
        names.insert(names.end(), {static_cast<uint8_t>(i < name.size() ? name[i] : ' '), 0, 0});
    names = Framed(names);
    image.insert(image.end(), names.begin(), names.end());
    std::vector<uint8_t> data{0xF0, 0x00, 0x01, 0x74, 0x03, 0x79, tag};
    if (image.size() + data.size() + 2 < size)
        data.resize(size - image.size() - 2, 0x11);
    data = Framed(data);
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

SyxImage Bank(std::initializer_list<std::vector<uint8_t>> presets) {
    SyxImage bank;
    for (const auto& preset : presets)
        bank.insert(bank.end(), preset.begin(), preset.end());
    return bank;
}

QStringList RowTexts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

QListWidget* ListOf(QWidget* dialog) {
    return dialog ? dialog->findChild<QListWidget*>("1002") : nullptr;
}

// Runs `step` once the event loop of whatever modal window is open turns (a freshly opened one
// included), with that window.
void WhenModal(std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}

struct Device {
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    CDeviceLink link{std::make_unique<FakeMidiBackend>(state), prompts};
};

}  // namespace

class BankDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_device = std::make_unique<Device>();
        QVERIFY(ConnectFakeDevice(m_device->link, m_device->state, MODEL_AXEFX_II));
        m_view = std::make_unique<RecordingView>();
        m_keys = {};
        m_bank = Bank({Preset("Clean", 1), Preset("Crunch", 2), Preset("Lead", 3)});
        // Should a step fail to close a window, end every modal run so the test reports it
        // instead of waiting for ever.
        m_watchdog = std::make_unique<QTimer>();
        m_watchdog->setSingleShot(true);
        m_watchdogFired = false;
        connect(m_watchdog.get(), &QTimer::timeout, [this] {
            m_watchdogFired = true;
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        m_watchdog->start(20000);
    }

    void cleanup() {
        m_watchdog.reset();
        QVERIFY2(!m_watchdogFired, "a window stayed open until the watchdog closed it");
        m_view.reset();
        m_device.reset();
    }

    void aToolWindowFilledByOneRowPerPreset() {
        m_bank =
            Bank({Preset("Clean", 1), Preset("SoloAWeek21: Somebody to Love", 2), Preset("", 3)});
        CBankAuditionDlg dialog(m_bank, m_device->link, *m_view, IR_SCRATCHPAD, m_keys);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.windowTitle(), QString("Bank file audition"));
        QVERIFY((dialog.windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QListWidget* list = ListOf(&dialog);
        QVERIFY(list);
        QCOMPARE(list->geometry(), dialog.rect());
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        // The presets say they were saved from bank A: numbered there, from 001.
        QCOMPARE(RowTexts(list),
                 (QStringList{"A001 Clean", "A002 SoloAWeek21: Somebody to Love", "A003"}));
        // Opening sends nothing.
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(m_device->state.sent.empty());
    }

    void arrowKeysSendEachPresetTheSelectionLandsOn() {
        CBankAuditionDlg dialog(m_bank, m_device->link, *m_view, IR_SCRATCHPAD, m_keys);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QListWidget* list = ListOf(&dialog);
        QTRY_VERIFY(list->hasFocus());

        QTest::keyClick(list, Qt::Key_Down);  // the first row, not the second
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{1}));
        QCOMPARE(m_view->status, std::string("Clean sent successfuly"));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);  // already on the last row: nothing new
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{1, 2, 3, 2}));
        QCOMPARE(m_view->status, std::string("Crunch sent successfuly"));
        QCOMPARE(m_view->progress.back(), 100);
        QVERIFY(dialog.isVisible());
    }

    // Down held: the repeats that came while a preset was being sent are dropped, so stepping
    // stops with the key, and Esc is not kept waiting behind a backlog of sends.
    void aHeldKeyStepsOnlyAsFastAsPresetsAreSent() {
        CBankAuditionDlg dialog(m_bank, m_device->link, *m_view, IR_SCRATCHPAD, m_keys);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = ListOf(&dialog);
        m_device->state.duringSend = [] { QTest::qSleep(40); };  // 120 ms a preset at least
        auto press = [&](Qt::Key key, bool autoRepeat, quint64 time) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
            event.setTimestamp(time);
            QCoreApplication::sendEvent(list, &event);
        };
        press(Qt::Key_Down, false, 1000);  // the first row, busy until 1120 at least
        press(Qt::Key_Down, true, 1040);   // made during that send: dropped
        press(Qt::Key_Down, true, 1080);
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{1}));
        press(Qt::Key_Down, true, 1000000);  // made after it: the second row
        press(Qt::Key_Up, true, 1000040);    // during that one: dropped
        press(Qt::Key_Up, false, 1000041);   // a new press always counts
        m_device->state.duringSend = nullptr;
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{1, 2, 1}));
        press(Qt::Key_Escape, true, 1000042);  // Esc is never held up
        QVERIFY(!dialog.isVisible());
    }

    // A blind audition: the rows and the status line name each preset by its row only.
    void hiddenNamesShowTheRowsOnly() {
        CBankAuditionDlg dialog(m_bank, m_device->link, *m_view, IR_SCRATCHPAD, m_keys, true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = ListOf(&dialog);
        QCOMPARE(RowTexts(list), (QStringList{"A001", "A002", "A003"}));
        list->setCurrentRow(1);
        QCOMPARE(m_view->statuses.front(), std::string("Sending preset A002"));
        QCOMPARE(m_view->status, std::string("A002 sent successfuly"));
        const std::vector<t_bankrow> sent{{"A002", "Crunch"}};
        QVERIFY(dialog.Sent() == sent);  // what the document is told
    }

    void clickingTheSelectedRowAgainSendsNothing() {
        CBankAuditionDlg dialog(m_bank, m_device->link, *m_view, IR_SCRATCHPAD, m_keys);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = ListOf(&dialog);
        auto click = [list](int row, Qt::KeyboardModifiers modifiers = {}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                              list->visualItemRect(list->item(row)).center());
        };

        click(2);
        click(2);
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{3}));
        click(2, Qt::ControlModifier);  // takes the selection away: nothing to send
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{3}));
        click(0);
        click(2);
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{3, 1, 3}));
    }

    void aRefusedPresetLeavesTheDialogOpen() {
        m_device = std::make_unique<Device>();
        QVERIFY(ConnectFakeDevice(m_device->link, m_device->state, MODEL_AXEFX_II_XL));
        CBankAuditionDlg dialog(m_bank, m_device->link, *m_view, IR_SCRATCHPAD, m_keys);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        ListOf(&dialog)->setCurrentRow(1);
        QCOMPARE(m_view->status,
                 std::string("Error sending preset Crunch\nThis file is for AxeFX II model\n"));
        QCOMPARE(m_view->progress, (std::vector<int>{0}));
        QVERIFY(m_device->state.sent.empty());
        QVERIFY(dialog.isVisible());
    }

    void theModalRunEndsWhenTheDialogCloses_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("select");
        QTest::newRow("Esc") << 0 << true;
        QTest::newRow("Enter") << 1 << true;
        QTest::newRow("close box") << 2 << true;
        QTest::newRow("Esc, no row selected") << 0 << false;
    }

    // The run answers whether a preset was sent.
    void theModalRunEndsWhenTheDialogCloses() {
        QFETCH(int, how);
        QFETCH(bool, select);
        QWidget parent;
        QtBankAudition audition(&parent, m_device->link, m_keys);
        bool seen = false;
        QWidget* dialogParent = nullptr;
        QString title;
        WhenModal([&](QWidget* dialog) {
            QListWidget* list = ListOf(dialog);
            if (!list)
                return;  // no audition open: `seen` stays false
            seen = true;
            dialogParent = dialog->parentWidget();
            title = dialog->windowTitle();
            if (select)
                list->setCurrentRow(1);
            if (how == 0)
                QTest::keyClick(list, Qt::Key_Escape);
            else if (how == 1)
                QTest::keyClick(list, Qt::Key_Return);
            else
                dialog->close();
        });

        const std::vector<t_bankrow> sent =
            audition.RunBankAudition(m_bank, IR_SCRATCHPAD, *m_view, false, "bank.syx");
        const std::vector<t_bankrow> expected =
            select ? std::vector<t_bankrow>{{"A002", "Crunch"}} : std::vector<t_bankrow>{};
        QVERIFY(sent == expected);
        QVERIFY(seen);
        QCOMPARE(dialogParent, &parent);
        QCOMPARE(title, QString("Bank file audition - bank.syx"));
        QCOMPARE(PresetTags(m_device->state.sent),
                 select ? std::vector<int>{2} : std::vector<int>{});
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!parent.findChild<CBankAuditionDlg*>());  // the dialog is gone
    }

    // A preset followed by enough messages to reach a bank's size is one row: selecting it sends
    // the preset through its closing message, and no second window opens over the first.
    void aBankSizedRowIsSentAsOnePresetWithoutASecondWindow() {
        const std::vector<uint8_t> huge = Preset("Huge", 1);
        std::vector<uint8_t> row = huge;
        while (row.size() < PRESET_LIMIT_II) {
            std::vector<uint8_t> message{0xF0, 0x00, 0x01, 0x74, 0x03, 0x20};
            message.resize(998, 0x22);
            message = Framed(message);
            row.insert(row.end(), message.begin(), message.end());
        }
        m_bank = Bank({row, Preset("Lead", 2)});
        QWidget parent;
        QtBankAudition audition(&parent, m_device->link, m_keys);
        QWidget* first = nullptr;
        QWidget* modalAfterSend = nullptr;
        int auditions = 0;
        WhenModal([&](QWidget* dialog) {
            first = dialog;
            QListWidget* list = ListOf(dialog);
            QTest::keyClick(list, Qt::Key_Down);  // the first row: sent, and returns at once
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Up);
            modalAfterSend = QApplication::activeModalWidget();
            auditions = static_cast<int>(parent.findChildren<CBankAuditionDlg*>().size());
            QTest::keyClick(list, Qt::Key_Escape);
        });

        QCOMPARE(audition.RunBankAudition(m_bank, IR_SCRATCHPAD, *m_view, false, "bank.syx").size(),
                 3u);
        QVERIFY(first);
        QCOMPARE(modalAfterSend, first);
        QCOMPARE(auditions, 1);
        QCOMPARE(PresetTags(m_device->state.sent), (std::vector<int>{1, 2, 1}));
        // The huge row went out as its three messages, pointed at the edit buffer.
        std::vector<uint8_t> expected = huge;
        expected[6] = 0x7F;
        expected[7] = 0x00;
        expected[10] = SysexChecksum(expected.data(), 10);
        std::vector<uint8_t> sent;
        for (size_t i = 0; i < 3; ++i)
            sent.insert(sent.end(), m_device->state.sent[i].begin(), m_device->state.sent[i].end());
        QVERIFY(sent == expected);
        QCOMPARE(m_view->status, std::string("Huge sent successfuly"));
    }

  private:
    std::unique_ptr<Device> m_device;
    std::unique_ptr<RecordingView> m_view;
    CKeyRepeatRule m_keys;
    std::unique_ptr<QTimer> m_watchdog;
    bool m_watchdogFired = false;
    SyxImage m_bank;
};

QTEST_MAIN(BankDialogTest)
#include "bank_dialog_test.moc"
