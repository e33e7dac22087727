#include "QtSettings.h"

#include <iostream>

QtSettings::QtSettings()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, "Toneferry", "Toneferry"),
      m_errors(std::cerr) {
    CheckStatus("cannot be read; starting with the default settings");
}

QtSettings::QtSettings(const QString& filePath, std::ostream& errors)
    : m_settings(filePath, QSettings::IniFormat), m_errors(errors) {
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
