// Kit programs handed straight to the script machine, without a file: the
// record the QSB loader would make of the assembled program.
#pragma once
#include <string>

#include "datakit/qsbasm.h"
#include "units/qsb.h"

// A program in the loader's own allocations (free it with Qsb_Free), or NULL
// when memory runs out.
QsbProgram *KitQsb_NewProgram(const KitQsbProgram &program);
// Assembles the source into such a program, or fails the calling test's
// setup loudly.
QsbProgram *KitQsb_MustBuild(const std::string &source);
