#pragma once

#include <filesystem>
#include <string>

// The program's "Open With" entries: desktop entries in the user's applications folder, offered
// by file managers for .syx files. Each starts the program with its argument text (if any) and
// the chosen file.
class CShortcut {
  public:
    explicit CShortcut(std::filesystem::path applicationsFolder);
    virtual ~CShortcut() = default;
    CShortcut(const CShortcut&) = delete;
    CShortcut& operator=(const CShortcut&) = delete;

    // Writes the entry `name` that starts `target` with m_strArguments (when not empty) before
    // the file. True when the entry file was saved (replacing one of the same name).
    bool Create(const std::string& target, const std::string& name, const std::string& description);
    // True when the entry `name` is present.
    bool Exists(const std::string& name) const;
    // True when the entry `name` is present and is what Create would write now (the same
    // program, arguments and fields).
    bool IsCurrent(const std::string& target, const std::string& name,
                   const std::string& description) const;
    // The entry file of `name`: a desktop id made of the program's id and the name.
    std::filesystem::path EntryPath(const std::string& name) const;

    // The argument text that the next entry made gets; empty at construction.
    std::string m_strArguments;

  private:
    std::string EntryText(const std::string& target, const std::string& name,
                          const std::string& description) const;

    std::filesystem::path m_folder;
};
