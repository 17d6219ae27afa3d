// The computer players' seat state: reset, the players' own generator, the
// difficulty scaling, the unit-slot hook, the saved payload and the hash.
#include "ai/ai.h"

#include <algorithm>
#include <cstring>

#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "world/mission_record.h"
#include "world/world.h"

// Holds the computer players' lasting state in global arrays indexed by seat and carries it
// through reset, saving, restoring and hashing. At a battle's start AI_Reset mixes the seed,
// clears the records and restarts the shared random generator. AI_WriteState lays the records out
// at fixed offsets; AI_ReadState takes them back as far as the payload reaches, then forces
// indices and coordinates into range. Both, and AI_HashState, go through the same word helpers, so
// a field's place there fixes its place in the payload and the hash. A new lasting field has to be
// added to reset, writer, reader and hash together.
uint32_t g_AISeed = 0;
uint32_t g_AIRandState = 0;
int32_t g_AILastTick = -1;
AIPlayer g_AIPlayers[AI_SEATS];
AIOrderCount g_AIOrderCounts[AI_SEATS][AI_SEATS];
int32_t g_AIOrdersGiven[AI_SEATS];
AIGroup g_AIGroups[AI_SEATS][AI_GROUPS];
// One tag per unit slot: 0 for no group, otherwise 1 to AI_GROUPS.
uint8_t g_AIUnitGroup[AI_UNIT_SLOTS];
AIFerry g_AIFerries[AI_SEATS][AI_FERRIES];
int32_t g_AIThinkSerial = 0;
int32_t g_AICutOff[AI_SEATS];
int32_t g_AICrossingReady[AI_SEATS];

const int32_t g_AIDifficultyPercent[4] = {50, 100, 150, 200};

static void ResetPlayer(AIPlayer *p)
{
    // Zero is a real slot and a real tick, so after the memset the "none" fields need an explicit
    // -1. A target counts as reachable until something says otherwise.
    memset(p, 0, sizeof *p);
    p->waveTargetSlot = -1;
    p->waveTargetReachable = 1;
    p->targetStrengthTick = -1;
    p->attackerSlot = -1;
    p->attackerTick = -1;
}

static void ResetFerry(AIFerry *f)
{
    // The -1 values matter: a zeroed transport or rider would name the unit in slot 0.
    memset(f, 0, sizeof *f);
    f->transport = -1;
    f->rider = -1;
}

// Leaves g_AILastTick, g_AIThinkSerial and the profile alone; AI_Reset deals with the tick and the
// profile itself.
void AI_ClearState()
{
    for (AIPlayer &p : g_AIPlayers) ResetPlayer(&p);
    memset(g_AIOrderCounts, 0, sizeof g_AIOrderCounts);
    memset(g_AIOrdersGiven, 0, sizeof g_AIOrdersGiven);
    memset(g_AIGroups, 0, sizeof g_AIGroups);
    memset(g_AIUnitGroup, 0, sizeof g_AIUnitGroup);
    for (auto &seat : g_AIFerries)
        for (AIFerry &f : seat) ResetFerry(&f);
    memset(g_AILandingCache, 0, sizeof g_AILandingCache);
    memset(g_AICutOff, 0, sizeof g_AICutOff);
    memset(g_AICrossingReady, 0, sizeof g_AICrossingReady);
    for (AILandingTarget &t : g_AILandingTargets) t = {-1, 0, 0, 0, 0, 0};
    memset(g_AIReservedTransports, 0, sizeof g_AIReservedTransports);
    // 2 stands for no yard builder; a zero here would claim the best level.
    for (int32_t &level : g_AIFerryBuildLevel) level = 2;
    g_AIDefCensus.done = 0;
    AI_ClearInfluence();
    // Restarts the draws from g_AISeed, which is why AI_Reset stores the new seed before it calls
    // this function.
    g_AIRandState = g_AISeed;
}

void AI_Reset(uint32_t seed)
{
    // Multiplying by an odd constant and then XORing are both reversible in 32 bits, so different
    // battle seeds always give different generator seeds. Seed 0 gives 0x2A5F19C7 rather than 0.
    g_AISeed = (seed * 0x9E3779B1u) ^ 0x2A5F19C7u;
    AI_ClearState();
    g_AILastTick = -1;
    // Each battle reads its profile afresh, so every machine plays with the
    // definitions of this battle.
    g_AIProfile.loaded = 0;
}

// All seats draw from one state, so the order of calls is part of the result: an added or skipped
// draw shifts every later one. A call with n = 1 returns 0 but still advances the state.
int32_t AI_NextRandom(int32_t n)
{
    // A negative modulus would give negative draws: no draw, like 0.
    if (n <= 0) return 0;
    g_AIRandState = g_AIRandState * 1664525u + 1013904223u;
    // The low bits of a generator modulo 2^32 repeat quickly; here the lowest simply alternates.
    // The shift drops the lowest eight before the modulus.
    return int32_t((g_AIRandState >> 8) % uint32_t(n));
}

int AI_ClampDifficulty(int level)
{
    return std::clamp(level, 0, 3);
}

// Works in 64 bits because doubling a large int would overflow. Adding 99 before dividing rounds
// up: a value of 5 at difficulty 0 gives (250 + 99) / 100 = 3, and at difficulty 2 (750 + 99) /
// 100 = 8. Results beyond int are capped at INT32_MAX.
int AI_ScaleByDifficulty(int minimum, int value, int difficulty)
{
    int64_t m = std::max(minimum, value);
    if (m <= 0) return 0;
    int64_t scaled = (m * g_AIDifficultyPercent[AI_ClampDifficulty(difficulty)] + 99) / 100;
    return int(std::min<int64_t>(scaled, INT32_MAX));
}

int64_t AI_IntDistance(int32_t x1, int32_t z1, int32_t x2, int32_t z2)
{
    // The units' exact integer distance covers every 32-bit difference.
    return Units_IntDistance(x1, z1, x2, z2);
}

int AI_GetOrdersAgainst(int computer, int other, int attacksOnly)
{
    // Entry 0 exists in the table but is no player, so it is refused like an index out of range.
    if (computer < 1 || computer > 8 || other < 1 || other > 8) return 0;
    const AIOrderCount &c = g_AIOrderCounts[computer][other];
    return attacksOnly ? c.attacks : c.attacks + c.moves;
}

void AI_ForgetUnit(int slot)
{
    if (slot < 0) return;
    // A slot past the tag array has no tag to clear, but the seat records below store slot numbers
    // directly and are still searched.
    if (slot < AI_UNIT_SLOTS) g_AIUnitGroup[slot] = 0;
    for (AIPlayer &p : g_AIPlayers) {
        // Slot numbers get reused, so slot and handle are dropped together; the remembered
        // coordinates stay but no longer belong to a unit.
        if (p.waveTargetSlot == slot) {
            p.waveTargetSlot = -1;
            p.waveTargetHandle = 0;
        }
        if (p.attackerSlot == slot) {
            p.attackerSlot = -1;
            p.attackerHandle = 0;
            p.attackerPlayer = 0;
            p.attackerTick = -1;
            p.attackerFromScan = 0;
        }
    }
}

void AI_RecordBuildSite(int seat, int32_t x, int32_t z, int32_t tick)
{
    if (seat < 1 || seat > 8) return;
    AIPlayer &p = g_AIPlayers[seat];
    int entry = -1;
    // Only entries still active can match. A zeroed entry has siteUntil 0, so from tick 0 on it
    // does not pass for a site at (0, 0).
    for (int i = 0; i < AI_SITE_RING && entry < 0; i++)
        if (tick < p.siteUntil[i] && p.siteX[i] == x && p.siteZ[i] == z) entry = i;
    if (entry < 0) {
        // The mask works because AI_SITE_RING is a power of two: entry 15 is followed by 0. It
        // also brings any restored siteNext, even a negative one, into 0..15. Renewing an existing
        // entry leaves siteNext where it was.
        entry = p.siteNext & (AI_SITE_RING - 1);
        p.siteNext = (entry + 1) & (AI_SITE_RING - 1);
    }
    p.siteX[entry] = x;
    p.siteZ[entry] = z;
    // Added in 64 bits and capped, since a wrapped sum would be negative and the site would count
    // as expired at once.
    p.siteUntil[entry] = int32_t(std::min<int64_t>(int64_t(tick) + 3600, INT32_MAX));
}

int AI_IsRecentSite(int seat, int32_t x, int32_t z, int32_t tick)
{
    if (seat < 1 || seat > 8) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    for (int i = 0; i < AI_SITE_RING; i++) {
        if (tick >= p.siteUntil[i]) continue;
        int64_t dx = int64_t(p.siteX[i]) - x, dz = int64_t(p.siteZ[i]) - z;
        // Far on one axis is far: the squares of whole-range differences leave 64 bits.
        if (dx < -128 || dx > 128 || dz < -128 || dz > 128) continue;
        // 16385 is 128 * 128 + 1, so a distance of exactly 128 still counts. Offsets (90, 90) give
        // 16200 and match; (91, 91) give 16562 and do not.
        if (dx * dx + dz * dz < 16385) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The saved payload. Offsets of its parts, each a former end of the payload.

enum {
    // Each offset is the previous one plus nine seats of the previous part: 8 + 9 * 80 = 728, then
    // 728 + 9 * 72 = 1376. AI_ReadState compares payload sizes with these values, so moving one
    // changes how shorter payloads are read.
    OFS_SEATS = 8,            // 80 bytes a seat
    OFS_COUNTS = 728,         // 72 bytes a seat
    OFS_SITES = 1376,         // 196 bytes a seat
    OFS_REACHABLE = 3140,     // 4 bytes a seat
    OFS_STRENGTH = 3176,      // 12 bytes a seat
    OFS_GROUPS = 3284,        // 144 bytes a seat: groups 0..3
    OFS_TAGS = 4580,          // 8192 bytes
    // The end of a payload that holds only the first 2048 tags: 4580 + 2048.
    END_FIRST_TAGS = 6628,
    OFS_FERRY0 = 12772,       // 76 bytes a seat
    // 352 is two ferry heads (152), groups 4..7 (144), two naval words (8) and three ferry tails
    // (48).
    OFS_TAIL = 13456,         // 352 bytes a seat
    FERRY_HEAD = 76,
    FERRY_TAIL = 16,
    GROUP_BYTES = 36,
};
static_assert(OFS_TAIL + 9 * 352 == AI_STATE_SIZE);

// Writes the lowest byte first whatever the machine's byte order, and moves the caller's pointer
// on by four. It does no bounds check; AI_WriteState tests the size once for all calls.
static void Put(uint8_t *&p, int32_t v)
{
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
    p += 4;
}

// The inverse of Put. The caller must have made sure that four more bytes exist.
static int32_t Get(const uint8_t *&p)
{
    uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return int32_t(u);
}

// The ferry's fields in record order, as 23 words.
static int32_t *FerryWords(AIFerry *f) { return reinterpret_cast<int32_t *>(f); }
// Viewing the record as words relies on every field being four bytes wide with no padding, which
// the size asserts in ai.h guard. Reordering the struct's fields therefore changes both payload
// and hash.
static const int32_t *FerryWords(const AIFerry *f) { return reinterpret_cast<const int32_t *>(f); }
static int32_t *GroupWords(AIGroup *g) { return reinterpret_cast<int32_t *>(g); }
static const int32_t *GroupWords(const AIGroup *g) { return reinterpret_cast<const int32_t *>(g); }

// The head form: fields 0..11, 14..18, 12, 13.
static const int kFerryHead[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 12, 13};

// Writes 19 words, 76 bytes. The table moves lastX and lastZ (words 12 and 13) behind savedAggro,
// so the order differs from the struct's.
static void WriteFerryHead(uint8_t *&p, const AIFerry *f)
{
    for (int i : kFerryHead) Put(p, FerryWords(f)[i]);
}

static void ReadFerryHead(const uint8_t *&p, AIFerry *f)
{
    for (int i : kFerryHead) FerryWords(f)[i] = Get(p);
}

// Words 19 to 22 are the rider, its handle and the site. They sit apart from the head, so a
// payload can carry a ferry without them.
static void WriteFerryTail(uint8_t *&p, const AIFerry *f)
{
    for (int i = 19; i < 23; i++) Put(p, FerryWords(f)[i]);
}

static void ReadFerryTail(const uint8_t *&p, AIFerry *f)
{
    for (int i = 19; i < 23; i++) FerryWords(f)[i] = Get(p);
}

static void WriteGroup(uint8_t *&p, const AIGroup *g)
{
    for (int i = 0; i < 9; i++) Put(p, GroupWords(g)[i]);
}

static void ReadGroup(const uint8_t *&p, AIGroup *g)
{
    for (int i = 0; i < 9; i++) GroupWords(g)[i] = Get(p);
}

// The seat block's 20 words, for writing and reading alike.
template <typename F> static void SeatWords(int k, F &&f)
{
    // Passing each word by reference lets one list serve the writer, the reader and the hash. The
    // 20 words make the 80 bytes per seat behind OFS_SEATS; the seat's remaining fields have
    // blocks of their own.
    AIPlayer &a = g_AIPlayers[k];
    int32_t *w[20] = {&a.isComputer,     &a.homeValid,    &a.homeX,         &a.homeZ,
                      &a.waveTargetPlayer, &a.waveTargetSlot, &a.waveTargetHandle, &a.waveTargetX,
                      &a.waveTargetZ,    &a.attackerPlayer, &a.attackerSlot,  &a.attackerHandle,
                      &a.attackerX,      &a.attackerZ,    &a.attackerTick,  &a.attackerFresh,
                      &a.attackerFromScan, &a.monarchHoldUntil, &a.monarchHit, &g_AIOrdersGiven[k]};
    for (int32_t *v : w) f(*v);
}

int AI_GetStateSize()
{
    return AI_STATE_SIZE;
}

int AI_WriteState(uint8_t *buffer, size_t size)
{
    // Checked before the first Put, so a refused buffer stays untouched.
    if (!buffer || size < AI_STATE_SIZE) return -1;
    uint8_t *p = buffer;
    Put(p, int32_t(g_AIRandState));
    Put(p, g_AILastTick);
    for (int k = 0; k < AI_SEATS; k++) SeatWords(k, [&](int32_t &v) { Put(p, v); });
    for (int k = 0; k < AI_SEATS; k++)
        for (int j = 0; j < AI_SEATS; j++) {
            Put(p, g_AIOrderCounts[k][j].attacks);
            Put(p, g_AIOrderCounts[k][j].moves);
        }
    for (const AIPlayer &a : g_AIPlayers) {
        Put(p, a.siteNext);
        for (int i = 0; i < AI_SITE_RING; i++) {
            Put(p, a.siteX[i]);
            Put(p, a.siteZ[i]);
            Put(p, a.siteUntil[i]);
        }
    }
    for (const AIPlayer &a : g_AIPlayers) Put(p, a.waveTargetReachable);
    for (const AIPlayer &a : g_AIPlayers) {
        Put(p, a.targetStrength);
        Put(p, a.targetStrengthHandle);
        Put(p, a.targetStrengthTick);
    }
    // Groups 4..7 and ferries 1 and 2 go into the tail block, which keeps the offsets of the
    // earlier parts unchanged.
    for (int k = 0; k < AI_SEATS; k++)
        for (int g = 0; g < 4; g++) WriteGroup(p, &g_AIGroups[k][g]);
    memcpy(p, g_AIUnitGroup, AI_UNIT_SLOTS);
    p += AI_UNIT_SLOTS;
    for (int k = 0; k < AI_SEATS; k++) WriteFerryHead(p, &g_AIFerries[k][0]);
    for (int k = 0; k < AI_SEATS; k++) {
        WriteFerryHead(p, &g_AIFerries[k][1]);
        WriteFerryHead(p, &g_AIFerries[k][2]);
        for (int g = 4; g < 8; g++) WriteGroup(p, &g_AIGroups[k][g]);
        Put(p, g_AIPlayers[k].lastWarships);
        Put(p, g_AIPlayers[k].navalRestUntil);
        for (int f = 0; f < AI_FERRIES; f++) WriteFerryTail(p, &g_AIFerries[k][f]);
    }
    return 0;
}

// Saves and snapshots come from outside: everything read is held to what the
// AI can index or compute with.
static void HoldCoord(int32_t &v) { v = std::clamp<int32_t>(v, -AI_COORD_LIMIT, AI_COORD_LIMIT); }
// A seat of the lineup (1..8) or of a mission (9, 10: the intruder search
// and the defence take their units as targets); 0 none.
static void HoldSeat(int32_t &v)
{
    // An unknown seat becomes "none" instead of being clamped, which would point at some other
    // player.
    if (v < 0 || v > MISSION_PLAYERS) v = 0;
}
// A bad slot loses its handle as well: 9000 becomes -1 with handle 0. The handle type is a
// template parameter because ferries keep theirs unsigned and the other records signed.
template <typename H> static void HoldSlot(int32_t &slot, H &handle)
{
    if (slot < -1 || slot >= AI_UNIT_SLOTS) {
        slot = -1;
        handle = 0;
    }
}

static void HoldPlayer(AIPlayer &a)
{
    // Ticks, strengths and siteNext are left as read; siteNext is masked where it is used as an
    // index.
    HoldCoord(a.homeX);
    HoldCoord(a.homeZ);
    HoldSeat(a.waveTargetPlayer);
    HoldSlot(a.waveTargetSlot, a.waveTargetHandle);
    HoldCoord(a.waveTargetX);
    HoldCoord(a.waveTargetZ);
    HoldSeat(a.attackerPlayer);
    HoldSlot(a.attackerSlot, a.attackerHandle);
    HoldCoord(a.attackerX);
    HoldCoord(a.attackerZ);
    for (int i = 0; i < AI_SITE_RING; i++) {
        HoldCoord(a.siteX[i]);
        HoldCoord(a.siteZ[i]);
    }
}

static void HoldGroup(AIGroup &g)
{
    // A group with an unknown state or kind is dropped whole, and the zeroed record reads as
    // GROUP_FREE.
    if (g.state < GROUP_FREE || g.state > GROUP_FALLING_BACK || g.kind < GROUP_WAVE || g.kind > GROUP_LANDING) {
        memset(&g, 0, sizeof g);
        return;
    }
    HoldSeat(g.targetPlayer);
    HoldSlot(g.targetSlot, g.targetHandle);
    HoldCoord(g.targetX);
    HoldCoord(g.targetZ);
}

static void HoldFerry(AIFerry &f)
{
    // Group -1 is valid here, since a ride belongs to no group. A rejected ferry goes through
    // ResetFerry, because plain zeroes would name slot 0 as transport and rider.
    if (f.state < FERRY_FREE || f.state > FERRY_UNLOADING || f.group < -1 || f.group >= AI_GROUPS) {
        ResetFerry(&f);
        return;
    }
    HoldSlot(f.transport, f.transportHandle);
    HoldSlot(f.rider, f.riderHandle);
    for (int32_t *c : {&f.pickupX, &f.pickupZ, &f.waitX, &f.waitZ, &f.landX, &f.landZ, &f.unloadX, &f.unloadZ,
                       &f.lastX, &f.lastZ, &f.siteX, &f.siteZ})
        HoldCoord(*c);
}

// Reads as many parts as the size covers in full and gives the later ones reset values. With 3200
// bytes, for example, the reachable flags are read (3200 >= 3176) but the target strengths are
// reset (3200 < 3284). The only refusal comes before the first assignment, so -1 leaves the state
// as it was.
int AI_ReadState(const uint8_t *bytes, uint32_t size)
{
    if (!bytes || size < AI_STATE_MIN_SIZE) return -1;
    const uint8_t *p = bytes;
    g_AIRandState = uint32_t(Get(p));
    g_AILastTick = Get(p);
    for (int k = 0; k < AI_SEATS; k++) SeatWords(k, [&](int32_t &v) { v = Get(p); });
    for (int k = 0; k < AI_SEATS; k++)
        for (int j = 0; j < AI_SEATS; j++) {
            g_AIOrderCounts[k][j].attacks = Get(p);
            g_AIOrderCounts[k][j].moves = Get(p);
        }
    for (AIPlayer &a : g_AIPlayers) {
        if (size >= OFS_REACHABLE) {
            a.siteNext = Get(p);
            for (int i = 0; i < AI_SITE_RING; i++) {
                a.siteX[i] = Get(p);
                a.siteZ[i] = Get(p);
                a.siteUntil[i] = Get(p);
            }
        } else {
            a.siteNext = 0;
            memset(a.siteX, 0, sizeof a.siteX);
            memset(a.siteZ, 0, sizeof a.siteZ);
            memset(a.siteUntil, 0, sizeof a.siteUntil);
        }
    }
    // Set from the offset because p has not moved past the sites when the payload lacks them.
    p = bytes + OFS_REACHABLE;
    for (AIPlayer &a : g_AIPlayers) a.waveTargetReachable = size >= OFS_STRENGTH ? Get(p) : 1;
    for (AIPlayer &a : g_AIPlayers) {
        if (size >= OFS_GROUPS) {
            a.targetStrength = Get(p);
            a.targetStrengthHandle = Get(p);
            a.targetStrengthTick = Get(p);
        } else {
            a.targetStrength = 0;
            a.targetStrengthHandle = 0;
            a.targetStrengthTick = -1;
        }
    }
    memset(g_AIGroups, 0, sizeof g_AIGroups);
    memset(g_AIUnitGroup, 0, sizeof g_AIUnitGroup);
    // Groups and tags are taken together or not at all, since a group without its members' tags
    // would have no units.
    if (size >= END_FIRST_TAGS) {
        p = bytes + OFS_GROUPS;
        for (int k = 0; k < AI_SEATS; k++)
            for (int g = 0; g < 4; g++) ReadGroup(p, &g_AIGroups[k][g]);
        // A payload of 6628 bytes supplies 2048 tags, and the rest keep the zero set above. The
        // upper limit stops the copy from running on into the ferry data.
        memcpy(g_AIUnitGroup, bytes + OFS_TAGS, std::min<uint32_t>(size - OFS_TAGS, AI_UNIT_SLOTS));
    }
    // Done before any ferry is read: a payload that has only ferry 0's head leaves its rider at -1
    // and the other two ferries free.
    for (auto &seat : g_AIFerries)
        for (AIFerry &f : seat) ResetFerry(&f);
    if (size >= OFS_TAIL) {
        p = bytes + OFS_FERRY0;
        for (int k = 0; k < AI_SEATS; k++) ReadFerryHead(p, &g_AIFerries[k][0]);
    }
    if (size >= AI_STATE_SIZE) {
        p = bytes + OFS_TAIL;
        for (int k = 0; k < AI_SEATS; k++) {
            ReadFerryHead(p, &g_AIFerries[k][1]);
            ReadFerryHead(p, &g_AIFerries[k][2]);
            for (int g = 4; g < 8; g++) ReadGroup(p, &g_AIGroups[k][g]);
            g_AIPlayers[k].lastWarships = Get(p);
            g_AIPlayers[k].navalRestUntil = Get(p);
            for (int f = 0; f < AI_FERRIES; f++) ReadFerryTail(p, &g_AIFerries[k][f]);
        }
    }
    // Runs after all parts are in, so every payload size passes through the same range checks.
    for (AIPlayer &a : g_AIPlayers) HoldPlayer(a);
    for (auto &seat : g_AIGroups)
        for (AIGroup &g : seat) HoldGroup(g);
    for (auto &seat : g_AIFerries)
        for (AIFerry &f : seat) HoldFerry(f);
    // Tag 8 is still a group and stays; 9 and above become 0.
    for (uint8_t &t : g_AIUnitGroup)
        if (t > AI_GROUPS) t = 0;
    // The maps are rebuilt from the restored world at the next think tick.
    AI_ClearInfluence();
    return 0;
}

// One FNV-1a step per byte, lowest byte first, which matches the byte order Put writes.
static uint32_t Fold(uint32_t h, int32_t v)
{
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++) h = (h ^ ((u >> (8 * i)) & 0xFF)) * 16777619u;
    return h;
}

// Goes seat by seat through all parts, while the payload goes part by part through all seats, so
// the result is not a hash of the payload's bytes. Changing the order here changes every hash.
uint32_t AI_HashState(uint32_t h)
{
    h = Fold(h, int32_t(g_AIRandState));
    h = Fold(h, g_AILastTick);
    for (int k = 0; k < AI_SEATS; k++) {
        // The seat block's order, which the payload shares.
        SeatWords(k, [&](int32_t &v) { h = Fold(h, v); });
        for (int j = 0; j < AI_SEATS; j++) {
            h = Fold(h, g_AIOrderCounts[k][j].attacks);
            h = Fold(h, g_AIOrderCounts[k][j].moves);
        }
        const AIPlayer &a = g_AIPlayers[k];
        h = Fold(h, a.siteNext);
        for (int i = 0; i < AI_SITE_RING; i++) {
            h = Fold(h, a.siteX[i]);
            h = Fold(h, a.siteZ[i]);
            h = Fold(h, a.siteUntil[i]);
        }
        h = Fold(h, a.waveTargetReachable);
        h = Fold(h, a.targetStrength);
        h = Fold(h, a.targetStrengthHandle);
        h = Fold(h, a.targetStrengthTick);
        for (const AIGroup &g : g_AIGroups[k])
            for (int i = 0; i < 9; i++) h = Fold(h, GroupWords(&g)[i]);
        h = Fold(h, a.lastWarships);
        h = Fold(h, a.navalRestUntil);
        for (const AIFerry &f : g_AIFerries[k]) {
            for (int i : kFerryHead) h = Fold(h, FerryWords(&f)[i]);
            for (int i = 19; i < 23; i++) h = Fold(h, FerryWords(&f)[i]);
        }
    }
    int32_t n = 0;
    Units_GetTable(&n);
    // The tag array has a fixed length, so the table's count is held to it before it serves as the
    // loop's limit.
    n = std::clamp(n, 0, int32_t(AI_UNIT_SLOTS));
    for (int32_t i = 0; i < n; i++) h = (h ^ g_AIUnitGroup[i]) * 16777619u;
    // Whole groups of four tags, so the tags up to the next multiple of four go in too.
    for (int32_t i = n; i % 4 != 0; i++) h = (h ^ g_AIUnitGroup[i]) * 16777619u;
    return h;
}

// The computer players start every battle from its seed.
WORLD_STEP_REGISTRAR(kAIStep, WORLD_STEP_AI_RESET, [](GameWorld *w, AppContext *) { AI_Reset(w->lineup.seed); });
