// Replays inputs through the fuzz targets without libFuzzer, so that the
// ordinary (gcc, AddressSanitizer) test run keeps every input that once showed
// a fault: the first argument names the target, each further one is a file or
// a folder whose files are fed in name order. A fault aborts the run; a folder
// that does not exist counts as empty.
// Kept inputs that once cost too much are held to generous bounds: the
// processor time of one input (QV_FUZZ_REPLAY_CPU_SECONDS, default 60) and
// the peak memory of the run (QV_FUZZ_REPLAY_RSS_MB, default 2048, the fuzz
// run's own limit); an input past either fails the run.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ReplayTarget {
    const char *name;
    int (*run)(const uint8_t *data, size_t size);
};
// Every target's renamed entry point, and kTargets naming them (written by
// the build).
#include QV_REPLAY_TARGETS

static int (*g_Run)(const uint8_t *data, size_t size);

static double Limit(const char *name, double fallback)
{
    const char *v = getenv(name);
    const double d = v && *v ? atof(v) : 0.0;
    return d > 0.0 ? d : fallback;
}

static double CpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

static double PeakMegabytes()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_maxrss) / 1024.0;
}

static int Replay(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return -1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    // A copy of exactly the input's size, so reads past its end are caught.
    uint8_t *copy = new uint8_t[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), copy);
    const double start = CpuSeconds();
    g_Run(copy, bytes.size());
    delete[] copy;
    const double spent = CpuSeconds() - start, peak = PeakMegabytes();
    fprintf(stderr, "replay: %.2f s of processor time, peak %.0f MB so far\n", spent, peak);
    const double cpuLimit = Limit("QV_FUZZ_REPLAY_CPU_SECONDS", 60.0), rssLimit = Limit("QV_FUZZ_REPLAY_RSS_MB", 2048.0);
    if (spent > cpuLimit || peak > rssLimit) {
        fprintf(stderr, "replay: %s costs more than %.0f s or %.0f MB\n", file.c_str(), cpuLimit, rssLimit);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    for (const ReplayTarget &t : kTargets)
        if (argc > 1 && strcmp(argv[1], t.name) == 0) g_Run = t.run;
    if (!g_Run) {
        fprintf(stderr, "replay: name a fuzz target first: fuzz_replay <target> [file or folder]...\n");
        return 2;
    }
    int count = 0, failed = 0;
    for (int i = 2; i < argc; i++) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::recursive_directory_iterator(arg, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto &f : files) {
                failed += Replay(f) != 0;
                count++;
            }
        } else if (std::filesystem::exists(arg, ec)) {
            failed += Replay(arg) != 0;
            count++;
        }
    }
    printf("replay: %d input(s) replayed\n", count);
    return failed ? 1 : 0;
}
