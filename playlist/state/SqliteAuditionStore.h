#pragma once

#include <memory>
#include <string>

#include "AuditionStore.h"

struct sqlite3;
struct sqlite3_stmt;

// The auditions kept in one SQLite database, in WAL mode, each change one transaction that is on
// disk before the call returns. Opening it never fails the program: a database that cannot be read
// is kept aside under another name ("auditions.db.damaged-20261218-034512") and a new one is
// made; one that cannot be opened or written at all (no room, no permission, a file where its
// folder should be) leaves the store unusable, and every call fails. Either is said once through
// TakeProblem. Two programs may use one database at once.
class CSqliteAuditionStore : public IAuditionStore {
  public:
    // `path` of the database file, whose folder is made when missing; ":memory:" for a database
    // that lives with the object.
    explicit CSqliteAuditionStore(std::string path);
    ~CSqliteAuditionStore() override;
    CSqliteAuditionStore(const CSqliteAuditionStore&) = delete;
    CSqliteAuditionStore& operator=(const CSqliteAuditionStore&) = delete;

    // Whether the database is open and ready.
    bool Usable() const { return m_db != nullptr; }
    // Where a damaged database was kept aside; empty when none was.
    const std::string& KeptAside() const { return m_keptAside; }

    std::optional<t_savedaudition> Load(const std::string& collection) override;
    bool Save(const std::string& collection, const t_savedaudition& audition) override;
    bool SaveCurrent(const std::string& collection, std::optional<size_t> current) override;
    bool SaveMarks(const std::string& collection, const std::vector<t_saveditem>& marks) override;
    bool Forget(const std::string& collection) override;
    std::string TakeProblem() override;

  private:
    class Statement;
    enum class Opened { Ready, Damaged, Unusable };

    Opened Open();
    void Close();
    // Moves a damaged database (and its write-ahead log) out of the way.
    bool KeepAside();
    bool Execute(const char* sql);
    // The audition's row for `collection`, made when missing; 0 on an error.
    int64_t AuditionRow(const std::string& collection);
    bool WriteItems(const char* sql, int64_t audition, const std::vector<t_saveditem>& items);
    // Runs `write` in one transaction; false, with the transaction rolled back, when it fails.
    template <typename Write>
    bool InTransaction(Write&& write);
    // Notes a failure of what the program was doing, with SQLite's words for it.
    bool Failed(const std::string& what);

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::unique_ptr<Statement> m_saveCurrent;  // the one statement of every step, kept prepared
    std::string m_keptAside;
    std::string m_problem;  // not said yet
    bool m_failed = false;  // a failure was said already: the next ones are not
};
