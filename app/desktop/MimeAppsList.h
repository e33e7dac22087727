#pragma once

#include <string>
#include <vector>

// The user's mimeapps.list, edited in place: only the one key asked for changes; every other
// line (other groups, other types, comments) is kept as it was.
class CMimeAppsList {
  public:
    explicit CMimeAppsList(const std::string& text);

    // The desktop ids under [Default Applications] for `mimeType`, in order; empty items dropped.
    std::vector<std::string> Defaults(const std::string& mimeType) const;
    // Sets them; an empty list removes the key. The group is added when missing.
    void SetDefaults(const std::string& mimeType, const std::vector<std::string>& desktopIds);

    // The same for any group ("[Removed Associations]", say), by its header line.
    std::vector<std::string> Entries(const std::string& header, const std::string& mimeType) const;
    void SetEntries(const std::string& header, const std::string& mimeType,
                    const std::vector<std::string>& desktopIds);
    std::string Text() const;

  private:
    // Index range [first, last) of the group's entries; first == npos when the group is missing.
    std::pair<size_t, size_t> Group(const std::string& header) const;

    std::vector<std::string> m_lines;
};
