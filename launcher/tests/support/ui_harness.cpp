#include "support/ui_harness.h"

#include <thread>

#include "main/lang/catalog.h"

Harness::Harness() : context_(ImGui::CreateContext()) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {1152, 768};
  register_fonts();
  unsigned char* pixels;
  int width, height;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  // Every harness starts in English, whatever an earlier test chose.
  lang::use_language(lang::english_language());
  app = std::make_unique<App>();
  app->dir = dir.path();
  app->url = "http://127.0.0.1:1/";
  app->sound = Sound::create(dir.path());
  app->last_check = now;
  app->rate_at = now;
  app->found->set(std::vector<std::string>{});
}

Harness::~Harness() {
  // Worker threads a test started (a check, a scan, a game watch) hold references to the shared state;
  // they must be done before the process's statics go away.
  for (int i = 0; i < 1000 && (app->shared.use_count() > 1 || app->found.use_count() > 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  app.reset();
  ImGui::DestroyContext(context_);
}

void Harness::frame(std::optional<Picture> screenshot) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  time += io.DeltaTime;
  // Between frames, as the window shell does: glyphs the last frame announced join the atlas.
  if (app->refresh_fonts(1.0f)) {
    unsigned char* pixels;
    int width, height;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  }
  gui->frame_started(Clock::now());
  ImGui::NewFrame();
  Frame frame{gui, now, time, std::move(screenshot)};
  app->update(frame);
  ImGui::Render();
}

void Harness::move_to(float x, float y) {
  ImGui::GetIO().MousePos = {x, y};
  frame();
}

void Harness::click(float x, float y) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = {x, y};
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
}

void Harness::type(const std::string& text) {
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
  frame();
}

void Harness::press(ImGuiKey key) {
  ImGuiIO& io = ImGui::GetIO();
  // Each named key stands for itself, as a backend maps its own key codes.
  io.KeyMap[key] = key;
  io.KeysDown[key] = true;
  frame();
  io.KeysDown[key] = false;
  frame();
}

Harness::Clock::duration Harness::redraw_delay() const {
  auto deadline = gui->deadline();
  return deadline ? *deadline - Clock::now() : Clock::duration::max();
}

Phase Harness::settle() {
  for (int i = 0; i < 6000; ++i) {
    auto kind = app->shared->phase.get().kind;
    if (kind != PhaseKind::Checking && kind != PhaseKind::Updating) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The check thread's last act comes after the phase it sets (the written files reach the disk behind
  // the finished screen): it is over once it lets go of the shared state.
  for (int i = 0; i < 6000 && app->shared.use_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return app->shared->phase.get();
}
