/*
 * Assembles the demo game folder's archive. KitDemo_Files gathers the output of the other kit
 * modules into one list, derives corpses from the units found in it, and merges it. KitDemo_Make
 * creates the folder, calls it, picks a storage method for each member and writes data.qar. Both
 * return 0 on success and -1 on failure, with a message only if err is not null.
 */
#include "datakit/demo.h"

#include <filesystem>

#include "core/text.h"
#include "datakit/ai_maps.h"
#include "datakit/ai_profile.h"
#include "datakit/battle_map.h"
#include "datakit/battle_screen.h"
#include "datakit/campaign_kit.h"
#include "datakit/mission.h"
#include "datakit/effects.h"
#include "datakit/view_art.h"
#include "datakit/gui_demo.h"
#include "datakit/kvt_writer.h"
#include "datakit/frontend_kit.h"
#include "datakit/hud_pictures.h"
#include "datakit/load_screen_kit.h"
#include "datakit/lobby_kit.h"
#include "datakit/main_menu_kit.h"
#include "datakit/media_demo.h"
#include "datakit/pictures_demo.h"
#include "datakit/scenario.h"
#include "datakit/skirmish_kit.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "datakit/qar_writer.h"

void KitDemo_AddKvt(KitFileList &files, const std::string &gameDir) {
    using N = KitKvtNode;
    std::string text = KitKvt_Write({
        N::Section("DemoData", {
            N::Key("Name", "Quorvane demo data"),
            N::Key("Version", "1"),
            N::Key("Made", "qv-datakit demo"),
        }),
    });
    files.push_back({"gamedata/demo.kvt", Kit_Bytes(text)});
}

// Text definitions go in LZ77 chunks and everything else in zlib chunks, so
// the demo exercises both decoders; tiny files stay raw.
static int MethodFor(const KitQarMember &m) {
    // The size test comes first, so it outranks the extension: a 63-byte .kvt stays raw, while one
    // of 64 bytes gets LZ77.
    if (m.data.size() < 64) return KIT_QAR_RAW;
    static const char *const kText[] = {".kvt", ".gui", ".txt", ".tdf", ".mqh", ".uvd"};
    // The comparison ignores case, so an upper-case extension picks the same method.
    for (const char *ext : kText)
        if (Text_EndsWithNoCase(m.path.c_str(), ext)) return KIT_QAR_LZ77;
    return KIT_QAR_ZLIB;
}

// Only appends to the list until the final merge. A module that adds units has to be called before
// the scan below, or its units get no corpse from it.
int KitDemo_Files(KitFileList &files, const std::string &gameDir, std::string *err) {
    KitDemo_AddKvt(files, gameDir);
    KitDemo_AddPictures(files, gameDir);
    KitDemo_AddWorld(files, gameDir);
    KitBattle_AddDemo(files, gameDir);
    KitAIMaps_AddDemo(files, gameDir);
    KitDemo_AddScenarioMap(files, gameDir);
    KitDemo_AddDialogs(files, gameDir);
    KitDemo_AddBattleScreen(files, gameDir);
    KitDemo_AddMedia(files, gameDir);
    KitDemo_AddMenuClips(files, gameDir);
    KitDemo_AddLoadScreenClip(files, gameDir);
    KitDemo_AddFrontEnd(files, gameDir);
    KitDemo_AddUnits(files, gameDir);
    KitEffects_AddDemo(files);
    KitViewArt_AddDemo(files);
    KitMission_AddDemo(files);
    KitCampaign_AddDemo(files, gameDir);
    KitSkirmish_AddDemo(files);
    KitLobby_AddDialogs(files);
    files.push_back({"data/ai/default.txt", Kit_Bytes(KitAIProfile_Demo())});
    // Every unit the demo defines leaves a corpse. Units added after the
    // others (files "units/zz_*") bring theirs, in a file that sorts after
    // every other feature's, so that the others keep their numbers.
    std::vector<std::string> unitnames;
    // Names are collected first and the corpse file is added after the loop, because growing the
    // list while walking it would invalidate the reference f.
    for (const KitFile &f : files)
        if (f.path.rfind("units/", 0) == 0 && f.path.rfind("units/zz_", 0) != 0 &&
            Text_EndsWithNoCase(f.path.c_str(), ".uvd"))
            unitnames.push_back(f.path.substr(6, f.path.size() - 10));
    files.push_back(KitDemo_Corpses("features/corpses/demo.kvt", unitnames));
    // ...and has a build picture.
    KitHud_AddBuildPictures(files);
    // Runs last so that it sees every file. A path written twice with different contents stops the
    // build, and its name goes into the message.
    if (std::string twice; KitFiles_Merge(files, &twice) != 0) {
        if (err) *err = "The demo writes " + twice + " twice with different contents.";
        return -1;
    }
    return 0;
}

int KitDemo_Make(const std::string &gameDir, std::string *err) {
    std::error_code ec;
    // An existing folder is not an error here, so the demo can be made again in place. The error
    // code form reports failure through ec instead of throwing.
    std::filesystem::create_directories(gameDir, ec);
    if (ec) {
        if (err) *err = "Cannot create the folder " + gameDir + ".";
        return -1;
    }
    KitFileList files;
    // The message is already set by the callee. Returning here means data.qar is not touched.
    if (KitDemo_Files(files, gameDir, err) != 0) return -1;

    // Raw is only a starting value; the loop below replaces it for each member once its path and
    // size are known.
    std::vector<KitQarMember> members = KitQar_FromFiles(files, KIT_QAR_RAW, false, KIT_DEMO_DATE);
    for (KitQarMember &m : members) m.method = MethodFor(m);
    std::string path = gameDir + "/data.qar";
    if (KitQar_Write(path, members) != 0) {
        if (err) *err = "Cannot write " + path + ".";
        return -1;
    }
    return 0;
}
