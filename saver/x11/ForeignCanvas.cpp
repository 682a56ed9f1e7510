// The foreign window's side of vigil-hack: X events of that window in, pictures of the view out.
//
// The view is never shown: QWidget::render paints it into an image, which goes to the window
// with PutImage, in strips that fit the server's largest request. Only TrueColor visuals with
// eight bits per colour in 32-bit pixels are drawn (every X server of today's desktops; a
// depth-32 visual's alpha bits are set, so the picture is opaque).
//
// The window's size is only ever the server's answer to GetGeometry: a structure event (a
// configure, a reparent, a map) says only that it may have changed, and has the size asked
// for once the loop is idle. The last event seen is not enough: the hosts resize, reparent and
// map in quick bursts, and xcb reads events into its own queue whenever it waits for a reply or
// for room to write (a large PutImage), where the socket notifier never sees them. So the
// queue is also emptied after each drawing and each answer, and an answer is never older than
// the last event handled.
#include "ForeignCanvas.h"

#include <QPainter>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vigil/saver/ui/HackView.h"
#include "vigil/saver/x11/XcbOwned.h"

namespace vigil::saver {

namespace {

struct VisualInfo {
  const xcb_visualtype_t* type = nullptr;
  int depth = 0;
};

VisualInfo find_visual(xcb_connection_t* c, xcb_visualid_t id) {
  for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem;
       xcb_screen_next(&s)) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem;
         xcb_depth_next(&d)) {
      for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
           xcb_visualtype_next(&v)) {
        if (v.data->visual_id == id) return VisualInfo{v.data, d.data->depth};
      }
    }
  }
  return {};
}

int bits_per_pixel(xcb_connection_t* c, int depth) {
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); f.rem;
       xcb_format_next(&f)) {
    if (f.data->depth == depth) return f.data->bits_per_pixel;
  }
  return 0;
}

QString hex(std::uint32_t id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

}  // namespace

std::unique_ptr<ForeignCanvas> ForeignCanvas::open(std::uint32_t window, Failure& failure,
                                                   QString& error) {
  int screen_number = 0;
  XcbConnection connection(xcb_connect(nullptr, &screen_number));
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c)) {
    failure = Failure::NoDisplay;
    error = QStringLiteral("cannot open the X display %1")
                .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    return nullptr;
  }
  if (window == 0) {
    xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && s.rem; ++i) xcb_screen_next(&s);
    window = s.data->root;
  }
  // The events first, then the size: a window destroyed in between is seen either way.
  // (StructureNotify brings configures, reparents, maps and the destruction of the window.)
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
  const XcbOwned<xcb_generic_error_t> refused(xcb_request_check(
      c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask)));
  const XcbOwned<xcb_get_window_attributes_reply_t> attributes(
      refused ? nullptr
              : xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  const XcbOwned<xcb_get_geometry_reply_t> geometry(
      attributes ? xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr) : nullptr);
  if (!attributes || !geometry) {
    failure = Failure::NoWindow;
    error = QStringLiteral("no window %1 on this display").arg(hex(window));
    return nullptr;
  }
  const VisualInfo visual = find_visual(c, attributes->visual);
  const bool input_only = attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
  const int width = geometry->width, height = geometry->height;
  const bool drawable = !input_only && visual.type &&
                        (visual.type->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                         visual.type->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                        visual.type->red_mask == 0xff0000u && visual.type->green_mask == 0xff00u &&
                        visual.type->blue_mask == 0xffu && bits_per_pixel(c, visual.depth) == 32;
  if (!drawable) {
    failure = Failure::Visual;
    error =
        input_only
            ? QStringLiteral("window %1 is input-only: nothing can be drawn in it").arg(hex(window))
            : QStringLiteral(
                  "window %1 has a visual of depth %2 that is not drawn here "
                  "(only 8 bits per colour in 32-bit pixels)")
                  .arg(hex(window))
                  .arg(visual.depth);
    return nullptr;
  }

  // From here the canvas owns the connection.
  std::unique_ptr<ForeignCanvas> canvas(
      new ForeignCanvas(connection.release(), window, width, height));
  canvas->depth_ = visual.depth;
  canvas->alpha_bits_ = visual.depth == 32 ? 0xff000000u : 0u;
  canvas->black_ = canvas->alpha_bits_;
  canvas->swap_bytes_ = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  canvas->gc_ = xcb_generate_id(c);
  const std::uint32_t gc_values[] = {canvas->black_, 0};
  xcb_create_gc(c, canvas->gc_, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gc_values);
  xcb_flush(c);
  failure = Failure::None;
  return canvas;
}

ForeignCanvas::ForeignCanvas(xcb_connection_t* c, std::uint32_t window, int width, int height)
    : c_(c), window_(window), width_(width), height_(height) {}

void ForeignCanvas::show(HackView& view) {
  view_ = &view;
  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ForeignCanvas::read_events);
  // Exposures and changes come in bursts: each burst is drawn once, when the loop is idle.
  ask_size_soon_.setSingleShot(true);
  ask_size_soon_.setInterval(0);
  connect(&ask_size_soon_, &QTimer::timeout, this, &ForeignCanvas::ask_size);
  repaint_all_soon_.setSingleShot(true);
  repaint_all_soon_.setInterval(0);
  connect(&repaint_all_soon_, &QTimer::timeout, this, &ForeignCanvas::repaint_all);
  update_soon_.setSingleShot(true);
  update_soon_.setInterval(0);
  connect(&update_soon_, &QTimer::timeout, this, &ForeignCanvas::update_panel);
  connect(view_, &HackView::changed, &update_soon_, qOverload<>(&QTimer::start));
  const int width = width_, height = height_;
  width_ = height_ = -1;
  follow_size(width, height);
  // The window may have changed while Qt started; events that came in with a reply wait in
  // the connection's queue, not on its socket.
  ask_size_soon_.start();
  QTimer::singleShot(0, this, &ForeignCanvas::read_events);
}

ForeignCanvas::~ForeignCanvas() {
  delete notifier_;
  notifier_ = nullptr;
  xcb_disconnect(c_);
}

void ForeignCanvas::lose(bool display) {
  if (lost_) return;
  lost_ = true;
  display_lost_ = display;
  if (notifier_) notifier_->setEnabled(false);
  ask_size_soon_.stop();
  repaint_all_soon_.stop();
  update_soon_.stop();
  emit gone();
}

void ForeignCanvas::read_events() {
  if (lost_) return;
  for (;;) {
    const XcbOwned<xcb_generic_event_t> e(xcb_poll_for_event(c_));
    if (!e) break;
    switch (e->response_type & 0x7f) {
      case XCB_EXPOSE:
        if (reinterpret_cast<xcb_expose_event_t*>(e.get())->window == window_)
          repaint_all_soon_.start();
        break;
      case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<xcb_configure_notify_event_t*>(e.get())->window == window_)
          ask_size_soon_.start();
        break;
      case XCB_REPARENT_NOTIFY:
        if (reinterpret_cast<xcb_reparent_notify_event_t*>(e.get())->window == window_)
          ask_size_soon_.start();
        break;
      case XCB_MAP_NOTIFY:
        if (reinterpret_cast<xcb_map_notify_event_t*>(e.get())->window == window_)
          ask_size_soon_.start();
        break;
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(e.get())->window == window_) {
          lose(false);
          return;
        }
        break;
      default:
        // Errors (response type 0) come only for a window destroyed a moment ago; its
        // DestroyNotify follows.
        break;
    }
  }
  if (xcb_connection_has_error(c_)) lose(true);
}

void ForeignCanvas::ask_size() {
  if (lost_) return;
  const XcbOwned<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr));
  // No answer: the window is gone, and its DestroyNotify is on its way.
  if (geometry) follow_size(geometry->width, geometry->height);
  // The wait may have queued events; any structure event among them asks again.
  read_events();
}

void ForeignCanvas::follow_size(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  const qreal dpr = view_->devicePixelRatioF();
  view_->fit(
      QSize(static_cast<int>(std::ceil(width / dpr)), static_cast<int>(std::ceil(height / dpr))));
  repaint_all_soon_.start();
}

QImage ForeignCanvas::panel_image(QSize size) const {
  const qreal dpr = view_->devicePixelRatioF();
  StatsPanel* panel = view_->panel();
  QImage image(panel->size() * dpr, QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::black);
  panel->render(&image);
  image.setDevicePixelRatio(1.0);
  if (image.size() == size) return image;
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QRect ForeignCanvas::panel_rect() const {
  // The panel's edges in the window's pixels, each rounded on its own: at a scale below 1
  // the box keeps within the window's share of the view.
  const qreal f = view_->devicePixelRatioF() * view_->panel_scale();
  const QRect g = view_->panel()->geometry();
  const QPoint top_left(qRound(g.x() * f), qRound(g.y() * f));
  const QPoint end(qRound((g.x() + g.width()) * f), qRound((g.y() + g.height()) * f));
  return QRect(top_left, QSize(end.x() - top_left.x(), end.y() - top_left.y()));
}

void ForeignCanvas::repaint_all() {
  if (lost_) return;
  fill_black(QRect(0, 0, width_, height_));
  last_rect_ = panel_rect();
  last_image_ = panel_image(last_rect_.size());
  put(last_image_, last_rect_.topLeft());
  xcb_flush(c_);
  // Writing the picture may have queued events.
  read_events();
}

void ForeignCanvas::update_panel() {
  if (lost_) return;
  const QRect rect = panel_rect();
  QImage image = panel_image(rect.size());
  if (rect == last_rect_ && image == last_image_) return;
  if (rect == last_rect_) {
    put(image, rect.topLeft());
  } else {
    // One picture of old and new place together: black, the panel at its new place.
    const QRect both = rect.united(last_rect_);
    QImage joined(both.size(), QImage::Format_RGB32);
    joined.fill(Qt::black);
    QPainter(&joined).drawImage(rect.topLeft() - both.topLeft(), image);
    put(joined, both.topLeft());
  }
  last_rect_ = rect;
  last_image_ = std::move(image);
  xcb_flush(c_);
  read_events();
}

void ForeignCanvas::fill_black(const QRect& r) {
  const QRect clipped = r.intersected(QRect(0, 0, width_, height_));
  if (clipped.isEmpty()) return;
  const xcb_rectangle_t rect{static_cast<int16_t>(clipped.x()), static_cast<int16_t>(clipped.y()),
                             static_cast<uint16_t>(clipped.width()),
                             static_cast<uint16_t>(clipped.height())};
  xcb_poly_fill_rectangle(c_, window_, gc_, 1, &rect);
}

void ForeignCanvas::put(const QImage& image, QPoint at) {
  // Only the part inside the window goes out.
  const QRect inside = QRect(at, image.size()).intersected(QRect(0, 0, width_, height_));
  if (inside.isEmpty()) return;
  const int width = inside.width();
  // The largest request, in bytes, less PutImage's own 24.
  const std::size_t most = static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4 - 24;
  const int rows_per_strip =
      std::max(1, static_cast<int>(most / (static_cast<std::size_t>(width) * 4)));
  std::vector<std::uint32_t> strip;
  for (int y = inside.top(); y <= inside.bottom(); y += rows_per_strip) {
    const int rows = std::min(rows_per_strip, inside.bottom() + 1 - y);
    strip.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
      const auto* line =
          reinterpret_cast<const std::uint32_t*>(image.constScanLine(y + row - at.y()));
      std::uint32_t* out =
          strip.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
      for (int x = 0; x < width; ++x) {
        std::uint32_t p = (line[inside.left() - at.x() + x] & 0xffffffu) | alpha_bits_;
        if (swap_bytes_) p = __builtin_bswap32(p);
        out[x] = p;
      }
    }
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(rows), static_cast<int16_t>(inside.left()),
                  static_cast<int16_t>(y), 0, static_cast<uint8_t>(depth_),
                  static_cast<std::uint32_t>(strip.size() * 4),
                  reinterpret_cast<const uint8_t*>(strip.data()));
  }
}

}  // namespace vigil::saver
