#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UserPrompts.h"
#include "document/ToneferryDoc.h"
#include "link/DeviceLink.h"

class CShellIntegration;

// Opens paths as the program's one document and remembers the path of the open one. Every open
// goes through here: the command line at start-up and the paths dropped on the window.
class CDocumentManager {
  public:
    enum class OpenResult {
        Opened,       // the document opened the path
        AlreadyOpen,  // the path is the open document's: not opened again
        Failed,       // the document refused it; the open document's path stays
    };

    explicit CDocumentManager(CToneferryDoc& doc) : m_doc(doc) {}

    // Opens `path` through the document unless it is the open document's path already (compared
    // as absolute, normalised paths) and the document still holds what was opened there.
    OpenResult OpenDocumentFile(const std::string& path, OpenOrigin origin = OpenOrigin::User);
    CToneferryDoc& Document() { return m_doc; }
    // The path last opened successfully (absolute, normalised); empty before the first.
    const std::string& PathName() const { return m_pathName; }
    // Told the absolute, normalised path after each successful open (the window's recent list).
    void SetOpenedListener(std::function<void(const std::string&)> listener) {
        m_opened = std::move(listener);
    }

  private:
    CToneferryDoc& m_doc;
    std::string m_pathName;
    std::function<void(const std::string&)> m_opened;
};

// Creates and shows the main window over the document. The window registers itself as the
// document's view.
class IMainWindowFactory {
  public:
    virtual ~IMainWindowFactory() = default;
    // False when the window cannot be made.
    virtual bool CreateMainWindow(CDocumentManager& documents) = 0;
    virtual void ShowMainWindow() = 0;
    // The window's "Associated with .syx files" choice, as read from the settings.
    virtual bool AssociateSyxFiles() const = 0;
};

extern const char* const TEXT_CANNOT_CONNECT;

// The application: owns the device link and the document, runs start-up, and closes the link
// (sending the closing message) when it is destroyed.
class CToneferryApp {
  public:
    CToneferryApp(std::unique_ptr<IMidiBackend> backend, IUserPrompts& prompts);
    ~CToneferryApp();

    // The desktop integration that start-up applies once the window exists: the "Open With"
    // entries and the .syx association. None: the desktop is left alone.
    void SetShellIntegration(CShellIntegration* shell) { m_shell = shell; }
    // Where the document keeps each collection's audition between runs, and who is told when it
    // cannot (see CToneferryDoc::SetAuditionStore). None: nothing is kept.
    void SetAuditionStore(IAuditionStore* store, std::function<void(const std::string&)> problems) {
        m_store = store;
        m_storeProblems = std::move(problems);
    }

    // Connects to the device, shows the slot menus, creates the window, makes the "Open With"
    // entries when missing, applies the .syx association and opens the path given on the
    // command line. False ends the program; StartupError() then says why when no box did.
    bool InitInstance(const std::vector<std::string>& arguments, IMainWindowFactory& windows);

    CDeviceLink& Link() { return m_link; }
    // The user cab slot (0-based) IRs go to, as chosen in the slot menus; IR_SCRATCHPAD when
    // none was asked for.
    int CabSlot() const { return m_cabSlot; }
    // 1 when the command line asked to send a file and close, 0 otherwise.
    int StartupCommand() const { return m_nStartupCommand; }
    // The document's opener; none before InitInstance made the document.
    CDocumentManager* Documents() { return m_documents.get(); }
    // One line for standard error when start-up failed without showing a box; empty otherwise.
    const std::string& StartupError() const { return m_startupError; }

  private:
    CDeviceLink m_link;
    int m_cabSlot = IR_SCRATCHPAD;
    int m_nStartupCommand = 0;
    std::unique_ptr<CToneferryDoc> m_doc;
    std::unique_ptr<CDocumentManager> m_documents;
    std::string m_startupError;
    IUserPrompts& m_prompts;
    CShellIntegration* m_shell = nullptr;
    IAuditionStore* m_store = nullptr;
    std::function<void(const std::string&)> m_storeProblems;
};
