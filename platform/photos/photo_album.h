#pragma once
// The saved-photos album: the pictures folder (fnd::picturesRoot()) and the
// editor's album inside it (<pictures>/Fotavia). The environment is read on
// every call, so tests can point it at a temporary folder. Safe on any
// thread.

#include <filesystem>

#include "platform/graphics/image.h"

namespace photos {

std::filesystem::path picturesFolder();
std::filesystem::path photoAlbumFolder();

// Writes the image as a new JPEG in the album (created when missing) under
// the next free name IMG_0001.jpg, IMG_0002.jpg, ... and returns its path;
// empty (one log line) when it could not be written.
std::filesystem::path saveImageToAlbum(const gfx::Image& image);

}  // namespace photos
