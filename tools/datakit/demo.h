// The small demo game folder that scripts/demo plays. Every writer that
// teaches the engine a format adds its files through a contributor
//   void KitDemo_AddXxx(KitFileList &files, const std::string &gameDir);
// which appends to the main archive's file list (and may write files of its
// own into gameDir, such as loose files or map packs).
#pragma once
#include <string>

#include "datakit/kit_files.h"

// Date stamp of every member of the demo archives (fixed, so builds repeat).
constexpr uint32_t KIT_DEMO_DATE = 0x5F000000u;

// Text definitions that describe the demo data itself.
void KitDemo_AddKvt(KitFileList &files, const std::string &gameDir);

// The demo archive's files (loose files, such as music and movies, still go
// into gameDir, which must exist); 0, or -1 with a sentence in err.
int KitDemo_Files(KitFileList &files, const std::string &gameDir, std::string *err);
// Makes the demo game folder (creating it); 0, or -1 with a sentence in err.
int KitDemo_Make(const std::string &gameDir, std::string *err);
