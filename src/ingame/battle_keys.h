// The keyboard in the battle: the chat line's editing keys, every key
// action of the key bindings, the control groups and the self-destruct
// confirmation. Keys are the frame's 512-byte arrays; previous is the
// battle state's copy of the frame before.
#pragma once
#include <cstdint>

struct GameWorld;

// The yes/no box the self-destruct key opens; tests install their own.
struct ConfirmDialogCalls {
    int (*show)(const char *text);  // 0 when shown
    int (*isOpen)();
    // 0 still open, 1 yes, 2 no (the message box's answers).
    int (*update)(int x, int y, int button, int acceptPressed, int cancelPressed);
    void (*draw)();
    void (*close)();
};
// NULL restores the message box.
void InGame_SetConfirmDialog(const ConfirmDialogCalls *calls);  // for tests

// 1 when the chat line took the keys this frame.
int InGame_HandleChatKeys(int mouseInWindow, const uint8_t *keys, const char *typed);
void InGame_HandleKeys(int mouseInWindow, GameWorld *world, const uint8_t *keys);
// mode 0 recall, 1 store, 2 add to the selection.
void InGame_ControlGroupKey(int group, int mode);
// Canvas point; 1 while the dialog stays open.
int InGame_FeedConfirmDialog(const uint8_t *keys, int mouseInWindow, int x, int y, int leftButton);
void InGame_SelfDestructSelection(void);
// Draws the open confirmation dialog.
void InGame_DrawConfirmDialog(void);
// Closes the open confirmation dialog unanswered; nothing when none is open.
void InGame_CloseConfirmDialog(void);
