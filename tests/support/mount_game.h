// Test helper: writes a game folder made of one archive
// (and optionally received map packs) into a temporary folder and mounts it.
#pragma once
#include <string>

#include "data/vfs.h"
#include "datakit/game_folder.h"
#include "support/tempdir.h"

class MountedGame {
public:
    // Mounts "data.qar" holding files, plus a received pack holding received
    // when that list is not empty.
    explicit MountedGame(const KitFileList &files, const KitFileList &received = {})
    {
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        if (!received.empty()) layout.received.push_back({"pack.qmp", KitQar_FromFiles(received, KIT_QAR_RAW), {}, {}});
        KitGamePaths paths;
        ok_ = KitGame_Write(dir_.path(), layout, &paths) == 0;
        VFS_SetModList(nullptr, 0);
        VFS_SetReceivedMapDir(paths.receivedDir.empty() ? nullptr : paths.receivedDir.c_str());
        ok_ = ok_ && VFS_Init(paths.gameDir.c_str()) == 0;
    }
    ~MountedGame()
    {
        VFS_Shutdown();
        VFS_SetReceivedMapDir(nullptr);
    }
    bool ok() const { return ok_; }

private:
    TempDir dir_;
    bool ok_ = false;
};
