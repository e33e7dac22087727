// The marked-files dialog over a real document: its controls, the folder field and its picker,
// the copy action, and the offer's three endings (Quit, a copy, Esc). Modal runs are driven from
// timers that fire inside the dialog's own event loop; the picker and the copy's questions are
// scripted.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DialogUnits.h"
#include "FakeMidiBackend.h"
#include "MyEditBrowseCtrl.h"
#include "QtUserPrompts.h"
#include "RecordingView.h"
#include "ScriptedCopyUi.h"
#include "ScriptedPrompts.h"
#include "SelectionDlg.h"
#include "SyxImages.h"
#include "ZipFixture.h"
#include "document/ToneferryDoc.h"
#include "link/DeviceLink.h"
#include "settings/Settings.h"
#include "state/SqliteAuditionStore.h"

namespace fs = std::filesystem;

namespace {

class MemorySettings : public ISettings {
  public:
    std::string ReadString(const std::string& name, const std::string& fallback) override {
        const auto found = strings.find(name);
        return found == strings.end() ? fallback : found->second;
    }
    int ReadInt(const std::string&, int fallback) override { return fallback; }
    void WriteString(const std::string& name, const std::string& value) override {
        strings[name] = value;
    }
    void WriteInt(const std::string&, int) override {}

    std::map<std::string, std::string> strings;
};

class ScriptedPicker : public IFolderPicker {
  public:
    QString PickFolder(QWidget*, const QString& title, const QString& start) override {
        titles.push_back(title);
        starts.push_back(start);
        return answer;
    }
    QString answer;  // empty: cancelled
    QStringList titles;
    QStringList starts;
};

std::vector<uint8_t> ReadBack(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `action` on the modal dialog that is up once the event loop runs.
void OnModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        action(modal);
    });
}

void Click(QWidget* dialog, const char* name) {
    auto* button = dialog->findChild<QPushButton*>(name);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class MarkedFilesDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void showsTheMarksAndTheLastFolderInDialog313();
    void copyWithAnEmptyFieldAsksForTheFolderThenCopies();
    void pickingTheFolderAlreadyThereChangesNothing();
    void copyStoresTheFolderExtractsAndSaysSo();
    void failedWritesKeepTheirMarksAndTheDialog();
    void folderCopyAsksBeforeReplacing();
    void secondExtractionAsksBeforeReplacingTheFirstOnesFile();
    void failedExportOnCloseOffersTheMarksAgain();
    void questionsAndProgressComeUpAboveTheDialog();
    void progressCancelsByEscOrItsButton();
    void offerEndsByQuitCopyOrEsc();
    void replaceQuestionAnswersNo();

  private:
    void OpenZip();

    FakeMidiBackend::State midi;
    ScriptedPrompts prompts;
    std::unique_ptr<CDeviceLink> link;
    std::unique_ptr<CToneferryDoc> doc;
    RecordingView view;
    MemorySettings settings;
    ScriptedPicker picker;
    ScriptedCopyUi copyUi;
    std::unique_ptr<TempFolder> temp;
};

void MarkedFilesDialogTest::init() {
    midi = {};
    prompts = {};
    settings = {};
    picker = {};
    copyUi = {};
    copyUi.otherwise = IFileCopyUi::Replace::No;
    link = std::make_unique<CDeviceLink>(std::make_unique<FakeMidiBackend>(midi), prompts);
    QVERIFY(ConnectFakeDevice(*link, midi, 0x03));
    doc = std::make_unique<CToneferryDoc>(*link, prompts);
    doc->SetView(&view);
    temp = std::make_unique<TempFolder>();
}

void MarkedFilesDialogTest::cleanup() {
    doc.reset();
    link.reset();
    temp.reset();
}

// A ZIP of "one/a.syx" (tag 1) and "b.syx" (tag 2) with marks b, a (b marked twice).
void MarkedFilesDialogTest::OpenZip() {
    const fs::path zip = *temp / "set.zip";
    fixture::WriteZip(zip.string(),
                      {{"one/a.syx", MakePreset(0x03, 1)}, {"b.syx", MakePreset(0x03, 2)}});
    QVERIFY(doc->OnOpenDocument(zip.string()));
    doc->SendNextItem();
    QVERIFY(doc->MarkCurrentItem());
    doc->SendPreviousItem();
    QVERIFY(doc->MarkCurrentItem());
    doc->SendNextItem();
    QVERIFY(doc->MarkCurrentItem());
}

void MarkedFilesDialogTest::showsTheMarksAndTheLastFolderInDialog313() {
    OpenZip();
    settings.strings[SETTING_LAST_FOLDER] = "/home/me/keep";
    CSelectionDlg dialog(*doc, settings, prompts, nullptr, &picker, &copyUi);

    QCOMPARE(dialog.objectName(), QString("313"));
    QCOMPARE(dialog.windowTitle(), QString("Here are your marked presets/IRs"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    const DialogUnits units(dialog.font());
    QCOMPARE(dialog.size(), units.Size(336, 339));

    auto* list = dialog.findChild<QPlainTextEdit*>("1009");
    QVERIFY(list && list->isReadOnly());
    QCOMPARE(list->toPlainText(), QString("b.syx\none/a.syx"));
    QCOMPARE(list->geometry(), units.Rect(7, 7, 322, 307));

    auto* quit = dialog.findChild<QPushButton*>("1");
    auto* copy = dialog.findChild<QPushButton*>("6");
    QVERIFY(quit && copy);
    QCOMPARE(quit->text(), QString("Quit"));
    QCOMPARE(copy->text(), QString("Copy files to this folder->"));
    QVERIFY(copy->isDefault());
    QCOMPARE(quit->geometry(), units.Rect(7, 317, 28, 15));
    QCOMPARE(copy->geometry(), units.Rect(36, 317, 94, 15));

    auto* folder = dialog.findChild<CMyEditBrowseCtrl*>("1011");
    QVERIFY(folder);
    QCOMPARE(folder->text(), QString("/home/me/keep"));
    QCOMPARE(folder->geometry(), units.Rect(132, 317, 197, 15));
}

// An empty field asks for the folder; a cancelled picker copies nothing and the dialog stays, a
// folder picked is copied to at once (the user clicked Copy once).
void MarkedFilesDialogTest::copyWithAnEmptyFieldAsksForTheFolderThenCopies() {
    OpenZip();
    CSelectionDlg dialog(*doc, settings, prompts, nullptr, &picker, &copyUi);
    dialog.show();
    auto* folder = dialog.findChild<CMyEditBrowseCtrl*>("1011");

    Click(&dialog, "6");  // the picker cancelled

    QCOMPARE(picker.titles,
             QStringList{"Select the folder you'd like the marked files to be copied to"});
    QCOMPARE(picker.starts, QStringList{QString()});
    QCOMPARE(folder->text(), QString());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QVERIFY(prompts.boxes.empty());
    QVERIFY(!settings.strings.contains(SETTING_LAST_FOLDER));
    QCOMPARE(doc->MarkCount(), size_t{2});

    const fs::path out = *temp / "picked";
    fs::create_directories(out);
    picker.answer = QString::fromStdString(out.string());
    Click(&dialog, "6");

    QCOMPARE(picker.titles.size(), 2);
    QCOMPARE(folder->text(), picker.answer);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadBack(out / "a.syx"), MakePreset(0x03, 1));
    QCOMPARE(ReadBack(out / "b.syx"), MakePreset(0x03, 2));
    QCOMPARE(prompts.boxes,
             std::vector<std::string>{"Files successfully extracted to " + out.string()});
    QCOMPARE(settings.strings[SETTING_LAST_FOLDER], out.string());
}

void MarkedFilesDialogTest::pickingTheFolderAlreadyThereChangesNothing() {
    CMyEditBrowseCtrl field(&picker);
    field.setText("/music/presets");
    picker.answer = "/music/presets";
    QTest::mouseClick(field.browseButton(), Qt::LeftButton);
    QCOMPARE(picker.starts, QStringList{"/music/presets"});
    QCOMPARE(field.text(), QString("/music/presets"));
    QVERIFY(!field.isModified());

    picker.answer.clear();  // cancelled
    field.Browse();
    QCOMPARE(field.text(), QString("/music/presets"));
    QVERIFY(!field.isModified());
}

void MarkedFilesDialogTest::copyStoresTheFolderExtractsAndSaysSo() {
    OpenZip();
    const fs::path out = *temp / "out";
    fs::create_directories(out);
    settings.strings[SETTING_LAST_FOLDER] = out.string() + "/";
    CSelectionDlg dialog(*doc, settings, prompts, nullptr, &picker, &copyUi);
    dialog.show();

    Click(&dialog, "6");

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(settings.strings[SETTING_LAST_FOLDER], out.string());
    QCOMPARE(ReadBack(out / "a.syx"), MakePreset(0x03, 1));
    QCOMPARE(ReadBack(out / "b.syx"), MakePreset(0x03, 2));
    QCOMPARE(prompts.boxes,
             std::vector<std::string>{"Files successfully extracted to " + out.string()});
    QCOMPARE(prompts.kinds, std::vector<MessageKind>{MessageKind::Information});
    QVERIFY(picker.titles.isEmpty());
}

// A folder that cannot be made takes nothing: every mark is named, the marks stay, the dialog
// stays for another folder, and the bad folder is not kept as "Last Folder". A partial export
// leaves marked only what was not written.
void MarkedFilesDialogTest::failedWritesKeepTheirMarksAndTheDialog() {
    OpenZip();
    settings.strings[SETTING_LAST_FOLDER] = "/kept/before";
    CSelectionDlg dialog(*doc, settings, prompts, nullptr, &picker, &copyUi);
    dialog.show();
    auto* folder = dialog.findChild<CMyEditBrowseCtrl*>("1011");
    auto* list = dialog.findChild<QPlainTextEdit*>("1009");
    const fs::path missing = *temp / "missing" / "deeper";
    folder->setText(QString::fromStdString(missing.string()));

    Click(&dialog, "6");

    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(prompts.kinds, std::vector<MessageKind>{MessageKind::Error});
    QVERIFY(prompts.boxes.at(0).starts_with("These files were not extracted to " +
                                            missing.string() + ":\nb.syx ("));
    QVERIFY(prompts.boxes.at(0).find("\none/a.syx (") != std::string::npos);
    QCOMPARE(settings.strings[SETTING_LAST_FOLDER], std::string("/kept/before"));
    QCOMPARE(doc->MarkCount(), size_t{2});
    QCOMPARE(list->toPlainText(), QString("b.syx\none/a.syx"));

    // A folder where a.syx cannot go (a folder of that name is there): b is written, a stays.
    const fs::path out = *temp / "out";
    fs::create_directories(out / "a.syx");
    folder->setText(QString::fromStdString(out.string()));
    Click(&dialog, "6");

    QVERIFY(dialog.isVisible());
    QCOMPARE(ReadBack(out / "b.syx"), MakePreset(0x03, 2));
    QCOMPARE(settings.strings[SETTING_LAST_FOLDER], out.string());
    QCOMPARE(doc->MarkCount(), size_t{1});
    QCOMPARE(list->toPlainText(), QString("one/a.syx"));
    QVERIFY(prompts.boxes.at(1).find("These files were extracted to " + out.string() +
                                     ":\nb.syx") != std::string::npos);

    // Another folder takes the rest, and the dialog ends.
    const fs::path other = *temp / "other";
    fs::create_directories(other);
    folder->setText(QString::fromStdString(other.string()));
    Click(&dialog, "6");

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadBack(other / "a.syx"), MakePreset(0x03, 1));
    QVERIFY(!fs::exists(other / "b.syx"));
    QCOMPARE(prompts.boxes.back(), "Files successfully extracted to " + other.string());
    QCOMPARE(settings.strings[SETTING_LAST_FOLDER], other.string());
}

// "No" to the question keeps the file there and the mark: it is named as not copied.
void MarkedFilesDialogTest::folderCopyAsksBeforeReplacing() {
    const fs::path source = *temp / "source";
    WriteFile(source / "p.syx", MakePreset(0x03, 1));
    const fs::path out = *temp / "out";
    WriteFile(out / "p.syx", {0x55});
    QVERIFY(doc->OnOpenDocument(source.string()));
    QVERIFY(doc->MarkCurrentItem());
    settings.strings[SETTING_LAST_FOLDER] = out.string();
    CSelectionDlg dialog(*doc, settings, prompts, nullptr, &picker, &copyUi);
    dialog.show();

    Click(&dialog, "6");

    QCOMPARE(copyUi.asked, std::vector<std::string>{(out / "p.syx").string()});
    QCOMPARE(ReadBack(out / "p.syx"), std::vector<uint8_t>{0x55});
    QCOMPARE(prompts.boxes, std::vector<std::string>{"These files were not copied:\n" +
                                                     (source / "p.syx").string() +
                                                     " (the file already there was kept)"});
    // The user's own "No" is no error: the box says so without the error's icon.
    QCOMPARE(prompts.kinds, std::vector<MessageKind>{MessageKind::Information});
    QVERIFY(dialog.isVisible());
    QCOMPARE(doc->MarkCount(), size_t{1});
}

// Two members of one name: the first copy writes the first and keeps the second marked; copying
// the second into the same folder asks before it would replace the first one's file, and "No"
// keeps that file, the mark and the dialog, with no word of success.
void MarkedFilesDialogTest::secondExtractionAsksBeforeReplacingTheFirstOnesFile() {
    const fs::path zip = *temp / "set.zip";
    fixture::WriteZip(zip.string(),
                      {{"a/one.syx", MakePreset(0x03, 1)}, {"b/one.syx", MakePreset(0x03, 2)}});
    QVERIFY(doc->OnOpenDocument(zip.string()));
    QVERIFY(doc->MarkCurrentItem());
    doc->SendNextItem();
    QVERIFY(doc->MarkCurrentItem());
    const fs::path out = *temp / "out";
    fs::create_directories(out);
    settings.strings[SETTING_LAST_FOLDER] = out.string();
    CSelectionDlg dialog(*doc, settings, prompts, nullptr, &picker, &copyUi);
    dialog.show();
    auto* list = dialog.findChild<QPlainTextEdit*>("1009");

    Click(&dialog, "6");
    QVERIFY(copyUi.asked.empty());
    QCOMPARE(list->toPlainText(), QString("b/one.syx"));
    Click(&dialog, "6");

    QCOMPARE(copyUi.asked, std::vector<std::string>{(out / "one.syx").string()});
    QCOMPARE(ReadBack(out / "one.syx"), MakePreset(0x03, 1));
    QCOMPARE(prompts.boxes.size(), size_t{2});
    QCOMPARE(prompts.boxes.back(), "These files were not extracted to " + out.string() +
                                       ":\nb/one.syx (the file already there was kept)");
    QCOMPARE(prompts.kinds.back(), MessageKind::Error);
    QVERIFY(dialog.isVisible());
    QCOMPARE(list->toPlainText(), QString("b/one.syx"));
}

// Closing with marks and a folder that cannot be made: the window stays, its marks are offered
// again, and only the user's own Quit (or a copy that writes them) lets them go.
void MarkedFilesDialogTest::failedExportOnCloseOffersTheMarksAgain() {
    OpenZip();
    settings.strings[SETTING_LAST_FOLDER] = (*temp / "missing").string();
    QtMarkedFilesOffer offer(nullptr, *doc, settings, prompts, &picker, &copyUi);
    doc->SetMarkedFilesOffer(&offer);

    OnModal([](QWidget* dialog) {
        Click(dialog, "6");
        QVERIFY(dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QVERIFY(!doc->OnCloseDocument());
    QCOMPARE(doc->MarkCount(), size_t{2});
    QCOMPARE(doc->Mode(), MODE_ZIP);

    OnModal([](QWidget* dialog) {
        auto* list = dialog->findChild<QPlainTextEdit*>("1009");
        QCOMPARE(list->toPlainText(), QString("b.syx\none/a.syx"));
        Click(dialog, "1");
    });
    QVERIFY(doc->OnCloseDocument());
    QCOMPARE(doc->MarkCount(), size_t{0});
    doc->SetMarkedFilesOffer(nullptr);
}

// Through the document, as closing the window runs it: Quit and a finished copy let the close
// go on without the marks; Esc keeps the marks and stops the close.
// The collection's kept audition ends with "Quit" or an export that wrote every mark, and stays,
// with its marks, after Esc.
void MarkedFilesDialogTest::offerEndsByQuitCopyOrEsc() {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        bool closes;
        bool copied;
    };
    CSqliteAuditionStore store(":memory:");
    doc->SetAuditionStore(&store);
    const std::string key = "path:" + (*temp / "set.zip").string();
    const fs::path out = *temp / "out";
    const std::vector<Case> cases = {
        {"quit", [](QWidget* dialog) { Click(dialog, "1"); }, true, false},
        {"copy", [](QWidget* dialog) { Click(dialog, "6"); }, true, true},
        {"esc", [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }, false, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out);
        settings.strings[SETTING_LAST_FOLDER] = out.string();
        OpenZip();
        QtMarkedFilesOffer offer(nullptr, *doc, settings, prompts, &picker, &copyUi);
        doc->SetMarkedFilesOffer(&offer);
        doc->EnableControl(Control::UseMarked, true);

        OnModal(c.answer);
        const bool closed = doc->OnCloseDocument();

        QVERIFY2(closed == c.closes, c.name);
        QVERIFY2(doc->MarkCount() == (c.closes ? 0u : 2u), c.name);
        QVERIFY2(fs::exists(out / "b.syx") == c.copied, c.name);
        QVERIFY2(view.enabled[Control::UseMarked] == !c.closes, c.name);
        const std::optional<t_savedaudition> kept = store.Load(key);
        QVERIFY2(kept.has_value() == !c.closes, c.name);
        QVERIFY2(c.closes || kept->marks.size() == 2u, c.name);
        doc->SetMarkedFilesOffer(nullptr);
        doc->ClearMarks();
    }
}

void MarkedFilesDialogTest::replaceQuestionAnswersNo() {
    QtFileCopyUi ui(nullptr);
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(box->text().contains("/out/p.syx"));
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(ui.AskReplace("/out/p.syx"), IFileCopyUi::Replace::No);
}

// The dialog is kept on top; a box that is not would open behind it under a stacking window
// manager. The progress, the question and the closing message are each the child window of the
// window in front, and kept on top as it is.
void MarkedFilesDialogTest::questionsAndProgressComeUpAboveTheDialog() {
    OpenZip();
    CSelectionDlg dialog(*doc, settings, prompts);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QtFileCopyUi ui(&dialog);
    ui.SetTitle("Extracting files");

    QVERIFY(ui.Progress(0, 2, "b.syx"));
    auto* progress = dialog.findChild<QProgressDialog*>("exportProgress");
    QVERIFY(progress && progress->isVisible());
    QCOMPARE(progress->windowTitle(), QString("Extracting files"));
    QVERIFY(progress->isWindow());
    QVERIFY(progress->windowFlags() & Qt::WindowStaysOnTopHint);

    // Each box is checked while it is up, and answered.
    bool askedAbove = false;
    QTimer::singleShot(0, [&askedAbove, progress] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        askedAbove = box->parentWidget() == progress &&
                     box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(ui.AskReplace("/out/p.syx"), IFileCopyUi::Replace::Yes);
    QVERIFY(askedAbove);
    QVERIFY(ui.Progress(2, 2, {}));

    QtUserPrompts boxes;
    bool toldAbove = false;
    QTimer::singleShot(0, [&toldAbove, &dialog] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        toldAbove =
            box->parentWidget() == &dialog && box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->button(QMessageBox::Ok)->click();
    });
    boxes.MessageBox("Files successfully extracted to /out", MessageKind::Information);
    QVERIFY(toldAbove);
}

// Esc, like the Cancel button and the close box, cancels: the next step is refused, and so is
// every wait of a download under way.
void MarkedFilesDialogTest::progressCancelsByEscOrItsButton() {
    for (const bool esc : {true, false}) {
        QDialog front;
        front.show();
        QtFileCopyUi ui(&front);
        QVERIFY(ui.Progress(0, 3, "a.syx"));
        QVERIFY(ui.KeepWaiting());
        auto* progress = front.findChild<QProgressDialog*>("exportProgress");
        QVERIFY(progress);
        if (esc)
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        QVERIFY(!ui.KeepWaiting());
        QVERIFY(!ui.Progress(1, 3, "b.syx"));
    }
}

QTEST_MAIN(MarkedFilesDialogTest)
#include "marked_files_dialog_test.moc"
