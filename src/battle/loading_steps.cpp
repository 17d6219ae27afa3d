/*
 * Turns a parsed map header into seated start positions and a first camera view. The world
 * functions share startPositions, whose number field changes meaning: reading stores the header's
 * N, seating replaces it with a seat, and the camera looks there for the local seat. Seating
 * therefore belongs after reading and before the camera. In a battle that skips seating, N itself
 * is compared with the seat.
 */
#include "battle/loading_steps.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/kvt.h"
#include "core/text.h"
#include "world/lineup.h"
#include "world/world.h"

int Loading_IsMissionPath(const char *path)
{
    static const char kFolder[] = "missions/";
    if (!path) return 0;
    for (size_t i = 0; i + 1 < sizeof kFolder; ++i)
        if (Text_FoldChar(path[i]) != kFolder[i]) return 0;
    return 1;
}

int Loading_ReadStartPositions(KvtReader *r, GameWorld *w)
{
    if (!w) return 0;
    w->startPositionCount = 0;
    if (!r) return 0;
    if (Kvt_Enter(r, "GlobalHeader") != 0) return 0;
    // Counts the levels entered, so that the loop at the end leaves exactly as many, however deep
    // the header went.
    int depth = 1;
    if (Kvt_Enter(r, "Map Data") == 0) {
        ++depth;
        if (Kvt_Enter(r, "specials") == 0) {
            ++depth;
            // The room test comes first: with eight stored, no further section is entered and left
            // open.
            for (int i = 0; w->startPositionCount < LOADING_MAX_START_POSITIONS && Kvt_EnterIndex(r, i) == 0; ++i) {
                const char *what = Kvt_GetString(r, "specialwhat", "");
                // Only one digit is read, so "StartPos12" counts as 1.
                if (std::strncmp(what, "StartPos", 8) == 0 && what[8] >= '1' && what[8] <= '9')
                    w->startPositions[w->startPositionCount++] = {what[8] - '0', Kvt_GetInt(r, "XPos", 0),
                                                                  Kvt_GetInt(r, "ZPos", 0)};
                Kvt_Leave(r);
            }
        }
    }
    while (depth-- > 0) Kvt_Leave(r);
    return w->startPositionCount;
}

void Loading_SeatStartPositions(GameWorld *w)
{
    if (!w) return;
    const int n = std::clamp(w->startPositionCount, 0, LOADING_MAX_START_POSITIONS);
    int order[LOADING_MAX_START_POSITIONS];
    for (int i = 0; i < n; ++i) order[i] = i;
    // Sorts indices and leaves the positions in place; equal numbers keep file order. Numbers 3,
    // 1, 2 give order 1, 2, 0.
    std::stable_sort(order, order + n,
                     [&](int a, int b) { return w->startPositions[a].number < w->startPositions[b].number; });
    int dealt[LINEUP_SEATS];
    Lineup_AssignStartPositions(&w->lineup, n, dealt);
    int seatOf[LOADING_MAX_START_POSITIONS] = {};
    // dealt holds a rank in that order: with order 1, 2, 0, rank 2 for seat 1 puts seat 1 on
    // position 0.
    for (int seat = 1; seat <= LINEUP_SEATS; ++seat)
        if (dealt[seat - 1] >= 0 && dealt[seat - 1] < n) seatOf[order[dealt[seat - 1]]] = seat;
    for (int i = 0; i < n; ++i) w->startPositions[i].number = seatOf[i];
}

void Loading_PositionCamera(GameWorld *w, int localSeat)
{
    if (!w) return;
    // 64-bit: start positions come from the map header and may be anything.
    int64_t x = w->mapWidth / 2 - w->viewWidth / 2;
    int64_t z = w->mapHeight / 2 - w->viewHeight / 2;
    for (int i = 0; i < w->startPositionCount && i < LOADING_MAX_START_POSITIONS; ++i)
        if (w->startPositions[i].number == localSeat) {
            // Start positions are in cells of 16 world units; half the view is taken off to centre
            // the cell.
            x = 16 * int64_t(w->startPositions[i].x) - w->viewWidth / 2;
            z = 16 * int64_t(w->startPositions[i].z) - w->viewHeight / 2;
        }
    std::fprintf(stderr, "LS_POSITION_CAMERA: cam=(%lld, %lld)\n", (long long)x, (long long)z);
    // The upper bound first: a map smaller than the view shows from 0.
    w->cameraX = int32_t(std::max<int64_t>(0, std::min<int64_t>(x, w->mapWidth - w->viewWidth)));
    w->cameraZ = int32_t(std::max<int64_t>(0, std::min<int64_t>(z, w->mapHeight - w->viewHeight)));
}
