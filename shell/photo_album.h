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
// returns its path; empty (one log line) when it could not be written, with
// the errno of the failure in `error` when given (0 when the system gave
// none).
std::filesystem::path savePhotoToAlbum(const gfx::Image& image, int* error = nullptr);

inline constexpr const char* kAlbumSaveFailedMessage = "The photo could not be saved to the album.";

// What the person is told when a save into the album failed with that errno
// (0 for none known): the failure, why, and the album folder (the home
// folder shown as "~"), localized.
std::string albumSaveFailureMessage(int error);
