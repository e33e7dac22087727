#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sysex/Sysex.h"

// Small but well-formed images for tests: a preset header, a name message and a data message
// carrying `tag`, so a test can tell which file reached the device.
inline std::vector<uint8_t> MakePreset(uint8_t model, uint8_t tag) {
    std::vector<uint8_t> image;
    auto add = [&](std::vector<uint8_t> message) {
        message.push_back(SysexChecksum(message.data(), message.size()));
        message.push_back(0xF7);
        image.insert(image.end(), message.begin(), message.end());
    };
    add({0xF0, 0x00, 0x01, 0x74, model, 0x77, 0x00, 0x05, 0x00, 0x20});
    add({0xF0, 0x00, 0x01, 0x74, model, 0x78, 0x00, 0x00, 0x41, 0x00, 0x00, 0x42});
    add({0xF0, 0x00, 0x01, 0x74, model, 0x79, tag, 0x11, 0x22});
    return image;
}

// The tag of an image built by MakePreset, as the device received it.
inline int TagOf(const std::vector<uint8_t>& lastMessage) {
    return lastMessage.size() > 6 ? lastMessage[6] : -1;
}

// The tags of the MakePreset images among the messages a device received, in order.
inline std::vector<int> PresetTags(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<int> tags;
    for (const auto& message : messages)
        if (message.size() > 5 && message[5] == 0x79)
            tags.push_back(TagOf(message));
    return tags;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "toneferry-test-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};
