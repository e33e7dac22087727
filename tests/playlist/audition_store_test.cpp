// The auditions kept in SQLite: what is saved comes back, each change whole or not at all, a kill
// in the middle of a write, a damaged database, a store that cannot be used, two programs at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SyxImages.h"
#include "state/KeptAudition.h"
#include "state/SqliteAuditionStore.h"

namespace fs = std::filesystem;

namespace {

t_savedaudition Audition(size_t items, std::optional<size_t> current,
                         std::vector<t_saveditem> marks = {}) {
    t_savedaudition audition;
    audition.fingerprint = "file 10 20";
    for (size_t i = 0; i < items; ++i)
        audition.order.push_back({"/music/p" + std::to_string(i) + ".syx", 0});
    audition.current = current;
    audition.marks = std::move(marks);
    return audition;
}

const std::string kSet = "path:/music";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AuditionStore, WhatIsSavedComesBackChangeByChange) {
    TempFolder folder;
    const std::string path = (folder / "state" / "auditions.db").string();
    {
        CSqliteAuditionStore store(path);
        ASSERT_TRUE(store.Usable()) << store.TakeProblem();
        EXPECT_FALSE(store.Load(kSet).has_value());
        t_savedaudition audition = Audition(3, 0);
        audition.order.push_back({"/music/p0.syx", 1});  // a second item of the same name
        audition.narrowed = true;
        ASSERT_TRUE(store.Save(kSet, audition));
        ASSERT_TRUE(store.SaveCurrent(kSet, 2));
        ASSERT_TRUE(store.SaveMarks(kSet, {{"/music/p2.syx", 0}, {"/music/p0.syx", 1}}));
        ASSERT_TRUE(store.Save("axechange:presets:03", Audition(1, std::nullopt)));
        EXPECT_EQ(store.TakeProblem(), "");
    }
    // Another run of the program.
    CSqliteAuditionStore store(path);
    const std::optional<t_savedaudition> loaded = store.Load(kSet);
    ASSERT_TRUE(loaded);
    t_savedaudition expected = Audition(3, 2, {{"/music/p2.syx", 0}, {"/music/p0.syx", 1}});
    expected.order.push_back({"/music/p0.syx", 1});
    expected.narrowed = true;
    EXPECT_EQ(*loaded, expected);
    EXPECT_EQ(store.Load("axechange:presets:03")->current, std::nullopt);

    // A smaller order leaves no rows of the larger one behind; forgetting takes all of it.
    ASSERT_TRUE(store.Save(kSet, Audition(1, 0)));
    EXPECT_EQ(*store.Load(kSet), Audition(1, 0));
    ASSERT_TRUE(store.Forget(kSet));
    EXPECT_FALSE(store.Load(kSet).has_value());
    EXPECT_TRUE(store.Load("axechange:presets:03").has_value());
    // A position past the order's end reads as none.
    ASSERT_TRUE(store.SaveCurrent("axechange:presets:03", 7));
    EXPECT_EQ(store.Load("axechange:presets:03")->current, std::nullopt);
}

// The program killed while it writes, again and again: the database always opens, and what it
// holds is one whole step, never a part of one.
TEST(AuditionStore, AKillDuringAWriteLeavesTheLastWholeChange) {
    TempFolder folder;
    const std::string path = (folder / "auditions.db").string();
    {
        CSqliteAuditionStore store(path);
        ASSERT_TRUE(store.Save(kSet, Audition(200, 0)));
    }
    for (int round = 0; round < 10; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Each round writes whole orders and marks that all name one step, as fast as it can.
            close(ready[0]);
            CSqliteAuditionStore store(path);
            for (size_t step = 1;; ++step) {
                t_savedaudition audition = Audition(200, step % 200);
                audition.fingerprint = std::to_string(step);
                audition.marks = {{"step " + std::to_string(step), 0}};
                store.Save(kSet, audition);
                if (step == 20)
                    (void)!write(ready[1], "x", 1);
            }
        }
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);

        CSqliteAuditionStore store(path);
        ASSERT_TRUE(store.Usable()) << store.TakeProblem();
        EXPECT_TRUE(store.KeptAside().empty());
        const std::optional<t_savedaudition> loaded = store.Load(kSet);
        ASSERT_TRUE(loaded);
        const size_t step = std::stoul(loaded->fingerprint);
        EXPECT_GE(step, 20u);
        EXPECT_EQ(loaded->order.size(), 200u);
        EXPECT_EQ(loaded->current, step % 200);
        EXPECT_EQ(loaded->marks, (std::vector<t_saveditem>{{"step " + std::to_string(step), 0}}));
    }
}

// A file that is no database: kept aside under another name, never deleted, said once, and a new
// database takes its place.
TEST(AuditionStore, ADamagedDatabaseIsKeptAsideAndANewOneMade) {
    TempFolder folder;
    const fs::path path = folder / "auditions.db";
    const std::vector<uint8_t> garbage(8192, 0x5A);
    WriteFile(path, garbage);
    CSqliteAuditionStore store(path.string());
    ASSERT_TRUE(store.Usable()) << store.TakeProblem();
    ASSERT_FALSE(store.KeptAside().empty());
    EXPECT_EQ(fs::path(store.KeptAside()).parent_path(), folder.path());
    EXPECT_EQ(ReadBytes(store.KeptAside()), garbage);
    const std::string problem = store.TakeProblem();
    EXPECT_NE(problem.find(store.KeptAside()), std::string::npos) << problem;
    EXPECT_EQ(store.TakeProblem(), "") << "said once";
    EXPECT_TRUE(store.Save(kSet, Audition(2, 1)));
    EXPECT_EQ(*store.Load(kSet), Audition(2, 1));
}

// A database that cannot be made at all (a file where its folder should be, a folder the user
// may not write to): every call fails, the program goes on, and that is said once.
TEST(AuditionStore, AStoreThatCannotBeUsedFailsQuietlyAfterSayingSoOnce) {
    TempFolder folder;
    WriteFile(folder / "state", {1});
    std::vector<std::string> paths = {(folder / "state" / "auditions.db").string()};
    if (geteuid() != 0) {  // root may write anywhere
        fs::create_directories(folder / "locked");
        chmod((folder / "locked").c_str(), 0555);
        paths.push_back((folder / "locked" / "auditions.db").string());
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        CSqliteAuditionStore store(path);
        EXPECT_FALSE(store.Usable());
        const std::string problem = store.TakeProblem();
        EXPECT_NE(problem.find(path), std::string::npos) << problem;
        EXPECT_FALSE(store.Save(kSet, Audition(1, 0)));
        EXPECT_FALSE(store.SaveCurrent(kSet, 0));
        EXPECT_FALSE(store.Load(kSet).has_value());
        EXPECT_EQ(store.TakeProblem(), "");
    }
    chmod((folder / "locked").c_str(), 0755);
}

// Two programs on one database: every step of either is kept, and either reads the other's.
TEST(AuditionStore, TwoProgramsAtOnce) {
    TempFolder folder;
    const std::string path = (folder / "auditions.db").string();
    {
        CSqliteAuditionStore store(path);
        ASSERT_TRUE(store.Save(kSet, Audition(5, 0)));
        ASSERT_TRUE(store.Save("path:/other", Audition(2, 0)));
    }
    constexpr size_t kSteps = 200;
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        CSqliteAuditionStore store(path);
        bool all = true;
        for (size_t step = 1; step <= kSteps; ++step)
            all = store.SaveCurrent("path:/other", step % 2) && all;
        _exit(all ? 0 : 1);
    }
    CSqliteAuditionStore store(path);
    bool all = true;
    for (size_t step = 1; step <= kSteps; ++step)
        all = store.SaveCurrent(kSet, step % 5) && all;
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(all) << store.TakeProblem();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's steps";
    EXPECT_EQ(store.Load(kSet)->current, kSteps % 5);
    EXPECT_EQ(store.Load("path:/other")->current, kSteps % 2);
}

// Another program that holds the database locked for writing (and never lets go): a step waits a
// moment, fails, says so once, and the program goes on; once the lock goes, steps are kept again.
TEST(AuditionStore, ADatabaseLockedByAnotherProgram) {
    TempFolder folder;
    const std::string path = (folder / "auditions.db").string();
    CSqliteAuditionStore store(path);
    ASSERT_TRUE(store.Save(kSet, Audition(3, 0)));
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(store.SaveCurrent(kSet, 1));
    EXPECT_FALSE(store.SaveMarks(kSet, {{"/music/p1.syx", 0}}));
    EXPECT_NE(store.TakeProblem(), "");
    EXPECT_EQ(store.TakeProblem(), "") << "said once";
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_TRUE(store.SaveCurrent(kSet, 2));
    EXPECT_EQ(store.Load(kSet)->current, 2u);
}

// A kept audition taken back over the collection as it is now. Items are named by letters; the
// collection's items are numbered in its own order.
TEST(KeptAudition, ResumesWhatStillMatches) {
    const auto names = [](const std::string& letters) {
        std::vector<t_saveditem> items;
        for (const char letter : letters) {
            uint32_t nth = 0;
            for (const t_saveditem& item : items)
                nth += item.name == std::string(1, letter) ? 1 : 0;
            items.push_back({std::string(1, letter), nth});
        }
        return items;
    };
    struct Case {
        const char* what;
        const char* kept;  // the kept order
        bool narrowed;
        size_t current;     // in the kept order
        const char* marks;  // kept
        const char* now;    // the collection's items now
        std::vector<size_t> order;
        size_t resumedAt;
        std::vector<size_t> resumedMarks;
        size_t lost;
    };
    const Case cases[] = {
        {"unchanged, shuffled", "cab", false, 1, "b", "abc", {2, 0, 1}, 1, {1}, 0},
        {"the current item gone: the next one",
         "abcd",
         false,
         1,
         "bd",
         "acd",
         {0, 1, 2},
         1,
         {2},
         1},
        {"the last ones gone: the first", "abc", false, 2, "", "a", {0}, 0, {}, 0},
        {"new items join the end", "ba", false, 0, "a", "abcd", {1, 0, 2, 3}, 0, {0}, 0},
        {"narrowed: nothing joins", "ca", true, 1, "ca", "abcd", {2, 0}, 1, {2, 0}, 0},
        {"two items of one name", "aab", false, 1, "a", "aba", {0, 2, 1}, 1, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_savedaudition kept;
        kept.order = names(c.kept);
        kept.narrowed = c.narrowed;
        kept.current = c.current;
        for (const t_saveditem& mark : names(c.marks))
            kept.marks.push_back(mark);
        const std::optional<t_resumed> resumed = ResumeOver(kept, names(c.now));
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->order, c.order);
        EXPECT_EQ(resumed->current, c.resumedAt);
        EXPECT_EQ(resumed->marks, c.resumedMarks);
        EXPECT_EQ(resumed->lostMarks, c.lost);
    }
    t_savedaudition gone;
    gone.order = names("xy");
    EXPECT_FALSE(ResumeOver(gone, names("abc")).has_value()) << "nothing left to resume";
}

}  // namespace
