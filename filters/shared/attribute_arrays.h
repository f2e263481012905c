#pragma once
// What the sprite filters (the bokeh lights, the lens blur's spots) draw
// their vertex arrays with.

#include <cstdint>
#include <vector>

#include "platform/gl/gl.h"

// Attribute arrays enabled for one draw, disabled again afterwards so the
// next program of this context never reads our client memory.
class PXAttributeArrays {
 public:
  explicit PXAttributeArrays(GLuint program) : program_(program) {}
  ~PXAttributeArrays() {
    for (GLint location : enabled_) glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
  void set(const char* name, int32_t size, GLenum type, const void* data) {
    const GLint location = glGetAttribLocation(program_, name);
    if (location < 0) return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), size, type, GL_FALSE, 0, data);
    enabled_.push_back(location);
  }

 private:
  GLuint program_;
  std::vector<GLint> enabled_;
};
