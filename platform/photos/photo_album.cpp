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

// IMG_0001.jpg to IMG_99999.jpg.
constexpr int kNameLimit = 100000;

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
  // Another editor may save at the same moment: a name is claimed without
  // replacing a file, and a name taken meanwhile moves on to the next.
  return fnd::writeNewFile(album, bytes, [](int n) {
    if (n >= kNameLimit) return std::string();
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", n);
    return std::string(name);
  });
}

}  // namespace photos
