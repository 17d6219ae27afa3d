// Pieces of the world-loading sequence that read the map header and place
// the view: the start positions, dealing them to the seats, whether a map
// is a campaign mission, and the first camera position.
#pragma once

struct GameWorld;
struct KvtReader;

constexpr int LOADING_MAX_START_POSITIONS = 8;

// 1 when the header path lies in the missions folder ("missions/" in any
// letter case), else 0.
int Loading_IsMissionPath(const char *headerPath);
// Reads the start positions of a parsed map header (GlobalHeader, Map Data,
// specials: "StartPosN" with N 1..9, letter case kept) into the world, at
// most eight in file order; the count found. The reader is left at its root.
int Loading_ReadStartPositions(KvtReader *header, GameWorld *world);
// Gives the start positions to the seats of a non-mission battle: dealt by
// the setup in the order of their numbers; a position left over gets seat 0.
void Loading_SeatStartPositions(GameWorld *world);
// The camera at the map's centre, or at the local seat's last start
// position, held inside the map.
void Loading_PositionCamera(GameWorld *world, int localSeat);
