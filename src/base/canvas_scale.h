// Mapping between window pixels and canvas pixels, and the battle canvas size.
#pragma once

struct CanvasRect;

// 1 and the canvas point under a window point that lies inside the window;
// 0 with the outputs untouched otherwise.
int Canvas_WindowToCanvas(int windowW, int windowH, int canvasW, int canvasH, int x, int y, int *outX, int *outY);
// A canvas rectangle scaled to window pixels, rounding edges up.
void Rect_ScaleRoundUp(int windowW, int windowH, int canvasW, int canvasH, int x, int y, int w, int h,
                       CanvasRect *out);
// The battle canvas: the window size in "original" mode (1) when the window is
// at least 640x480, else 640x480.
void InGame_ChooseCanvasSize(int battleScale, int windowW, int windowH, int *outW, int *outH);
