#pragma once

// The open benchmarks' second figure: the same open with the item list shown (listed_open.cpp),
// judged against the same tool by the same goal.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OpenBenchSupport.h"

namespace bench {

// The open and first send with the list shown, in a fresh, idle program, timed inside: until
// the rows are in place and the first screenful's names asked for (the window's thread is free
// again), and until those names have come in.
inline std::vector<Contender> ListedOpenContenders(const std::string& what,
                                                   const std::string& path) {
    const auto timed = [path](const char* until) {
        return [path, until] {
            std::string output;
            if (Run({LISTED_OPEN, until, path}, &output) != 0)
                return -1.0;
            return atof(output.c_str());
        };
    };
    return {{what + ", list shown, fresh program", timed("shown")},
            {what + ", list shown, until its first names", timed("named")}};
}

// After a Race with the two ListedOpenContenders last: judges the open with the list shown
// against the tool (the first contender) by `goal`, as Report does, and tells how long the first
// screenful's names took to come in.
inline bool ReportListed(const std::vector<Contender>& contenders, double goal) {
    const double tool = Median(contenders[0].times);
    const Contender& shown = contenders[contenders.size() - 2];
    const Contender& named = contenders[contenders.size() - 1];
    const double ms = Median(shown.times);
    const bool met = !shown.failed && !named.failed && !contenders[0].failed && ms <= goal * tool;
    printf(
        "  with the item list shown: open %.2f ms (%.2fx the tool, goal <= %.1fx: %s); its "
        "first 40 names in after %.2f ms (%.2fx)\n",
        ms, tool > 0 ? ms / tool : 0.0, goal, met ? "met" : "NOT met", Median(named.times),
        tool > 0 ? Median(named.times) / tool : 0.0);
    return met;
}

}  // namespace bench
