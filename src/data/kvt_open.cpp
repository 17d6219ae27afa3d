/*
 * Reads a whole file through the VFS, parses it as text, and frees the bytes before returning the
 * reader.
 */
#include "data/kvt_open.h"
#include "data/vfs.h"

KvtReader *Kvt_Open(const char *path) {
    if (!path) return nullptr;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &bytes, &length) != 0) return nullptr;
    KvtReader *reader = Kvt_OpenText(path, reinterpret_cast<const char *>(bytes), length);
    VFS_FreeData(bytes);
    return reader;
}
