// The watcher of the first-frame benchmark: starts a program and reports the seconds from its exec to
// the first lit pixel in the centre of its window (found by name) on the X display, then ends it.
//
//   frame_watch WINDOW_NAME PROGRAM [ARGUMENTS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

Window find(Display* display, Window under, const std::string& name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title) {
      if (name == title) found = children[i];
      XFree(title);
    }
    if (!found) found = find(display, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: frame_watch WINDOW_NAME PROGRAM [ARGUMENTS...]\n"), 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::fprintf(stderr, "frame_watch: no display\n"), 1;
  // A grab of a window not yet mapped is an empty answer, not the end of the watcher.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::string name = argv[1];
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  double seconds = -1;
  Window window = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    if (!window) window = find(display, DefaultRootWindow(display), name);
    if (window) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        XImage* image =
            XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (image) {
          unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
          XDestroyImage(image);
          if (pixel != 0) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
          }
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  if (seconds < 0) return std::fprintf(stderr, "frame_watch: no lit pixel within 30 s\n"), 1;
  std::printf("%.4f\n", seconds);
  return 0;
}
