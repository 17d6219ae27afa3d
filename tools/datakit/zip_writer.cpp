/*
 * Builds a zip by letting minizip write a temporary file and reading that back into a string, then
 * offers edits of single header fields in such a string. The edits find a member through its
 * central header, follow that to the local one and overwrite four bytes in each, so the length and
 * all other offsets stay as they were.
 */
#include "datakit/zip_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <minizip/zip.h>

std::string KitZip_Write(const std::vector<KitZipMember> &members)
{
    char path[] = "/tmp/qv-kitzip-XXXXXX";
    // Creates the file and fills in the X's of path. Just the unique name is needed, so the
    // descriptor is closed and minizip opens the path itself.
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    std::string out;
    zipFile z = zipOpen64(path, APPEND_STATUS_CREATE);
    bool ok = z != nullptr;
    for (const KitZipMember &m : members) {
        if (!ok) break;
        zip_fileinfo info{};
        // The first failing step skips the rest, and the loop then stops. Method 0 stores the data
        // uncompressed.
        ok = zipOpenNewFileInZip64(z, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   m.deflate ? Z_DEFLATED : 0, m.deflate ? Z_DEFAULT_COMPRESSION : 0, 0) == ZIP_OK &&
             zipWriteInFileInZip(z, m.data.data(), unsigned(m.data.size())) == ZIP_OK &&
             zipCloseFileInZip(z) == ZIP_OK;
    }
    // Closed even after a failure, to release the handle. Closing also writes the central
    // directory, so the file is read back after this.
    if (z && zipClose(z, nullptr) != ZIP_OK) ok = false;
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    unlink(path);
    return out;
}

static void Put32(std::string &z, size_t at, uint32_t v)
{
    // Lowest byte first, as zip stores numbers: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i) z[at + i] = char((v >> (8 * i)) & 0xff);
}
// The uint8_t casts keep bytes from 0x80 up from being sign-extended.
static uint32_t Get16(const std::string &z, size_t at) { return uint8_t(z[at]) | uint32_t(uint8_t(z[at + 1])) << 8; }
static uint32_t Get32(const std::string &z, size_t at) { return Get16(z, at) | Get16(z, at + 2) << 16; }

// Calls fn with the offsets of the member's CRC field in its central and
// local headers (sizes follow at +4 compressed, +8 uncompressed).
template <class Fn>
static bool ForMember(std::string &z, const std::string &name, Fn fn)
{
    // Tries each offset for a central header's signature; 46 is that header's fixed length, so
    // shorter input gives false. The first match wins.
    for (size_t at = 0; at + 46 <= z.size(); ++at) {
        if (Get32(z, at) != 0x02014b50) continue;
        uint32_t nameLen = Get16(z, at + 28);
        if (at + 46 + nameLen > z.size() || z.compare(at + 46, nameLen, name) != 0 || nameLen != name.size()) continue;
        uint32_t local = Get32(z, at + 42);
        if (local + 30 > z.size()) return false;
        fn(at + 16, size_t(local) + 14);
        return true;
    }
    return false;
}

bool KitZip_SetCrc(std::string &zip, const std::string &name, uint32_t crc)
{
    return ForMember(zip, name, [&](size_t central, size_t local) {
        Put32(zip, central, crc);
        Put32(zip, local, crc);
    });
}

bool KitZip_SetSize(std::string &zip, const std::string &name, uint32_t size)
{
    return ForMember(zip, name, [&](size_t central, size_t local) {
        // The uncompressed size sits at 16 + 8 = 24 in the central header and 14 + 8 = 22 in the
        // local one.
        Put32(zip, central + 8, size);
        Put32(zip, local + 8, size);
    });
}

std::string KitZip_FolderMod(const std::string &folder, const std::string &archive, const std::string &content)
{
    return KitZip_Write({{"Mods/" + folder + "/" + archive, content}});
}
