// Landmarks of a route layer: three coarse cells far apart, each with the
// exact walking distance from it to every open coarse cell, so that a long
// search can bound the remaining cost from below (|d(L, goal) - d(L, n)|).
// Built once per layer on demand and repaired in place when feature changes
// open or close coarse cells; a repair that cannot finish rebuilds the field
// from scratch, so the distances are always exact.
#pragma once
#include <cstddef>
#include <cstdint>

struct RouteLayer;

// Applies pending changes, then builds the landmarks unless a build was
// already attempted. The landmark count.
int Landmark_Ensure(int layer);
// The landmark count (0 on failure).
int Landmark_Build(int layer);
// Frees the fields and the passability copy; the next Ensure builds anew.
void Landmark_Drop(int layer);

// Distances from source over the open cells: the farthest cell, or -1 when
// the scratch pool overflows (or was not reserved).
int Landmark_BuildField(const uint8_t *pass, const uint8_t *costs, int width, int height, int source, int32_t *field);
// The open cell whose least distance to the first k fields is largest, or -1.
int Landmark_PickFarthest(const uint8_t *pass, int cellCount, int32_t *const *fields, int k);
// The open cell nearest the middle, or -1.
int Landmark_CentreCell(const uint8_t *pass, int width, int height);

// The same on a layer record (for a layer being checked outside the cache).
int Landmark_BuildLayer(RouteLayer *layer);
void Landmark_DropLayer(RouteLayer *layer);

// Frees the scratch pool (Route_FreeLayers does).
void Landmark_FreeScratch();
// Bytes the scratch pool holds.
// For benchmarks.
uint64_t Landmark_ScratchBytes();
// Tests: caps the pool's node pool, heap and work stack at that many entries
// each (0 lifts a cap), so that the overflow paths can be reached on small maps.
void Landmark_SetScratchCapForTest(int nodes, int heap, int stack);
