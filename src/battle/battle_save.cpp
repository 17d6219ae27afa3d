// Battle saves: which sections a save holds and in which order, the header,
// the checks of a loaded save, and the order in which its sections are
// applied to the world the loading sequence built for it.
#include "battle/battle_save.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "ai/ai.h"
#include "battle/battle_save_internal.h"
#include "battle/battle_tick.h"
#include "battle/mission_script.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "battle/world_hash.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/savefile.h"
#include "core/text.h"
#include "units/projectiles.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

// Both hooks may stay null. Without a clock a build uses the system time; without a fingerprint
// source it writes zeros, and a save that does carry a fingerprint fails to load.
BattleSaveClockFn g_clock;
BattleSaveMapFingerprintFn g_mapFingerprint;

const char *const kOutOfMemory = "Ran out of memory building the save.";

uint64_t WallClock() { return uint64_t(std::time(nullptr)); }

// Tells a save without a map fingerprint, which a build marks with zeros, from one whose map must
// be compared.
bool AllZero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Everything a build allocates, freed in one place whatever happened.
struct Build {
    StrTable *names = nullptr;
    DefRefList defs{};
    // Both maps go from a definition's index in the running game to its row in DEFS, with -1 for
    // one that has no row.
    int32_t *unitToSaved = nullptr;
    int32_t *featureToSaved = nullptr;
    uint8_t *defRecords = nullptr;
    uint8_t *featRecords = nullptr;
    uint8_t *projRecords = nullptr;
    uint8_t *aiState = nullptr;
    uint8_t *missionState = nullptr;
    uint8_t *scenarioState = nullptr;
    uint8_t *namesBytes = nullptr;
    uint8_t *thumbnail = nullptr;
    SaveBuf fog{}, occupancy{}, orders{}, stats{};
    BattleSaveUnitSections units{};
    ~Build()
    {
        // Runs on each return after the Build was made, so the packing thread must have been
        // joined by then: it reads units.
        BattleSave_FreeUnitSections(&units);
        StrTable_Free(names);
        DefRefList_Free(&defs);
        for (void *p : {(void *)unitToSaved, (void *)featureToSaved, (void *)defRecords, (void *)featRecords,
                        (void *)projRecords, (void *)aiState, (void *)missionState, (void *)scenarioState,
                        (void *)namesBytes, (void *)thumbnail})
            Mem_FreeIfSet(p);
        SaveBuf_Free(&fog);
        SaveBuf_Free(&occupancy);
        SaveBuf_Free(&orders);
        SaveBuf_Free(&stats);
    }
};

// The unit table, the largest section by far, packed on a thread of its own
// while the caller packs the scripts, the next largest: the bytes are the
// same whoever packs them, and a snapshot is made while the match waits.
struct UnitPacking {
    // Borrowed from the frame of BattleSave_Build, which must outlive the thread.
    const BattleSaveUnitSections *units;
    SavePackedSection *out;
};

// The result goes out through the job, so the same function serves as thread entry and as a plain
// call when no thread could be started.
void *PackUnits(void *arg)
{
    UnitPacking *job = static_cast<UnitPacking *>(arg);
    job->out = SaveFile_PackTable("UNIT", BATTLE_SAVE_UNIT_VERSION, SAVESECTION_MUST_UNDERSTAND,
                                  uint32_t(job->units->count), job->units->recordSize, job->units->records.bytes);
    return nullptr;
}

// At least one element is allocated even for a count of zero, so null means only that memory ran
// out.
int32_t *NewMap(int count)
{
    auto *map = static_cast<int32_t *>(Mem_Alloc(size_t(count > 0 ? count : 1) * sizeof(int32_t)));
    if (map)
        for (int i = 0; i < (count > 0 ? count : 1); ++i) map[i] = -1;
    return map;
}

}  // namespace

void BattleSave_SetClock(BattleSaveClockFn clock) { g_clock = clock; }
void BattleSave_SetMapFingerprintSource(BattleSaveMapFingerprintFn fn) { g_mapFingerprint = fn; }

// Gives null when the section is absent or does not decode. The caller frees the table with
// StrTable_Free.
StrTable *BattleSave_DecodeNames(BattleSave *save)
{
    uint16_t version = 0;
    uint32_t length = 0;
    const void *bytes = SaveFile_GetSection(save->file, "STRT", &version, &length);
    return bytes ? StrTable_Decode(bytes, length) : nullptr;
}

// ---- Building ----

SaveWriter *BattleSave_Build(int kind, char *err, size_t errSize)
{
    // The build runs in three stages: fill the header, gather every section's bytes into a Build,
    // then add them to a writer in a fixed order. The caller owns the writer returned; on null,
    // err holds the reason.
    Text_Clear(err, errSize);
    GameWorld *w = World_Get();
    if (!w) {
        Text_Format(err, errSize, "There is no battle in progress to save.");
        return nullptr;
    }
    // BattleSave_Apply clears ready when it fails halfway, so a half-loaded world is refused here
    // as well.
    if (!w->ready) {
        Text_Format(err, errSize, "The battle is still loading and cannot be saved yet.");
        return nullptr;
    }
    int32_t unitCount = 0;
    Units_GetTable(&unitCount);
    if (unitCount < 0) unitCount = 0;
    if (unitCount > UNIT_MAX) unitCount = UNIT_MAX;

    // The tick's own test: the header's tick is the counter the tick ran.
    const bool mission = Battle_IsMissionBattle(w) != 0;
    SaveFileHeaderRecord header;
    SaveFile_DefaultHeader(&header);
    header.contentVersion = BATTLE_SAVE_LAYOUT;
    header.flags = mission ? SAVEFILE_FLAG_MISSION : 0;
    // Each kind of battle counts on its own counter, and the header takes the one that belongs to
    // its battleKind.
    header.tick = uint32_t(mission ? w->missionTick : w->skirmishTick);
    header.worldHash = WorldHash_Compute();
    header.byte80 = 0;
    header.battleKind = mission ? BATTLE_SAVE_MISSION : BATTLE_SAVE_SKIRMISH;
    header.nextHandle = uint32_t(Units_GetNextHandle());
    header.unitCount = uint32_t(unitCount);
    header.saveTime = g_clock ? g_clock() : WallClock();
    // A map that cannot be fingerprinted does not stop the save. The zeros make BattleSave_Parse
    // log a line and accept the map unchecked.
    if (!g_mapFingerprint || g_mapFingerprint(w->mapName, header.fingerprint) != 0)
        std::memset(header.fingerprint, 0, sizeof header.fingerprint);

    Build b;
    b.names = StrTable_New();
    const int unitDefs = Units_GetDefCount(), featureDefs = Features_GetDefCount();
    b.unitToSaved = NewMap(unitDefs);
    b.featureToSaved = NewMap(featureDefs);
    // From here ok carries the first failure along: each later gathering step tests it and is
    // skipped, and control still reaches the join and the clean-up at the end.
    bool ok = b.names && b.unitToSaved && b.featureToSaved && BattleSave_CollectDefs(&b.defs, w) == 0;

    // DEFS, in first-reference order; a definition gone missing keeps no entry.
    int defEntries = 0;
    // One record more than needed, so an empty list still asks for a block of more than zero
    // bytes.
    if (ok) b.defRecords = static_cast<uint8_t *>(Mem_Alloc(size_t(b.defs.count + 1) * BATTLE_SAVE_DEF_RECORD));
    ok = ok && b.defRecords;
    for (int i = 0; ok && i < b.defs.count; ++i) {
        const DefRefList::Pair &pair = b.defs.pairs[i];
        const char *name = nullptr;
        uint64_t fingerprint = 0;
        if (pair.kind == BATTLE_SAVE_DEF_UNIT) {
            const UnitDef *d = Units_GetDef(pair.index);
            // Its map entry keeps the -1 from NewMap, and no row is used up.
            if (!d) continue;
            name = d->unitname;
            fingerprint = DefHash_Unit(d);
        } else {
            const FeatureDef *d = Features_GetDef(pair.index);
            if (!d) continue;
            name = d->name;
            fingerprint = DefHash_Feature(d);
        }
        const int at = StrTable_Intern(b.names, name);
        // The name's index is stored in 16 bits, and 0xFFFF is kept out of use. An index past
        // 0xFFFE fails the whole save rather than being cut short.
        if (at < 0 || at > 0xFFFE) {
            ok = false;
            break;
        }
        // Rows are placed by defEntries, not by i, so skipped definitions leave no gaps: if the
        // second of three is gone, the third gets row 1.
        uint8_t *r = b.defRecords + size_t(defEntries) * BATTLE_SAVE_DEF_RECORD;
        std::memset(r, 0, BATTLE_SAVE_DEF_RECORD);
        // The record holds the name index in bytes 0 and 1, the kind in byte 2, a zero in byte 3
        // and the fingerprint from byte 4.
        Bytes_PutU16(r, uint16_t(at));
        r[2] = uint8_t(pair.kind);
        Bytes_PutU64(r + 4, fingerprint);
        (pair.kind == BATTLE_SAVE_DEF_UNIT ? b.unitToSaved : b.featureToSaved)[pair.index] = defEntries++;
    }

    // The unit table packs on its own thread from here on; joined below
    // before anything can free it.
    UnitPacking unitPacking{&b.units, nullptr};
    pthread_t packer;
    bool packing = false;
    // The records must be complete before the thread starts, because PackUnits reads them without
    // a lock.
    ok = ok && BattleSave_WriteUnitRecords(&b.units, b.unitToSaved, unitDefs) == 0;
    if (ok) packing = pthread_create(&packer, nullptr, PackUnits, &unitPacking) == 0;
    // Runs while the thread may be reading units, so it must leave records, count and recordSize
    // alone.
    ok = ok && BattleSave_WriteUnitExtras(&b.units) == 0;
    const ProjectileTable *shots = Projectiles_GetTable();
    // The count is clamped to 0..PROJECTILE_MAX, and the clamped value sizes the buffer, the write
    // and the section alike.
    const int shotCount = shots->count < 0 ? 0 : shots->count > PROJECTILE_MAX ? PROJECTILE_MAX : shots->count;
    if (ok) b.projRecords = static_cast<uint8_t *>(Mem_Alloc(size_t(shotCount + 1) * BATTLE_SAVE_SHOT_RECORD_FULL));
    // Anything but the full number of shots written counts as failure. The writer is also handed
    // the string table, so names can still be added at this point.
    ok = ok && b.projRecords &&
         BattleSave_WriteProjectiles(b.projRecords, shots, shotCount, b.names, b.unitToSaved, unitDefs) == shotCount;
    // A null feature array or a negative count is saved as no features, and the section is still
    // written with zero records.
    const int featureCount = w->features && w->featureCount > 0 ? w->featureCount : 0;
    if (ok) b.featRecords = static_cast<uint8_t *>(Mem_Alloc(size_t(featureCount + 1) * BATTLE_SAVE_FEATURE_RECORD));
    ok = ok && b.featRecords;
    for (int i = 0; ok && i < featureCount; ++i)
        BattleSave_WriteFeature(b.featRecords + size_t(i) * BATTLE_SAVE_FEATURE_RECORD, &w->features[i],
                                b.featureToSaved, featureDefs);
    ok = ok && BattleSave_WriteFog(&b.fog, w) == 0 && BattleSave_WriteOccupancy(&b.occupancy, w) == 0 &&
         BattleSave_WriteOrders(&b.orders) == 0;
    const int aiSize = AI_GetStateSize();
    if (ok) b.aiState = static_cast<uint8_t *>(Mem_Alloc(size_t(aiSize)));
    ok = ok && b.aiState && AI_WriteState(b.aiState, size_t(aiSize)) == 0;
    // The header repeats the first four bytes of the AI state, so that state must be at least four
    // bytes long.
    if (ok) header.aiWord = Bytes_GetU32(b.aiState);
    const size_t missionSize = Mission_GetStateSize();
    // A size of zero means there is no mission state and no MSCR section; on load, ApplySections
    // then resets a mission script that is active. The scenario state below follows the same rule.
    if (ok && missionSize) {
        b.missionState = static_cast<uint8_t *>(Mem_Alloc(missionSize));
        ok = b.missionState != nullptr;
        if (ok) Mission_WriteState(b.missionState);
    }
    const size_t scenarioSize = Scenario_StateSize();
    if (ok && scenarioSize) {
        b.scenarioState = static_cast<uint8_t *>(Mem_Alloc(scenarioSize));
        ok = b.scenarioState != nullptr;
        if (ok) Scenario_WriteState(b.scenarioState);
    }
    size_t namesLength = 0;
    // Encoded after the definitions and shots have been written, because both may add names. Any
    // new section that interns names has to be gathered before this line.
    if (ok) b.namesBytes = StrTable_Encode(b.names, &namesLength);
    ok = ok && b.namesBytes;

    // These sections have fixed sizes and need no allocation, so they are filled even when ok is
    // already false; without a writer they are just not used.
    uint8_t setup[BATTLE_SAVE_SETUP_SIZE], world[BATTLE_SAVE_WORLD_SIZE], mana[BATTLE_SAVE_MANA_SIZE], camera[8];
    uint8_t defList[12];
    BattleSave_WriteSetup(setup, &w->lineup);
    BattleSave_WriteWorld(world, w);
    BattleSave_WriteMana(mana, w->manaPools);
    Bytes_PutU32(camera, uint32_t(w->cameraX));
    Bytes_PutU32(camera + 4, uint32_t(w->cameraZ));
    // Twelve bytes: the number of unit definitions, then an eight-byte hash of the unit list.
    Bytes_PutU32(defList, uint32_t(unitDefs));
    Bytes_PutU64(defList + 4, DefHash_UnitList());

    SaveWriter *writer = ok ? SaveFile_NewWriter(&header) : nullptr;
    const uint16_t must = SAVESECTION_MUST_UNDERSTAND;
    // Results are combined with OR, so one failure stays nonzero to the end. There is no early
    // return between the thread's start and its join.
    int rc = writer ? 0 : -1;
    // Packed on this thread while the other may still be busy with the units.
    SavePackedSection *scripts =
        writer ? SaveFile_PackBlob("UQSB", 1, must, b.units.scripts.bytes, b.units.scripts.length) : nullptr;
    // The join happens even after a failure, since the thread uses b and unitPacking, which end
    // with this function. If no thread started, the units are packed here, but only when there is
    // a writer to take them.
    if (packing)
        pthread_join(packer, nullptr);
    else if (writer)
        PackUnits(&unitPacking);
    if (writer) {
        // Sections carry the must-understand flag except the definition list, BREC, CAMR and THMB,
        // which are added with flags 0. A version changed here has to be changed in the table of
        // BattleSave_Parse too.
        rc |= SaveFile_AddBlob(writer, "STRT", 1, must, b.namesBytes, namesLength);
        rc |= SaveFile_AddTable(writer, "DEFS", 1, must, uint32_t(defEntries), BATTLE_SAVE_DEF_RECORD, b.defRecords);
        rc |= SaveFile_AddBlob(writer, BATTLE_SAVE_DEF_LIST_TAG, 1, 0, defList, sizeof defList);
        rc |= SaveFile_AddBlob(writer, "CFGB", 1, must, setup, sizeof setup);
        rc |= SaveFile_AddBlob(writer, "WRLD", 1, must, world, sizeof world);
        rc |= SaveFile_AddPacked(writer, unitPacking.out);
        // The pointer is dropped whatever the call returned, so the SaveFile_FreePacked calls
        // below see only sections that were never handed over. The scripts are treated alike.
        unitPacking.out = nullptr;
        rc |= SaveFile_AddBlob(writer, "UPTH", 1, must, b.units.routes.bytes, b.units.routes.length);
        rc |= SaveFile_AddPacked(writer, scripts);
        scripts = nullptr;
        rc |= SaveFile_AddTable(writer, "PROJ", 5, must, uint32_t(shotCount), BATTLE_SAVE_SHOT_RECORD_FULL,
                                b.projRecords);
        rc |= SaveFile_AddTable(writer, "FEAT", 3, must, uint32_t(featureCount), BATTLE_SAVE_FEATURE_RECORD,
                                b.featRecords);
        rc |= SaveFile_AddBlob(writer, "FOGV", 1, must, b.fog.bytes, b.fog.length);
        rc |= SaveFile_AddBlob(writer, "OCCU", 1, must, b.occupancy.bytes, b.occupancy.length);
        rc |= SaveFile_AddBlob(writer, "CMDQ", 2, must, b.orders.bytes, b.orders.length);
        rc |= SaveFile_AddBlob(writer, "ECON", 1, must, mana, sizeof mana);
        rc |= SaveFile_AddBlob(writer, "AIST", 1, must, b.aiState, size_t(aiSize));
        if (missionSize) rc |= SaveFile_AddBlob(writer, "MSCR", 1, must, b.missionState, missionSize);
        if (scenarioSize) rc |= SaveFile_AddBlob(writer, "SCEN", 1, must, b.scenarioState, scenarioSize);
        // The stats are gathered only now, outside the ok chain, so their failure goes straight
        // into rc.
        rc |= BattleSave_WriteStats(&b.stats, w);
        rc |= SaveFile_AddBlob(writer, "BREC", 1, 0, b.stats.bytes, b.stats.length);
        // Snapshots carry neither camera nor picture, so loading one leaves the camera where it
        // is.
        if (kind == BATTLE_SAVE_FILE) {
            rc |= SaveFile_AddBlob(writer, "CAMR", 1, 0, camera, sizeof camera);
            size_t thumbLength = 0;
            b.thumbnail = BattleSave_TakeThumbnailSection(&thumbLength);
            if (b.thumbnail) rc |= SaveFile_AddBlob(writer, "THMB", 1, 0, b.thumbnail, thumbLength);
        }
    }
    // A file save takes the picture with it, whether or not it was written.
    if (kind == BATTLE_SAVE_FILE) BattleSave_SetThumbnail(nullptr, 0, 0);
    SaveFile_FreePacked(unitPacking.out);  // what no writer took
    SaveFile_FreePacked(scripts);
    // Every failure since the header was filled, whatever its cause, ends in this one message.
    if (rc != 0) {
        SaveFile_FreeWriter(writer);
        Text_Format(err, errSize, "%s", kOutOfMemory);
        return nullptr;
    }
    return writer;
}

int BattleSave_SaveFile(const char *path, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!path) {
        Text_Format(err, errSize, "No file name was given for the save.");
        return -1;
    }
    SaveWriter *writer = BattleSave_Build(BATTLE_SAVE_FILE, err, errSize);
    if (!writer) return -1;
    // The writer is freed on success and failure alike, and any nonzero result is reported as -1.
    const int rc = SaveFile_WriteFile(writer, path, err, errSize);
    SaveFile_FreeWriter(writer);
    return rc == 0 ? 0 : -1;
}

uint8_t *BattleSave_SaveMemory(size_t *outLength, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    // Cleared first, so that every failing return leaves a length of 0 beside the null pointer.
    if (outLength) *outLength = 0;
    SaveWriter *writer = BattleSave_Build(BATTLE_SAVE_SNAPSHOT, err, errSize);
    if (!writer) return nullptr;
    size_t length = 0;
    const uint8_t *image = SaveFile_FinishToMemory(writer, &length);
    // The image is copied while the writer still stands. The caller gets the copy and frees it; an
    // empty image counts as failure.
    uint8_t *copy = image && length ? static_cast<uint8_t *>(Mem_Alloc(length)) : nullptr;
    if (copy) std::memcpy(copy, image, length);
    SaveFile_FreeWriter(writer);
    if (!copy) {
        Text_Format(err, errSize, "%s", kOutOfMemory);
        return nullptr;
    }
    if (outLength) *outLength = length;
    return copy;
}

// ---- Loading ----

BattleSave *BattleSave_Parse(SaveReader *file, char *err, size_t errSize)
{
    // Takes over the reader: on failure it is freed here, on success BattleSave_Free frees it with
    // the save. Callers never free it themselves.
    Text_Clear(err, errSize);
    if (!file) return nullptr;
    // Each tag stands with the section version this build reads. The numbers must keep step with
    // those BattleSave_Build writes, or a fresh save would not load.
    const struct {
        const char *tag;
        uint16_t version;
    } known[] = {{"SUMM", 1}, {"STRT", 1}, {"DEFS", 1}, {"CFGB", 1}, {"WRLD", 1}, {"CAMR", 1},
                 {"THMB", 1}, {"UNIT", BATTLE_SAVE_UNIT_VERSION}, {"UPTH", 1}, {"UQSB", 1}, {"PROJ", 5}, {"FEAT", 3},
                 {"FOGV", 1}, {"ECON", 1}, {"AIST", 1}, {"OCCU", 1}, {"CMDQ", 2}, {"MSCR", 1},
                 {"SCEN", 1}, {"BREC", 1}, {BATTLE_SAVE_DEF_LIST_TAG, 1}};
    // Usable only until the reader is stored in save. A null format keeps the message a callee has
    // already put in err.
    auto fail = [&](const char *format, auto... args) -> BattleSave * {
        // A sentence without arguments goes through "%s", so no text is read as a format.
        if constexpr (sizeof...(args) == 0) {
            if (format) Text_Format(err, errSize, "%s", format);
        } else {
            Text_Format(err, errSize, format, args...);
        }
        SaveFile_FreeReader(file);
        return nullptr;
    };
    for (const auto &k : known)
        if (SaveFile_RequireSection(file, k.tag, k.version) != 0) return fail("Ran out of memory reading the save.");
    if (SaveFile_CheckVersions(file, err, errSize) != 0) return fail(nullptr);
    const SaveFileHeaderRecord *h = SaveFile_GetHeader(file);
    // Only an exact match passes, so a change of layout turns away lower and higher numbers alike.
    if (h->contentVersion != BATTLE_SAVE_LAYOUT)
        return fail("This save was written by a different version of the game (state layout %u, this build reads %u).",
                    unsigned(h->contentVersion), unsigned(BATTLE_SAVE_LAYOUT));
    // BattleSave_Build writes 0 here; any other value is refused.
    if (h->byte80 != 0) return fail("This save came from a build whose simulation works differently and cannot be loaded here.");
    uint16_t version = 0;
    uint32_t setupLength = 0, worldLength = 0, cameraLength = 0;
    const auto *setup = static_cast<const uint8_t *>(SaveFile_GetSection(file, "CFGB", &version, &setupLength));
    // Longer and shorter setups are both accepted down to the minimum; BattleSave_ReadSetup is
    // given the real length to work from.
    if (!setup || setupLength < BATTLE_SAVE_SETUP_MIN) return fail("This save is missing the battle it was set up as.");
    const auto *world = static_cast<const uint8_t *>(SaveFile_GetSection(file, "WRLD", &version, &worldLength));
    if (!world || worldLength < BATTLE_SAVE_WORLD_MIN) return fail("This save is missing the state of its world.");

    // The record starts zeroed, so hasCamera is off and the definition arrays are null until
    // something sets them.
    auto *save = static_cast<BattleSave *>(Mem_Calloc(1, sizeof(BattleSave)));
    if (!save) return fail("Ran out of memory reading the save.");
    // From here the save owns the reader, so errors below go through BattleSave_Free. Calling fail
    // as well would free the reader twice.
    save->file = file;
    BattleSaveSummary &s = save->summary;
    BattleSave_ReadSetup(setup, setupLength, &s.setup);
    // The map name's field starts at byte 0 and the terrain name's at byte 96. No terminator is
    // copied, so it has to come from the zeroed record.
    std::memcpy(s.mapName, world, 95);
    std::memcpy(s.terrainWorldName, world + 96, 31);
    // Names become paths: refuse what could lead anywhere else.
    char why[160] = "";
    // The checks stop at the first that fails, so why holds that one's reason. An empty terrain
    // name is allowed and skips its check.
    if (Lineup_Check(&s.setup, why, sizeof why) != 0 || Maps_CheckName(s.mapName, why, sizeof why) != 0 ||
        (s.terrainWorldName[0] && Maps_CheckName(s.terrainWorldName, why, sizeof why) != 0)) {
        Text_Format(err, errSize, "%s", why);
        BattleSave_Free(save);
        return nullptr;
    }
    s.stateLayout = h->contentVersion;
    s.tick = h->tick;
    s.worldHash = h->worldHash;
    s.saveTime = h->saveTime;
    s.battleKind = h->battleKind;
    std::memcpy(s.buildText, h->buildText, sizeof s.buildText);
    // The text comes from the file and may fill the whole field, so its end is forced.
    s.buildText[sizeof s.buildText - 1] = 0;
    std::memcpy(s.mapFingerprint, h->fingerprint, sizeof s.mapFingerprint);
    const auto *camera = static_cast<const uint8_t *>(SaveFile_GetSection(file, "CAMR", &version, &cameraLength));
    // The camera is optional, and a section under eight bytes is ignored rather than treated as
    // damage.
    if (camera && cameraLength >= 8) {
        s.cameraX = int32_t(Bytes_GetU32(camera));
        s.cameraZ = int32_t(Bytes_GetU32(camera + 4));
        s.hasCamera = 1;
    }
    if (AllZero(s.mapFingerprint, sizeof s.mapFingerprint)) {
        fprintf(stderr, "BattleSave: the save carries no map fingerprint; the map \"%s\" was not checked\n", s.mapName);
        return save;
    }
    uint8_t here[32];
    // Failing to fingerprint the map, or having no source to ask, is reported as a map that is not
    // installed. A fingerprint that differs gets its own message below.
    if (!g_mapFingerprint || g_mapFingerprint(s.mapName, here) != 0) {
        Text_Format(err, errSize, "This save was played on the map \"%s\", which is not installed.", s.mapName);
        BattleSave_Free(save);
        return nullptr;
    }
    if (std::memcmp(here, s.mapFingerprint, sizeof here) != 0) {
        Text_Format(err, errSize, "The map \"%s\" on this system is not the one this save was played on.", s.mapName);
        BattleSave_Free(save);
        return nullptr;
    }
    return save;
}

BattleSave *BattleSave_LoadFile(const char *path, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!path) {
        Text_Format(err, errSize, "No file name was given for the save.");
        return nullptr;
    }
    // SaveFile_Load is given err for its own failures; once a reader exists, BattleSave_Parse is
    // responsible for freeing it.
    SaveReader *file = SaveFile_Load(path, err, errSize);
    return file ? BattleSave_Parse(file, err, errSize) : nullptr;
}

BattleSave *BattleSave_LoadMemory(const uint8_t *bytes, size_t size, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    SaveReader *file = bytes && size ? SaveFile_Parse(bytes, size, err, errSize) : nullptr;
    BattleSave *save = file ? BattleSave_Parse(file, err, errSize) : nullptr;
    // Null or zero-length input reaches no parser, so nothing has written a message yet. One
    // written by a parser is kept.
    if (!save && err && errSize && !err[0]) Text_Format(err, errSize, "The save is empty.");
    return save;
}

void BattleSave_Free(BattleSave *save)
{
    if (!save) return;
    SaveFile_FreeReader(save->file);
    Mem_FreeIfSet(save->defLocal);
    Mem_FreeIfSet(save->defKind);
    Mem_Free(save);
}

// The summary lies inside the save, so the pointer is valid only until BattleSave_Free.
const BattleSaveSummary *BattleSave_GetSetup(const BattleSave *save) { return save ? &save->summary : nullptr; }

// ---- Applying ----

namespace {

// A table section: absent reads as no records; present but malformed is damage.
const uint8_t *Table(BattleSave *save, const char *tag, uint32_t *count, uint16_t *recordSize, bool *damaged)
{
    uint16_t version = 0;
    uint32_t length = 0;
    *damaged = false;
    const void *records = SaveFile_GetTable(save->file, tag, &version, count, recordSize);
    // No table but a section under that tag means damage; neither means an absent section, which
    // callers may read as an empty list.
    if (!records && SaveFile_GetSection(save->file, tag, &version, &length)) *damaged = true;
    if (!records && !*damaged) {
        // The container answers NULL for a section it cannot inflate, too.
        *count = 0;
        *recordSize = 0;
    }
    return static_cast<const uint8_t *>(records);
}

int ApplyFeatures(BattleSave *save, GameWorld *w, char *err, size_t errSize)
{
    uint32_t count = 0;
    uint16_t recordSize = 0;
    bool damaged = false;
    const uint8_t *records = Table(save, "FEAT", &count, &recordSize, &damaged);
    // A record size of zero with records present would make every index point at the same bytes.
    if (damaged || (count && !recordSize)) {
        Text_Format(err, errSize, "This save has a damaged list of features.");
        return -1;
    }
    // The limit keeps the count well inside int32_t, the type of featureCount. One slot is asked
    // for even when there are no features.
    if (count > 0x7FFFFFF ||
        Mem_Grow(w->features, w->featureCapacity, int64_t(count ? count : 1), 64) != 0) {
        Text_Format(err, errSize, "Ran out of memory reading the save.");
        return -1;
    }
    const int cellsX = w->mapWidth / OCCUPANCY_CELL_SIZE, cellsZ = w->mapHeight / OCCUPANCY_CELL_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        FeatureInstance f;
        // The step between records is the size stored in the file, which is also passed on so the
        // reader knows how many bytes it has.
        BattleSave_ReadFeature(records + size_t(i) * recordSize, recordSize, &f, save);
        // Valid cells end one below the map's size in cells. On damage featureCount is set to the
        // entries already stored, so the count covers no slot this loop has not filled.
        if (f.cellX >= cellsX || f.cellZ >= cellsZ) {
            w->featureCount = int32_t(i);
            Text_Format(err, errSize, "This save has a damaged list of features.");
            return -1;
        }
        w->features[i] = f;
    }
    w->featureCount = int32_t(count);
    // Both calls come after the new list and its count are in place, since what was derived from
    // the old list no longer holds.
    Features_BumpGeneration();
    Features_ResetCellMap(w);
    return 0;
}

int ApplyProjectiles(BattleSave *save, int unitCount, char *err, size_t errSize)
{
    uint32_t shots = 0;
    uint16_t shotSize = 0;
    bool damaged = false;
    const uint8_t *records = Table(save, "PROJ", &shots, &shotSize, &damaged);
    // Tested before Projectiles_ResetTable, so an oversized count never reaches the table.
    if (shots > uint32_t(BATTLE_SAVE_MAX_SHOTS)) {
        Text_Format(err, errSize, "This save holds more shots in flight than this build can bring up.");
        return -1;
    }
    if (damaged || (shots && !shotSize)) {
        Text_Format(err, errSize, "This save has damaged shots in flight.");
        return -1;
    }
    // Sized for all shots up front because the loop fills them by index. The shots that were there
    // before are lost even if a later step fails.
    Projectiles_ResetTable(int32_t(shots));
    StrTable *names = BattleSave_DecodeNames(save);
    if (!names) {
        Text_Format(err, errSize, "This save is missing the names it refers to.");
        return -1;
    }
    int rc = 0;
    for (uint32_t i = 0; rc == 0 && i < shots; ++i)
        rc = BattleSave_ReadProjectile(int(i), records + size_t(i) * shotSize, shotSize, names, save, unitCount, err,
                                       errSize);
    // The loop ends at the first failure with rc set, so the names are freed on both ways out.
    StrTable_Free(names);
    return rc;
}

int ApplySections(BattleSave *save, GameWorld *w, const uint8_t *world, uint32_t worldLength, char *err, size_t errSize)
{
    uint16_t version = 0;
    uint32_t length = 0;
    int32_t unitCount = 0;
    // Units come first because the shots and the occupancy below are checked against unitCount.
    if (BattleSave_ReadUnits(save, &unitCount, err, errSize) != 0) return -1;
    // The unit tick is the four bytes right after the minimum part of WRLD. A section too short to
    // hold it falls back to the battle's own counter, which BattleSave_ReadWorld has already
    // restored.
    if (worldLength >= BATTLE_SAVE_WORLD_MIN + 4)
        Units_SetTick(int32_t(Bytes_GetU32(world + BATTLE_SAVE_WORLD_MIN)));
    else
        Units_SetTick(save->summary.battleKind == BATTLE_SAVE_MISSION ? w->missionTick : w->skirmishTick);

    if (ApplyProjectiles(save, unitCount, err, errSize) != 0) return -1;
    if (ApplyFeatures(save, w, err, errSize) != 0) return -1;

    // The position in this list selects the reader below: 0 fog, 1 occupancy, 2 orders. A new
    // entry needs the loop bound and that choice extended as well.
    const struct {
        const char *tag;
        const char *missing;
    } blobs[] = {{"FOGV", "This save is missing the ground its players had explored."},
                 {"OCCU", "This save is missing the ground its units were standing on."},
                 {"CMDQ", "This save is missing the orders its players had given."}};
    for (int i = 0; i < 3; ++i) {
        const auto *p = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, blobs[i].tag, &version, &length));
        if (!p) {
            Text_Format(err, errSize, "%s", blobs[i].missing);
            return -1;
        }
        // Each reader gets a fresh cursor at the start of its own section.
        SaveCursor c{p, length, 0, 0};
        const int rc = i == 0 ? BattleSave_ReadFog(&c, w, err, errSize)
                     : i == 1 ? BattleSave_ReadOccupancy(&c, w, unitCount, err, errSize)
                              : BattleSave_ReadOrders(&c, err, errSize);
        if (rc != 0) return -1;
    }
    const auto *mana = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "ECON", &version, &length));
    // An absent section, a short one and one the reader rejects all get the same message.
    if (!mana || length < BATTLE_SAVE_MANA_SIZE || BattleSave_ReadMana(mana, w->manaPools) != 0) {
        Text_Format(err, errSize, "This save is missing its players' mana.");
        return -1;
    }
    const auto *stats = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "BREC", &version, &length));
    // Stats are optional: with no section the reader is called with null and length 0, and the
    // load goes on.
    BattleSave_ReadStats(stats, stats ? length : 0, w);
    const auto *ai = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "AIST", &version, &length));
    if (!ai || AI_ReadState(ai, length) != 0) {
        Text_Format(err, errSize, "This save is missing what its opponents were doing.");
        return -1;
    }
    const auto *mission = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "MSCR", &version, &length));
    // State that is present but unreadable stops the load. If it is absent, an active mission
    // script is reset so that it does not go on from what the loading sequence set up.
    if (mission) {
        if (Mission_ReadState(mission, length) != 0) {
            Text_Format(err, errSize, "This save is missing what its mission was doing.");
            return -1;
        }
    } else if (Mission_IsActive()) {
        Mission_ResetMapScript();
    }
    const auto *scenario = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "SCEN", &version, &length));
    // Handled like the mission state: unreadable stops the load, absent resets an active scenario.
    if (scenario) {
        if (Scenario_ReadState(scenario, length) != 0) {
            Text_Format(err, errSize, "This save is missing what its map's script was doing.");
            return -1;
        }
    } else if (Scenario_IsActive()) {
        Scenario_Reset();
    }
    // Done last, after every section has been read, so it works from the units in their final
    // loaded state.
    Units_RebuildOccupancy();
    return 0;
}

}  // namespace

// The definitions and the world bytes are checked before anything is written to the world, so a
// failure up to BattleSave_CheckWorld leaves it as it was. After that there is no way back, only a
// cleared ready flag.
int BattleSave_Apply(BattleSave *save, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!save) {
        Text_Format(err, errSize, "There is no save to apply.");
        return -1;
    }
    GameWorld *w = World_Get();
    if (!w) {
        Text_Format(err, errSize, "The world has to be brought up before a save can be applied to it.");
        return -1;
    }
    // Has to come before ApplySections, whose unit, shot and feature readers are handed the save
    // along with their records.
    if (BattleSave_ResolveDefs(save, err, errSize) != 0) return -1;
    uint16_t version = 0;
    uint32_t worldLength = 0;
    const auto *world = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "WRLD", &version, &worldLength));
    if (!world || worldLength < BATTLE_SAVE_WORLD_MIN) {
        Text_Format(err, errSize, "This save is missing the state of its world.");
        return -1;
    }
    if (BattleSave_CheckWorld(world, worldLength, err, errSize) != 0) return -1;

    // The setup saved with the battle replaces the lineup in the world.
    w->lineup = save->summary.setup;
    BattleSave_ReadWorld(world, w);
    // Given the length because sections between the minimum and the full size are accepted and may
    // end early.
    BattleSave_ReadWorldTail(world, worldLength, w);
    // Only a full-size section holds the condition counters: 18 slots of four bytes from byte 973,
    // the last at 1041. Conditions past the eighteenth keep the value they have.
    if (worldLength >= BATTLE_SAVE_WORLD_SIZE && w->mission.conditions) {
        const int n = w->mission.conditionCount < 18 ? w->mission.conditionCount : 18;
        for (int i = 0; i < n; ++i) w->mission.conditions[i].counter = int32_t(Bytes_GetU32(world + 973 + 4 * i));
    }
    // Without a saved camera the world keeps the position it already has.
    if (save->summary.hasCamera) {
        w->cameraX = save->summary.cameraX;
        w->cameraZ = save->summary.cameraZ;
    }
    if (ApplySections(save, w, world, worldLength, err, errSize) != 0) {
        // Some sections may already be in the world, so it is marked not ready, which also keeps
        // BattleSave_Build from saving it. Success does not change the flag here.
        w->ready = 0;
        return -1;
    }
    return 0;
}
