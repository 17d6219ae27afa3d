// Test helper: writes a game folder into a temporary folder and mounts it:
// either one archive (and optionally received map packs) or a whole layout.
#pragma once
#include <string>
#include <vector>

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
        Mount(layout, false);
    }
    // Mounts the layout with its mods in mod-list order. A layout without
    // received packs still gets an empty received-pack folder. (The tag keeps
    // braced file lists from reading as a layout.)
    struct Layout {};
    MountedGame(Layout, const KitGameFolder &layout) { Mount(layout, true); }
    ~MountedGame()
    {
        VFS_Shutdown();
        VFS_SetReceivedMapDir(nullptr);
        VFS_SetModList(nullptr, 0);
    }
    bool ok() const { return ok_; }
    const KitGamePaths &paths() const { return paths_; }
    const TempDir &dir() const { return dir_; }

private:
    void Mount(const KitGameFolder &layout, bool receivedFolder)
    {
        ok_ = KitGame_Write(dir_.path(), layout, &paths_) == 0;
        if (receivedFolder && paths_.receivedDir.empty()) {
            paths_.receivedDir = dir_.path() + "/received";
            ok_ = ok_ && dir_.Write("received/.keep", "");
        }
        std::vector<const char *> mods;
        for (const std::string &m : paths_.modList) mods.push_back(m.c_str());
        VFS_SetModList(mods.data(), int(mods.size()));
        VFS_SetReceivedMapDir(paths_.receivedDir.empty() ? nullptr : paths_.receivedDir.c_str());
        ok_ = ok_ && VFS_Init(paths_.gameDir.c_str()) == 0;
    }

    TempDir dir_;
    KitGamePaths paths_;
    bool ok_ = false;
};
