// RAR open of 1,000 presets of 6,487 bytes (every member extracted into memory, then the first
// sent), against `bsdtar -xOf` (extract every member to a stream), for RAR 4 and RAR 5; and the
// open's peak memory over the idle document.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ListedOpenBench.h"
#include "OpenBenchSupport.h"
#include "RarFixture.h"

namespace {

constexpr int kMembers = 1000;
constexpr size_t kPresetSize = 6487;
constexpr int kRounds = 9;
constexpr long kAllowanceKb = 30 * 1024;

// "--memory PATH": prints the resident size of the idle document and the peak during the open,
// in kB. Run in a fresh process so that nothing else this program did weighs in.
int RunMemoryMode(const char* path) {
    bench::BenchDocument document;
    const long idle = bench::StatusKilobytes("VmRSS");
    const bool reset = bench::ResetPeakMemory();
    const bool opened = document.OpenAndSendFirst(path);
    const long peak = bench::StatusKilobytes("VmHWM");
    printf("%ld %ld %d %d\n", idle, peak, reset ? 1 : 0, opened ? 1 : 0);
    return opened ? 0 : 1;
}

// "--fill": the floor under any open that keeps the members: a fresh program allocates and
// writes the members' bytes, nothing else, and prints how long that took in milliseconds.
int RunFillMode() {
    const auto start = bench::Clock::now();
    std::vector<std::vector<uint8_t>> members;
    members.reserve(kMembers);
    for (int i = 0; i < kMembers; ++i)
        members.emplace_back(kPresetSize, static_cast<uint8_t>(i));
    printf("%.3f\n", bench::Milliseconds(bench::Clock::now() - start));
    return members.size() == kMembers ? 0 : 1;
}

bool MeasureMemory(const std::string& self, const std::string& archive) {
    std::string output;
    long idle = 0, peak = 0;
    int reset = 0, opened = 0;
    if (bench::Run({self, "--memory", archive}, &output) != 0 ||
        sscanf(output.c_str(), "%ld %ld %d %d", &idle, &peak, &reset, &opened) != 4 || !opened) {
        printf("  peak memory: could not be measured\n");
        return false;
    }
    const long members = static_cast<long>(kMembers * kPresetSize / 1024);
    const long over = peak - idle;
    const bool met = over <= members + kAllowanceKb;
    printf(
        "  peak memory of the open over the idle program: %ld kB (idle %ld kB, peak %ld kB%s)\n"
        "  allowed: the members' %ld kB + 30 MB: %s\n",
        over, idle, peak, reset ? "" : ", peak since start", members, met ? "met" : "NOT met");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int code = bench::RunOpenMode(argc, argv); code >= 0)
        return code;
    if (argc == 3 && strcmp(argv[1], "--memory") == 0)
        return RunMemoryMode(argv[2]);
    if (argc == 2 && strcmp(argv[1], "--fill") == 0)
        return RunFillMode();

    TempFolder scratch;
    std::vector<fixture::RarMember> members;
    members.reserve(kMembers);
    for (int i = 0; i < kMembers; ++i) {
        char name[64];
        snprintf(name, sizeof name, "Bank %02d/Preset %04d.syx", i / 128, i);
        members.push_back({name, bench::MakePresetImage(kPresetSize, static_cast<uint32_t>(i))});
    }
    const struct {
        const char* name;
        std::vector<uint8_t> (*build)(const std::vector<fixture::RarMember>&);
    } formats[] = {{"RAR 5", &fixture::BuildRar5}, {"RAR 4", &fixture::BuildRar4}};

    const std::string self = bench::SelfPath();
    bool met = true;
    for (const auto& format : formats) {
        const std::string archive = (scratch / (std::string(format.name) + ".rar")).string();
        WriteFile(archive, format.build(members));
        std::vector<bench::Contender> contenders = {
            {"bsdtar -xOf ARCHIVE, whole process", bench::WallClock([&] {
                 return bench::Run({"bsdtar", "-xOf", archive}) == 0;
             })},
            {"document RAR open + first send, warmed up", bench::WallClock([&] {
                 bench::BenchDocument document;
                 return document.OpenAndSendFirst(archive) &&
                        document.Doc().ItemCount() == kMembers;
             })},
        };
        for (bench::Contender& c :
             bench::FreshProgramContenders("document RAR open + first send", archive))
            contenders.push_back(std::move(c));
        contenders.push_back({"floor: only allocating the members' bytes, fresh program", [&] {
                                  std::string output;
                                  if (bench::Run({self, "--fill"}, &output) != 0)
                                      return -1.0;
                                  return atof(output.c_str());
                              }});
        for (bench::Contender& c :
             bench::ListedOpenContenders("document RAR open + first send", archive))
            contenders.push_back(std::move(c));
        bench::Race(contenders, kRounds);
        const std::string title = std::string(format.name) +
                                  " open of 1,000 stored presets of 6,487 bytes (all extracted)";
        met = bench::Report(title, contenders, 2, 0.6) && met;
        met = bench::ReportListed(contenders, 1.0) && met;
        met = MeasureMemory(self, archive) && met;
    }
    return met ? 0 : 1;
}
