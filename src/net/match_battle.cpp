// The battle of a match and rebuilding it: a match setup becomes the world
// every client builds alike; a client that joins late, comes back or went
// out of step rebuilds the battle from a snapshot of another client's
// battle when one fits the go, else fresh from the setup with the server's
// turn log replayed over it.
#include "net/match_battle.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "battle/battle_save.h"
#include "battle/world_hash.h"
#include "core/kvt.h"
#include "data/kvt_open.h"
#include "core/text.h"
#include "net/lockstep.h"
#include "net/mapxfer.h"
#include "net/match.h"
#include "units/obj3d.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/maplist.h"
#include "world/world.h"

namespace {

// The rejoin state: a snapshot's hash still to be compared (and the hash it
// recorded), the last rebuild used a snapshot, the turn log is awaited, and
// a snapshot that loaded with another hash wants its world built fresh.
struct RejoinState {
    uint8_t hashCheckPending;
    uint8_t fromSnapshot;
    uint8_t awaitingLog;
    uint8_t rebuildFresh;
    uint32_t expectedHash;
};
RejoinState s_rejoin;
void (*s_pendingSaveSink)(BattleSave *save);

uint32_t TicksPerTurn(const MatchSetupRecord *setup) { return setup->ticksPerTurn ? setup->ticksPerTurn : 3; }

bool Occupied(int kind) { return kind == LINEUP_HUMAN || kind == LINEUP_COMPUTER; }

// A wire text field, which need not end in a zero byte.
void CopyField(char *out, size_t size, const char *field, size_t width)
{
    size_t n = strnlen(field, width);
    if (n >= size) n = size - 1;
    memcpy(out, field, n);
    out[n] = 0;
}

// Asks the server for its turn log instead of a snapshot: the next go it
// sends starts the battle from turn 0.
void AskForLog(MatchSession *session)
{
    if (MatchSession_SendSnapshotAck(session, 0) == 0) s_rejoin.awaitingLog = 1;
    session->startTurn = 0;
}

}  // namespace

int Match_SetupToLineup(const MatchSetupRecord *setup, BattleLineup *out, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!setup || !out) return -1;
    Lineup_SetDefaults(out);
    CopyField(out->mapName, sizeof out->mapName, setup->mapName, sizeof setup->mapName);
    out->seed = setup->seed;
    out->unitLimit = setup->unitLimit ? setup->unitLimit : 2000;
    int32_t *const byBit[] = {&out->lineOfSight,       &out->noMapping,      &out->noMonarchDeath,
                              &out->randomStartPositions, &out->cheatCodesAllowed, &out->sixthOption,
                              &out->sunwakeBalance,    &out->battlefieldRules, &out->scenario};
    for (int bit = 0; bit < 9; ++bit) *byBit[bit] = (setup->optionBits >> bit) & 1u;
    for (int k = 0; k < LINEUP_SEATS; ++k) {
        const MatchSetupSlot &from = setup->slots[k];
        LineupSlot &slot = out->slots[k];
        if (from.kind != 1 && from.kind != 2) {
            slot.kind = LINEUP_EMPTY;  // the rest keeps its default
            continue;
        }
        slot.kind = from.kind == 1 ? LINEUP_HUMAN : LINEUP_COMPUTER;
        slot.side = from.side;
        slot.team = from.team;
        slot.colour = from.colour;
        slot.difficulty = 0;
        memset(slot.name, 0, sizeof slot.name);
        CopyField(slot.name, sizeof slot.name, from.name, sizeof from.name);
        for (char &c : slot.name)
            if (c && (static_cast<unsigned char>(c) < 32 || c == 127)) c = '?';
        slot.startPosition = setup->startPositions[k];
    }
    if (!out->mapName[0]) {
        Text_Copy(err, errSize, "The match names no map.");
        return -1;
    }
    if (!MapTransfer_IsValidMapName(out->mapName)) {
        Text_Copy(err, errSize, "The match's map name cannot be a file name here.");
        return -1;
    }
    return Lineup_Check(out, err, errSize);
}

int Match_SnapshotFits(const BattleSaveSummary *summary, uint32_t snapshotTick, const MatchSetupRecord *setup,
                       uint32_t startTurn)
{
    if (!summary || !setup || startTurn == 0) return 0;
    if (uint64_t(snapshotTick) != uint64_t(TicksPerTurn(setup)) * startTurn) return 0;
    char mapName[sizeof setup->mapName + 1];
    CopyField(mapName, sizeof mapName, setup->mapName, sizeof setup->mapName);
    if (strcmp(summary->mapName, mapName) != 0) return 0;
    for (int k = 0; k < LINEUP_SEATS; ++k) {
        const MatchSetupSlot &want = setup->slots[k];
        const LineupSlot &have = summary->setup.slots[k];
        const bool wanted = want.kind == 1 || want.kind == 2;
        if (wanted != Occupied(have.kind)) return 0;
        if (wanted && (have.side != want.side || have.team != want.team)) return 0;
    }
    return 1;
}

int Multiplayer_LocalPlayerOf(const MatchSetupRecord *setup)
{
    if (!setup) return 1;
    if (setup->ownSlot < 8) return setup->ownSlot + 1;
    for (int kind : {1, 2})
        for (int k = 0; k < 8; ++k)
            if (setup->slots[k].kind == kind) return k + 1;
    return 1;
}

void Multiplayer_SetLocalPlayer(const MatchSetupRecord *setup)
{
    if (!setup) return;
    Units_SetLocalPlayer(Multiplayer_LocalPlayerOf(setup));
    if (setup->ownSlot >= 8) Fog_SetRevealAll(1);
}

void Multiplayer_ReadMapWorldKind(const char *mapName, char *out, size_t size)
{
    Text_Clear(out, size);
    if (!mapName || !out || size == 0) return;
    char path[256];
    if (Maps_GetPartPath(mapName, "mqh", path, sizeof path) != 0) return;
    KvtReader *reader = Kvt_Open(path);
    if (!reader) return;
    if (Kvt_Parse(reader) == 0 && Kvt_Enter(reader, "GlobalHeader") == 0) {
        Kvt_CopyString(reader, "dominion", out, size);
        Kvt_Leave(reader);
    }
    Kvt_Close(reader);
    for (char *p = out; *p; ++p) *p = char(tolower(static_cast<unsigned char>(*p)));
}

int Match_BuildBattle(AppContext *app, const MatchSetupRecord *setup)
{
    if (!setup || !setup->mapName[0]) return -1;
    BattleSave_Free(Match_TakeSnapshot(nullptr));
    BattleLineup lineup;
    char err[192];
    if (Match_SetupToLineup(setup, &lineup, err, sizeof err) != 0) {
        fprintf(stderr, "Match: the match setup is refused: %s\n", err);
        return -1;
    }
    char worldKind[32];
    Multiplayer_ReadMapWorldKind(lineup.mapName, worldKind, sizeof worldKind);
    if (World_Create(app, &lineup, lineup.mapName, worldKind) != 0) return -1;
    Multiplayer_SetLocalPlayer(setup);
    Obj3D_SetPreferLooseFiles(0);
    return 0;
}

void Match_SetPendingSaveSink(void (*sink)(BattleSave *save)) { s_pendingSaveSink = sink; }

int Match_Rejoin(AppContext *app)
{
    MatchSession *session = Match_GetSession();
    if (!session) return -1;
    session->resumed = 0;
    Lockstep_Reset();
    s_rejoin = RejoinState{};
    uint32_t tick = 0;
    BattleSave *save = Match_TakeSnapshot(&tick);
    if (save) {
        const BattleSaveSummary *summary = BattleSave_GetSetup(save);
        if (s_pendingSaveSink && Match_SnapshotFits(summary, tick, &session->setup, session->startTurn)) {
            fprintf(stderr, "Match: rebuilding the world from a snapshot of tick %u\n", tick);
            if (World_Create(app, &summary->setup, summary->mapName, summary->terrainWorldName) == 0) {
                Multiplayer_SetLocalPlayer(&session->setup);
                Obj3D_SetPreferLooseFiles(0);
                World_SetRestoring(1);
                s_rejoin.expectedHash = summary->worldHash;
                s_rejoin.hashCheckPending = 1;
                s_rejoin.fromSnapshot = 1;
                s_pendingSaveSink(save);
                return 0;
            }
        }
        BattleSave_Free(save);
    }
    if (session->startTurn != 0) AskForLog(session);
    fprintf(stderr, "Match: rebuilding the world from the server's turn log\n");
    return Match_BuildBattle(app, &session->setup);
}

int Match_RejoinedFromSnapshot(void) { return s_rejoin.fromSnapshot; }

void Match_CheckSnapshotHash(void)
{
    if (!s_rejoin.hashCheckPending) return;
    s_rejoin.hashCheckPending = 0;
    if (GameWorld *world = World_Get()) {
        world->outcome = 0;
        world->outcomeText[0] = 0;
    }
    const uint32_t hash = WorldHash_Compute();
    if (hash == s_rejoin.expectedHash) return;
    fprintf(stderr, "Match: the snapshot loaded as %08x, not %08x\n", hash, s_rejoin.expectedHash);
    MatchSession *session = Match_GetSession();
    if (!session) return;
    // The log replays from turn 0, so the snapshot's world cannot stay:
    // Match_SnapshotFailed builds it fresh.
    AskForLog(session);
    s_rejoin.rebuildFresh = 1;
    s_rejoin.fromSnapshot = 0;
}

int Match_SnapshotFailed(AppContext *app)
{
    MatchSession *session = Match_GetSession();
    if (s_rejoin.rebuildFresh) {
        s_rejoin.rebuildFresh = 0;
        if (!session) return 0;
        World_Destroy(app);
        return Match_BuildBattle(app, &session->setup) == 0 ? 1 : 0;
    }
    if (!s_rejoin.hashCheckPending) return 0;
    s_rejoin.hashCheckPending = 0;
    if (!session) return 0;
    fprintf(stderr, "Match: the snapshot would not apply, asking for the log\n");
    AskForLog(session);
    s_rejoin.fromSnapshot = 0;
    World_Destroy(app);
    return Match_BuildBattle(app, &session->setup) == 0 ? 1 : 0;
}

int Match_AwaitingLog(void)
{
    if (!s_rejoin.awaitingLog) return 0;
    MatchSession *session = Match_GetSession();
    if (session && session->resumed) {
        // The go of the log arrived: the rebuilt battle starts from it and
        // must not ask for another rebuild.
        s_rejoin.awaitingLog = 0;
        session->resumed = 0;
        return 0;
    }
    return 1;
}
