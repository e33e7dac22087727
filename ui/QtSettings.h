#pragma once

#include <QSettings>
#include <iosfwd>
#include <map>
#include <string>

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
    // The text after the "=" of the value's line in the file (its last line, as QSettings takes
    // the last), as QSettings reads it only where that changes nothing but the INI format's own
    // quoting and escapes. Where QSettings would read something else (a typed "@" value such as
    // "@Size(1 2)" or "@Invalid()", a list, a value cut at a ";" comment, a line continued), the
    // text as it stands; from then on QSettings holds that text, so the file keeps it. A value
    // only in a fallback file (/etc/xdg) reads as ReadString does.
    std::string ReadAsWritten(const std::string& name, const std::string& fallback) override;

  private:
    // Says once what went wrong, if anything did since the last look.
    void CheckStatus(const char* failure);

    QSettings m_settings;
    // The top-level values of the settings file as written, read before anything is written.
    std::map<std::string, std::string> m_written;
    std::ostream& m_errors;
    bool m_reported = false;
};
