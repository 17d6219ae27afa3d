// QAR archive writer of the data kit: members stored raw, in LZ77 chunks or
// zlib chunks, scrambled or not, several chunks to a member, nested folders
// and date stamps, plus deliberately damaged variants for the reader's tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/kit_files.h"

enum KitQarMethod { KIT_QAR_RAW = 0, KIT_QAR_LZ77 = 1, KIT_QAR_ZLIB = 2 };

struct KitQarMember {
    std::string path;             // folders joined with '/', e.g. "gamedata/sidedata.kvt"
    std::vector<uint8_t> data;
    int method = KIT_QAR_RAW;
    bool scrambled = false;
    uint32_t chunkSize = 65536;   // decoded bytes per chunk
    uint32_t date = 0;            // date stamp
};

// Ways to damage an archive. Member-level damage hits the member named by
// KitQarOptions::damageMember (its index in the list handed to the writer).
enum class KitQarDamage {
    None,
    WrongVersion,           // version 0x00010000
    BadChecksum,            // first chunk's checksum off by one
    ChecksumAfterDescramble,// first chunk's checksum taken over the de-scrambled bytes
    UnknownMethod,          // first chunk's method byte 0
    EarlyEnd,               // LZ77 stream ends (word below 16) halfway through the first chunk
    ChunkLengthOutside,     // first chunk's stored length runs past the end of the file
    ChunkDeclaredTooLarge,  // first chunk declares more than the member's size
    DataOffsetOutside,      // member's data offset at the end of the file
    NameOffsetOutside,      // member's name offset past the names block
    NameUnterminated,       // the names block's last zero byte replaced
    FileRecordsOutside,     // root's file records run past the directory block
    SubdirRecordsOutside,   // root's subdirectory count enormous
    HugeFileCount,          // root's file count 0xFFFFFFFF
    DirectoryLoop,          // the first subdirectory lists the root as its subdirectory
    DirectorySelf,          // the first subdirectory lists itself as its subdirectory
    DirBlockOutside,        // header's directory offset past the end of the file
    DirBlockTruncated,      // header's directory size cut to end inside the records
    FileTruncated,          // the file cut inside its names block
    HeaderTruncated,        // only 20 bytes of the file remain
};

struct KitQarOptions {
    uint32_t version = 0x00020000u;
    bool packDirectory = false;   // directory block stored as one chunk
    bool packNames = false;       // names block stored as one chunk
    int blockMethod = KIT_QAR_ZLIB;
    bool reverseRecords = false;  // records written in reverse name order
    KitQarDamage damage = KitQarDamage::None;
    size_t damageMember = 0;
};

// The whole archive file in memory.
std::vector<uint8_t> KitQar_Build(const std::vector<KitQarMember> &members, const KitQarOptions &options = {});
// Writes it (creating folders). 0 or -1.
int KitQar_Write(const std::string &path, const std::vector<KitQarMember> &members,
                 const KitQarOptions &options = {});

// Members for a file list, all stored with one method.
std::vector<KitQarMember> KitQar_FromFiles(const KitFileList &files, int method, bool scrambled = false,
                                           uint32_t date = 0);

// Encodes data as the LZ77 coding of compressed chunks. stopAfter < size
// ends the stream there with an end word (for damaged variants).
std::vector<uint8_t> KitQar_EncodeLz77(const uint8_t *data, size_t size, size_t stopAfter = SIZE_MAX);
// One chunk: 19-byte header and its stored data.
std::vector<uint8_t> KitQar_MakeChunk(const uint8_t *data, size_t size, int method, bool scrambled);

// Writes bytes to a file, creating its folders. 0 or -1.
int Kit_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);
int Kit_WriteText(const std::string &path, const std::string &text);
std::vector<uint8_t> Kit_Bytes(const std::string &text);
