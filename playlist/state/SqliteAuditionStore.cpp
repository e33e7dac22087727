/*
 * Stores each audition as one row of the audition table, with its order and marks as numbered rows
 * of two more tables. The constructor opens and checks the database, and on damage moves the file
 * away and opens a fresh one; if that does not succeed, m_db stays null and the calls that load or
 * change auditions return at once. Save and SaveMarks replace several rows inside InTransaction,
 * while SaveCurrent and Forget are single statements, which SQLite commits by themselves. Write
 * failures go through Failed, which keeps the first message until TakeProblem hands it out.
 */
#include "SqliteAuditionStore.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// How long a write waits for another program that writes to the same database. Its writes take a
// few milliseconds, but on a busy machine the other program may be kept off the processor, or its
// disk sync held up, for far longer while it holds the lock; two programs stepping at once lost
// steps with a quarter of a second. Only a program that holds the lock for good (never this one)
// makes a step wait this long, and that step then fails and says so.
constexpr int BUSY_TIMEOUT_MS = 2000;

// Runs at each opening, hence IF NOT EXISTS. The defaults let AuditionRow insert a row with
// nothing but its collection, and a NULL current means no current position. The cascades let
// Forget delete one row and take its items and marks along. The key (audition, position) allows
// one row per position and also serves the ordered reading in Load.
constexpr const char* SCHEMA = R"(
CREATE TABLE IF NOT EXISTS audition(
    id INTEGER PRIMARY KEY,
    collection TEXT NOT NULL UNIQUE,
    fingerprint TEXT NOT NULL DEFAULT '',
    narrowed INTEGER NOT NULL DEFAULT 0,
    current INTEGER);
CREATE TABLE IF NOT EXISTS item(
    audition INTEGER NOT NULL REFERENCES audition(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    nth INTEGER NOT NULL,
    PRIMARY KEY(audition, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS mark(
    audition INTEGER NOT NULL REFERENCES audition(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    nth INTEGER NOT NULL,
    PRIMARY KEY(audition, position)) WITHOUT ROWID;
)";

// "20261218-034512", for the name a damaged database is kept under.
std::string TimeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // UTC, so the name does not depend on the time zone of the machine.
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}  // namespace

// A prepared statement, finalised with its owner.
class CSqliteAuditionStore::Statement {
  public:
    // SQLite leaves the pointer null when the SQL cannot be prepared, which is what Ready tells;
    // finalising a null statement does nothing.
    Statement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ready() const { return m_statement != nullptr; }
    // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so the string may
    // be gone before the statement runs.
    Statement& Bind(int index, const std::string& text) {
        sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, int64_t value) {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    Statement& BindNull(int index) {
        sqlite3_bind_null(m_statement, index);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR; }
    // Runs it to its end, and makes it ready to run again. True when it ran without error.
    bool Run() {
        // One step is enough for the statements run this way, as they write and return no rows.
        const int result = Step();
        Reset();
        return result == SQLITE_DONE || result == SQLITE_ROW;
    }
    // Resetting also ends the statement's hold on the database. The bindings become NULL, so each
    // value has to be bound again before the next run.
    void Reset() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    int64_t Integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool IsNull(int column) const {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    // The text is asked for before its size, because the first call may convert the value and
    // change its length. A NULL column gives an empty string.
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(m_statement, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                    : std::string();
    }

  private:
    sqlite3_stmt* m_statement = nullptr;
};

CSqliteAuditionStore::CSqliteAuditionStore(std::string path) : m_path(std::move(path)) {
    switch (Open()) {
        case Opened::Ready:
            break;
        case Opened::Damaged:
            // The file must be closed before it is renamed, and Open overwrites m_db, so the old
            // connection has to go first.
            Close();
            if (KeepAside() && Open() == Opened::Ready) {
                m_problem = "the saved auditions in " + m_path +
                            " could not be read; they are kept as " + m_keptAside +
                            ", and new ones are saved";
                m_failed = true;
                break;
            }
            [[fallthrough]];
        case Opened::Unusable:
            // KeepAside may have left a more exact message, which stays. Failed comes before Close
            // because it reads the error text from the connection.
            if (m_problem.empty())
                Failed("cannot be opened");
            Close();
            break;
    }
}

CSqliteAuditionStore::~CSqliteAuditionStore() {
    Close();
}

void CSqliteAuditionStore::Close() {
    // The prepared statement goes first: sqlite3_close refuses a connection that still has
    // statements. Setting m_db to null makes a second call harmless.
    m_saveCurrent.reset();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

CSqliteAuditionStore::Opened CSqliteAuditionStore::Open() {
    if (m_path != ":memory:") {
        std::error_code error;
        // An error here is not looked at, since a folder that is still missing makes the opening
        // below fail.
        fs::create_directories(fs::path(m_path).parent_path(), error);
    }
    // SQLite usually hands out a connection even when opening fails, so the constructor calls
    // Close in that case too.
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return Opened::Unusable;
    // Set before the first statement, so that the check also waits for another program's lock.
    sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
    // A file that is no database, or one whose pages are damaged, is said so by the check.
    Statement check(m_db, "PRAGMA quick_check");
    if (!check.Ready()) {
        // Only these two codes mean damage. Anything else, such as a lock held too long, must not
        // get a good database moved aside.
        const int code = sqlite3_errcode(m_db);
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Opened::Damaged : Opened::Unusable;
    }
    // The check returns the single row "ok" for a sound database, and rows describing the problems
    // otherwise.
    const int checked = check.Step();
    if (checked == SQLITE_NOTADB || checked == SQLITE_CORRUPT ||
        (checked == SQLITE_ROW && check.Text(0) != "ok"))
        return Opened::Damaged;
    if (checked != SQLITE_ROW)
        return Opened::Unusable;
    // A statement still reading would keep the journal mode from being changed.
    check.Reset();
    // WAL mode stays with the file, but the other two settings belong to the connection and are
    // needed at each opening. FULL syncs the log at every commit, and without foreign_keys the
    // cascades of the schema would do nothing. An in-memory database keeps its own journal mode
    // without an error.
    if (!Execute("PRAGMA journal_mode=WAL") || !Execute("PRAGMA synchronous=FULL") ||
        !Execute("PRAGMA foreign_keys=ON") || !Execute(SCHEMA))
        return sqlite3_errcode(m_db) == SQLITE_CORRUPT || sqlite3_errcode(m_db) == SQLITE_NOTADB
                   ? Opened::Damaged
                   : Opened::Unusable;
    // Prepared after the schema has run, because preparing needs the table to exist.
    m_saveCurrent =
        std::make_unique<Statement>(m_db, "UPDATE audition SET current = ?1 WHERE collection = ?2");
    return m_saveCurrent->Ready() ? Opened::Ready : Opened::Unusable;
}

// Needs the connection closed. For an in-memory database it returns false without a message, and
// the constructor then supplies one.
bool CSqliteAuditionStore::KeepAside() {
    if (m_path == ":memory:")
        return false;
    const std::string aside = m_path + ".damaged-" + TimeStamp();
    std::error_code error;
    fs::rename(m_path, aside, error);
    if (error) {
        m_problem = "the saved auditions in " + m_path + " could not be read, nor kept aside (" +
                    error.message() + "); nothing is saved";
        m_failed = true;
        return false;
    }
    // A log of the damaged database must not be replayed into the new one.
    for (const char* tail : {"-wal", "-shm"}) {
        // The log keeps the new base name, so it still belongs to the database set aside. Where it
        // cannot be moved it is deleted; a log that does not exist passes through both calls
        // without effect.
        fs::rename(m_path + tail, aside + tail, error);
        if (error)
            fs::remove(m_path + tail, error);
    }
    m_keptAside = aside;
    return true;
}

// Runs all statements in the text, as the schema needs, and stops at the first that fails.
bool CSqliteAuditionStore::Execute(const char* sql) {
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Returns false so that a caller can return its result directly. Call it before any further SQLite
// call on the connection, which could replace the error text.
bool CSqliteAuditionStore::Failed(const std::string& what) {
    if (!m_failed) {
        m_failed = true;
        m_problem = "the saved auditions in " + m_path + " " + what +
                    (m_db ? std::string(": ") + sqlite3_errmsg(m_db) : std::string()) +
                    "; the audition is not kept";
    }
    return false;
}

std::string CSqliteAuditionStore::TakeProblem() {
    return std::exchange(m_problem, {});
}

template <typename Write>
bool CSqliteAuditionStore::InTransaction(Write&& write) {
    // IMMEDIATE takes the write lock at the start, so waiting for another program happens here and
    // not halfway through the changes.
    if (!Execute("BEGIN IMMEDIATE"))
        return Failed("cannot be written");
    // The statements of `write` are its locals, so they are finalised by the time COMMIT runs. A
    // false result skips the commit.
    if (!write() || !Execute("COMMIT")) {
        // Noted before the rollback, which would replace SQLite's error text.
        Failed("cannot be written");
        Execute("ROLLBACK");
        return false;
    }
    return true;
}

std::optional<t_savedaudition> CSqliteAuditionStore::Load(const std::string& collection) {
    if (!m_db)
        return std::nullopt;
    // This statement stays on its row until the function returns, which holds one read transaction
    // open: the items and marks read below belong to the same state as this row, even if another
    // program saves meanwhile.
    Statement audition(
        m_db, "SELECT id, fingerprint, narrowed, current FROM audition WHERE collection = ?1");
    if (audition.Bind(1, collection).Step() != SQLITE_ROW)
        return std::nullopt;
    t_savedaudition saved;
    const int64_t id = audition.Integer(0);
    saved.fingerprint = audition.Text(1);
    saved.narrowed = audition.Integer(2) != 0;
    // A negative number would turn into a huge position when cast to size_t, so it counts as none.
    if (!audition.IsNull(3) && audition.Integer(3) >= 0)
        saved.current = static_cast<size_t>(audition.Integer(3));
    for (auto [table, items] : {std::pair{"item", &saved.order}, std::pair{"mark", &saved.marks}}) {
        // A table name cannot be a bound parameter; both names are literals from the list above.
        Statement read(m_db, (std::string("SELECT name, nth FROM ") + table +
                              " WHERE audition = ?1 ORDER BY position")
                                 .c_str());
        read.Bind(1, id);
        int result;
        while ((result = read.Step()) == SQLITE_ROW)
            items->push_back({read.Text(0), static_cast<uint32_t>(read.Integer(1))});
        // Reading that stopped early gives no audition at all, not a shortened one.
        if (result != SQLITE_DONE) {
            Failed("cannot be read");
            return std::nullopt;
        }
    }
    // SaveCurrent stores a position without comparing it with the items. With three items, 2 is
    // kept and 3 becomes none.
    if (saved.current && *saved.current >= saved.order.size())
        saved.current.reset();
    return saved;
}

int64_t CSqliteAuditionStore::AuditionRow(const std::string& collection) {
    // The insert does nothing when the collection has a row already, so the lookup finds the id
    // either way and an existing audition keeps its id. SQLite numbers the rows of this table from
    // 1, which leaves 0 free to mean an error.
    Statement make(m_db, "INSERT INTO audition(collection) VALUES(?1) ON CONFLICT DO NOTHING");
    Statement find(m_db, "SELECT id FROM audition WHERE collection = ?1");
    if (!make.Bind(1, collection).Run() || find.Bind(1, collection).Step() != SQLITE_ROW)
        return 0;
    return find.Integer(0);
}

// `sql` takes the audition, position, name and nth as ?1 to ?4. The index in the vector becomes
// the position, by which Load sorts. Call it inside a transaction, since a failure midway leaves
// the earlier rows for the rollback to remove.
bool CSqliteAuditionStore::WriteItems(const char* sql, int64_t audition,
                                      const std::vector<t_saveditem>& items) {
    Statement insert(m_db, sql);
    for (size_t position = 0; position < items.size(); ++position) {
        insert.Bind(1, audition)
            .Bind(2, static_cast<int64_t>(position))
            .Bind(3, items[position].name)
            .Bind(4, static_cast<int64_t>(items[position].nth));
        if (!insert.Run())
            return false;
    }
    return true;
}

bool CSqliteAuditionStore::Save(const std::string& collection, const t_savedaudition& audition) {
    if (!m_db)
        return false;
    return InTransaction([&] {
        const int64_t id = AuditionRow(collection);
        if (id == 0)
            return false;
        Statement update(m_db,
                         "UPDATE audition SET fingerprint = ?2, narrowed = ?3, current = ?4 "
                         "WHERE id = ?1");
        update.Bind(1, id).Bind(2, audition.fingerprint).Bind(3, audition.narrowed ? 1 : 0);
        if (audition.current)
            update.Bind(4, static_cast<int64_t>(*audition.current));
        else
            update.BindNull(4);
        // Old rows have to go before new ones are written: position 0 of the old order would
        // otherwise collide with position 0 of the new one, and a shorter order would keep the old
        // tail.
        Statement clearItems(m_db, "DELETE FROM item WHERE audition = ?1");
        Statement clearMarks(m_db, "DELETE FROM mark WHERE audition = ?1");
        return update.Run() && clearItems.Bind(1, id).Run() && clearMarks.Bind(1, id).Run() &&
               WriteItems("INSERT INTO item VALUES(?1, ?2, ?3, ?4)", id, audition.order) &&
               WriteItems("INSERT INTO mark VALUES(?1, ?2, ?3, ?4)", id, audition.marks);
    });
}

bool CSqliteAuditionStore::SaveCurrent(const std::string& collection,
                                       std::optional<size_t> current) {
    if (!m_db)
        return false;
    // m_saveCurrent exists whenever m_db is set, as the constructor closes the database unless
    // Open got as far as preparing it.
    if (current)
        m_saveCurrent->Bind(1, static_cast<int64_t>(*current));
    else
        m_saveCurrent->BindNull(1);
    m_saveCurrent->Bind(2, collection);
    // A collection without a saved audition matches no row, which still counts as success.
    return m_saveCurrent->Run() || Failed("cannot be written");
}

bool CSqliteAuditionStore::SaveMarks(const std::string& collection,
                                     const std::vector<t_saveditem>& marks) {
    if (!m_db)
        return false;
    return InTransaction([&] {
        // Looked up inside the transaction, so no other program can remove the row before its
        // marks are written.
        Statement find(m_db, "SELECT id FROM audition WHERE collection = ?1");
        if (find.Bind(1, collection).Step() != SQLITE_ROW)
            return true;  // nothing saved of this collection to add marks to
        const int64_t id = find.Integer(0);
        Statement clear(m_db, "DELETE FROM mark WHERE audition = ?1");
        return clear.Bind(1, id).Run() &&
               WriteItems("INSERT INTO mark VALUES(?1, ?2, ?3, ?4)", id, marks);
    });
}

bool CSqliteAuditionStore::Forget(const std::string& collection) {
    if (!m_db)
        return false;
    // Items and marks go with the row through the cascades, all in one statement. Forgetting a
    // collection that has no row succeeds as well.
    Statement forget(m_db, "DELETE FROM audition WHERE collection = ?1");
    return forget.Bind(1, collection).Run() || Failed("cannot be written");
}
