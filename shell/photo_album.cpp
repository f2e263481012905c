/*
 * Finds the photos under a folder and hands folder lookup and saving to the platform's photos
 * code. The listing gathers paths with their times first and sorts afterwards, so no comparison
 * touches the disk.
 */
#include "shell/photo_album.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/photos/photo_album.h"
#include "shell/message_box.h"

namespace fs = std::filesystem;

fs::path picturesFolder() { return photos::picturesFolder(); }

fs::path photoAlbumFolder() { return photos::photoAlbumFolder(); }

std::vector<fs::path> listPhotoFiles(const fs::path& folder) {
  struct Found {
    fs::file_time_type modified;
    fs::path path;
  };
  std::vector<Found> found;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  // A folder that cannot be opened gives an empty list; a failed advance ends the walk with what
  // was found so far.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      // Without this the next increment would descend into the hidden folder.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".tif" || ext == ".tiff") {
      // Kept apart from the loop's error: a photo whose time cannot be read stays listed, sorted
      // as the oldest.
      std::error_code timeError;
      const fs::file_time_type modified = it->last_write_time(timeError);
      found.push_back({timeError ? fs::file_time_type::min() : modified, it->path()});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Equal times fall back to the path, so the order does not depend on how the directory is
    // walked.
    return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
  });
  std::vector<fs::path> files;
  files.reserve(found.size());
  for (Found& f : found) files.push_back(std::move(f.path));
  return files;
}

fs::path savePhotoToAlbum(const gfx::Image& image, int* error) { return photos::saveImageToAlbum(image, error); }

std::string albumSaveFailureMessage(int error) {
  return fnd::localizedString(kAlbumSaveFailedMessage) + "\n" + writeFailureReason(error, "album", photoAlbumFolder());
}
