// What nearly every test file includes first, parsed once for all test
// programs: most of a test object's compile time was spent parsing gtest.h.
// Test files still include what they use; this only makes it cheaper.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
