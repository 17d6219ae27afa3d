// Test helper: the fixture of the route tests, which frees the route layers
// and the feature definitions a test's generated map left behind.
#pragma once
#include <gtest/gtest.h>

#include "world/features.h"
#include "world/route_layers.h"

class RouteFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        Route_FreeLayers();
        Features_FreeDefs();
    }
};
