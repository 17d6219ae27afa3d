#pragma once
// The checkout and the build folder the tests were built from. They are
// compiled into one file only (dirs.cpp), so that every other test object is
// the same in any clone and the compiler cache serves a fresh clone too.
const char *Qv_SourceDirPath();
const char *Qv_BinaryDirPath();
#define QV_SOURCE_DIR Qv_SourceDirPath()
#define QV_BINARY_DIR Qv_BinaryDirPath()
