#include "QtSettings.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A key as the INI format writes it: "%XX" stands for a byte ("Last%20Folder").
std::string UnescapedKey(const std::string& key) {
    std::string text;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() &&
            std::isxdigit(static_cast<uint8_t>(key[i + 1])) &&
            std::isxdigit(static_cast<uint8_t>(key[i + 2]))) {
            text += static_cast<char>(std::stoi(key.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += key[i];
        }
    }
    return text;
}

// The top-level values of an INI file (those of [General] and those before any section), as the
// text after their "=", by key; a key written twice has its last value, as QSettings reads it.
std::map<std::string, std::string> ValuesAsWritten(const QString& path) {
    std::map<std::string, std::string> values;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path.toStdString(), error))
        return values;  // QSettings says what is wrong with it
    std::ifstream file(path.toStdString(), std::ios::binary);
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return values;
    }
    bool general = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.starts_with('[')) {
            general = line == "[General]";
        } else if (general && !line.starts_with(';')) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[UnescapedKey(Trimmed(line.substr(0, equals)))] =
                    Trimmed(line.substr(equals + 1));
        }
    }
    return values;
}

// True when QSettings reads `written` as a text that differs from it only by the INI format's
// own quoting and escapes: no typed "@" value (a leading "@@" is an escaped "@"), no ";" outside
// quotes (a comment), no "\" ending the line (a continued line).
bool ReadAsTextItIs(const std::string& written) {
    if (written.starts_with('@') && !written.starts_with("@@"))
        return false;
    bool quoted = false;
    size_t backslashes = 0;
    for (const char c : written) {
        if (c == '"' && backslashes % 2 == 0)
            quoted = !quoted;
        else if (c == ';' && !quoted)
            return false;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return backslashes % 2 == 0;
}

}  // namespace

QtSettings::QtSettings()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, "Toneferry", "Toneferry"),
      m_written(ValuesAsWritten(m_settings.fileName())),
      m_errors(std::cerr) {
    CheckStatus("cannot be read; starting with the default settings");
}

QtSettings::QtSettings(const QString& filePath, std::ostream& errors)
    : m_settings(filePath, QSettings::IniFormat),
      m_written(ValuesAsWritten(m_settings.fileName())),
      m_errors(errors) {
    CheckStatus("cannot be read; starting with the default settings");
}

void QtSettings::CheckStatus(const char* failure) {
    if (m_reported || m_settings.status() == QSettings::NoError)
        return;
    m_reported = true;
    m_errors << "toneferry: the settings file " << m_settings.fileName().toStdString() << ' '
             << failure << std::endl;
}

std::string QtSettings::ReadString(const std::string& name, const std::string& fallback) {
    const QString key = QString::fromStdString(name);
    if (!m_settings.contains(key))
        return fallback;
    const QVariant value = m_settings.value(key);
    // The INI format reads an unquoted value with a comma as a list: it is given back as the
    // text it was, so that it is seen for what it is rather than as an empty string.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(", ").toStdString();
    return value.toString().toStdString();
}

std::string QtSettings::ReadAsWritten(const std::string& name, const std::string& fallback) {
    const QString key = QString::fromStdString(name);
    const auto written = m_written.find(name);
    if (written == m_written.end() || !m_settings.contains(key))
        return ReadString(name, fallback);
    const QVariant value = m_settings.value(key);
    if (value.typeId() == QMetaType::QString && ReadAsTextItIs(written->second))
        return value.toString().toStdString();
    // QSettings would write back what it read; it holds the text as written instead.
    m_settings.setValue(key, QString::fromStdString(written->second));
    return written->second;
}

int QtSettings::ReadInt(const std::string& name, int fallback) {
    bool ok = false;
    const int value = m_settings.value(QString::fromStdString(name)).toInt(&ok);
    return ok ? value : fallback;
}

void QtSettings::WriteString(const std::string& name, const std::string& value) {
    m_settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
    m_settings.sync();
    CheckStatus("cannot be written; the settings of this run are not kept");
}

void QtSettings::WriteInt(const std::string& name, int value) {
    m_settings.setValue(QString::fromStdString(name), value);
    m_settings.sync();
    CheckStatus("cannot be written; the settings of this run are not kept");
}
