// The mouse in the battle: clicks and marquees in the battle view, the
// minimap's clicks and drags, the default order under the pointer, the
// armed order mode's orders, building placement and build lines, and what
// the cursor shows. Every order leaves through the order builders.
#pragma once
#include <cstdint>

struct AppContext;
struct ClickContext;
struct FrameInput;
struct GameWorld;

// Mouse flags of an order.
enum : int { MOUSE_SHIFT = 1, MOUSE_CTRL = 2, MOUSE_NO_MONARCH = 4 };

constexpr int BUILD_LINE_MAX = 33;
// Pixels a press may move and still be a click.
constexpr int MOUSE_CLICK_SLOP = 4;

// The queue bits of an order's argument for the mouse flags.
uint16_t InGame_QueueBits(int flags);
// A click: the armed mode's order, or the default action.
void InGame_IssueMouseOrder(int worldX, int worldZ, int unit, int flags);
// A drag: build line, load area, clear area or marquee selection.
void InGame_FinishMarquee(int x0, int z0, int x1, int z1, int flags);
void InGame_DefaultClick(int unit, int worldX, int worldZ, int groundX, int groundZ, int shift, uint16_t argument);
// Window point and buttons; 1 when the minimap took the mouse.
int InGame_HandleMinimapMouse(GameWorld *world, AppContext *app, int x, int y, int leftDown, int rightDown,
                              int leftPressed, int rightPressed, int flags);
// 1 with the unit and world point under the pointer when it is over the
// battle view (in the window, no radar, menu, briefing or dialog, not on
// the HUD, and the view gives a point).
int InGame_PickUnderMouse(AppContext *app, GameWorld *world, const FrameInput *input, int *outUnit, int *outX,
                          int *outZ);
// The battle view's pixel under the pointer, in the window pixels the views
// draw the battlefield in (the pointer's canvas pixel is the HUD's); 0 when
// the pointer is not in the window.
int InGame_ViewPointUnderPointer(const AppContext *app, const FrameInput *input, int *outX, int *outY);
// Where this frame's press or release of a button (INPUT_LEFT, ...) was
// made, in window pixels; the pointer when the input gives no such point.
// 1 when that point is in the window.
int InGame_ButtonEdgePoint(const FrameInput *input, int button, int *outX, int *outY);
void InGame_FillClickContext(int mode, int unit, int worldX, int worldZ, ClickContext *out);
int InGame_DefaultCursor(int unit, int worldX, int worldZ);

// Spots of a build line in footprint-corner cells; the count.
int BuildLine_Spots(int x0, int z0, int x1, int z1, int footprintW, int footprintH, int32_t (*out)[2], int max);
// The spots of a building between two world points, in world units (the
// footprint's centre); max BUILD_LINE_MAX, or 1 in unit-build mode.
int BuildLine_Plan(int def, int x0, int z0, int x1, int z1, int32_t (*out)[2]);
uint16_t BuildLine_ArgumentWord(int ctrl, int unitBuild);
int InGame_BuildLineDragged(void);

// The frame's mouse step: minimap, HUD clicks, then the battle view.
void InGame_HandleMouse(AppContext *app, GameWorld *world, const FrameInput *input);
// Each frame before the canvas is shown: the power-code point, the cursor
// and the build preview. 1 when the program drew its own cursor.
int InGame_DrawMouseOver(AppContext *app, GameWorld *world, const FrameInput *input);
// Forgets the press and drag (after a dialog or menu took the mouse).
void InGame_ResetMouseEdges(const FrameInput *input);
