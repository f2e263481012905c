#pragma once
// Where photos come from and go: the pictures folder (fnd::picturesRoot())
// that the photo picker lists, and the editor's album inside it
// (<pictures>/Fotavia). The environment is read on every call, so tests can
// point it at a temporary folder. Safe on any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/image.h"

std::filesystem::path picturesFolder();
std::filesystem::path photoAlbumFolder();

// Every image file (by extension: jpg, jpeg, png, tif, tiff, any case) under
// the folder and its subfolders, hidden ones (".name") and those in hidden
// folders left out; the newest first (by modification time, then by path).
std::vector<std::filesystem::path> listPhotoFiles(const std::filesystem::path& folder);

// Writes the image as a new JPEG in the album (created when missing) and
// returns its path; empty (one log line) when it could not be written.
std::filesystem::path savePhotoToAlbum(const gfx::Image& image);
