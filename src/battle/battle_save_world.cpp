// The battle save's sections of the battle as a whole: the setup (CFGB), the
// world context (WRLD) and the picture (THMB).
#include <cmath>
#include <cstring>
#include <iterator>

#include "battle/battle_save.h"
#include "battle/battle_save_internal.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/rng.h"
#include "core/savefile.h"
#include "core/text.h"
#include "units/unit_table.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

using namespace battle_save_fields;
// A text field of width n: at most n bytes out, at most n - 1 back in.
void PutText(uint8_t *p, const char *text, size_t n) { std::memcpy(p, text, strnlen(text, n)); }
// Copies n - 1 bytes whatever they hold and puts a terminator in the last place. A text that
// filled all n bytes on the way out therefore loses its final character, while a shorter one
// returns whole with its zero padding.
void GetText(char *out, const uint8_t *p, size_t n)
{
    std::memcpy(out, p, n - 1);
    out[n - 1] = 0;
}

// Byte offsets within CFGB. Slots start at 96 and take 52 bytes each, so eight of them end exactly
// at 512, where the eight setup words begin. Those run to 544, the seed fills 544 to 547, and the
// start positions follow at 548. Moving one offset means moving its neighbours in both the writer
// and the reader.
constexpr size_t kSlots = 96, kSlotSize = 52, kSetupWords = 512, kStarts = 548, kSetupFlags = 556;

// Byte offsets within WRLD, packed without gaps or alignment. Nine tallies of 24 bytes run from
// 244 to 460, four 9 by 9 matrices from there to 784, and so on. kWind and kWindEnd also serve as
// length thresholds that tell which fields a stored section holds.
constexpr size_t kTallies = 244, kMatrices = 460, kSeatOut = 784, kMetNow = 793, kReported = 811, kUnitTick = 829,
                 kDoubleDamage = 833, kRadar = 835, kWatched = 844, kThresholds = 853, kRates = 889, kVerdicts = 925,
                 kWind = 934, kWindEnd = 973, kCounters = 973;

}  // namespace

// False for NaN and for both infinities.
bool BattleSave_Finite(float v) { return std::isfinite(v); }

// ---- CFGB ----

void BattleSave_WriteSetup(uint8_t out[BATTLE_SAVE_SETUP_SIZE], const BattleLineup *s)
{
    // PutText writes neither a terminator nor padding, so the zeros that end and fill each text
    // field come from this clear.
    std::memset(out, 0, BATTLE_SAVE_SETUP_SIZE);
    PutText(out, s->mapName, sizeof s->mapName);
    for (int k = 0; k < LINEUP_SEATS; ++k) {
        uint8_t *p = out + kSlots + kSlotSize * k;
        const LineupSlot &slot = s->slots[k];
        PutI32(p, slot.kind);
        PutI32(p + 4, slot.side);
        PutI32(p + 8, slot.team);
        PutI32(p + 12, slot.colour);
        PutI32(p + 16, slot.difficulty);
        PutText(p + 20, slot.name, sizeof slot.name);
        // A start position has one byte, with 0 meaning none stored: 7 is kept as 7, while 300 or
        // -1 becomes 0 instead of wrapping to some other position.
        out[kStarts + k] = slot.startPosition >= 1 && slot.startPosition <= 255 ? uint8_t(slot.startPosition) : 0;
    }
    // The order here is the file layout. BattleSave_ReadSetup lists the same fields in the same
    // order, so a change to one list must be made in the other.
    const int32_t words[] = {s->unitLimit,   s->lineOfSight,        s->noMapping,   s->noMonarchDeath,
                             s->randomStartPositions, s->cheatCodesAllowed, s->sixthOption, s->sunwakeBalance};
    for (size_t i = 0; i < std::size(words); ++i) PutI32(out + kSetupWords + 4 * i, words[i]);
    Bytes_PutU32(out + 544, s->seed);
    // One bit for each flag: fixed start positions and scenario together give 1 | 4 = 5, which the
    // reader splits back into 1, 0 and 1.
    out[kSetupFlags] = uint8_t((s->fixedStartPositions ? 1 : 0) | (s->battlefieldRules ? 2 : 0) | (s->scenario ? 4 : 0));
}

// Reads bytes 0 to 547 without consulting length, so the caller must supply at least that much.
// Only the start positions and flags after them depend on the section being full size.
void BattleSave_ReadSetup(const uint8_t *in, size_t length, BattleLineup *s)
{
    // Clearing first gives the fields a short section lacks a defined value: start positions,
    // battlefield rules and scenario all stay 0.
    std::memset(s, 0, sizeof *s);
    GetText(s->mapName, in, sizeof s->mapName);
    for (int k = 0; k < LINEUP_SEATS; ++k) {
        const uint8_t *p = in + kSlots + kSlotSize * k;
        LineupSlot &slot = s->slots[k];
        slot.kind = GetI32(p);
        slot.side = GetI32(p + 4);
        slot.team = GetI32(p + 8);
        slot.colour = GetI32(p + 12);
        slot.difficulty = GetI32(p + 16);
        GetText(slot.name, p + 20, sizeof slot.name);
    }
    int32_t *words[] = {&s->unitLimit,   &s->lineOfSight,        &s->noMapping,   &s->noMonarchDeath,
                        &s->randomStartPositions, &s->cheatCodesAllowed, &s->sixthOption, &s->sunwakeBalance};
    for (size_t i = 0; i < std::size(words); ++i) *words[i] = GetI32(in + kSetupWords + 4 * i);
    s->seed = Bytes_GetU32(in + 544);
    if (length >= BATTLE_SAVE_SETUP_SIZE) {
        for (int k = 0; k < LINEUP_SEATS; ++k) s->slots[k].startPosition = in[kStarts + k];
        s->fixedStartPositions = in[kSetupFlags] & 1;
        s->battlefieldRules = (in[kSetupFlags] >> 1) & 1;
        s->scenario = (in[kSetupFlags] >> 2) & 1;
    } else {
        // The older, shorter form knew only the first flag, and it was on.
        s->fixedStartPositions = 1;
    }
}

// ---- WRLD ----

void BattleSave_WriteWorld(uint8_t out[BATTLE_SAVE_WORLD_SIZE], const GameWorld *w)
{
    // Unused text bytes and the counters of absent conditions keep the zeros set here.
    std::memset(out, 0, BATTLE_SAVE_WORLD_SIZE);
    PutText(out, w->mapName, sizeof w->mapName);
    PutText(out + 96, w->terrainWorldName, sizeof w->terrainWorldName);
    PutText(out + 128, w->outcomeText, sizeof w->outcomeText);
    // Eleven words from 192 to 235, in the order BattleSave_ReadWorld expects. The random state
    // comes next at 236, which is why defeatReached is written separately at 240.
    const int32_t words[] = {w->seaLevel,   w->skirmishTick,  w->battleOver,     w->winnerTeam,
                             w->outcome,    w->endTick,       w->showEndScreen,  w->missionTick,
                             w->missionSeconds, w->conditionsMet, w->victoryReached};
    for (size_t i = 0; i < std::size(words); ++i) PutI32(out + 192 + 4 * i, words[i]);
    // The generator's state is global and not part of GameWorld. It is saved with the world so
    // that the random sequence resumes where it stopped.
    Bytes_PutU32(out + 236, Rng_GetState());
    PutI32(out + 240, w->defeatReached);
    for (int s = 0; s < 9; ++s) {
        const SeatTally &t = w->seatTallies[s];
        const int32_t tally[] = {t.unitsBuilt, t.kills, t.losses, t.score, t.defeated, t.lastTickAlive};
        // Six words for each seat: the score of seat 2 lies at 244 + 24 * 2 + 4 * 3 = 304.
        for (int i = 0; i < 6; ++i) PutI32(out + kTallies + 24 * s + 4 * i, tally[i]);
    }
    const SeatMatrix *matrices[] = {&w->alliance, &w->shareVision, &w->shareUnits, &w->shareMana};
    // Each matrix takes 81 bytes, row by row, one byte per cell. Row 3, column 4 of shareUnits
    // lands at 460 + 162 + 27 + 4 = 653. The order of the matrices must match the reader's.
    for (int m = 0; m < 4; ++m)
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) out[kMatrices + 81 * m + 9 * r + c] = (*matrices[m])[r][c] ? 1 : 0;
    std::memcpy(out + kSeatOut, w->seatOut, 9);
    std::memcpy(out + kMetNow, w->conditionMetNow, 18);
    std::memcpy(out + kReported, w->conditionReported, 18);
    PutI32(out + kUnitTick, Units_GetTick());
    out[kDoubleDamage] = w->doubleDamage;
    out[kDoubleDamage + 1] = w->halfDamage;
    std::memcpy(out + kRadar, w->seatRevealed, 9);
    std::memcpy(out + kWatched, w->watchedSeat, 9);
    for (int s = 0; s < 9; ++s) {
        PutF32(out + kThresholds + 4 * s, w->shareThreshold[s]);
        PutF32(out + kRates + 4 * s, w->shareRate[s]);
        out[kVerdicts + s] = uint8_t(w->scenarioResult[s]);
    }
    const WindState &wind = w->wind;
    // The casts keep the bit patterns of the two unsigned ticks, which the reader takes back with
    // Bytes_GetU32.
    const int32_t windWords[] = {int32_t(wind.featureTick), wind.sequence, wind.minSpeed, wind.maxSpeed, wind.speed,
                                 wind.windX,                wind.windZ,    int32_t(wind.nextChange)};
    for (size_t i = 0; i < std::size(windWords); ++i) PutI32(out + kWind + 4 * i, windWords[i]);
    // The eight wind words end at 934 + 32 = 966, so the seed, the two-byte direction and the
    // changed byte fill 966 to 972.
    Bytes_PutU32(out + 966, wind.scheduleSeed);
    Bytes_PutU16(out + 970, uint16_t(wind.direction));
    out[972] = wind.changed;
    const MissionState &m = w->mission;
    // There is room for 18 counters, so further conditions are not stored. Without a condition
    // array the count is 0 and the section keeps zeros there.
    const int conditions = m.conditions ? (m.conditionCount < 18 ? m.conditionCount : 18) : 0;
    for (int i = 0; i < conditions; ++i) PutI32(out + kCounters + 4 * i, m.conditions[i].counter);
}

// Judges the section without touching a world, returning 0 if it is acceptable and -1 with a
// message if not. A section shorter than kWind has none of the checked fields and passes, since
// BattleSave_ReadWorldTail fills those with defaults.
int BattleSave_CheckWorld(const uint8_t *in, size_t length, char *err, size_t errSize)
{
    bool ok = true;
    if (length >= kWind) {
        for (int s = 0; s < 9; ++s) {
            // The same limit of 8 that BattleSave_ReadWorldTail applies, matching the nine seats
            // numbered from 0.
            ok = ok && in[kWatched + s] <= 8;
            ok = ok && BattleSave_Finite(GetF32(in + kThresholds + 4 * s)) && BattleSave_Finite(GetF32(in + kRates + 4 * s));
        }
    }
    if (!ok) {
        Text_Format(err, errSize, "This save is missing the state of its world.");
        return -1;
    }
    return 0;
}

// Restores the fields up to byte 828, which every accepted length must cover because none is
// passed in. What lies beyond depends on the length and is left to BattleSave_ReadWorldTail.
void BattleSave_ReadWorld(const uint8_t *in, GameWorld *w)
{
    GetText(w->mapName, in, sizeof w->mapName);
    GetText(w->terrainWorldName, in + 96, sizeof w->terrainWorldName);
    GetText(w->outcomeText, in + 128, sizeof w->outcomeText);
    int32_t *words[] = {&w->seaLevel,   &w->skirmishTick,  &w->battleOver,     &w->winnerTeam,
                        &w->outcome,    &w->endTick,       &w->showEndScreen,  &w->missionTick,
                        &w->missionSeconds, &w->conditionsMet, &w->victoryReached};
    for (size_t i = 0; i < std::size(words); ++i) *words[i] = GetI32(in + 192 + 4 * i);
    // Replaces the global generator state, so a random draw made after this call continues the
    // saved sequence.
    Rng_SetState(Bytes_GetU32(in + 236));
    w->defeatReached = GetI32(in + 240);
    for (int s = 0; s < 9; ++s) {
        SeatTally &t = w->seatTallies[s];
        int32_t *tally[] = {&t.unitsBuilt, &t.kills, &t.losses, &t.score, &t.defeated, &t.lastTickAlive};
        for (int i = 0; i < 6; ++i) *tally[i] = GetI32(in + kTallies + 24 * s + 4 * i);
    }
    SeatMatrix *matrices[] = {&w->alliance, &w->shareVision, &w->shareUnits, &w->shareMana};
    for (int m = 0; m < 4; ++m)
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) (*matrices[m])[r][c] = in[kMatrices + 81 * m + 9 * r + c] ? 1 : 0;
    std::memcpy(w->seatOut, in + kSeatOut, 9);
    std::memcpy(w->conditionMetNow, in + kMetNow, 18);
    std::memcpy(w->conditionReported, in + kReported, 18);
    // Route layers rebuild from the restored grid.
    Occupancy_MarkAllChanged(w);
}

// Handles three sizes. Below 934 bytes the options, sharing and verdicts get defaults; from 934
// they are read; from 973 the wind is read too. With a shorter section the wind already in the
// world stays as it was.
void BattleSave_ReadWorldTail(const uint8_t *in, size_t length, GameWorld *w)
{
    if (length >= kWind) {
        w->doubleDamage = in[kDoubleDamage];
        w->halfDamage = in[kDoubleDamage + 1];
        std::memcpy(w->seatRevealed, in + kRadar, 9);
        for (int s = 0; s < 9; ++s) {
            w->watchedSeat[s] = in[kWatched + s] <= 8 ? in[kWatched + s] : 0;
            w->shareThreshold[s] = GetF32(in + kThresholds + 4 * s);
            w->shareRate[s] = GetF32(in + kRates + 4 * s);
            // The writer stored the low byte, so -1 went out as 255; the signed cast turns it back
            // into -1.
            w->scenarioResult[s] = int8_t(in[kVerdicts + s]);
        }
    } else {
        w->doubleDamage = w->halfDamage = 0;
        std::memset(w->seatRevealed, 0, 9);
        std::memset(w->watchedSeat, 0, 9);
        std::memset(w->scenarioResult, 0, 9);
        for (int s = 0; s < 9; ++s) {
            // These two are set by loop because their defaults are not zero: a threshold of one
            // half and a rate of one hundredth.
            w->shareThreshold[s] = 0.5f;
            w->shareRate[s] = 0.01f;
        }
    }
    if (length >= kWindEnd) {
        WindState &wind = w->wind;
        wind.featureTick = Bytes_GetU32(in + kWind);
        wind.sequence = GetI32(in + kWind + 4);
        wind.minSpeed = GetI32(in + kWind + 8);
        wind.maxSpeed = GetI32(in + kWind + 12);
        wind.speed = GetI32(in + kWind + 16);
        wind.windX = GetI32(in + kWind + 20);
        wind.windZ = GetI32(in + kWind + 24);
        wind.nextChange = Bytes_GetU32(in + kWind + 28);
        wind.scheduleSeed = Bytes_GetU32(in + 966);
        // Goes through a signed 16-bit value, so a stored 0xFFFF comes back as -1.
        wind.direction = int16_t(Bytes_GetU16(in + 970));
        wind.changed = in[972];
    }
}

// ---- THMB ----

namespace {
// A picture of three bytes per pixel, rows packed without padding. Null pixels mean there is none.
struct Thumbnail {
    uint8_t *pixels;
    int width, height;
};
// Owns its pixel buffer, which is released when the next picture is set.
Thumbnail g_pendingThumbnail;
}  // namespace

// Keeps a private copy, so the caller's buffer may go once this returns. Null pixels or an
// unusable size simply drop the pending picture.
void BattleSave_SetThumbnail(const uint8_t *pixels, int width, int height)
{
    Mem_FreeIfSet(g_pendingThumbnail.pixels);
    // Emptied before the checks, so an early return or a failed allocation cannot leave a pointer
    // to the freed buffer.
    g_pendingThumbnail = {};
    // The section header holds each dimension in 16 bits, hence the upper limit.
    if (!pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return;
    const size_t n = size_t(width) * size_t(height) * 3;
    auto *copy = static_cast<uint8_t *>(Mem_Alloc(n));
    if (!copy) return;
    std::memcpy(copy, pixels, n);
    g_pendingThumbnail = {copy, width, height};
}

// Builds a new buffer that passes to the caller: a six-byte header of width, height and bytes per
// pixel, then the pixels. A 64 by 48 picture gives 6 + 9216 = 9222 bytes. The pending picture
// stays, so another call builds the same section again. With no picture or no memory the result is
// null and the length 0.
uint8_t *BattleSave_TakeThumbnailSection(size_t *outLength)
{
    *outLength = 0;
    const Thumbnail &t = g_pendingThumbnail;
    if (!t.pixels) return nullptr;
    const size_t n = size_t(t.width) * size_t(t.height) * 3;
    auto *out = static_cast<uint8_t *>(Mem_Alloc(6 + n));
    if (!out) return nullptr;
    Bytes_PutU16(out, uint16_t(t.width));
    Bytes_PutU16(out + 2, uint16_t(t.height));
    Bytes_PutU16(out + 4, 3);
    std::memcpy(out + 6, t.pixels, n);
    *outLength = 6 + n;
    return out;
}


// The result points into the section itself, just past the header, so the caller must not free it.
// Either size pointer may be null; on failure those given receive 0.
const uint8_t *BattleSave_GetThumbnail(BattleSave *save, int *outWidth, int *outHeight)
{
    if (outWidth) *outWidth = 0;
    if (outHeight) *outHeight = 0;
    if (!save) return nullptr;
    uint16_t version = 0;
    uint32_t length = 0;
    const auto *p = static_cast<const uint8_t *>(SaveFile_GetSection(save->file, "THMB", &version, &length));
    // At least the six header bytes must be there, which also keeps the subtraction of 6 below
    // from wrapping around.
    if (!p || length <= 5) return nullptr;
    const int width = Bytes_GetU16(p), height = Bytes_GetU16(p + 2);
    if (!width || !height || Bytes_GetU16(p + 4) != 3) return nullptr;
    // Multiplied in 64 bits because two 16-bit dimensions times 3 can exceed 32 bits. Surplus
    // bytes after the pixels are tolerated.
    if (uint64_t(width) * uint64_t(height) * 3 > uint64_t(length) - 6) return nullptr;
    if (outWidth) *outWidth = width;
    if (outHeight) *outHeight = height;
    return p + 6;
}
