/*
 * Paints frames into a texture the size of the window, which keeps its pixels until a `bind` with
 * another size replaces it. The first `bind` also looks up the framebuffer calls, so the window's
 * context must be current by then. After drawing, `show` copies the texture to the window, while
 * `leave` only switches the target back.
 */
#include "shell/canvas.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

// OpenGL 3.0's framebuffer calls; the system's OpenGL library need not export them (Windows' does not),
// so they are asked of the context.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC remove = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blit = nullptr;
} gl;

template <typename Call>
bool ask(Call& call, const char* name) {
  call = reinterpret_cast<Call>(glfwGetProcAddress(name));
  return call != nullptr;
}

}  // namespace

// Deletes OpenGL objects, so the canvas must go before the window and its context; `run_window`
// declares its loop after the window handle for that order.
Canvas::~Canvas() { release(); }

bool Canvas::load() {
  return ask(gl.gen, "glGenFramebuffers") && ask(gl.remove, "glDeleteFramebuffers") &&
         ask(gl.bind, "glBindFramebuffer") && ask(gl.attach, "glFramebufferTexture2D") &&
         ask(gl.status, "glCheckFramebufferStatus") && ask(gl.blit, "glBlitFramebuffer");
}

void Canvas::release() {
  if (framebuffer_) gl.remove(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
  framebuffer_ = texture_ = 0;
  width_ = height_ = 0;
}

bool Canvas::bind(int width, int height) {
  // Cleared first, so `fresh_` is true only after a call that made a new texture, and an early
  // return leaves `show` nothing to copy.
  fresh_ = bound_ = false;
  if (support_ == Support::Unknown) support_ = load() ? Support::Yes : Support::No;
  if (support_ == Support::No || width <= 0 || height <= 0) return false;
  if (framebuffer_ && width == width_ && height == height_) {
    gl.bind(GL_FRAMEBUFFER, framebuffer_);
    return bound_ = true;
  }
  release();
  // The caller's texture binding is put back once the storage is made.
  GLint texture_before = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_before);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_before));
  gl.gen(1, &framebuffer_);
  gl.bind(GL_FRAMEBUFFER, framebuffer_);
  gl.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  if (gl.status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // Unbound here because `leave` does nothing once support is `No`; later calls then return
    // false without trying again.
    gl.bind(GL_FRAMEBUFFER, 0);
    release();
    support_ = Support::No;
    return false;
  }
  width_ = width, height_ = height;
  return fresh_ = bound_ = true;
}

void Canvas::show() {
  if (!bound_) return;
  gl.bind(GL_READ_FRAMEBUFFER, framebuffer_);
  gl.bind(GL_DRAW_FRAMEBUFFER, 0);
  gl.blit(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  leave();
}

void Canvas::leave() {
  // Until `load` has succeeded, `gl.bind` may be null.
  if (support_ == Support::Yes) gl.bind(GL_FRAMEBUFFER, 0);
  bound_ = false;
}
