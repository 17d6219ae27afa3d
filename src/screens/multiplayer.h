// The multiplayer battle room (screen 7): the room the relay server keeps,
// its eight slots, the rules, the unit limit, the map and a chat. Every
// change is sent as a room action; nothing changes here until the server
// sends the room again. Inside it run the map dialog (the host's chooser,
// the others' viewer) and the map transfer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"

struct BattleLineup;
struct MatchSession;
struct RoomStateRecord;
struct TranslationTable;
struct GUIRuntime;

int Multiplayer_Init(AppContext *app);
ScreenId Multiplayer_Frame(AppContext *app, float seconds);  // 7 to stay
void Multiplayer_Close(void);
ScreenId Multiplayer_HandleRoomEvents(AppContext *app);
int Multiplayer_IsHost(void);
// The room as a battle setup: each slot's kind, colour and fixed start, and
// the random-start flag.
void Multiplayer_RoomToLineup(const RoomStateRecord *room, BattleLineup *out);
// A press (button down) and release of the left button over the map preview.
void Multiplayer_HandleStartPick(int x, int y, int button);
void Multiplayer_AddChatLine(const char *sender, const char *text);
// The room's click handling (1 handled); pointerX is where the mouse is.
int Multiplayer_HandleClick(const char *widgetName, int widgetIndex, int pointerX);
void Multiplayer_SendChat(void);

// What the map dialog shares with the room.
const TranslationTable *Multiplayer_Translations(void);
GUIRuntime *Multiplayer_RoomRuntime(void);  // for tests
void Multiplayer_DrawRoom(void);  // the room's runtime and its draw hook

// ---- The map dialog ----
void Multiplayer_OpenMapDialog(int choosing);
ScreenId Multiplayer_MapDialogFrame(AppContext *app);  // 7
void Multiplayer_CloseMapDialog(void);
int Multiplayer_MapDialogOpen(void);
// The preview's rectangle and its map extent (what start picking hits).
int Multiplayer_PreviewGeometry(int *x, int *y, int *w, int *h, int *mapW, int *mapH);
// 1 when the preview shows the room's map: only then are its markers the
// room's start positions.
int Multiplayer_PreviewShowsRoomMap(void);

// ---- The map transfer ----
void Multiplayer_MapTransferStep(MatchSession *session, uint64_t nowMs);
const char *Multiplayer_MapTransferStatus(void);
uint32_t Multiplayer_MapTransferStatusCount(void);
int Multiplayer_PopMapTransferMessage(char *out, size_t size);
void Multiplayer_MissingMapText(const RoomStateRecord *room, char *out, size_t size);
// Forgets every transfer (host and joiner sides) and frees the host's blob.
void Multiplayer_ResetMapTransfer(void);  // for tests
int Multiplayer_MapTransferState(void);  // the joiner's state, 0..7 (for tests)

// What tests look at.
const char *Multiplayer_HelpText(void);
int Multiplayer_ChatCount(void);  // for tests
const char *Multiplayer_ChatLine(int newestFirst);  // 0 the newest (for tests)
const char *Multiplayer_TypedLine(void);  // for tests
void Multiplayer_TypeChat(const char *text, int backspace);
int Multiplayer_OverlayOpen(void);  // for tests
// 1 with the size when the room holds a logo picture for (side, colour)
// (loaded on the room's first draw).
int Multiplayer_TeamLogoSize(int side, int colour, int *outW, int *outH);  // for tests
int Multiplayer_UnitLimitAt(int pointerX);
// Map dialog probes.
int Multiplayer_MapDialogSelected(void);  // for tests
const char *Multiplayer_MapDialogEntryName(int entry);  // for tests
int Multiplayer_MapDialogEntryCount(void);  // for tests
int Multiplayer_MapDialogVisibleCount(void);  // for tests
void Multiplayer_MapDialogSelect(int entry);  // for tests
void Multiplayer_MapDialogClick(const char *widgetName);  // for tests
void Multiplayer_MapDialogSetSearch(const char *text);  // for tests
const char *Multiplayer_MapDialogDescriptionLine(int line);  // for tests
int Multiplayer_MapDialogDescriptionLines(void);  // for tests
void Multiplayer_MapDialogFilterRects(int width, int rects[4][4]);  // for tests
// Breaks a description into its lines as drawn for a widget width.
int Multiplayer_BreakDescription(const char *text, int width, char lines[][160], int maxLines);
