#pragma once
// A point with real coordinates, as the frame's closing and the
// straightening geometry compute them.

namespace tavrin {

struct point_reel {
    double x = 0;
    double y = 0;
};

}  // namespace tavrin
