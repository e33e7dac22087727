#pragma once

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MainForm.h"
#include "QtUserPrompts.h"
#include "axechange/AxeChangeSite.h"
#include "document/DocumentView.h"

class CDeviceLink;
class CDocumentManager;
class CItemListPane;
class CPushPinButton;
class CToneferryDoc;
class CommandKeyFilter;
class FileMenu;
class HeldKeys;
class ISettings;
class ISyxAssociation;
class QtBankAudition;
class SiteWaitInput;
class StatusLabel;
class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The program's one window: the form of dialog 101 (MainForm), the menus, the item list, the
// command keys, dropped files, the auto-advance and close timers, and the bank audition dialog over
// it when a bank is sent. It holds no state of the audition: it draws what the document holds and
// passes the user's input on to the document, which decides.
//
// The cab-block choice, the association switch, the pin's state, whether the item list shows, the
// window's size with the list and the list's column widths are read from the settings when the
// window is made and written back when it is destroyed.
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
    void SetProgress(int percent) override;
    std::string FetchCabBlockText() override;
    void DrawNavigation(const NavigationState& state) override;
    void StartCloseTimer() override;
    void ReportSendResult(bool failed, const std::string& name,
                          const std::string& statusText) override;
    void ShowWaitCursor(bool show) override;
    void ArmAutoAdvance(int seconds) override;
    void StopAutoAdvance() override;

    // The status line as it shows now.
    std::string StatusText() const;
    // A tick of the auto-advance timer, handed to the document.
    void OnAutoAdvanceTimer();
    // The close timer's expiry: the window closes when the document says so.
    void OnCloseTimer();

    // The cab-block choice and the association switch as last read from their controls.
    const std::string& CabBlockChoice() const { return m_strCabBlock; }
    bool AssociateSyxFiles() const { return m_bAssociate; }
    // Where the association switch registers or removes the .syx association; none: the switch
    // only keeps the choice.
    void SetSyxAssociation(ISyxAssociation* association) { m_association = association; }

    static const char* const CAPTION;
    static constexpr int CLOSE_DELAY_MS = 1000;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void CreateForm();
    void CreateMenu();
    void CreateItemList();
    void FitToItemList();
    void ConnectControls();
    // Has the list read the document again once the current command is over.
    void ScheduleItemListRefresh();
    // Control values into m_strCabBlock and m_bAssociate, and back.
    void UpdateMembersFromControls();
    void UpdateControlsFromMembers();
    // Right (Next), Left (Prev), Space (Mark) and Esc (close), for the whole window.
    void OnCommandKey(const QKeyEvent& event);
    void OnSendProgress(size_t sent, size_t total);
    // Opens a path chosen from the File menu, as a dropped path is opened.
    bool OpenFromMenu(const QString& path);
    void OnOpened(const std::string& path);
    void OnAssociate();
    void OnPin();
    void ShowAbout();
    // A close asked for while an operation ran, once it has ended and no dialog is open.
    void OnCloseRetry();
    // The listing an AxeChange switch is for; none for any other widget.
    std::optional<AxeChangeListing> ListingOf(const QWidget* widget) const;
    QWidget* Widget(Control control) const { return m_controls[static_cast<size_t>(control)]; }

    CDocumentManager& m_documents;
    CToneferryDoc& m_doc;
    CDeviceLink& m_link;
    ISettings& m_settings;

    std::string m_strCabBlock;  // "1", "2", "Both", or empty when the list has no selection
    bool m_bAssociate = false;
    ISyxAssociation* m_association = nullptr;

    QWidget* m_form = nullptr;
    // The controls whose state the document sets, by Control.
    std::array<QWidget*, CONTROL_COUNT> m_controls{};
    StatusLabel* m_status = nullptr;
    QCheckBox* m_axePresets = nullptr;
    QCheckBox* m_axeIrs = nullptr;
    CPushPinButton* m_pin = nullptr;
    QProgressBar* m_progress = nullptr;
    QComboBox* m_cabBlock = nullptr;
    QPushButton* m_associate = nullptr;
    FileMenu* m_fileMenu = nullptr;

    // Runs the bank audition over this window when the image sender meets a bank.
    std::unique_ptr<QtBankAudition> m_bankAudition;
    QtUserPrompts m_prompts;  // the export's closing message
    std::unique_ptr<IMarkedFilesOffer> m_markedFilesOffer;
    QTimer* m_autoAdvanceTimer = nullptr;  // periodic, while auto-send is checked
    QTimer* m_closeTimer = nullptr;        // one second after a send started from the command line
    QTimer* m_closeRetry = nullptr;        // runs while a close waits for an operation to end
    CommandKeyFilter* m_keys = nullptr;
    SiteWaitInput* m_siteWaitInput = nullptr;
    HeldKeys* m_heldKeys = nullptr;
    int m_waitCursors = 0;

    CItemListPane* m_itemList = nullptr;
    QAction* m_showItemList = nullptr;  // "&View > Item &List"
    bool m_itemListRefreshQueued = false;
    QSize m_listSize;  // the window's size while the list showed last; invalid: never yet
};
