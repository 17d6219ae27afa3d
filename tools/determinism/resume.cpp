// Battles that are saved part way and resumed: each is played to its saving
// tick, saved to a file and into memory, and played on; a resume loads the
// save into a fresh world through the loading sequence (with the restoring
// flag), checks the hash its header gives and plays the rest. Chains of
// resumes are compared with the chain of the uninterrupted battle of the
// same run (never with recorded values: the computer player changes).
#include "determinism/resume.h"

#include <optional>
#include <vector>

#include "battle/battle_save.h"
#include "battle/loading.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "core/text.h"
#include "datakit/battle_map.h"
#include "datakit/battle_units.h"
#include "datakit/mission.h"
#include "datakit/scenario.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "units/projectiles.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

KitFileList SkirmishFiles()
{
    KitFileList files = KitBattle_Files();
    for (KitFile &f : KitBattleUnits_Files()) files.push_back(f);
    return files;
}

KitFileList MissionFiles()
{
    KitFileList files;
    KitDemo_AddUnits(files, "");
    KitMission_AddDemo(files);
    return files;
}

KitFileList ScenarioFiles()
{
    KitFileList files;
    KitDemo_AddWorld(files, "");
    KitDemo_AddUnits(files, "");
    KitDemo_AddScenarioMap(files, "");
    return files;
}

// Five swordsmen and five bowmen of each seat facing the other's across
// open ground.
int SpawnFighters()
{
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
    for (int seat = 1; seat <= 2; ++seat)
        for (int i = 0; i < 5; ++i) {
            const int x = seat == 1 ? 260 : 560, z = 150 + 40 * i;
            if (Units_SpawnUncapped(melee, seat, unsigned(seat - 1), x + (seat == 1 ? 40 : -40), z) < 0 ||
                Units_SpawnUncapped(ranged, seat, unsigned(seat - 1), x, z) < 0)
                return -1;
        }
    return 0;
}

// Two computer seats on the kit battle map, the local seat among them, and
// a fight beside the monarchs.
int StartSkirmish(std::string *err)
{
    if (Det_StartTwoSeats(KIT_BATTLE_MAP, 6060, LINEUP_COMPUTER, LINEUP_COMPUTER, 1, err) != 0) return -1;
    Units_SetLocalPlayer(1);
    if (SpawnFighters() != 0) {
        *err = "A fighting unit could not be spawned.";
        return -1;
    }
    return 0;
}

// A second fight starts at tick 1,080, so that one is under way at the save
// with arrows in flight; at tick 1,170 the first tree that can burn catches
// fire (and still burns at the save).
void SkirmishEvents(int tick)
{
    if (tick == 1080) SpawnFighters();
    GameWorld *w = World_Get();
    // A volley into the wood, still in flight at the save.
    if (tick == 1150 && w && w->featureCount > 6)
        for (int i = 0; i < 3; ++i) {
            const FeatureInstance &f = w->features[2 + 2 * i];
            const int from = 450 + 150 * i;
            Projectiles_Spawn(f.x - from, f.z, f.x, f.z, 60.0f, 40 + i, 48, 0.5f, nullptr, 0, -1, -1,
                              uint8_t(1 + i % 2), 0);
        }
    if (tick != 1170 || !w) return;
    for (int i = 0; i < w->featureCount; ++i) {
        Features_Ignite(w, i);
        if (w->features[i].state == FEATURE_BURNING) break;
    }
}

const DetResumable kBattles[] = {
    {"skirmish", SkirmishFiles, StartSkirmish, SkirmishEvents, 1200, 600},
    {"mission", MissionFiles, Det_StartDemoMission, Det_MissionKills, 300, 600},
    {"scenario_map", ScenarioFiles, [](std::string *err) { return Det_StartScenarioMap(9001, 1, err); }, nullptr,
     240, 360},
};

// The orders of a resumed battle come at the ticks of the uninterrupted one.
const DetResumable *g_Playing;
int g_Offset;
void (*g_Watch)(int tick);
void OffsetOrders(int tick)
{
    if (g_Watch) g_Watch(tick + g_Offset);
    if (g_Playing && g_Playing->orders) g_Playing->orders(tick + g_Offset);
}

}  // namespace

// The battle of the name with an empty chain, the start-up hooks registered
// and its folder mounted into game: the battle, or NULL with a sentence in
// err.
static bool OpenResumable(const std::string &name, DetResumable *b, DetChain *chain, std::optional<DetGame> *game,
                          std::string *err)
{
    chain->clear();
    if (!Det_FindResumable(name, b)) {
        *err = "There is no resumable battle named \"" + name + "\".";
        return false;
    }
    Det_RegisterStartupHooks();
    game->emplace(b->files());
    if (!(*game)->ok()) {
        *err = "The game folder could not be mounted.";
        return false;
    }
    return true;
}

void Det_SetResumeWatch(void (*watch)(int tick)) { g_Watch = watch; }

bool Det_FindResumable(const std::string &name, DetResumable *out)
{
    const size_t at = name.find('@');
    const std::string base = name.substr(0, at);
    for (const DetResumable &b : kBattles) {
        if (base != b.name) continue;
        *out = b;
        if (at == std::string::npos) return true;
        const std::string digits = name.substr(at + 1);
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int tick = std::stoi(digits), end = b.saveAt + b.resumeFor;
        if (tick <= 0 || tick >= end) return false;
        out->saveAt = tick;
        out->resumeFor = end - tick;
        return true;
    }
    return false;
}

int Det_PlayAndSave(const std::string &name, const char *path, std::vector<uint8_t> *snapshot, DetChain *chain,
                    void (*atSave)(), std::string *err)
{
    std::optional<DetGame> game;
    DetResumable battle{};
    if (!OpenResumable(name, &battle, chain, &game, err)) return -1;
    const DetResumable *b = &battle;
    int rc = b->start(err);
    if (rc == 0) {
        g_Playing = b;
        g_Offset = 0;
        Det_RunTicks(b->saveAt, OffsetOrders, chain);
        if (atSave) atSave();
        char why[256] = "";
        if (path && BattleSave_SaveFile(path, why, sizeof why) != 0) {
            *err = std::string("The battle could not be saved: ") + why;
            rc = -1;
        }
        size_t length = 0;
        uint8_t *bytes = rc == 0 && snapshot ? BattleSave_SaveMemory(&length, why, sizeof why) : nullptr;
        if (rc == 0 && snapshot && !bytes) {
            *err = std::string("The battle could not be saved: ") + why;
            rc = -1;
        }
        if (bytes) snapshot->assign(bytes, bytes + length);
        Mem_FreeIfSet(bytes);
        g_Offset = b->saveAt;
        if (rc == 0) Det_RunTicks(b->resumeFor, OffsetOrders, chain);
        g_Playing = nullptr;
    }
    World_Destroy(nullptr);
    World_SetUnitQueries(nullptr);
    return rc;
}

int Det_ResumeSave(const std::string &name, const char *path, const std::vector<uint8_t> *image, DetChain *chain,
                   std::string *err)
{
    std::optional<DetGame> game;
    DetResumable battle{};
    if (!OpenResumable(name, &battle, chain, &game, err)) return -1;
    const DetResumable *b = &battle;
    char why[256] = "";
    BattleSave *save = path ? BattleSave_LoadFile(path, why, sizeof why)
                            : BattleSave_LoadMemory(image->data(), image->size(), why, sizeof why);
    int rc = save ? 0 : -1;
    if (save) {
        const BattleSaveSummary *s = BattleSave_GetSetup(save);
        rc = World_Create(nullptr, &s->setup, s->setup.mapName, s->terrainWorldName);
        if (rc == 0) {
            World_SetRestoring(1);
            Loading_ResetState();
            Loading_RunAll(nullptr);
            World_SetRestoring(0);
            rc = World_Get() && World_Get()->ready ? 0 : -1;
            if (rc != 0) Text_Copy(why, sizeof why, "The battle's world did not load.");
        } else {
            Text_Copy(why, sizeof why, "The world could not be created.");
        }
        if (rc == 0) rc = BattleSave_Apply(save, why, sizeof why);
        if (rc == 0 && WorldHash_Compute() != s->worldHash) {
            Text_Copy(why, sizeof why, "The resumed world does not hash as its save says.");
            rc = -1;
        }
        BattleSave_Free(save);
    }
    if (rc == 0) {
        g_Playing = b;
        g_Offset = b->saveAt;
        Det_RunTicks(b->resumeFor, OffsetOrders, chain);
        g_Playing = nullptr;
    } else {
        *err = std::string("The save could not be resumed: ") + why;
    }
    World_Destroy(nullptr);
    World_SetUnitQueries(nullptr);
    return rc;
}
