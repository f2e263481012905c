/*
 * Turns a resource name into a decoded image. Both lookups go through find(), which cleans and
 * checks the name, asks the cache, and on a miss has load() walk the scaled file names until one
 * exists. The cache and its mutex are the only shared state; the lock is dropped between the
 * lookup and the store.
 */
#include "platform/ui/image_named.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

struct Cache {
  // Held for each access to the map, never while a file is decoded.
  std::mutex mutex;
  // Keyed by bare name and preferred scale, not the scale of the file found: a plain file found on
  // a scale 3 screen is stored under 3.
  std::map<std::pair<std::string, int>, std::shared_ptr<gfx::Image>> images;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// 1, 2 or 3: the file suffix that suits the screen.
int preferredScale() {
  // Scales between the whole steps go to the nearer one: 2.25 takes 2, 2.5 takes 3.
  const double scale = mainScreen().scale;
  if (scale >= 2.5) return 3;
  if (scale >= 1.5) return 2;
  return 1;
}

std::string fileName(const std::string& base, int scale) {
  return scale == 1 ? base + ".png" : base + "@" + std::to_string(scale) + "x.png";
}

std::shared_ptr<gfx::Image> load(const std::string& base, int preferred, bool logMissing) {
  // Row preferred - 1 is the search order, so preferred must be 1, 2 or 3.
  const int order[3][3] = {{1, 2, 3}, {2, 3, 1}, {3, 2, 1}};
  for (int scale : order[preferred - 1]) {
    auto path = fnd::bundlePathForResource(fileName(base, scale));
    if (!path) continue;
    auto image = gfx::decodeImageFile(path->string());
    if (!image) return nullptr;  // the reader or decoder has logged why
    // A 60 pixel wide "@3x" file becomes 20 points wide.
    return image->withScaleAndOrientation(scale, gfx::Orientation::Up);
  }
  if (logMissing) fnd::logf("imageNamed: no image named \"%s\" in the bundle", base.c_str());
  return nullptr;
}

std::shared_ptr<gfx::Image> find(std::string_view name, bool logMissing) {
  std::string base(name);
  // Only one ".png" is cut, and a name that is nothing but ".png" keeps it.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
  if (base.empty() || !fnd::isPlainFileName(fileName(base, 3))) {
    fnd::logf("imageNamed: refused the image name \"%s\"", std::string(name).c_str());
    return nullptr;
  }
  const int preferred = preferredScale();
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.images.find({base, preferred});
    if (it != c.images.end()) return it->second;
  }
  // Decoding happens outside the lock; two threads racing for one name keep
  // the first image stored.
  auto image = load(base, preferred, logMissing);
  if (!image) return nullptr;
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.images.emplace(std::make_pair(base, preferred), std::move(image)).first->second;
}

}  // namespace

std::shared_ptr<gfx::Image> imageNamed(std::string_view name) { return find(name, true); }

std::shared_ptr<gfx::Image> firstImageNamed(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names)
    if (auto image = find(name, false)) return image;
  std::string all;
  for (const std::string_view name : names) all += (all.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  fnd::logf("imageNamed: none of %s in the bundle", all.c_str());
  return nullptr;
}

// A find() still decoding while this runs stores its image afterwards, so the cache may not stay
// empty.
void clearImageCache() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.images.clear();
}

}  // namespace ui
