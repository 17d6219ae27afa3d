// Walk steps around what the frames draw as text (screens/drawn_text.h): a
// recorder made before the walk forks records in the walk's program too.
#pragma once
#include <memory>
#include <string>

#include "screens/drawn_text.h"
#include "support/frontend_walk.h"

// A click on a canvas point after the pointer has rested there two frames,
// then what was drawn forgotten; three frames later the recorder holds what
// the frames that answered the click drew.
inline FrontendWalk &ClickThenRecordAnew(FrontendWalk &walk, int x, int y,
                                         const std::shared_ptr<drawntext::Recorder> &drawn)
{
    return walk.MoveTo(x, y)
        .Frames(2)
        .Button(true)
        .Frames(1)
        .Button(false)
        .Then("forget what was drawn", [drawn](FrontendWalk &, std::string &) {
            drawn->Clear();
            return 1;
        })
        .Frames(3);
}
