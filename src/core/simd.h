#pragma once
// Where the processor's vector instructions are used, and where the plain
// loops that give the same bits are. QV_PLAIN_PATHS (the CMake option of the
// same name) takes the plain loops on any machine, so that a build can show
// both give the same world-hash chains; every x86-64 build would otherwise
// take the vector ones and leave the plain ones unbuilt.
#if defined(__SSE2__) && !defined(QV_PLAIN_PATHS)
#define QV_SSE2 1
#include <emmintrin.h>
#else
#define QV_SSE2 0
#endif
