/*
 * Builds an archive in memory: header, member data, directory block, names block. KitQar_Build
 * notes where each member's data lands, turns the paths into a tree, places and fills its records,
 * and writes the header last because it holds the positions of both blocks. Compressed data goes
 * through MakeChunk, which packs it, scrambles it if asked and puts sizes and a checksum in front.
 * Damage is applied in stages: to a chunk, to the raw directory and names, or to the finished
 * file.
 */
#include "datakit/qar_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "core/bytes.h"
#include "data/qar.h"

namespace {

void PutU32(std::vector<uint8_t> &v, size_t at, uint32_t x) { Bytes_PutU32(v.data() + at, x); }

// The key is the low byte of the position, so it starts over every 256 bytes and leaves byte 0
// unchanged. Plain 0x41 at position 3 becomes 0x42 by the xor and 0x45 by the addition; undoing it
// means subtracting first, then the xor.
uint8_t Scramble(uint8_t plain, size_t i) {
    uint8_t k = uint8_t(i);
    return uint8_t((plain ^ k) + k);
}

std::vector<uint8_t> Compress(const uint8_t *data, size_t size, int method, size_t stopAfter) {
    // stopAfter counts plain bytes and acts only on LZ77; every other method value goes through
    // zlib, which packs the full input.
    if (method == KIT_QAR_LZ77) return KitQar_EncodeLz77(data, size, stopAfter);
    uLongf room = compressBound(uLong(size));
    std::vector<uint8_t> out(room);
    if (compress2(out.data(), &room, data, uLong(size), 6) != Z_OK) return {};
    out.resize(room);
    return out;
}

enum ChunkFault { CHUNK_OK, CHUNK_BAD_SUM, CHUNK_SUM_PLAIN, CHUNK_METHOD_0, CHUNK_EARLY_END };

std::vector<uint8_t> MakeChunk(const uint8_t *data, size_t size, int method, bool scrambled, ChunkFault fault) {
    std::vector<uint8_t> stored = Compress(data, size, method, fault == CHUNK_EARLY_END ? size / 2 : SIZE_MAX);
    uint32_t plainSum = 0, sum = 0;
    for (size_t i = 0; i < stored.size(); i++) {
        // Two sums run side by side, before and after scrambling. The chunk normally carries the
        // one over the bytes as stored; without scrambling both are equal, and CHUNK_SUM_PLAIN
        // changes nothing.
        plainSum += stored[i];
        if (scrambled) stored[i] = Scramble(stored[i], i);
        sum += stored[i];
    }
    if (fault == CHUNK_SUM_PLAIN) sum = plainSum;
    if (fault == CHUNK_BAD_SUM) sum += 1;
    std::vector<uint8_t> chunk(QAR_CHUNK_HEADER_SIZE);
    memcpy(chunk.data(), "SQSH", 4);
    chunk[4] = 0;
    chunk[5] = uint8_t(fault == CHUNK_METHOD_0 ? 0 : method);
    chunk[6] = scrambled ? 1 : 0;
    // These fields sit unaligned at 7, 11 and 15, so the header needs at least 19 bytes. The plain
    // size stays the full one even when the stream was ended early.
    PutU32(chunk, 7, uint32_t(stored.size()));
    PutU32(chunk, 11, uint32_t(size));
    PutU32(chunk, 15, sum);
    chunk.insert(chunk.end(), stored.begin(), stored.end());
    return chunk;
}

// Directories refer to each other by index, since the vector holding them grows while the tree is
// built. The map keeps subdirectories sorted by name.
struct Dir {
    std::string name;
    std::map<std::string, size_t> subs;  // name -> index into dirs
    std::vector<size_t> files;           // member indices
    uint32_t record = 0;                 // offset of its record in the directory block
    uint32_t subOffset = 0, fileOffset = 0;
};

}  // namespace

// Greedy coder: each step takes the longest match found, else a literal, with a flag byte ahead of
// each group of up to eight tokens. Six bytes of 'a' become 02 61 13 00: flags with bit 1 set, the
// literal, then a match of length 5 from offset 1. Input coded to its end gets no end word, so a
// reader has to know the plain size.
std::vector<uint8_t> KitQar_EncodeLz77(const uint8_t *data, size_t size, size_t stopAfter) {
    // Positions are masked with kWindow - 1, so the window must be a power of two, and at most
    // 4096 for its offset to fit the 12 bits above the length.
    constexpr size_t kWindow = QAR_LZ77_WINDOW;
    constexpr int kHashBits = 14, kMinMatch = 3, kMaxMatch = 17, kChainDepth = 48;
    std::vector<uint8_t> out;
    out.reserve(size + size / 8 + 16);
    std::vector<int64_t> head(size_t(1) << kHashBits, -1);
    std::vector<int64_t> chain(kWindow, -1);
    size_t flagAt = 0;
    int tokens = 8;
    // Must run before the token's own bytes are pushed, or a new flag byte would land behind them.
    // Bits fill from the lowest up.
    auto startToken = [&](bool match) {
        if (tokens == 8) {
            flagAt = out.size();
            out.push_back(0);
            tokens = 0;
        }
        if (match) out[flagAt] |= uint8_t(1u << tokens);
        tokens++;
    };
    auto hashAt = [&](size_t i) {
        uint32_t h = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8) | (uint32_t(data[i + 2]) << 16);
        return (h * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t i) {
        if (i + kMinMatch > size) return;
        uint32_t h = hashAt(i);
        chain[i & (kWindow - 1)] = head[h];
        head[h] = int64_t(i);
    };
    size_t n = 0;
    while (n < size) {
        // Checked between tokens, so a match can carry n past stopAfter before the stream ends.
        if (n >= stopAfter) {
            startToken(true);
            out.push_back(0);  // a match word below 16 ends the stream
            out.push_back(0);
            break;
        }
        size_t bestLen = 0, bestDist = 0;
        if (n + kMinMatch <= size) {
            int64_t cand = head[hashAt(n)];
            size_t limit = std::min<size_t>(kMaxMatch, size - n);
            for (int depth = 0; cand >= 0 && depth < kChainDepth; depth++) {
                size_t dist = n - size_t(cand);
                if (dist >= kWindow) break;
                // The window offset for this distance may not be 0: that word ends the stream.
                if (((n + 1 - dist) & (kWindow - 1)) != 0) {
                    // Source and target may overlap: at distance 1 a match can still be 17 long,
                    // repeating one byte.
                    size_t len = 0;
                    while (len < limit && data[size_t(cand) + len] == data[n + len]) len++;
                    if (len > bestLen) {
                        bestLen = len;
                        bestDist = dist;
                        if (len == limit) break;
                    }
                }
                int64_t next = chain[size_t(cand) & (kWindow - 1)];
                if (next >= cand) break;
                cand = next;
            }
        }
        if (bestLen >= size_t(kMinMatch)) {
            // The offset is the source position plus one, modulo the window. At n = 10 with
            // distance 4 and length 5 it is 7, giving the word 7 * 16 + 3 = 115.
            uint32_t o = uint32_t((n + 1 - bestDist) & (kWindow - 1));
            uint32_t word = (o << 4) | uint32_t(bestLen - 2);
            startToken(true);
            out.push_back(uint8_t(word));
            out.push_back(uint8_t(word >> 8));
            for (size_t k = 0; k < bestLen; k++) insert(n + k);
            n += bestLen;
        } else {
            startToken(false);
            out.push_back(data[n]);
            insert(n);
            n++;
        }
    }
    return out;
}

std::vector<uint8_t> KitQar_MakeChunk(const uint8_t *data, size_t size, int method, bool scrambled) {
    return MakeChunk(data, size, method, scrambled, CHUNK_OK);
}

std::vector<uint8_t> KitQar_Build(const std::vector<KitQarMember> &members, const KitQarOptions &options) {
    using D = KitQarDamage;
    const D damage = options.damage;
    std::vector<uint8_t> file(QAR_HEADER_SIZE, 0);

    // Member data, right after the header.
    std::vector<uint32_t> dataOffset(members.size()), storedSize(members.size());
    std::vector<uint32_t> firstChunkAt(members.size(), 0);
    for (size_t m = 0; m < members.size(); m++) {
        const KitQarMember &mem = members[m];
        dataOffset[m] = uint32_t(file.size());
        if (mem.method == KIT_QAR_RAW || mem.data.empty()) {
            file.insert(file.end(), mem.data.begin(), mem.data.end());
            // Stored size 0 marks data lying bare, without chunks; the damage cases further down
            // test it before they touch a chunk header.
            storedSize[m] = 0;
            continue;
        }
        size_t step = mem.chunkSize ? mem.chunkSize : 65536;
        firstChunkAt[m] = uint32_t(file.size());
        // With 150000 bytes and a step of 65536 the chunks hold 65536, 65536 and 18928 bytes.
        for (size_t at = 0; at < mem.data.size(); at += step) {
            ChunkFault fault = CHUNK_OK;
            if (m == options.damageMember && at == 0) {
                if (damage == D::BadChecksum) fault = CHUNK_BAD_SUM;
                if (damage == D::ChecksumAfterDescramble) fault = CHUNK_SUM_PLAIN;
                if (damage == D::UnknownMethod) fault = CHUNK_METHOD_0;
                if (damage == D::EarlyEnd) fault = CHUNK_EARLY_END;
            }
            size_t len = std::min(step, mem.data.size() - at);
            std::vector<uint8_t> chunk = MakeChunk(mem.data.data() + at, len, mem.method, mem.scrambled, fault);
            file.insert(file.end(), chunk.begin(), chunk.end());
        }
        storedSize[m] = uint32_t(file.size() - dataOffset[m]);
    }

    // The directory tree.
    std::vector<Dir> dirs(1);
    std::vector<std::string> leafNames(members.size());
    for (size_t m = 0; m < members.size(); m++) {
        size_t d = 0;
        std::string path = members[m].path;
        size_t start = 0, slash;
        while ((slash = path.find('/', start)) != std::string::npos) {
            std::string comp = path.substr(start, slash - start);
            start = slash + 1;
            if (comp.empty()) continue;
            auto it = dirs[d].subs.find(comp);
            if (it == dirs[d].subs.end()) {
                // The push may move the Dir objects, so the map is reached again through dirs[d]
                // and the iterator is replaced.
                dirs.push_back(Dir{comp, {}, {}, 0, 0, 0});
                it = dirs[d].subs.emplace(comp, dirs.size() - 1).first;
            }
            d = it->second;
        }
        leafNames[m] = path.substr(start);
        dirs[d].files.push_back(m);
    }
    auto orderedSubs = [&](const Dir &dir) {
        std::vector<size_t> v;
        for (auto &kv : dir.subs) v.push_back(kv.second);
        if (options.reverseRecords) std::reverse(v.begin(), v.end());
        return v;
    };
    auto orderedFiles = [&](const Dir &dir) {
        std::vector<size_t> v = dir.files;
        std::sort(v.begin(), v.end(), [&](size_t a, size_t b) { return leafNames[a] < leafNames[b]; });
        if (options.reverseRecords) std::reverse(v.begin(), v.end());
        return v;
    };
    // Records: root at 0, then per directory (breadth first) its subdirectory
    // records and its file records, each run consecutive.
    uint32_t cursor = QAR_DIR_RECORD_SIZE;
    std::vector<size_t> queue{0};
    // The queue grows while it is walked. With one subdirectory and two files in the root, the
    // subdirectory's record is at QAR_DIR_RECORD_SIZE, the files start at twice that, and the
    // subdirectory's own runs follow. These offsets count from the start of the directory block.
    for (size_t qi = 0; qi < queue.size(); qi++) {
        Dir &dir = dirs[queue[qi]];
        std::vector<size_t> subs = orderedSubs(dir);
        dir.subOffset = cursor;
        for (size_t i = 0; i < subs.size(); i++) {
            dirs[subs[i]].record = cursor + uint32_t(i) * QAR_DIR_RECORD_SIZE;
            queue.push_back(subs[i]);
        }
        cursor += uint32_t(subs.size()) * QAR_DIR_RECORD_SIZE;
        dir.fileOffset = cursor;
        cursor += uint32_t(dir.files.size()) * QAR_FILE_RECORD_SIZE;
    }
    // Name offset 0 is the lone NUL at the front, an empty name, which the root uses.
    std::vector<uint8_t> dirBlock(cursor, 0), names(1, 0);
    auto addName = [&](const std::string &n) {
        uint32_t at = uint32_t(names.size());
        names.insert(names.end(), n.begin(), n.end());
        names.push_back(0);
        return at;
    };
    std::vector<uint32_t> fileRecordOf(members.size(), 0), nameOffsetOf(members.size(), 0);
    for (size_t di = 0; di < dirs.size(); di++) {
        Dir &dir = dirs[di];
        std::vector<size_t> subs = orderedSubs(dir), files = orderedFiles(dir);
        PutU32(dirBlock, dir.record, di == 0 ? 0 : addName(dir.name));
        PutU32(dirBlock, dir.record + 4, dir.subOffset);
        PutU32(dirBlock, dir.record + 8, uint32_t(subs.size()));
        PutU32(dirBlock, dir.record + 12, dir.fileOffset);
        PutU32(dirBlock, dir.record + 16, uint32_t(files.size()));
        for (size_t i = 0; i < files.size(); i++) {
            size_t m = files[i];
            uint32_t rec = dir.fileOffset + uint32_t(i) * QAR_FILE_RECORD_SIZE;
            fileRecordOf[m] = rec;
            nameOffsetOf[m] = addName(leafNames[m]);
            PutU32(dirBlock, rec, nameOffsetOf[m]);
            // Counted from the start of the file, unlike the record offsets, which are relative to
            // the directory block.
            PutU32(dirBlock, rec + 4, dataOffset[m]);
            PutU32(dirBlock, rec + 8, uint32_t(members[m].data.size()));
            PutU32(dirBlock, rec + 12, storedSize[m]);
            PutU32(dirBlock, rec + 16, members[m].date);
            PutU32(dirBlock, rec + 20, 0);
        }
    }

    // Record-level damage (on the raw directory block).
    size_t dm = options.damageMember < members.size() ? options.damageMember : 0;
    bool haveMember = !members.empty();
    // 0 can mean none here, since index 0 is the root and the root is nobody's subdirectory.
    size_t firstSub = dirs[0].subs.empty() ? 0 : orderedSubs(dirs[0]).front();
    // The root's record is at 0, so 8, 12 and 16 are its subdirectory count, file offset and file
    // count. Patching before the blocks are stored means that a packed block's checksum covers the
    // damaged bytes and still matches.
    switch (damage) {
        case D::NameOffsetOutside:
            if (haveMember) PutU32(dirBlock, fileRecordOf[dm], uint32_t(names.size() + 5));
            break;
        case D::NameUnterminated: names.back() = 'x'; break;
        case D::FileRecordsOutside: PutU32(dirBlock, 12, uint32_t(dirBlock.size() - 10)); break;
        case D::SubdirRecordsOutside: PutU32(dirBlock, 8, 0x10000000u); break;
        case D::HugeFileCount: PutU32(dirBlock, 16, 0xFFFFFFFFu); break;
        case D::DirectoryLoop:
            if (firstSub) {
                PutU32(dirBlock, dirs[firstSub].record + 4, 0);
                PutU32(dirBlock, dirs[firstSub].record + 8, 1);
            }
            break;
        case D::DirectorySelf:
            if (firstSub) {
                PutU32(dirBlock, dirs[firstSub].record + 4, dirs[firstSub].record);
                PutU32(dirBlock, dirs[firstSub].record + 8, 1);
            }
            break;
        default: break;
    }

    auto storeBlock = [&](const std::vector<uint8_t> &block, bool pack) {
        uint32_t at = uint32_t(file.size());
        std::vector<uint8_t> stored = pack ? MakeChunk(block.data(), block.size(), options.blockMethod, false, CHUNK_OK)
                                           : block;
        file.insert(file.end(), stored.begin(), stored.end());
        return std::pair<uint32_t, uint32_t>(at, uint32_t(stored.size()));
    };
    auto [dirAt, dirSize] = storeBlock(dirBlock, options.packDirectory);
    auto [namesAt, namesSize] = storeBlock(names, options.packNames);

    PutU32(file, 0, QAR_FORMAT_MARKER);
    PutU32(file, 4, damage == D::WrongVersion ? 0x00010000u : options.version);
    PutU32(file, 8, dirAt);
    PutU32(file, 12, dirSize);
    PutU32(file, 16, namesAt);
    PutU32(file, 20, namesSize);
    PutU32(file, 24, QAR_HEADER_SIZE);
    PutU32(file, 28, 0);

    // These patches follow the header writes, which would otherwise overwrite some of them or
    // reach past a shortened file.
    switch (damage) {
        case D::ChunkLengthOutside:
            if (haveMember && storedSize[dm]) PutU32(file, firstChunkAt[dm] + 7, 0xFFFFFFF0u);
            break;
        case D::ChunkDeclaredTooLarge:
            if (haveMember && storedSize[dm])
                PutU32(file, firstChunkAt[dm] + 11, uint32_t(members[dm].data.size() + 1));
            break;
        case D::DataOffsetOutside:
            // Patches the record's bytes inside the file, so it needs a directory stored unpacked.
            if (haveMember) PutU32(file, dirAt + fileRecordOf[dm] + 4, uint32_t(file.size()));
            break;
        case D::DirBlockOutside: PutU32(file, 8, uint32_t(file.size() + 100)); break;
        case D::DirBlockTruncated: PutU32(file, 12, dirSize > 30 ? dirSize - 30 : 0); break;
        // The names block is the last in the file, so this cuts it in half and leaves the rest
        // whole.
        case D::FileTruncated: file.resize(namesAt + namesSize / 2); break;
        case D::HeaderTruncated: file.resize(20); break;
        default: break;
    }
    return file;
}

int Kit_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::error_code ec;
    std::filesystem::path p(path);
    // A directory that can't be made shows up as a failed fopen below, so ec is not read.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "wb"), fclose);
    if (!f) return -1;
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return -1;
    // Buffered bytes may leave the process only here, so a late write error is reported by the
    // flush and not by fwrite.
    return fflush(f.get()) == 0 ? 0 : -1;
}

int Kit_WriteText(const std::string &path, const std::string &text) { return Kit_WriteFile(path, Kit_Bytes(text)); }

std::vector<uint8_t> Kit_Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

int KitQar_Write(const std::string &path, const std::vector<KitQarMember> &members, const KitQarOptions &options) {
    return Kit_WriteFile(path, KitQar_Build(members, options));
}

// Order and duplicates carry over; fields not set here, such as chunkSize, keep their defaults.
std::vector<KitQarMember> KitQar_FromFiles(const KitFileList &files, int method, bool scrambled, uint32_t date) {
    std::vector<KitQarMember> out;
    out.reserve(files.size());
    for (const KitFile &f : files) {
        KitQarMember m;
        m.path = f.path;
        m.data = f.data;
        m.method = method;
        m.scrambled = scrambled;
        m.date = date;
        out.push_back(std::move(m));
    }
    return out;
}
