#pragma once

#include <filesystem>

// The user's MIME database, rebuilt from its package files after one of them changed.
class IMimeDatabase {
  public:
    virtual ~IMimeDatabase() = default;
    // `mimeFolder` holds packages/; the database files are written beside it.
    virtual void Update(const std::filesystem::path& mimeFolder) = 0;
};

// Runs update-mime-database (shared-mime-info) on the folder and waits for it, its output
// silenced. Without the tool nothing happens: desktops that watch the folder still see the type.
class CUpdateMimeDatabase : public IMimeDatabase {
  public:
    void Update(const std::filesystem::path& mimeFolder) override;
};
