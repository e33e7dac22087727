#pragma once

#include <QSettings>
#include <iosfwd>

#include "settings/Settings.h"

// The settings store of the program: QSettings in its native format (an INI file on Linux,
// $XDG_CONFIG_HOME/Toneferry/Toneferry.conf) for organisation and application "Toneferry", every
// value a top-level key. QSettings never throws: a file that cannot be read gives the defaults,
// one that cannot be written loses the values. Either is said once, on the error stream, the
// first time it shows.
class QtSettings : public ISettings {
  public:
    QtSettings();
    // The INI file at `filePath`, with its troubles told to `errors`.
    QtSettings(const QString& filePath, std::ostream& errors);

    std::string ReadString(const std::string& name, const std::string& fallback) override;
    int ReadInt(const std::string& name, int fallback) override;
    void WriteString(const std::string& name, const std::string& value) override;
    void WriteInt(const std::string& name, int value) override;

  private:
    // Says once what went wrong, if anything did since the last look.
    void CheckStatus(const char* failure);

    QSettings m_settings;
    std::ostream& m_errors;
    bool m_reported = false;
};
