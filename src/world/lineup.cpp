/*
 * Fills, deals and vets the fixed-layout record that describes one battle. Lineup_SetDefaults
 * gives a two-seat starting point, while Lineup_Check takes a record from elsewhere and also
 * writes to it, ending its texts before reading them. Lineup_AssignStartPositions depends only on
 * the record and the position count, so equal inputs give equal deals on every machine. Colours
 * are indices into one table of ten. The expansion test at the end stands apart and owns the only
 * mutable state here, a flag that hides the expansion.
 */
#include "world/lineup.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/text.h"
#include "data/vfs.h"
#include "world/maplist.h"

static_assert(std::endian::native == std::endian::little,
              "the lineup's wire form is the record's own little-endian bytes");

static int g_PretendNoExpansion = 0;

// A slot stores its colour as a position in this table, so reordering the entries would recolour
// existing records. The colour functions count modulo 10 and rely on exactly ten entries.
static const LineupColour kColours[10] = {
    {"Blue", 176, 176, 255},  {"Red", 255, 51, 51},   {"White", 255, 255, 255}, {"Green", 64, 255, 113},
    {"Navy", 89, 89, 255},    {"Maroon", 206, 10, 206}, {"Gold", 255, 225, 0},   {"Black", 127, 127, 127},
    {"Orange", 255, 140, 0},  {"Brown", 157, 122, 70},
};

static void FillSlot(LineupSlot &slot, int32_t kind, int32_t side, int32_t team, int32_t colour, int32_t difficulty,
                     const char *name)
{
    slot.kind = kind;
    slot.side = side;
    slot.team = team;
    slot.colour = colour;
    slot.difficulty = difficulty;
    Text_Copy(slot.name, sizeof slot.name, name);
}

void Lineup_SetDefaults(BattleLineup *lineup)
{
    if (!lineup) return;
    // Zeroing first makes seats 3 to 8 empty and clears every option that is not set below.
    std::memset(lineup, 0, sizeof *lineup);
    FillSlot(lineup->slots[0], LINEUP_HUMAN, 0, 1, 0, 0, "Player");
    FillSlot(lineup->slots[1], LINEUP_COMPUTER, 1, 2, 1, 1, "Oda Merrin");
    // Empty seats get distinct colours too, from colour 2 for seat 3 up to colour 7 for seat 8.
    for (int i = 2; i < LINEUP_SEATS; ++i) lineup->slots[i].colour = i;
    lineup->unitLimit = 2000;
    lineup->lineOfSight = 1;
}

// The private dealing generator: an LCG step followed by a mixer.
static uint32_t DealDraw(uint32_t &s)
{
    s = s * 1664525u + 0x3C6EF35Fu;
    uint32_t x = s ^ (s >> 16);
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void Lineup_AssignStartPositions(const BattleLineup *lineup, int count, int out[LINEUP_SEATS])
{
    if (!out) return;
    // The result is filled before the lineup is tested, so a null lineup still yields -1 for every
    // seat.
    for (int i = 0; i < LINEUP_SEATS; ++i) out[i] = -1;
    if (!lineup) return;
    int n = std::clamp(count, 0, 8);
    bool taken[8] = {};
    // Fixed wishes are met first, in seat order. With count 4 and seats 1 and 3 both asking for
    // position 2, seat 1 gets index 1 and seat 3 waits to be dealt one of 0, 2 and 3. A wish above
    // the count waits as well.
    for (int i = 0; i < LINEUP_SEATS; ++i) {
        const LineupSlot &slot = lineup->slots[i];
        int p = slot.startPosition;
        if (slot.kind != LINEUP_EMPTY && p >= 1 && p <= n && !taken[p - 1]) {
            out[i] = p - 1;
            taken[p - 1] = true;
        }
    }
    int freeList[8];
    int f = 0;
    for (int p = 0; p < n; ++p)
        if (!taken[p]) freeList[f++] = p;
    int waiting = 0;
    for (int i = 0; i < LINEUP_SEATS; ++i)
        if (lineup->slots[i].kind != LINEUP_EMPTY && out[i] == -1) ++waiting;

    if (lineup->randomStartPositions) {
        // Only the first m free positions will be handed out, so only those are mixed.
        int m = f < waiting ? f : waiting;
        uint32_t s = lineup->seed ^ 0x53544152u;
        if (m == 2) {
            if (DealDraw(s) & 1u) {
                DealDraw(s);  // only advances the state
                int t = freeList[0];
                freeList[0] = freeList[1];
                freeList[1] = t;
            }
        } else if (m >= 3) {
            for (int k = 1; k < m; ++k) {
                uint32_t j = DealDraw(s) % (uint32_t)k;
                int t = freeList[k];
                freeList[k] = freeList[j];
                freeList[j] = t;
            }
        }
    }
    int h = 0;
    // Waiting seats take the free list from its front; when it runs out, the remaining ones keep
    // -1.
    for (int i = 0; i < LINEUP_SEATS && h < f; ++i)
        if (lineup->slots[i].kind != LINEUP_EMPTY && out[i] == -1) out[i] = freeList[h++];
}

// Searches upward from the wanted colour and wraps, so if 9 is wanted but taken, 0 is tried next.
// Empty seats and the asking slot itself do not block a colour.
int Lineup_PickFreeColour(const BattleLineup *lineup, int slot, int wanted)
{
    if (!lineup) return 0;
    int start = (wanted < 0 ? 0 : wanted) % 10;
    for (int t = 0; t < 10; ++t) {
        int c = (start + t) % 10;
        bool used = false;
        for (int i = 0; i < LINEUP_SEATS && !used; ++i)
            used = i != slot && lineup->slots[i].kind != LINEUP_EMPTY && lineup->slots[i].colour == c;
        if (!used) return c;
    }
    return start;
}

const LineupColour &Lineup_GetColour(int index)
{
    return kColours[(index < 0 ? 0 : index) % 10];
}

static bool HasControlByte(const char *text)
{
    // Bytes are read as unsigned so that those from 128 up, as in UTF-8 text, cannot turn negative
    // and pass for control characters.
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
        if (*p < 32 || *p == 127) return true;
    return false;
}

static bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

int Lineup_Check(BattleLineup *lineup, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!lineup) return -1;
    // The final zero bytes come first because the checks below walk each text to its end.
    lineup->mapName[sizeof lineup->mapName - 1] = 0;
    for (LineupSlot &slot : lineup->slots) slot.name[sizeof slot.name - 1] = 0;

    if (lineup->mapName[0] && Maps_CheckName(lineup->mapName, err, errSize) != 0) return -1;
    for (int i = 0; i < LINEUP_SEATS; ++i) {
        const LineupSlot &s = lineup->slots[i];
        if (HasControlByte(s.name)) {
            Text_Format(err, errSize, "The name of seat %d holds control characters.", i + 1);
            return -1;
        }
        // Empty seats must hold values in range too, since kind is not consulted before the other
        // fields.
        if (!InRange(s.kind, 0, 2) || !InRange(s.side, 0, 15) || !InRange(s.team, 0, 4) ||
            !InRange(s.colour, 0, 9) || !InRange(s.difficulty, 0, 3) || !InRange(s.startPosition, 0, 8)) {
            Text_Format(err, errSize, "Seat %d of the battle setup holds a value out of range.", i + 1);
            return -1;
        }
    }
    const int32_t flags[] = {lineup->lineOfSight,       lineup->noMapping,      lineup->noMonarchDeath,
                             lineup->randomStartPositions, lineup->cheatCodesAllowed, lineup->sixthOption,
                             lineup->sunwakeBalance,    lineup->fixedStartPositions, lineup->battlefieldRules,
                             lineup->scenario};
    bool flagsOk = true;
    for (int32_t f : flags) flagsOk = flagsOk && InRange(f, 0, 1);
    if (!InRange(lineup->unitLimit, 200, 2000) || !flagsOk) {
        Text_Format(err, errSize, "The battle setup holds an option out of range.");
        return -1;
    }
    return 0;
}

int Expansion_IsPresent()
{
    // The answer is 0 until the file system is ready, so an early result may differ from a later
    // one.
    if (g_PretendNoExpansion || !VFS_IsReady()) return 0;
    return VFS_Exists("camps/the ashen tide.kvt") == 0 && VFS_Exists("camps/ashalt.kvt") == 0;
}

void Expansion_SetPretendAbsent(int flag) { g_PretendNoExpansion = flag != 0; }
