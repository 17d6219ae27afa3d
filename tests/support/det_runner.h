// The determinism runner of this build (tools/qv-determinism) run as a
// separate process, for tests that compare its chains with their own.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/child.h"
#include "support/dirs.h"

// What the runner prints on standard output for the arguments (a scenario,
// or --save / --resume with theirs); a runner that does not exit with 0
// fails the test.
inline std::string DetRunnerOutput(const std::string &args)
{
    const std::string command = std::string(QV_BINARY_DIR) + "/tools/qv-determinism " + args + " 2>/dev/null";
    int status = -1;
    std::string out = CommandOutput(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}
