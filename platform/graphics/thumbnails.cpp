#include "platform/graphics/thumbnails.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/md5.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"

namespace gfx {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxPhotoBytes = size_t{256} << 20;
// Far above any thumbnail; a bigger file in the cache is not one of ours.
constexpr size_t kMaxThumbnailBytes = size_t{4} << 20;
constexpr const char* kFailFolder = "fotavia-1";

struct PhotoStat {
  long long mtime = 0;
  long long size = 0;
};

std::optional<PhotoStat> statPhoto(const fs::path& photo) {
  struct stat st{};
  if (::stat(photo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return PhotoStat{static_cast<long long>(st.st_mtime), static_cast<long long>(st.st_size)};
}

fs::path absolutePhoto(const fs::path& photo) {
  std::error_code ec;
  fs::path absolute = fs::absolute(photo, ec);
  return (ec ? photo : absolute).lexically_normal();
}

const char* folderName(ThumbnailSize size) { return size == ThumbnailSize::Normal ? "normal" : "large"; }

const std::string* findText(const PngText& text, std::string_view key) {
  for (const auto& [k, v] : text) {
    if (k == key) return &v;
  }
  return nullptr;
}

// An entry of the cache (a thumbnail or a failure mark) as it is on disk,
// valid for this photo as it is now; nullptr when missing, damaged or stale.
std::shared_ptr<Image> readEntry(const fs::path& file, const std::string& uri, const PhotoStat& stat, int maxSide) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  const std::optional<fnd::Data> bytes = fnd::readFile(file, kMaxThumbnailBytes);
  // Anything but a PNG is not an entry, and is made again without a word.
  if (!bytes || sniffImageType(bytes->data(), bytes->size()) != ImageFileType::PNG) return nullptr;
  const std::string mtime = std::to_string(stat.mtime), size = std::to_string(stat.size);
  // An entry of another photo, or of this one before it changed, is told by
  // its text: checked before any pixel is decoded, as far as the text comes
  // before them (it does in ours), and once more after.
  const auto differs = [](const PngText& text, std::string_view key, const std::string& wanted) {
    const std::string* found = findText(text, key);
    return found && *found != wanted;
  };
  const auto stale = [&](const PngText& text) {
    return differs(text, "Thumb::URI", uri) || differs(text, "Thumb::MTime", mtime) ||
           differs(text, "Thumb::Size", size);
  };
  PngText text;
  std::shared_ptr<Image> image = decodePNG(
      bytes->data(), bytes->size(), &text, [&](const PngText& early, uint32_t width, uint32_t height) {
        return width <= uint32_t(maxSide) && height <= uint32_t(maxSide) && !stale(early);
      });
  if (!image || image->pixelWidth() > maxSide || image->pixelHeight() > maxSide) return nullptr;
  if (!findText(text, "Thumb::URI") || !findText(text, "Thumb::MTime") || stale(text)) return nullptr;
  return image;
}

// Makes the folder and whatever is missing above it up to the thumbnails
// folder, each private to the user.
bool makeFolder(const fs::path& folder, const fs::path& thumbnails) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  std::vector<fs::path> missing;
  for (fs::path dir = folder; !dir.empty() && !fs::exists(dir, ec); dir = dir.parent_path()) {
    missing.push_back(dir);
    if (dir == thumbnails || dir == dir.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    fnd::logf("thumbnails: cannot make %s: %s", folder.c_str(), ec.message().c_str());
    return false;
  }
  for (const fs::path& dir : missing) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return true;
}

void writeEntry(const fs::path& file, const fs::path& thumbnails, const Image& image, const PngText& text) {
  if (!makeFolder(file.parent_path(), thumbnails)) return;
  const fnd::Data png = encodePNG(image, text);
  if (png.empty()) return;  // logged
  fnd::writeFileAtomically(file, png, fnd::AtomicWriteOptions{0600, false});
}

const char* mimeType(ImageFileType type) {
  switch (type) {
    case ImageFileType::JPEG: return "image/jpeg";
    case ImageFileType::PNG: return "image/png";
    case ImageFileType::TIFF: return "image/tiff";
    case ImageFileType::Unknown: break;
  }
  return nullptr;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  (void)unused;
  return end == folder.end();
}

}  // namespace

int thumbnailPixels(ThumbnailSize size) { return size == ThumbnailSize::Normal ? 128 : 256; }

ThumbnailSize thumbnailSizeFor(double pixels) {
  return pixels <= thumbnailPixels(ThumbnailSize::Normal) ? ThumbnailSize::Normal : ThumbnailSize::Large;
}

std::string fileURI(const fs::path& path) {
  // The bytes the desktop's file managers keep as they are, so that their
  // entries and ours have the same names.
  static constexpr std::string_view kKept = "!$&'()*+,-./:=@_~";
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolutePhoto(path).string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kKept.find(char(c)) != std::string_view::npos) {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

fs::path thumbnailFile(const fs::path& photo, ThumbnailSize size) {
  return fnd::cacheRoot() / "thumbnails" / folderName(size) / (fnd::md5Hex(fileURI(photo)) + ".png");
}

std::shared_ptr<Image> loadThumbnail(const fs::path& photo, ThumbnailSize size, ThumbnailSource* source) {
  ThumbnailSource ignored;
  if (!source) source = &ignored;
  *source = ThumbnailSource::Failed;
  const fs::path absolute = absolutePhoto(photo);
  const std::optional<PhotoStat> stat = statPhoto(absolute);
  if (!stat) {
    fnd::logf("thumbnails: %s is not a readable file", absolute.c_str());
    return nullptr;
  }
  const std::string uri = fileURI(absolute);
  const std::string name = fnd::md5Hex(uri) + ".png";
  const fs::path thumbnails = fnd::cacheRoot() / "thumbnails";
  const fs::path file = thumbnails / folderName(size) / name;
  const int side = thumbnailPixels(size);
  if (auto cached = readEntry(file, uri, *stat, side)) {
    *source = ThumbnailSource::Cache;
    return cached;
  }
  const fs::path failMark = thumbnails / "fail" / kFailFolder / name;
  if (readEntry(failMark, uri, *stat, 1)) return nullptr;

  // The cache's own files are never thumbnailed into it.
  const bool keep = !isInside(absolute, absolutePhoto(thumbnails));
  PngText text = {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(stat->mtime)},
                  {"Thumb::Size", std::to_string(stat->size)}};
  std::shared_ptr<Image> photoImage;
  if (std::optional<fnd::Data> bytes = fnd::readFile(absolute, kMaxPhotoBytes)) {
    if (const char* mime = mimeType(sniffImageType(bytes->data(), bytes->size()))) {
      text.emplace_back("Thumb::Mimetype", mime);
    }
    photoImage = decodeImageForSize(bytes->data(), bytes->size(), side);
  }
  std::shared_ptr<Image> thumbnail;
  if (photoImage) {
    const Size upright = orientedPixelSize(*photoImage);
    const double k = std::min(1.0, side / std::max(upright.width, upright.height));
    const int width = std::max(1, int(std::lround(upright.width * k)));
    const int height = std::max(1, int(std::lround(upright.height * k)));
    thumbnail = bakeOrientation(*photoImage, width, height);
  }
  if (!thumbnail) {
    if (keep) {
      const uint8_t pixel[4] = {0, 0, 0, 0};
      if (auto mark = Image::createFromPixels(pixel, 4, 1, 1, PixelLayout::RGBAPremultiplied)) {
        writeEntry(failMark, thumbnails, *mark, text);
      }
    }
    return nullptr;
  }
  text.emplace_back("Software", "Fotavia");
  if (keep) writeEntry(file, thumbnails, *thumbnail, text);
  *source = ThumbnailSource::Photo;
  return thumbnail;
}

}  // namespace gfx
