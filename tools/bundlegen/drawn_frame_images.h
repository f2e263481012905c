#pragma once
// The pictures of the drawn frames: the eight ink edges and the horizontal
// film and sprocket strips. Computed from fixed seeds, so each build makes
// the same bytes.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// "white_ink_<side>.jpg" for bottom, top, left and right: a ragged brush
// edge of white on black along that side of the picture (bottom and top
// 1024 x 96, left and right 96 x 1024), and "black_ink_<side>.jpg", the
// same edges in black on white. Then "film.jpg", "sprockets.jpg",
// "sprockets_top.jpg" and "sprockets_bottom.jpg": the vertical strips
// "film_h.jpg", "sprockets_h.jpg", "sprockets_left.jpg" and
// "sprockets_right.jpg" already in `files`, turned a quarter clockwise (the
// left end comes to the top). A vertical strip missing from `files` is
// logged and its turned copy left out.
void addDrawnFrameImages(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
