// The key bindings screen: the 61 key actions on seven pages, their primary
// and alternate keys, the three schemes, the custom keys switch and the reset.
// The options screen runs it inside its own frame. Every change goes into the
// live binding tables; Cancel or Escape puts back the copy taken at opening,
// Ok or Enter writes keys.cfg and options.cfg.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"

int KeyScreen_Open(void);               // 0 / -1
int KeyScreen_Frame(AppContext *app);   // 1 while open, 0 once closed (or not open)
void KeyScreen_Close(void);             // discards unless kept
int KeyScreen_IsOpen(void);
int KeyScreen_HasSaved(void);           // the last close kept the changes

// The page of an action (0..6) and the actions of a page in table order.
int KeyScreen_PageOf(int action);
int KeyScreen_PageActions(int page, int *out, int capacity);
// The refusal sentence for a key that cannot be bound, from this frame's
// keys and the previous frame's.
const char *KeyScreen_RefusalText(const uint8_t *keys, const uint8_t *previous);
// A binding's cell text, fitted to 74 pixels in the text font (without the
// font only the "Num " rename is made).
void KeyScreen_KeyText(uint32_t binding, char *out, size_t size);
// The summary line under the rows.
void KeyScreen_Summary(char *out, size_t size);

// What tests look at and drive.
int KeyScreen_Page(void);
int KeyScreen_FirstRow(void);  // for tests
int KeyScreen_SelectedRow(void);  // for tests
int KeyScreen_RowCount(void);  // for tests
int KeyScreen_IsCapturing(void);  // for tests
int KeyScreen_PromptKind(void);  // for tests
const char *KeyScreen_HelpText(void);  // for tests
// Canvas rectangle of a shown row's cell (slot 0, 1) or mark column (slot -1).
int KeyScreen_CellRect(int shownRow, int slot, int *x, int *y, int *w, int *h);  // for tests
// Canvas rectangle of the reset button as drawn; 0 when it is not shown
// (there are no custom keys).
int KeyScreen_ResetButtonRect(int *x, int *y, int *w, int *h);  // for tests
// Canvas rectangle of the scroll bar's up (0) or down (1) button; 0 when the
// page shows no scroll bar.
int KeyScreen_ScrollButtonRect(int down, int *x, int *y, int *w, int *h);  // for tests
