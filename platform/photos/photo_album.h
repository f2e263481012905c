#pragma once
// The saved-photos album: the pictures folder (fnd::picturesRoot()) and the
// editor's album inside it (<pictures>/Fotavia). The environment is read on
// every call, so tests can point it at a temporary folder. Safe on any
// thread.

#include <filesystem>
#include <functional>

#include "platform/graphics/image.h"

namespace photos {

std::filesystem::path picturesFolder();
std::filesystem::path photoAlbumFolder();

// Writes the image as a new JPEG in the album (created when missing) under
// the next free name IMG_0001.jpg, IMG_0002.jpg, ... and returns its path;
// empty (one log line) when it could not be written, with the errno of the
// failure in `error` when given (0 when the system gave none: the image
// could not be encoded, or no names were left).
std::filesystem::path saveImageToAlbum(const gfx::Image& image, int* error = nullptr);

// Album writes that must not hold up the main thread (a camera photo kept
// by Save Original) run here, one after another on the album's own thread.
// Each counts as under way from this call until it has returned, so that the
// process can let them finish before it ends. False (one log line) when the
// program's queues have ended and the write will not be made: `write` is
// let go unrun before the call returns. Safe on any thread.
bool writeInBackground(std::function<void()> write);
size_t backgroundWritesUnderWay();
// Waits until no background write is under way, or `timeoutSeconds` pass
// (one log line then); whether they all finished.
bool finishBackgroundWrites(double timeoutSeconds);

}  // namespace photos
