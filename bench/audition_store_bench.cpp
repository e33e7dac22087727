// What keeping the audition costs a step: the store's writes of one step (the current position)
// and of one mark, each a transaction on disk before the step goes on, in a database on the disk
// the state folder is on. Also the whole order of a large collection, written once when it is
// opened, shuffled or narrowed.
//
//   build/bench/audition_store_bench [FOLDER]
//
// FOLDER (default: a new folder under the current one, removed at the end) holds the database.
// Prints the median and the 95th percentile of each, and exits 1 when a step's median passes its
// goal of 1 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "state/SqliteAuditionStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSteps = 1000;
constexpr int kMarks = 20;
constexpr size_t kLargeCollection = 20000;
constexpr int kLargeSaves = 10;
constexpr double kStepGoalMs = 1.0;

struct Figures {
    double median;
    double p95;
};

template <typename Run>
Figures Measure(int rounds, Run&& run) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        if (!run(round)) {
            std::fprintf(stderr, "a write failed\n");
            std::exit(2);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 95 / 100]};
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool own = argc < 2;
    const fs::path folder =
        own ? fs::current_path() / "audition_store_bench.tmp" : fs::path(argv[1]);
    fs::remove_all(folder / "auditions.db");
    fs::create_directories(folder);
    int status = 0;
    {
        CSqliteAuditionStore store((folder / "auditions.db").string());
        if (!store.Usable()) {
            std::fprintf(stderr, "%s\n", store.TakeProblem().c_str());
            return 2;
        }
        const std::string collection = "path:/music/presets";
        t_savedaudition audition;
        for (size_t i = 0; i < 500; ++i)
            audition.order.push_back({"/music/presets/p" + std::to_string(i) + ".syx", 0});
        audition.current = 0;
        store.Save(collection, audition);

        const Figures step = Measure(kSteps, [&](int round) {
            return store.SaveCurrent(collection, static_cast<size_t>(round % 500));
        });
        std::vector<t_saveditem> marks;
        const Figures mark = Measure(kMarks, [&](int round) {
            marks.push_back(audition.order[static_cast<size_t>(round) * 7]);
            return store.SaveMarks(collection, marks);
        });
        t_savedaudition large;
        for (size_t i = 0; i < kLargeCollection; ++i)
            large.order.push_back({"/music/a large collection/folder " + std::to_string(i / 100) +
                                       "/preset " + std::to_string(i) + ".syx",
                                   0});
        large.current = 0;
        const Figures whole = Measure(
            kLargeSaves, [&](int) { return store.Save("path:/music/a large collection", large); });

        std::printf("step (the current position), %d steps: median %.3f ms, p95 %.3f ms\n", kSteps,
                    step.median, step.p95);
        std::printf("mark (up to %d marks), %d marks: median %.3f ms, p95 %.3f ms\n", kMarks,
                    kMarks, mark.median, mark.p95);
        std::printf("whole order of %zu items, %d saves: median %.1f ms, p95 %.1f ms\n",
                    kLargeCollection, kLargeSaves, whole.median, whole.p95);
        const bool met = step.median < kStepGoalMs && mark.median < kStepGoalMs;
        std::printf("goal: a step and a mark under %.0f ms (median): %s\n", kStepGoalMs,
                    met ? "met" : "missed");
        status = met ? 0 : 1;
    }
    if (own)
        fs::remove_all(folder);
    return status;
}
