// Throughput of the core services that run on large data or in every tick:
// SHA-256 (data fingerprints, mod checks), the save container, trigonometry,
// and the KVT parser on text shaped to make a naive parser rescan it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/kvt.h"
#include "core/mathx.h"
#include "core/savefile.h"
#include "core/sha256.h"

namespace {

void BM_Sha256(benchmark::State &state) {
    std::vector<uint8_t> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
    uint8_t out[32];
    for (auto _ : state) {
        Sha256_Digest(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(4096)->Arg(1 << 20);

// A save of a few sections the size of a mid-game battle state.
void BM_SaveRoundTrip(benchmark::State &state) {
    std::vector<uint8_t> units(size_t(state.range(0)));
    for (size_t i = 0; i < units.size(); ++i) units[i] = uint8_t((i * 7) ^ (i >> 5));
    for (auto _ : state) {
        SaveWriter *w = SaveFile_NewWriter(nullptr);
        SaveFile_AddBlob(w, "UNIT", 1, 0, units.data(), units.size());
        SaveFile_AddBlob(w, "SUMM", 1, 0, "summary", 7);
        size_t n = 0;
        const uint8_t *bytes = SaveFile_FinishToMemory(w, &n);
        SaveReader *r = SaveFile_Parse(bytes, n, nullptr, 0);
        uint32_t len = 0;
        benchmark::DoNotOptimize(SaveFile_GetSection(r, "UNIT", nullptr, &len));
        SaveFile_FreeReader(r);
        SaveFile_FreeWriter(w);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SaveRoundTrip)->Arg(1 << 20);

void BM_SinCos(benchmark::State &state) {
    float x = 0.0f, sum = 0.0f;
    for (auto _ : state) {
        sum += Math_Sin(x) + Math_Cos(x);
        x += 0.001f;
        if (x > 100.0f) x = -100.0f;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SinCos);

void BM_Atan2(benchmark::State &state) {
    float y = -50.0f, sum = 0.0f;
    for (auto _ : state) {
        sum += Math_Atan2(y, 13.0f - y * 0.25f);
        y += 0.01f;
        if (y > 50.0f) y = -50.0f;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Atan2);

// A section of "key=value" lines without semicolons: each one's value search
// ends at the closing brace far below.
void BM_KvtParseNoSemicolons(benchmark::State &state) {
    std::string text = "[S]\n{\n";
    while (text.size() < size_t(state.range(0))) text += "key" + std::to_string(text.size()) + "=value\n";
    text += "}\n";
    for (auto _ : state) {
        KvtNode *root = nullptr;
        if (Kvt_ParseText(text.c_str(), &root) != 0) state.SkipWithError("parse failed");
        Kvt_FreeTree(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_KvtParseNoSemicolons)->Arg(320 << 10);

}  // namespace
