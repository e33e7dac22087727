#include "QtSettings.h"

QtSettings::QtSettings()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, "Toneferry", "Toneferry") {}

std::string QtSettings::ReadString(const std::string& name, const std::string& fallback) {
    const QString key = QString::fromStdString(name);
    if (!m_settings.contains(key))
        return fallback;
    return m_settings.value(key).toString().toStdString();
}

int QtSettings::ReadInt(const std::string& name, int fallback) {
    bool ok = false;
    const int value = m_settings.value(QString::fromStdString(name)).toInt(&ok);
    return ok ? value : fallback;
}

void QtSettings::WriteString(const std::string& name, const std::string& value) {
    m_settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
    m_settings.sync();
}

void QtSettings::WriteInt(const std::string& name, int value) {
    m_settings.setValue(QString::fromStdString(name), value);
    m_settings.sync();
}
