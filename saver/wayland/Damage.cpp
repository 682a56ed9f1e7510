// Row by row: a row that differs extends the current band and widens its columns; a row that
// does not closes the band.
#include "Damage.h"

#include <cstdint>
#include <cstring>

namespace vigil::saver::wayland {

std::vector<QRect> changed_bands(const QImage& picture, const QImage& patch, QPoint at) {
  std::vector<QRect> bands;
  // Pixels are read as whole 32-bit words below. Another depth gives an empty list, which the
  // caller can't tell from no change.
  if (picture.depth() != 32 || patch.depth() != 32) return bands;
  const QRect r = QRect(at, patch.size()) & picture.rect();
  if (r.isEmpty()) return bands;
  QRect band;
  const int n = r.width();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const auto* a = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y)) + r.left();
    const auto* b = reinterpret_cast<const std::uint32_t*>(patch.constScanLine(y - at.y())) +
                    (r.left() - at.x());
    // Besides skipping equal rows, this proves that some pixel differs, so the two scans below
    // stop inside the row.
    if (std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(std::uint32_t)) == 0) {
      if (!band.isNull()) bands.push_back(band);
      band = QRect();
      continue;
    }
    int first = 0, last = n - 1;
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
    // With n = 8 and differences at pixels 2 and 5, first is 2, last is 5 and the row is 4 pixels
    // wide; equal pixels between them are included.
    const QRect row(r.left() + first, y, last - first + 1, 1);
    // The union is a bounding box: columns 3 to 5 on one row and 8 to 9 on the next make a band of
    // columns 3 to 9.
    band = band.isNull() ? row : band.united(row);
  }
  // A band that reaches the last row has no equal row after it to close it.
  if (!band.isNull()) bands.push_back(band);
  return bands;
}

void copy_patch(QImage& picture, const QImage& patch, QPoint at, const QRect& rect) {
  const QRect r = rect & picture.rect() & QRect(at, patch.size());
  if (r.isEmpty() || picture.depth() != 32 || patch.depth() != 32) return;
  const auto bytes = static_cast<std::size_t>(r.width()) * sizeof(std::uint32_t);
  for (int y = r.top(); y <= r.bottom(); ++y) {
    std::memcpy(reinterpret_cast<std::uint32_t*>(picture.scanLine(y)) + r.left(),
                reinterpret_cast<const std::uint32_t*>(patch.constScanLine(y - at.y())) +
                    (r.left() - at.x()),
                bytes);
  }
}

}  // namespace vigil::saver::wayland
