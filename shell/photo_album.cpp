#include "shell/photo_album.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/photos/photo_album.h"

namespace fs = std::filesystem;

fs::path picturesFolder() { return photos::picturesFolder(); }

fs::path photoAlbumFolder() { return photos::photoAlbumFolder(); }

std::vector<fs::path> listPhotoFiles(const fs::path& folder, size_t limit) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator() && files.size() < limit; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".tif" || ext == ".tiff") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

fs::path savePhotoToAlbum(const gfx::Image& image) { return photos::saveImageToAlbum(image); }
