// Opening a key-value text file through the virtual file system; the parser
// itself is core/kvt.h.
#pragma once
#include "core/kvt.h"

// Reads the file through the VFS. NULL for a NULL path, an unreadable or
// empty file.
KvtReader *Kvt_Open(const char *path);
