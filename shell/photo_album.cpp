#include "shell/photo_album.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"

namespace fs = std::filesystem;

fs::path picturesFolder() {
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / "Pictures";
}

fs::path photoAlbumFolder() { return picturesFolder() / "Fotavia"; }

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

fs::path savePhotoToAlbum(const gfx::Image& image) {
  const fs::path album = photoAlbumFolder();
  std::error_code error;
  fs::create_directories(album, error);
  if (error) {
    fnd::logf("album: cannot make %s: %s", album.c_str(), error.message().c_str());
    return {};
  }
  const fnd::Data bytes = gfx::encodeJPEG(image, 92);
  if (bytes.empty()) return {};
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", n);
    const fs::path path = album / name;
    if (fs::exists(path, error)) continue;
    if (!fnd::writeFileAtomically(path, bytes)) return {};
    return path;
  }
  fnd::log("album: no free file name");
  return {};
}
