#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "QtUserPrompts.h"
#include "document/DocumentView.h"

class CDeviceLink;
class CDocumentManager;
class CItemListPane;
class CPushPinButton;
class CToneferryDoc;
class FileMenu;
class ISettings;
class ISyxAssociation;
class QtBankAudition;
class StatusLabel;
class QCheckBox;
class QKeyEvent;
class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QTimer;
class QPushButton;

// The program's one window: the form of dialog 101 (every control named by its number), the
// "&Help" menu, the command keys, dropped files, the auto-advance and close timers and the status
// line, and the bank audition dialog over it when a bank is sent. What the controls do is decided
// by the document; the window asks it and shows the result.
//
// The cab-block choice, the association switch and the pin's state are read from the settings
// when the window is made and written back when it is destroyed.
// The name a user knows the device by, for the model byte it answered with.
QString DeviceModelName(uint8_t model);

class MainWindow : public QMainWindow, public IDocumentView {
    Q_OBJECT
  public:
    MainWindow(CDocumentManager& documents, CDeviceLink& link, ISettings& settings,
               QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // IDocumentView
    void SetStatusText(const std::string& text) override;
    std::string StatusText() const override;
    void SetProgress(int percent) override;
    std::string FetchCabBlockText() override;
    void DrawNavigation(const NavigationState& state) override;
    void StartCloseTimer() override;
    void ReportSendResult(bool failed, const std::string& name,
                          const std::string& statusText) override;
    void ShowWaitCursor(bool show) override;
    void AxeChangeListingLeft() override;

    // A tick of the auto-advance timer: the next item when Next is enabled, and the countdown
    // armed again while auto-send is checked. With Next disabled it does nothing and the timer
    // keeps running.
    void OnAutoAdvanceTimer();
    // The close timer's expiry: stops it and asks the window to close (through the document).
    void OnCloseTimer();

    // The cab-block choice and the association switch as last read from their controls.
    const std::string& CabBlockChoice() const { return m_strCabBlock; }
    bool AssociateSyxFiles() const { return m_bAssociate; }
    // Where the association switch registers or removes the .syx association; none: the switch
    // only keeps the choice.
    void SetSyxAssociation(ISyxAssociation* association) { m_association = association; }

    static const char* const CAPTION;
    static const char* const INITIAL_STATUS;
    static constexpr int CLOSE_DELAY_MS = 1000;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    class CommandKeyFilter;
    class SiteWaitInput;

    void CreateForm();
    void CreateMenu();
    void AddToolTips();
    // Opens a path chosen from the File menu, as a dropped path is opened.
    bool OpenFromMenu(const QString& path);
    void OnOpened(const std::string& path);
    // The item list below the form and its "&View" menu entry.
    void CreateItemList();
    // Has the list read the document again once the current command is over.
    void ScheduleItemListRefresh();
    void OnItemListActivated(int row);
    void ConnectControls();
    void FirstInitialUpdate();
    // Control values into m_strCabBlock and m_bAssociate, and back.
    void UpdateMembersFromControls();
    void UpdateControlsFromMembers();
    // Right (Next), Left (Prev), Space (Mark) and Esc (close), for the whole window.
    void OnCommandKey(const QKeyEvent& event);
    void OnSendProgress(size_t sent, size_t total);

    void OnNext();
    void OnPrev();
    void OnAutoSendChanged();
    void ArmAutoAdvance();
    void OnCabBlockChanged();
    void OnAssociate();
    void OnPin();
    void OnAxeChangeSwitch(QCheckBox* clicked, QCheckBox* other);
    // The switch turned off, or its listing not had: the marks are offered and the window is as
    // at start. A switch left on over a folder or an archive only goes off.
    void LeaveAxeChangeListing(QCheckBox* clicked);
    void ShowAbout();
    // Handed to the document's HTTP client while a request to the AxeChange site waits.
    bool KeepWaitingForSite();
    // Esc, or the switch of the listing turned off, during a request to the site: the request
    // is given up at once (and the listing left, for the switch).
    void CancelSiteRequest();
    void LeaveListingDuringRequest(QCheckBox* clicked);
    // Once no request waits: what was asked for meanwhile is carried out, and the input held
    // meanwhile delivered.
    void OnAfterSiteRequest();
    void OnCloseRetry();

    QWidget* Widget(Control control) const;

    CDocumentManager& m_documents;
    CToneferryDoc& m_doc;
    CDeviceLink& m_link;
    ISettings& m_settings;

    std::string m_strCabBlock;  // "1", "2", "Both", or empty when the list has no selection
    bool m_bAssociate = false;
    ISyxAssociation* m_association = nullptr;

    QWidget* m_form = nullptr;
    StatusLabel* m_status = nullptr;
    QCheckBox* m_axePresets = nullptr;
    QCheckBox* m_axeIrs = nullptr;
    CPushPinButton* m_pin = nullptr;
    QPushButton* m_prev = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_mark = nullptr;
    QPushButton* m_useMarked = nullptr;
    QPushButton* m_randomize = nullptr;
    QComboBox* m_cabBlock = nullptr;
    QCheckBox* m_loop = nullptr;
    QPushButton* m_associate = nullptr;
    QCheckBox* m_hideNames = nullptr;
    QCheckBox* m_autoSend = nullptr;
    QComboBox* m_seconds = nullptr;
    QLabel* m_donate = nullptr;
    QLabel* m_device = nullptr;  // which model answered
    FileMenu* m_fileMenu = nullptr;

    // Runs the bank audition over this window when the image sender meets a bank.
    std::unique_ptr<QtBankAudition> m_bankAudition;
    QtUserPrompts m_prompts;  // the export's closing message
    std::unique_ptr<IMarkedFilesOffer> m_markedFilesOffer;
    QTimer* m_autoAdvanceTimer = nullptr;  // periodic, while auto-send is checked
    QTimer* m_closeTimer = nullptr;        // one second after a send started from the command line
    CommandKeyFilter* m_keys = nullptr;
    // When the last step by key ended, in the display server's time of its key event.
    quint64 m_stepBusyUntil = 0;
    // While a request to the site waits, events are handled (the window repaints, timers tick)
    // but nothing that sends or opens anything runs: input is held until the request has ended,
    // except Esc and a click on the listing's switch, which give the request up. A close asked
    // for meanwhile gives the request up too and is carried out once the request has ended.
    bool m_waitingForSite = false;
    bool m_closeRequested = false;
    bool m_cancelRequested = false;
    QCheckBox* m_leaveRequested = nullptr;  // the switch turned off during a request
    int m_waitCursors = 0;
    SiteWaitInput* m_siteWaitInput = nullptr;
    QTimer* m_closeRetry = nullptr;
    QTimer* m_afterSiteRequest = nullptr;

    CItemListPane* m_itemList = nullptr;
    QAction* m_showItemList = nullptr;  // "&View > Item &List"
    bool m_itemListRefreshQueued = false;
};
