// x11_probe: the tests' own small X client, for looking at what Vigil's programs draw.
//   x11_probe box WINDOW       reads WINDOW's contents ("root" for the screen's root window,
//                              or an id in decimal or 0x hex) and prints
//                              "size WxH nonblack N box X,Y,WxH" (the bounding box of the
//                              pixels that are not black; "box none" when every one is)
//   x11_probe window WxH [unmapped]
//                              makes a plain window of that size (a dark red background, no
//                              children), maps it (unless "unmapped"), prints its id in
//                              decimal once it is mapped (or made) and keeps it until the
//                              probe is killed (the server then destroys it)
//   x11_probe change WINDOW STEP...
//                              changes WINDOW as a host does, every step at once unless a
//                              step says wait: WxH (resize), reparent=ID (into window ID at
//                              0,0; "root" for the root window), map, unmap, wait=MS (sleep),
//                              selected (wait, up to 10 s, until another client has chosen
//                              Exposure events on it: the hack has taken it); returns once the
//                              server has done them all
//   x11_probe await WINDOW WxH X,Y,WxH MS [SLACK]
//                              reads WINDOW as box does every 10 ms until it is WxH with the
//                              box X,Y,WxH (each of the four within SLACK pixels, default 0)
//                              and prints "after N ms: " and the box line; after MS ms without
//                              it, "timeout: " and the last line, and status 1
// The display is DISPLAY's, and its screen number picks the screen. Exit status 0 on success,
// 1 when the server refuses, 2 for a usage error.
#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: x11_probe box WINDOW | x11_probe window WxH [unmapped]\n"
               "       x11_probe change WINDOW STEP... | x11_probe await WINDOW WxH X,Y,WxH MS "
               "[SLACK]\n");
  return 2;
}

xcb_screen_t* screen_of(xcb_connection_t* c, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (; it.rem; --number, xcb_screen_next(&it)) {
    if (number == 0) return it.data;
  }
  return nullptr;
}

// The pixels that are not black in a w x h image: how many, and the box around them.
struct Lit {
  long count;
  int x0, y0, x1, y1;  // x1 < x0 while none is lit
};

Lit lit_pixels(const uint32_t* pixels, int w, int h, int stride) {
  Lit lit{0, w, h, -1, -1};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((pixels[y * stride + x] & 0xffffffu) == 0) continue;
      ++lit.count;
      if (x < lit.x0) lit.x0 = x;
      if (y < lit.y0) lit.y0 = y;
      if (x > lit.x1) lit.x1 = x;
      if (y > lit.y1) lit.y1 = y;
    }
  }
  return lit;
}

// WINDOW as the commands take it: "root", or an id in decimal or 0x hex; 0 for neither.
xcb_window_t window_named(xcb_screen_t* screen, const std::string& which) {
  if (which == "root") return screen->root;
  char* end = nullptr;
  const unsigned long id = std::strtoul(which.c_str(), &end, 0);
  if (!end || *end != '\0' || id == 0 || id > 0xFFFFFFFFul) return 0;
  return static_cast<xcb_window_t>(id);
}

// What the server shows in the window, as box prints it.
struct Seen {
  int w = 0, h = 0;
  Lit lit{};
};

// Reads the window; false (and a line on standard error) when the server refuses.
bool read_window(xcb_connection_t* c, xcb_window_t window, const std::string& which, Seen& seen) {
  xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geo) {
    std::fprintf(stderr, "x11_probe: no window %s\n", which.c_str());
    return false;
  }
  const int w = geo->width, h = geo->height, depth = geo->depth;
  std::free(geo);
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                        static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
                          nullptr);
  if (!image) {
    std::fprintf(stderr, "x11_probe: the server gave no image of %s\n", which.c_str());
    return false;
  }
  if (depth != 24 && depth != 32) {
    std::fprintf(stderr, "x11_probe: depth %d is not read here\n", depth);
    std::free(image);
    return false;
  }
  const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
  const int stride = xcb_get_image_data_length(image) / 4 / (h > 0 ? h : 1);
  seen.w = w;
  seen.h = h;
  seen.lit = lit_pixels(pixels, w, h, stride);
  std::free(image);
  return true;
}

std::string box_line(const Seen& s) {
  char line[160];
  if (s.lit.count == 0)
    std::snprintf(line, sizeof line, "size %dx%d nonblack 0 box none", s.w, s.h);
  else
    std::snprintf(line, sizeof line, "size %dx%d nonblack %ld box %d,%d,%dx%d", s.w, s.h,
                  s.lit.count, s.lit.x0, s.lit.y0, s.lit.x1 - s.lit.x0 + 1,
                  s.lit.y1 - s.lit.y0 + 1);
  return line;
}

int box(xcb_connection_t* c, xcb_screen_t* screen, const std::string& which) {
  const xcb_window_t window = window_named(screen, which);
  if (window == 0) return usage();
  Seen seen;
  if (!read_window(c, window, which, seen)) return 1;
  std::printf("%s\n", box_line(seen).c_str());
  return 0;
}

int await(xcb_connection_t* c, xcb_screen_t* screen, char** args, int count) {
  if (count != 4 && count != 5) return usage();
  const xcb_window_t window = window_named(screen, args[0]);
  int w = 0, h = 0, bx = 0, by = 0, bw = 0, bh = 0, slack = 0;
  if (window == 0 || std::sscanf(args[1], "%dx%d", &w, &h) != 2 ||
      std::sscanf(args[2], "%d,%d,%dx%d", &bx, &by, &bw, &bh) != 4)
    return usage();
  const long limit = std::strtol(args[3], nullptr, 10);
  if (count == 5) slack = static_cast<int>(std::strtol(args[4], nullptr, 10));
  const auto near = [slack](int a, int b) { return a - b <= slack && b - a <= slack; };
  const auto start = std::chrono::steady_clock::now();
  std::string last = "nothing read";
  for (;;) {
    Seen seen;
    if (read_window(c, window, args[0], seen)) {
      last = box_line(seen);
      const Lit& l = seen.lit;
      if (seen.w == w && seen.h == h && l.count > 0 && near(l.x0, bx) && near(l.y0, by) &&
          near(l.x1 - l.x0 + 1, bw) && near(l.y1 - l.y0 + 1, bh)) {
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
        std::printf("after %ld ms: %s\n", ms, last.c_str());
        return 0;
      }
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("timeout: %s\n", last.c_str());
  return 1;
}

// True once a client other than the window's maker has chosen Exposure events on it.
bool exposure_chosen(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (!a) return false;
  const bool chosen = (a->all_event_masks & XCB_EVENT_MASK_EXPOSURE) != 0;
  std::free(a);
  return chosen;
}

int change(xcb_connection_t* c, xcb_screen_t* screen, char** args, int count) {
  if (count < 2) return usage();
  const xcb_window_t window = window_named(screen, args[0]);
  if (window == 0) return usage();
  for (int i = 1; i < count; ++i) {
    const std::string step = args[i];
    unsigned w = 0, h = 0;
    if (step == "map") {
      xcb_map_window(c, window);
    } else if (step == "unmap") {
      xcb_unmap_window(c, window);
    } else if (step.rfind("reparent=", 0) == 0) {
      const xcb_window_t parent = window_named(screen, step.substr(9));
      if (parent == 0) return usage();
      xcb_reparent_window(c, window, parent, 0, 0);
    } else if (step.rfind("wait=", 0) == 0) {
      xcb_flush(c);
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::strtol(step.c_str() + 5, nullptr, 10)));
    } else if (step == "selected") {
      int tries = 0;
      while (!exposure_chosen(c, window)) {
        if (++tries > 1000) {
          std::fprintf(stderr, "x11_probe: nobody chose Exposure on %s within 10 s\n", args[0]);
          return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (std::sscanf(step.c_str(), "%ux%u", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 &&
               h <= 8192) {
      const uint32_t size[] = {w, h};
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    } else {
      return usage();
    }
  }
  // A round trip: the server has done every step when its answer comes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (xcb_connection_has_error(c)) return 1;
  return 0;
}

int window(xcb_connection_t* c, xcb_screen_t* screen, const std::string& size, bool mapped) {
  unsigned w = 0, h = 0;
  if (std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192)
    return usage();
  const xcb_window_t id = xcb_generate_id(c);
  const uint32_t values[] = {0x800000u, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  if (mapped) {
    xcb_map_window(c, id);
    xcb_flush(c);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
      const bool map_notify = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
      std::free(e);
      if (map_notify) break;
    }
  } else {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  std::printf("%u\n", id);
  std::fflush(stdout);
  // Kept until killed; the server's events are read so that nothing piles up.
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) std::free(e);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  int number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &number);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "x11_probe: cannot open the display\n");
    return 1;
  }
  xcb_screen_t* screen = screen_of(c, number);
  if (!screen) return 1;
  const std::string command = argv[1];
  int status = 2;
  if (command == "box" && argc == 3)
    status = box(c, screen, argv[2]);
  else if (command == "window" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "unmapped")))
    status = window(c, screen, argv[2], argc == 3);
  else if (command == "change")
    status = change(c, screen, argv + 2, argc - 2);
  else if (command == "await")
    status = await(c, screen, argv + 2, argc - 2);
  else
    status = usage();
  xcb_disconnect(c);
  return status;
}
