/*
 * Reads and edits a mimeapps.list as a plain vector of lines, so that whatever is not touched
 * keeps its text and place. The constructor splits the text, Group finds a header's range of
 * lines, and Entries and SetEntries work inside that range; the default-application calls are
 * these two with a fixed header. Nothing here touches the disk: a caller passes the text in and
 * takes the result from Text.
 */
#include "MimeAppsList.h"

namespace {

constexpr const char* DEFAULTS_GROUP = "[Default Applications]";

// "\r" counts as blank, so headers and keys of a file with CRLF line ends still match.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The key of an entry line, or empty for a comment or blank line.
std::string KeyOf(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#')
        return {};
    // A line without "=" has no key and so never matches a type; "a/b = x;" has the key "a/b".
    const size_t equals = trimmed.find('=');
    return equals == std::string::npos ? std::string() : Trim(trimmed.substr(0, equals));
}

}  // namespace

CMimeAppsList::CMimeAppsList(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline is kept too. "a" and "a\n" both become one line, and Text
        // ends each line with a newline, so it can differ from the input by that final one.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        m_lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Only the first group with this header is found. It runs to the next line that begins with "[" or
// to the end; a header with nothing below it gives first == last, which is present but empty,
// unlike npos.
std::pair<size_t, size_t> CMimeAppsList::Group(const std::string& header) const {
    size_t i = 0;
    while (i < m_lines.size() && Trim(m_lines[i]) != header)
        ++i;
    if (i == m_lines.size())
        return {std::string::npos, std::string::npos};
    const size_t first = i + 1;
    size_t last = first;
    while (last < m_lines.size() && !Trim(m_lines[last]).starts_with("["))
        ++last;
    return {first, last};
}

std::vector<std::string> CMimeAppsList::Defaults(const std::string& mimeType) const {
    return Entries(DEFAULTS_GROUP, mimeType);
}

void CMimeAppsList::SetDefaults(const std::string& mimeType,
                                const std::vector<std::string>& desktopIds) {
    SetEntries(DEFAULTS_GROUP, mimeType, desktopIds);
}

std::vector<std::string> CMimeAppsList::Entries(const std::string& header,
                                                const std::string& mimeType) const {
    const auto [first, last] = Group(header);
    if (first == std::string::npos)
        return {};
    for (size_t i = first; i < last; ++i) {
        if (KeyOf(m_lines[i]) != mimeType)
            continue;
        const std::string value = m_lines[i].substr(m_lines[i].find('=') + 1);
        std::vector<std::string> ids;
        size_t start = 0;
        // The "<=" allows one last, empty round: "a;b;" yields "a", "b" and an empty item, which
        // is dropped.
        while (start <= value.size()) {
            size_t end = value.find(';', start);
            if (end == std::string::npos)
                end = value.size();
            if (std::string id = Trim(value.substr(start, end - start)); !id.empty())
                ids.push_back(id);
            start = end + 1;
        }
        // The first line of the key decides; repeats further down are not read.
        return ids;
    }
    return {};
}

void CMimeAppsList::SetEntries(const std::string& header, const std::string& mimeType,
                               const std::vector<std::string>& desktopIds) {
    std::string line;
    // An empty line from here on means that the key is to be removed.
    if (!desktopIds.empty()) {
        line = mimeType + "=";
        for (const std::string& id : desktopIds)
            line += id + ";";
    }

    auto [first, last] = Group(header);
    if (first == std::string::npos) {
        if (line.empty())
            return;
        if (!m_lines.empty() && !Trim(m_lines.back()).empty())
            m_lines.emplace_back();
        m_lines.emplace_back(header);
        m_lines.push_back(line);
        return;
    }
    // The first line of the key takes the new value; any repeats of it go.
    bool placed = false;
    for (size_t i = first; i < last;) {
        if (KeyOf(m_lines[i]) != mimeType) {
            ++i;
        } else if (!placed && !line.empty()) {
            m_lines[i++] = line;
            placed = true;
        } else {
            // The next line moves into index i, so i stays and the group's end shrinks by one.
            m_lines.erase(m_lines.begin() + static_cast<long>(i));
            --last;
        }
    }
    if (!placed && !line.empty()) {
        // After the group's last entry, ahead of the blank lines that part it from the next.
        size_t at = last;
        while (at > first && Trim(m_lines[at - 1]).empty())
            --at;
        m_lines.insert(m_lines.begin() + static_cast<long>(at), line);
    }
}

std::string CMimeAppsList::Text() const {
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}
