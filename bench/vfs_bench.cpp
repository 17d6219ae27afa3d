// Reading a whole kit archive of about 50 MB (raw, LZ77 and zlib members,
// some scrambled) through VFS_ReadFile, beside plain zlib inflate of the same
// bytes in the same 64 KiB pieces. The like-for-like ratio sets the zlib
// members read through the archive against plain inflate of those members'
// pieces alone; it should stay within 1.5. The whole archive's ratio (a mix
// of storage methods against all-zlib) is printed beside it. Times are the
// best of five in CPU time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "core/mem.h"
#include "data/vfs.h"
#include "datakit/qar_writer.h"

namespace {

constexpr size_t kTotalBytes = 50u << 20;
constexpr size_t kMemberBytes = 512u << 10;
constexpr uint32_t kChunk = 65536;

struct Corpus {
    std::string dir;
    std::vector<std::string> paths;
    std::vector<int> methods;                      // storage of each path
    std::vector<std::vector<uint8_t>> zlibChunks;  // the same bytes as plain zlib streams
    std::vector<uint32_t> chunkSizes;
    std::vector<int> chunkMethods;                 // storage of the member each piece belongs to
    size_t totalBytes = 0;
    bool ready = false;
};

// Game-like data: definition text, tables of small numbers and some noise.
std::vector<uint8_t> MakeContent(size_t n, uint32_t seed) {
    static const char *const kWords[] = {"Name=", "Knight", "Archer", ";\n", "Speed=", "1.25", "[Weapon]\n{\n",
                                         "}\n", "Damage=", "40", "Range=", "320", "Sound=", "hit01"};
    std::vector<uint8_t> v;
    v.reserve(n);
    uint32_t x = seed * 2654435761u + 7;
    while (v.size() < n) {
        x = x * 1103515245u + 12345u;
        switch ((x >> 28) & 3) {
            case 0:
            case 1: {
                const char *w = kWords[(x >> 16) % std::size(kWords)];
                while (*w && v.size() < n) v.push_back(uint8_t(*w++));
                break;
            }
            case 2:
                for (int k = 0; k < 16 && v.size() < n; k++) v.push_back(uint8_t((x >> (k & 7)) & 15));
                break;
            default:
                for (int k = 0; k < 8 && v.size() < n; k++) {
                    x = x * 1103515245u + 12345u;
                    v.push_back(uint8_t(x >> 24));
                }
        }
    }
    return v;
}

Corpus &GetCorpus() {
    static Corpus c;
    if (c.ready) return c;
    char tmpl[] = "/tmp/qv_vfsbench_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    c.dir = tmpl;
    std::vector<KitQarMember> members;
    for (size_t i = 0; i * kMemberBytes < kTotalBytes; i++) {
        KitQarMember m;
        m.path = "bench/" + std::to_string(i % 7) + "/member" + std::to_string(i) + ".dat";
        m.data = MakeContent(kMemberBytes, uint32_t(i));
        m.method = int(i % 3);  // raw, LZ77, zlib
        m.scrambled = i % 4 == 1;
        m.chunkSize = kChunk;
        for (size_t at = 0; at < m.data.size(); at += kChunk) {
            uLong len = uLong(std::min<size_t>(kChunk, m.data.size() - at));
            uLongf room = compressBound(len);
            std::vector<uint8_t> z(room);
            compress2(z.data(), &room, m.data.data() + at, len, 6);
            z.resize(room);
            c.zlibChunks.push_back(std::move(z));
            c.chunkSizes.push_back(uint32_t(len));
            c.chunkMethods.push_back(m.method);
        }
        c.totalBytes += m.data.size();
        c.paths.push_back(m.path);
        c.methods.push_back(m.method);
        members.push_back(std::move(m));
    }
    if (KitQar_Write(c.dir + "/bench.qar", members) != 0) abort();
    if (VFS_Init(c.dir.c_str()) != 0) abort();
    c.ready = true;
    return c;
}

double ReadAllThroughVfs(const Corpus &c) {
    size_t bytes = 0;
    for (const std::string &p : c.paths) {
        uint8_t *data = nullptr;
        uint32_t length = 0;
        if (VFS_ReadFile(p.c_str(), &data, &length) != 0) abort();
        bytes += length;
        benchmark::DoNotOptimize(data);
        VFS_FreeData(data);
    }
    return double(bytes);
}

// Only the members stored with zlib, through the archive.
double ReadZlibThroughVfs(const Corpus &c) {
    size_t bytes = 0;
    for (size_t i = 0; i < c.paths.size(); i++) {
        if (c.methods[i] != 2) continue;
        uint8_t *data = nullptr;
        uint32_t length = 0;
        if (VFS_ReadFile(c.paths[i].c_str(), &data, &length) != 0) abort();
        bytes += length;
        benchmark::DoNotOptimize(data);
        VFS_FreeData(data);
    }
    return double(bytes);
}

// Plain inflate of the pieces of every member (method -1) or of one method's members.
double InflateMembers(const Corpus &c, int method) {
    static std::vector<uint8_t> out(kChunk);
    size_t bytes = 0;
    for (size_t i = 0; i < c.zlibChunks.size(); i++) {
        if (method >= 0 && c.chunkMethods[i] != method) continue;
        uLongf len = c.chunkSizes[i];
        if (uncompress(out.data(), &len, c.zlibChunks[i].data(), uLong(c.zlibChunks[i].size())) != Z_OK) abort();
        bytes += len;
        benchmark::DoNotOptimize(out.data());
    }
    return double(bytes);
}

double InflateAll(const Corpus &c) { return InflateMembers(c, -1); }
double InflateZlibMembers(const Corpus &c) { return InflateMembers(c, 2); }

void BM_VfsReadAll(benchmark::State &state) {
    const Corpus &c = GetCorpus();
    for (auto _ : state) ReadAllThroughVfs(c);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.totalBytes));
}
BENCHMARK(BM_VfsReadAll)->Unit(benchmark::kMillisecond);

// One storage method at a time: 0 raw, 1 LZ77, 2 zlib.
void BM_VfsReadMethod(benchmark::State &state) {
    const Corpus &c = GetCorpus();
    int method = int(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < c.paths.size(); i++) {
            if (c.methods[i] != method) continue;
            uint8_t *data = nullptr;
            uint32_t length = 0;
            if (VFS_ReadFile(c.paths[i].c_str(), &data, &length) != 0) abort();
            bytes += length;
            VFS_FreeData(data);
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_VfsReadMethod)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RawZlibInflate(benchmark::State &state) {
    const Corpus &c = GetCorpus();
    for (auto _ : state) InflateAll(c);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.totalBytes));
}
BENCHMARK(BM_RawZlibInflate)->Unit(benchmark::kMillisecond);

double BestSeconds(double (*fn)(const Corpus &), const Corpus &c) {
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
        const double t0 = Bench_ThreadCpuMs();
        fn(c);
        best = std::min(best, (Bench_ThreadCpuMs() - t0) / 1000);
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const Corpus &c = GetCorpus();
    double mb = double(c.totalBytes) / (1 << 20);
    double vfs = BestSeconds(ReadAllThroughVfs, c), zlib = BestSeconds(InflateAll, c);
    size_t zlibBytes = 0;
    for (size_t i = 0; i < c.chunkSizes.size(); i++) zlibBytes += c.chunkMethods[i] == 2 ? c.chunkSizes[i] : 0;
    const double zmb = double(zlibBytes) / (1 << 20);
    const double vfsZ = BestSeconds(ReadZlibThroughVfs, c), zlibZ = BestSeconds(InflateZlibMembers, c);
    printf("vfs_bench: like for like, %.1f MB of zlib members: VFS_ReadFile %.0f MB/s, zlib inflate %.0f MB/s, "
           "time ratio %.2f (limit 1.50)\n", zmb, zmb / vfsZ, zmb / zlibZ, vfsZ / zlibZ);
    printf("vfs_bench: the whole archive, %.1f MB of raw, LZ77 and zlib members against all of it as zlib: "
           "VFS_ReadFile %.0f MB/s, zlib inflate %.0f MB/s, time ratio %.2f\n", mb, mb / vfs, mb / zlib, vfs / zlib);
    VFS_Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(c.dir, ec);
    benchmark::Shutdown();
    return 0;
}
