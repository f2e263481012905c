#include "platform/photos/photo_album.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"

namespace fs = std::filesystem;

namespace photos {
namespace {

// The album is where an edit is kept: little enough loss that the file
// reads back within a level or two of what was rendered.
constexpr int kAlbumJPEGQuality = 95;

}  // namespace

fs::path picturesFolder() { return fnd::picturesRoot(); }

fs::path photoAlbumFolder() { return picturesFolder() / "Fotavia"; }

fs::path saveImageToAlbum(const gfx::Image& image) {
  const fs::path album = photoAlbumFolder();
  std::error_code error;
  fs::create_directories(album, error);
  if (error) {
    fnd::logf("album: cannot make %s: %s", album.c_str(), error.message().c_str());
    return {};
  }
  const fnd::Data bytes = gfx::encodeJPEG(image, kAlbumJPEGQuality);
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

}  // namespace photos
