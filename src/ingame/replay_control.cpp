/*
 * Records battles into replay files and plays such files back through the order queue. While
 * recording, the queue's observer hands orders to the writer, and world hashes are written at a
 * fixed tick interval. For playback, Replay_Open checks a file, Replay_StartPlayback builds its
 * world, and Replay_FeedOrders and Replay_TickHash then consume one stream of records through a
 * single held record. The state lives in s_rec and s_play, and recording does not begin while a
 * replay plays. The browser and the pruning share one sorted folder listing.
 */
#include "ingame/replay_control.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/mission_script.h"
#include "battle/save_list.h"
#include "battle/orders.h"
#include "core/text.h"
#include "ingame/ingame_links.h"
#include "ingame/ingame_state.h"
#include "ingame/perf_probe.h"
#include "platform/fs.h"
#include "platform/wallclock.h"
#include "units/obj3d.h"
#include "units/unit_table.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// Recording names, the browser and the pruning all go by this ending, so changing it hides older
// recordings from all three.
constexpr const char *kExtension = ".qvreplay";

// A non-null writer is what marks a recording as under way; the path is kept so that a recording
// not worth keeping can be deleted.
struct Recording {
    ReplayWriter *writer;
    char path[REPLAY_PATH_SIZE];
    // Counts successful sync writes only; it paces the flushes.
    uint32_t syncWrites;
    uint8_t fullReported;
};

// Three stages: no reader; a reader opened and checked but not playing; playing. ClearPlayback
// returns to the first from either of the others.
struct Playback {
    ReplayReader *reader;
    ReplayHeader info;
    // Playback may step while the queue's tick is below this value.
    uint32_t endTick;
    uint8_t playing;
    // One record of lookahead. A record that is not due yet stays held across calls and ticks
    // until Replay_FeedOrders or Replay_TickHash takes it.
    uint8_t recordHeld;
    uint8_t heldType;
    uint32_t heldTick;
    uint32_t heldHash;
    // A copy of the record's order, meaningful only while heldType is REPLAY_RECORD_ORDER.
    Order heldOrder;
    uint8_t damaged;
    uint8_t paused;
    int32_t speed;
    uint32_t driftTick;
    // At the first drift the playback waits for the player: Space plays on,
    // Escape stops it there.
    uint8_t drifted;  // a drift at tick 0 leaves driftTick 0
    uint8_t askingAfterDrift;
    uint8_t stoppedAtDrift;
    uint32_t refused;  // orders the queue refused; only the first few are printed
};

// A replay the engine never wrote can hold thousands of orders the queue
// refuses: the log names the first few.
constexpr uint32_t kRefusedLines = 4;

Recording s_rec;
Playback s_play;
// Kept past the end of playback: a restart opens the same file again.
char s_playPath[REPLAY_PATH_SIZE];
// Set only while a replay plays; cleared when Replay_Restart takes it up and whenever another
// replay is opened.
uint8_t s_restartRequested;
int64_t (*s_now)(void) = Wallclock_Now;

void Fail(char *err, size_t size, const char *text) { Text_Format(err, size, "%s", text); }

bool IsReplayName(const char *name)
{
    const size_t n = std::strlen(name), e = std::strlen(kExtension);
    // The comparison is case-sensitive, and a name that consists of the extension alone does not
    // count.
    return n > e && std::strcmp(name + n - e, kExtension) == 0;
}

struct FolderFile {
    std::string path;
    uint64_t size;
    int64_t modified;
};

// The replays of a folder (plain files only), newest first, ties by path.
std::vector<FolderFile> ListReplays(const char *folder, size_t max)
{
    // The callback lambda captures nothing, so what it needs travels through the context pointer.
    struct Scan {
        const char *folder;
        size_t max;
        std::vector<FolderFile> files;
    } scan{folder, max, {}};
    Fs_ListDir(
        folder,
        [](void *ctx, const char *name, bool isDir) {
            auto *s = static_cast<Scan *>(ctx);
            if (isDir || !IsReplayName(name)) return 0;
            // Folder and name are joined without a separator, so the folder has to end with one.
            FolderFile f{std::string(s->folder) + name, 0, 0};
            if (Fs_FileInfo(f.path.c_str(), &f.size, &f.modified) == 0) s->files.push_back(f);
            return s->files.size() >= s->max ? 1 : 0;
        },
        &scan);
    // Pruning relies on newest first. The path as tie-break gives files of the same time a fixed
    // order.
    std::sort(scan.files.begin(), scan.files.end(), [](const FolderFile &a, const FolderFile &b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    return scan.files;
}

bool RecordingAllowed(const GameWorld *world)
{
    // A battle over before its first tick (a setup error) has nothing to
    // show again.
    if (!world || !world->ready || world->battleOver) return false;
    // Playback rebuilds the world from the lineup, map name and terrain name in the header alone,
    // which does not carry a mission's state or conditions.
    if (world->mission.missionName[0] || world->mission.path[0] || world->mission.conditionCount > 0) return false;
    // Playback starts from a newly created world, so a restored battle or one past tick 0 would
    // lack everything that happened before the recording.
    return !Mission_HasMapScript() && !World_IsRestoring() && Orders_GetTick() == 0;
}

// The first free name of this second, "-2" to "-99" after the plain one.
int FreeRecordingPath(const char *folder, char *out, size_t size)
{
    char name[32];
    ReplayFile_DefaultName(s_now(), name, sizeof name);
    for (int suffix = 1; suffix <= 99; ++suffix) {
        if (suffix == 1) Text_Format(out, size, "%s%s%s", folder, name, kExtension);
        else Text_Format(out, size, "%s%s-%d%s", folder, name, suffix, kExtension);
        if (!Fs_Exists(out)) return 0;
    }
    return -1;
}

// Harmless when nothing is open. The queue is unblocked only if playback had started, since only
// Replay_StartPlayback blocks it, and this has to be tested before the state is reset.
void ClearPlayback()
{
    if (s_play.reader) ReplayFile_Close(s_play.reader);
    if (s_play.playing) Orders_SetBlocked(0);
    s_play = Playback{};
}

// The next record into the held one; false at the end or when damaged.
bool HoldNext()
{
    // A record already held is kept, so callers can ask again each tick without skipping one.
    if (s_play.recordHeld) return true;
    // Damage is final for this playback: the reader is not asked again.
    if (s_play.damaged) return false;
    ReplayRecord record{};
    const int got = ReplayFile_NextRecord(s_play.reader, &record);
    if (got < 0) {
        s_play.damaged = 1;
        std::fprintf(stderr, "Replay: a damaged record at tick %u\n", Orders_GetTick());
        return false;
    }
    // Running out of records is no damage; playback goes on without orders until endTick.
    if (got == 0) return false;
    s_play.recordHeld = 1;
    s_play.heldType = record.type;
    s_play.heldTick = record.tick;
    s_play.heldHash = record.worldHash;
    if (record.type == REPLAY_RECORD_ORDER && record.order) s_play.heldOrder = *record.order;
    return true;
}

}  // namespace

void Replay_SetClock(int64_t (*now)(void)) { s_now = now ? now : Wallclock_Now; }

// ---- Recording ----

void Replay_BeginRecording(void)
{
    const InGameLinks &links = InGame_Links();
    // These cases end without a message. A recording under way is left alone here, while
    // Replay_OpenForRecording would finish it first.
    if (s_play.playing || s_rec.writer || !links.getSettingInt("RecordReplays", 1) || PerfProbe_IsRunning()) return;
    if (!RecordingAllowed(World_Get())) return;
    // A replay ends a battle by the ordinary rules: once the local seat fell,
    // it would part from a battle whose computers fought on alone.
    if (g_ComputerOnlyBattles) {
        std::fprintf(stderr, "Replay: not recording: the computer plays every seat (--computers), which a replay "
                             "cannot play back.\n");
        return;
    }
    const char *folder = links.savesFolder();
    char path[REPLAY_PATH_SIZE];
    char err[256] = "";
    // Each failure leaves a sentence in err and falls through to the one print below; only success
    // returns early.
    if (!folder || !folder[0]) Text_Copy(err, sizeof err, "There is no saves folder.");
    else if (FreeRecordingPath(folder, path, sizeof path) != 0)
        Text_Copy(err, sizeof err, "Every replay name of this second is taken.");
    else if (Replay_OpenForRecording(path, err, sizeof err) == 0) return;
    std::fprintf(stderr, "Replay: not recording: %s\n", err);
}

int Replay_OpenForRecording(const char *path, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    // This has to come before the new writer is stored: it finishes the old file, detaches the
    // observer and resets s_rec.
    if (s_rec.writer) Replay_StopRecording();
    const GameWorld *world = World_Get();
    if (!world || !path || !path[0]) {
        Fail(err, errSize, "No battle to record.");
        return -1;
    }
    const InGameLinks &links = InGame_Links();
    ReplayHeader header{};
    header.engineBuild = REPLAY_ENGINE_BUILD;
    uint64_t models = 0;
    // Without a data fingerprint the battle is still recorded, with a zeroed one in the header.
    if (links.dataFingerprint(&header.fingerprint, &models) != 0) header.fingerprint = ReplayFingerprint{};
    // Loose model files change what the data fingerprint stands for, so their hash is mixed in
    // when they are preferred and present. Otherwise the flag makes Replay_StartPlayback turn the
    // preference off.
    if (Obj3D_PrefersLooseFiles() && models != 0) header.fingerprint.content ^= models;
    else header.flags |= REPLAY_FLAG_NO_LOOSE_MODELS;
    // A map that cannot be fingerprinted does not prevent recording; the flag tells Replay_Open to
    // skip the map comparison.
    if (links.mapFingerprint(world->mapName, header.mapFingerprint) != 0) {
        std::memset(header.mapFingerprint, 0, sizeof header.mapFingerprint);
        header.flags |= REPLAY_FLAG_NO_MAP_FINGERPRINT;
    }
    if (links.lockstepActive()) header.flags |= REPLAY_FLAG_MATCH;
    const int local = Units_GetLocalPlayer();
    // Seats run from 1 to 8; any other local player is stored as seat 1.
    header.localSeat = uint8_t(local >= 1 && local <= 8 ? local : 1);
    header.recordTime = uint64_t(s_now());
    Text_Copy(header.terrainWorld, sizeof header.terrainWorld, world->terrainWorldName);
    header.setup = world->lineup;
    // The world's map name replaces the lineup's, because playback finds the map by setup.mapName.
    Text_Copy(header.setup.mapName, sizeof header.setup.mapName, world->mapName);
    // The header is handed over here, so every field and flag has to be set before this call.
    ReplayWriter *writer = ReplayFile_CreateNew(path, &header, err, errSize);
    if (!writer) return -1;
    s_rec = Recording{};
    s_rec.writer = writer;
    Text_Copy(s_rec.path, sizeof s_rec.path, path);
    // Attached only once the writer is stored, because Replay_RecordOrder ignores orders without
    // one.
    Orders_SetObserver(Replay_RecordOrder, nullptr);
    // The new file is named so that pruning cannot delete the recording it makes room for.
    Replay_Prune(REPLAY_KEEP_COUNT, REPLAY_KEEP_BYTES, s_rec.path);
    return 0;
}

void Replay_RecordOrder(const Order *order, void *)
{
    if (!s_rec.writer || !order) return;
    // Only a failed write on a full recording goes on to the message. The observer stays attached,
    // so later orders fail here too, and fullReported keeps the message to one.
    if (ReplayFile_WriteOrder(s_rec.writer, order) == 0 || !ReplayFile_IsFull(s_rec.writer)) return;
    if (!s_rec.fullReported) std::fprintf(stderr, "Replay: the recording is full and ends here\n");
    s_rec.fullReported = 1;
}

void Replay_StopRecording(void)
{
    if (!s_rec.writer) return;
    // Detached before the writer is finished, so no order can reach a writer that is going away.
    Orders_SetObserver(nullptr, nullptr);
    const uint32_t endTick = Orders_GetTick();
    const int finished = ReplayFile_Finish(s_rec.writer, endTick);
    s_rec.writer = nullptr;
    // Deletes the file when finishing failed or when the battle ended before one full sync
    // interval.
    if (finished != 0 || endTick < REPLAY_SYNC_INTERVAL) Fs_Remove(s_rec.path);
    else std::fprintf(stderr, "Replay: recorded %s\n", s_rec.path);
    // Pruned again without a current path: the finished file now counts with its real size, like
    // any other.
    Replay_Prune(REPLAY_KEEP_COUNT, REPLAY_KEEP_BYTES, nullptr);
    s_rec = Recording{};
}

int Replay_IsRecording(void) { return s_rec.writer ? 1 : 0; }

const char *Replay_RecordingPath(void) { return s_rec.path; }

int Replay_Prune(int keepCount, uint64_t byteBudget, const char *currentPath)
{
    const char *folder = InGame_Links().savesFolder();
    if (!folder || !folder[0]) return 0;
    return Replay_PruneFolder(folder, keepCount, byteBudget, currentPath);
}

int Replay_PruneFolder(const char *folder, int keepCount, uint64_t byteBudget, const char *currentPath)
{
    if (!folder) return 0;
    const bool hasCurrent = currentPath && currentPath[0];
    // The current recording takes one place from the start, so with a keep count of 30 at most 29
    // others stay.
    int kept = hasCurrent ? 1 : 0;
    uint64_t bytes = 0;
    bool cut = false;
    int removed = 0;
    for (const FolderFile &f : ListReplays(folder, REPLAY_PRUNE_SCAN_MAX)) {
        // Paths are compared as text, so currentPath must be spelled as the listing builds it:
        // folder, then name.
        if (hasCurrent && f.path == currentPath) continue;
        // The subtraction cannot wrap, since bytes never exceeds the budget. With a budget of 100
        // and sizes 60, 50 and 10, newest first, 60 stays, 50 exceeds the remaining 40, and 10
        // goes as well although it would fit.
        if (!cut && kept < keepCount && f.size <= byteBudget - bytes) {
            ++kept;
            bytes += f.size;
            continue;
        }
        cut = true;
        // A file that cannot be deleted is not counted, and the loop goes on to the older ones.
        if (Fs_Remove(f.path.c_str()) == 0) ++removed;
    }
    return removed;
}

// ---- Playback ----

int Replay_Open(const char *path, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    // The replay played so far ends here, even if the new one is refused below.
    Replay_StopPlayback();
    s_restartRequested = 0;
    ReplayHeader info{};
    uint32_t endTick = 0;
    ReplayReader *reader = ReplayFile_OpenReader(path, &info, &endTick, err, errSize);
    if (!reader) return -1;
    const InGameLinks &links = InGame_Links();
    ReplayFingerprint current{};
    uint64_t models = 0;
    const bool haveData = links.dataFingerprint(&current, &models) == 0;
    int result =
        ReplayFile_CheckCompatible(&info, REPLAY_ENGINE_BUILD, haveData ? &current : nullptr, models, err, errSize);
    // The map is compared only after the engine and data check passed, so err keeps the first
    // reason found.
    if (result == 0 && !(info.flags & REPLAY_FLAG_NO_MAP_FINGERPRINT)) {
        uint8_t here[REPLAY_MAP_FINGERPRINT_SIZE] = {};
        if (links.mapFingerprint(info.setup.mapName, here) != 0) {
            Text_Format(err, errSize, "This replay was played on %s, which is not installed.", info.setup.mapName);
            result = -1;
        } else if (std::memcmp(here, info.mapFingerprint, sizeof here) != 0) {
            Text_Format(err, errSize, "Your copy of %s is not the map this replay was recorded on.",
                        info.setup.mapName);
            result = -1;
        }
    }
    // A refused replay closes its reader here; s_play is filled only after all checks, so
    // Replay_StartPlayback cannot start it.
    if (result != 0) {
        ReplayFile_Close(reader);
        return -1;
    }
    s_play.reader = reader;
    s_play.info = info;
    s_play.endTick = endTick;
    Text_Copy(s_playPath, sizeof s_playPath, path);
    return 0;
}

int Replay_StartPlayback(AppContext *app)
{
    // Needs a successful Replay_Open first, and one opened replay starts only once.
    if (!s_play.reader || s_play.playing) return -1;
    InGame_Links().matchReset();
    ReplayHeader &info = s_play.info;
    // If the world cannot be created, the reader is closed too, and the replay has to be opened
    // again before another try.
    if (World_Create(app, &info.setup, info.setup.mapName, info.terrainWorld) != 0) {
        ClearPlayback();
        return -1;
    }
    Units_SetLocalPlayer(info.localSeat);
    Obj3D_SetPreferLooseFiles((info.flags & REPLAY_FLAG_NO_LOOSE_MODELS) ? 0 : 1);
    s_play.playing = 1;
    s_play.recordHeld = s_play.damaged = s_play.paused = 0;
    s_play.drifted = s_play.askingAfterDrift = s_play.stoppedAtDrift = 0;
    s_play.driftTick = 0;
    s_play.speed = 1;
    // From here until ClearPlayback the queue is blocked, and the recorded orders enter through
    // Orders_QueueRemote.
    Orders_SetBlocked(1);
    return 0;
}

void Replay_StopPlayback(void) { ClearPlayback(); }

void Replay_RequestRestart(void)
{
    if (s_play.playing) s_restartRequested = 1;
}

int Replay_Restart(AppContext *app)
{
    if (!s_restartRequested) return -1;
    // Cleared before opening, so a refused restart is not tried again.
    s_restartRequested = 0;
    // A local copy, because Replay_Open writes its path argument into s_playPath and would
    // otherwise copy the buffer onto itself.
    char path[REPLAY_PATH_SIZE];
    Text_Copy(path, sizeof path, s_playPath);
    char err[256];
    if (Replay_Open(path, err, sizeof err) != 0) {
        std::fprintf(stderr, "Replay: restart refused: %s\n", err);
        return -1;
    }
    return Replay_StartPlayback(app);
}

int Replay_IsPlaying(void) { return s_play.playing; }

int Replay_IsMatchReplay(void) { return s_play.playing && (s_play.info.flags & REPLAY_FLAG_MATCH) ? 1 : 0; }

// Points into s_play, so its contents are wiped when playback stops.
const ReplayHeader *Replay_GetInfo(void) { return s_play.playing ? &s_play.info : nullptr; }

void Replay_FeedOrders(void)
{
    if (!s_play.playing) return;
    const uint32_t t = Orders_GetTick();
    // Takes every record up to and including the current tick; the first later one stays held for
    // a coming call.
    while (HoldNext()) {
        if (s_play.heldTick > t) return;
        s_play.recordHeld = 0;
        // A sync record that is due here is dropped without a comparison. To be checked, it has to
        // reach Replay_TickHash before this loop gets to it.
        if (s_play.heldType != REPLAY_RECORD_ORDER) continue;
        Order &order = s_play.heldOrder;
        if (Orders_QueueRemote(&order) == 0) continue;
        // A refused order does not stop playback. Refusals one to four are named, the fifth prints
        // the closing note, and later ones are only counted.
        if (++s_play.refused <= kRefusedLines)
            std::fprintf(stderr, "Replay: the queue refused a %s at tick %u\n", Order_KindName(order.kind), t);
        if (s_play.refused == kRefusedLines + 1)
            std::fprintf(stderr, "Replay: further refused orders of this replay are not printed\n");
    }
}

int Replay_WantsHash(uint32_t tick)
{
    // Tick 0 counts as well, since 0 leaves no remainder.
    return (s_rec.writer || s_play.playing) && tick % REPLAY_SYNC_INTERVAL == 0 ? 1 : 0;
}

void Replay_TickHash(uint32_t tick, uint32_t hash)
{
    if (s_rec.writer) {
        // Flushes after every tenth successful sync write, not after each one.
        if (ReplayFile_WriteSync(s_rec.writer, tick, hash) == 0 && ++s_rec.syncWrites % 10 == 0)
            ReplayFile_Flush(s_rec.writer);
    }
    if (!s_play.playing) return;
    while (HoldNext()) {
        // An order in front, or a sync record of a later tick, stays held for its own turn.
        if (s_play.heldType != REPLAY_RECORD_SYNC || s_play.heldTick > tick) return;
        s_play.recordHeld = 0;
        // Only a record of exactly this tick is compared. With tick 120, a held record of tick 60
        // is dropped and the one of 120 checked. After the first drift nothing is compared, so
        // driftTick keeps the first.
        if (s_play.heldTick != tick || s_play.heldHash == hash || s_play.drifted) continue;
        s_play.drifted = 1;
        s_play.driftTick = tick;
        // The data and the build number matched, so another version of the
        // engine recorded it: the player decides whether to watch on.
        s_play.askingAfterDrift = 1;
        // Pausing sets the clock speed to 0, and askingAfterDrift closes the tick gate as well.
        s_play.paused = 1;
        std::fprintf(stderr, "Replay: drifted at tick %u: recorded %08x, now %08x\n", tick, s_play.heldHash, hash);
    }
}

int Replay_MayStep(void)
{
    if (!s_play.playing) return 1;
    if (s_play.damaged || s_play.askingAfterDrift || s_play.stoppedAtDrift) return 0;
    // The end is exclusive: with endTick 600 the queue may step at tick 599 but not at 600.
    return Orders_GetTick() < s_play.endTick ? 1 : 0;
}

double Replay_GetClockSpeed(void)
{
    if (!s_play.playing) return 1.0;
    // Pausing leaves the chosen speed untouched, so playing on resumes at the same rate.
    return s_play.paused ? 0.0 : double(s_play.speed);
}

void Replay_HandleKeys(const uint8_t *keys, const uint8_t *previous, int speedKey)
{
    if (!s_play.playing || !keys || !previous) return;
    // Counts a key only in the frame it goes down, so holding Space does not toggle the pause
    // every frame.
    auto wentDown = [&](int code) { return keys[code] && !previous[code]; };
    // Tested first and returns, so a Space press in the same frame cannot undo the stop. The pause
    // is lifted because stoppedAtDrift alone keeps the gate closed.
    if (s_play.askingAfterDrift && wentDown(SDL_SCANCODE_ESCAPE)) {
        s_play.askingAfterDrift = 0;
        s_play.stoppedAtDrift = 1;
        s_play.paused = 0;
        return;
    }
    if (wentDown(SDL_SCANCODE_SPACE) || wentDown(SDL_SCANCODE_PAUSE)) {
        // After a drift paused is already 1, so this same toggle plays on, and the question is
        // settled with it.
        s_play.paused = !s_play.paused;
        s_play.askingAfterDrift = 0;
    }
    // The speed moves through 1, 2, 4 and 8; a press past either end changes nothing.
    if (speedKey == 1) s_play.speed = std::min(8, s_play.speed * 2);
    else if (speedKey == 2) s_play.speed = std::max(1, s_play.speed / 2);
}

int Replay_GetSpeed(void) { return s_play.playing ? s_play.speed : 1; }

uint32_t Replay_DriftTick(void) { return s_play.driftTick; }

int Replay_StatusText(char *out, size_t size)
{
    if (!s_play.playing || !out || size == 0) return 0;
    char now[16], end[16];
    const uint32_t t = Orders_GetTick();
    BattleSave_FormatTicks(t, 60, now, sizeof now);
    BattleSave_FormatTicks(s_play.endTick, 60, end, sizeof end);
    // The order matters: an ended replay may also be paused, and one waiting after a drift always
    // is, so the more specific states come first.
    if (s_play.damaged || s_play.stoppedAtDrift || t >= s_play.endTick)
        Text_Format(out, size, "Replay ended at %s.", now);
    else if (s_play.askingAfterDrift)
        Text_Format(out, size, "Replay paused at %s of %s. Space plays on, Esc stops.", now, end);
    else if (s_play.paused) Text_Format(out, size, "Replay paused at %s of %s. Space plays.", now, end);
    else
        Text_Format(out, size, "Replay %dx, %s of %s. Space pauses, - and = set the speed.", int(s_play.speed), now,
                    end);
    return 1;
}

int Replay_WarningText(char *out, size_t size)
{
    if (!s_play.playing || !out || size == 0) return 0;
    // Damage outranks an earlier drift, as only one warning fits the line.
    if (s_play.damaged) {
        Text_Copy(out, size, "The replay is damaged past this point.");
        return 1;
    }
    // Tests the flag and not driftTick, which is also 0 for a drift at tick 0.
    if (!s_play.drifted) return 0;
    char when[16];
    BattleSave_FormatTicks(s_play.driftTick, 60, when, sizeof when);
    Text_Format(out, size, "Recorded by another version, this replay no longer matches from %s.", when);
    return 1;
}

// ---- The replay browser ----

int Replay_ListFiles(ReplayListEntry *out, int max)
{
    const char *folder = InGame_Links().savesFolder();
    return folder && folder[0] ? Replay_ListFolder(folder, out, max) : 0;
}

int Replay_ListFolder(const char *folder, ReplayListEntry *out, int max)
{
    if (!folder || !out || max <= 0) return 0;
    ReplayFingerprint current{};
    uint64_t models = 0;
    // Fetched once for the whole listing and compared with each header below.
    const bool haveData = InGame_Links().dataFingerprint(&current, &models) == 0;
    const std::vector<FolderFile> files = ListReplays(folder, REPLAY_PRUNE_SCAN_MAX);
    int count = 0;
    for (const FolderFile &f : files) {
        if (count >= std::min(max, REPLAY_LIST_MAX)) break;
        ReplayListEntry &e = out[count++];
        e = ReplayListEntry{};
        Text_Copy(e.path, sizeof e.path, f.path.c_str());
        e.size = f.size;
        // The file's own time stands in until the header is read, so a file with an unreadable
        // header still gets a row with a date.
        e.recordTime = f.modified;
        Text_Copy(e.duration, sizeof e.duration, "--:--:--");
        ReplayHeader h{};
        if (ReplayFile_ReadHeader(e.path, &h, e.reason, sizeof e.reason) != 0) {
            Wallclock_FormatLocal(e.recordTime, "%Y-%m-%d %H:%M", e.date, sizeof e.date);
            continue;
        }
        // Checks engine and data only. The map is compared in Replay_Open, which can therefore
        // still refuse a row marked playable.
        e.playable = ReplayFile_CheckCompatible(&h, REPLAY_ENGINE_BUILD, haveData ? &current : nullptr, models,
                                                e.reason, sizeof e.reason) == 0
                         ? 1
                         : 0;
        if (e.playable) e.reason[0] = 0;
        if (h.flags & REPLAY_FLAG_FINISHED) BattleSave_FormatTicks(h.endTick, 60, e.duration, sizeof e.duration);
        Text_Copy(e.mapName, sizeof e.mapName, h.setup.mapName);
        // The seat comes from the file and indexes the slots, so it is range-checked; otherwise
        // the side name stays empty.
        if (h.localSeat >= 1 && h.localSeat <= 8)
            Sides_GetDisplayName(h.setup.slots[h.localSeat - 1].side, e.sideName, sizeof e.sideName);
        std::string players;
        // Seats keep their numbers when empty ones are skipped: unnamed humans in seats 1 and 4
        // with a computer in seat 2 give "Player 1, Computer, Player 4".
        for (int i = 0; i < LINEUP_SEATS; ++i) {
            const LineupSlot &slot = h.setup.slots[i];
            if (slot.kind == LINEUP_EMPTY) continue;
            char name[LINEUP_PLAYER_NAME_SIZE + 16];
            if (slot.name[0]) Text_Copy(name, sizeof name, slot.name);
            else if (slot.kind == LINEUP_COMPUTER) Text_Copy(name, sizeof name, "Computer");
            else Text_Format(name, sizeof name, "Player %d", i + 1);
            if (!players.empty()) players += ", ";
            players += name;
        }
        Text_Copy(e.players, sizeof e.players, players.c_str());
        // The shown time is now the header's, but the rows stay sorted by the file's modification
        // time.
        e.recordTime = int64_t(h.recordTime);
        Wallclock_FormatLocal(e.recordTime, "%Y-%m-%d %H:%M", e.date, sizeof e.date);
    }
    return count;
}
