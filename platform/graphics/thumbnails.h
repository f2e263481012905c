#pragma once
// Thumbnails of photo files through the desktop's shared thumbnail cache,
// which every desktop program reads and fills: PNG files under
// <cache>/thumbnails/normal (at most 128 pixels a side) and
// <cache>/thumbnails/large (at most 256), named by the MD5 of the photo's
// file URI, each carrying the photo's URI and modification time
// ("Thumb::URI", "Thumb::MTime"). An entry counts only while both still
// match the photo (and its "Thumb::Size", when the entry has one): a photo
// that was changed or replaced is thumbnailed again.
//
// A thumbnail shows the photo upright (its orientation applied) and keeps
// its aspect, never larger than the photo. Made ones are written atomically,
// readable by the user alone (files 0600, folders 0700). A photo that
// cannot be read is remembered under the cache's "fail" folder in this
// program's name, so it is not read again until it changes.
//
// <cache> is fnd::cacheRoot(), read on every call. Safe on any thread.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/image.h"

namespace gfx {

enum class ThumbnailSize { Normal, Large };

// 128 or 256.
int thumbnailPixels(ThumbnailSize size);
// The smallest size whose thumbnails have `pixels` on their longer side;
// Large when none does.
ThumbnailSize thumbnailSizeFor(double pixels);

// "file://" and the absolute, normalised path, every byte but the
// unreserved characters and "/" percent-encoded.
std::string fileURI(const std::filesystem::path& path);

// Where the photo's thumbnail of that size is kept.
std::filesystem::path thumbnailFile(const std::filesystem::path& photo, ThumbnailSize size);

enum class ThumbnailSource { Cache, Photo, Failed };

// The photo's thumbnail, scale 1: from the cache when its entry is valid,
// else made from the photo (a JPEG decoded at reduced size) and put in the
// cache. nullptr when the photo cannot be read (logged the first time).
// `source` says where the answer came from.
std::shared_ptr<Image> loadThumbnail(const std::filesystem::path& photo, ThumbnailSize size,
                                     ThumbnailSource* source = nullptr);

}  // namespace gfx
