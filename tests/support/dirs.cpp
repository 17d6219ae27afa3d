/*
 * Hands out the two folder paths that the build defines.
 */
#include "support/dirs.h"

const char *Qv_SourceDirPath() { return QV_SOURCE_DIR_VALUE; }
const char *Qv_BinaryDirPath() { return QV_BINARY_DIR_VALUE; }
