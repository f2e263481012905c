/*
 * Keeps one suffix and unit offset per thread, which a live PXScopedUniformNames sets and the
 * static lookups read.
 */
#include "engine/uniform_names.h"

#include <utility>

namespace {

struct UniformNames {
  std::string suffix;
  GLuint unitOffset = 0;
};
thread_local UniformNames uniformNames;

}  // namespace

PXScopedUniformNames::PXScopedUniformNames(std::string suffix, GLuint unitOffset) {
  uniformNames = {std::move(suffix), unitOffset};
}

// Resets to empty instead of restoring earlier values, so scopes on one thread must not nest.
PXScopedUniformNames::~PXScopedUniformNames() { uniformNames = {}; }

const char* PXScopedUniformNames::programName(const char* name, std::string& storage) {
  if (uniformNames.suffix.empty()) return name;
  storage = name;
  storage += uniformNames.suffix;
  return storage.c_str();
}

GLuint PXScopedUniformNames::unitOffset() { return uniformNames.unitOffset; }
