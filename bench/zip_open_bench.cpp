// ZIP open of 10,000 members until the first send, against `unzip -Z1` (list the names).

#include <cstdio>
#include <string>
#include <vector>

#include "ListedOpenBench.h"
#include "OpenBenchSupport.h"
#include "ZipFixture.h"

namespace {

constexpr int kMembers = 10000;
constexpr size_t kPresetSize = 6487;
constexpr int kRounds = 9;

}  // namespace

// Exit status 0 means both reports met their goals, 1 that at least one did not, and 2 that the
// archive could not be written.
int main(int argc, char** argv) {
    // A code of zero or more ends the process here, before any archive is built; a negative one
    // goes on to the benchmark.
    if (const int code = bench::RunOpenMode(argc, argv); code >= 0)
        return code;

    TempFolder scratch;
    const std::string archive = (scratch / "presets.zip").string();
    {
        // This block frees the images, about 65 MB (10,000 times 6,487 bytes), before anything is
        // timed.
        std::vector<fixture::ZipMember> members;
        members.reserve(kMembers);
        for (int i = 0; i < kMembers; ++i) {
            char name[64];
            // 384 presets share a folder: member 383 is in Bank 00, 384 opens Bank 01, and 9999
            // falls in Bank 26, which holds only 16.
            snprintf(name, sizeof name, "Bank %02d/Preset %05d.syx", i / 384, i);
            members.push_back(
                {name, bench::MakePresetImage(kPresetSize, static_cast<uint32_t>(i))});
        }
        try {
            fixture::WriteZip(archive, members);
        } catch (const std::exception& e) {
            fprintf(stderr, "cannot write %s: %s\n", archive.c_str(), e.what());
            return 2;
        }
    }
    printf("archive: %d deflated presets of %zu bytes, %jd bytes\n", kMembers, kPresetSize,
           static_cast<intmax_t>(std::filesystem::file_size(archive)));

    // The lambdas hold the archive path by reference, so it and the scratch folder must outlive
    // the race.
    std::vector<bench::Contender> contenders = {
        {"unzip -Z1 ARCHIVE, whole process", bench::WallClock([&] {
             return bench::Run({"unzip", "-Z1", archive}) == 0;
         })},
        {"document ZIP open + first send, warmed up", bench::WallClock([&] {
             bench::BenchDocument document;
             // The count check makes a run fail if it sends early but has not listed all members.
             return document.OpenAndSendFirst(archive) && document.Doc().ItemCount() == kMembers;
         })},
    };
    for (bench::Contender& c :
         bench::FreshProgramContenders("document ZIP open + first send", archive))
        contenders.push_back(std::move(c));
    for (bench::Contender& c :
         bench::ListedOpenContenders("document ZIP open + first send", archive))
        contenders.push_back(std::move(c));
    bench::Race(contenders, kRounds);
    const bool met =
        bench::Report("ZIP open of 10,000 members until the first send", contenders, 2, 0.5);
    // Called before the results are combined, so a missed first goal does not skip this report.
    const bool listedMet = bench::ReportListed(contenders, 1.0);
    return met && listedMet ? 0 : 1;
}
