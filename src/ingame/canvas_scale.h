// Mapping between window pixels and canvas pixels.
#pragma once

struct CanvasRect;

// 1 and the canvas point under a window point that lies inside the window;
// 0 with the outputs untouched otherwise.
int Canvas_WindowToCanvas(int windowW, int windowH, int canvasW, int canvasH, int x, int y, int *outX, int *outY);
// A canvas rectangle scaled to window pixels, rounding edges up.
void Rect_ScaleRoundUp(int windowW, int windowH, int canvasW, int canvasH, int x, int y, int w, int h,
                       CanvasRect *out);
