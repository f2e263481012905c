#pragma once
// The names that a part's uniforms and texture units have in the program
// being drawn. A program of one step has them as the step writes them; a
// program made of several (engine/point_fusion.h) gives each part's uniform
// names a suffix of its own and moves its units past the parts before it.
// Whoever made such a program hands the names in (PXScopedUniformNames)
// while a part sets its uniforms; PXUniforms and PXRenderTarget's sampler
// binding follow them on this thread, knowing nothing of how the program was
// made.

#include <string>

#include "platform/gl/gl.h"

class PXScopedUniformNames {
 public:
  PXScopedUniformNames(std::string suffix, GLuint unitOffset);
  ~PXScopedUniformNames();
  PXScopedUniformNames(const PXScopedUniformNames&) = delete;
  PXScopedUniformNames& operator=(const PXScopedUniformNames&) = delete;

  // The name as the current program has it: `name` + this thread's suffix.
  static const char* programName(const char* name, std::string& storage);
  static GLuint unitOffset();
};
