#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UserPrompts.h"
#include "document/ToneferryDoc.h"
#include "link/DeviceLink.h"

// Creates and shows the main window over the document. The window registers itself as the
// document's view.
class IMainWindowFactory {
  public:
    virtual ~IMainWindowFactory() = default;
    // False when the window cannot be made.
    virtual bool CreateMainWindow(CToneferryDoc& doc) = 0;
    virtual void ShowMainWindow() = 0;
};

extern const char* const TEXT_CANNOT_CONNECT;

// The application: owns the device link and the document, runs start-up, and closes the link
// (sending the closing message) when it is destroyed.
class CToneferryApp {
  public:
    CToneferryApp(std::unique_ptr<IMidiBackend> backend, IUserPrompts& prompts);
    ~CToneferryApp();

    // Connects to the device, shows the slot menus, creates the window and opens the path given
    // on the command line. False ends the program.
    bool InitInstance(const std::vector<std::string>& arguments, IMainWindowFactory& windows);

    CDeviceLink m_link;
    int m_nStartupCommand = 0;
    std::unique_ptr<CToneferryDoc> m_doc;

  private:
    IUserPrompts& m_prompts;
};
