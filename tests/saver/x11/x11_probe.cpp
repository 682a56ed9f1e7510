// x11_probe: the tests' own small X client, for looking at what Vigil's programs draw.
//   x11_probe box WINDOW       reads WINDOW's contents ("root" for the screen's root window,
//                              or an id in decimal or 0x hex) and prints
//                              "size WxH nonblack N box X,Y,WxH" (the bounding box of the
//                              pixels that are not black; "box none" when every one is)
//   x11_probe window WxH       makes a plain window of that size (a dark red background, no
//                              children), maps it, prints its id in decimal once it is mapped
//                              and keeps it until the probe is killed (the server then
//                              destroys it)
// The display is DISPLAY's, and its screen number picks the screen. Exit status 0 on success,
// 1 when the server refuses, 2 for a usage error.
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr, "usage: x11_probe box WINDOW | x11_probe window WxH\n");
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

int box(xcb_connection_t* c, xcb_screen_t* screen, const std::string& which) {
  xcb_window_t window = screen->root;
  if (which != "root") {
    char* end = nullptr;
    const unsigned long id = std::strtoul(which.c_str(), &end, 0);
    if (!end || *end != '\0' || id == 0) return usage();
    window = static_cast<xcb_window_t>(id);
  }
  xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geo) {
    std::fprintf(stderr, "x11_probe: no window %s\n", which.c_str());
    return 1;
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
    return 1;
  }
  if (depth != 24 && depth != 32) {
    std::fprintf(stderr, "x11_probe: depth %d is not read here\n", depth);
    std::free(image);
    return 1;
  }
  const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
  const int stride = xcb_get_image_data_length(image) / 4 / (h > 0 ? h : 1);
  const Lit lit = lit_pixels(pixels, w, h, stride);
  std::free(image);
  if (lit.count == 0)
    std::printf("size %dx%d nonblack 0 box none\n", w, h);
  else
    std::printf("size %dx%d nonblack %ld box %d,%d,%dx%d\n", w, h, lit.count, lit.x0, lit.y0,
                lit.x1 - lit.x0 + 1, lit.y1 - lit.y0 + 1);
  return 0;
}

int window(xcb_connection_t* c, xcb_screen_t* screen, const std::string& size) {
  unsigned w = 0, h = 0;
  if (std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192)
    return usage();
  const xcb_window_t id = xcb_generate_id(c);
  const uint32_t values[] = {0x800000u, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, id);
  xcb_flush(c);
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
    std::free(e);
    if (mapped) break;
  }
  std::printf("%u\n", id);
  std::fflush(stdout);
  // Kept until killed; the server's events are read so that nothing piles up.
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) std::free(e);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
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
  if (command == "box")
    status = box(c, screen, argv[2]);
  else if (command == "window")
    status = window(c, screen, argv[2]);
  else
    status = usage();
  xcb_disconnect(c);
  return status;
}
