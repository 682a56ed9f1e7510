// make_banner OUTDIR: draws the saver's pictures once, into OUTDIR/banner.jpg (the 300 x 60
// colour banner of the panel) and OUTDIR/icon.png (the window's 16 x 16 icon). The results are
// committed under saver/resources/; run this again only to change them.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// An open eye: the saver's mark.
void draw_eye(QPainter& p, QPointF centre, double w, const QColor& lid, const QColor& iris) {
  // The height of the curves' control points, not of the eye: a quadratic curve rises half as far.
  // For w = 44, h is 24.2 and each lid reaches 12.1 from the centre.
  const double h = w * 0.55;
  QPainterPath eye;
  eye.moveTo(centre.x() - w / 2, centre.y());
  eye.quadTo(centre.x(), centre.y() - h, centre.x() + w / 2, centre.y());
  eye.quadTo(centre.x(), centre.y() + h, centre.x() - w / 2, centre.y());
  p.setPen(QPen(lid, w / 14.0));
  p.setBrush(QColor(10, 20, 40));
  p.drawPath(eye);
  // The gradient's radius is a little larger than the iris drawn with it (0.19 w), so its end
  // colour falls just outside the edge.
  QRadialGradient g(centre, w * 0.2);
  g.setColorAt(0, iris.lighter(160));
  g.setColorAt(1, iris);
  // Without this the lid's outline would also be drawn round the iris, the pupil and the
  // highlight.
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, w * 0.19, w * 0.19);
  p.setBrush(QColor(5, 10, 20));
  p.drawEllipse(centre, w * 0.08, w * 0.08);
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawEllipse(centre + QPointF(w * 0.06, -w * 0.06), w * 0.03, w * 0.03);
}

QImage banner() {
  QImage img(300, 60, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, 300, 60);
  bg.setColorAt(0, QColor(8, 24, 58));
  bg.setColorAt(0.6, QColor(12, 70, 110));
  bg.setColorAt(1, QColor(0, 130, 140));
  p.fillRect(img.rect(), bg);

  // A faint trace of a CPU graph across the banner.
  QPainterPath trace;
  const double ys[] = {46, 40, 44, 30, 36, 22, 34, 28, 38, 18, 26, 32, 20, 30, 24};
  // The count must match the array. The last point lies at 60 + 14 * 17 = 298, just inside the
  // 300-pixel width.
  for (int i = 0; i < 15; ++i) {
    const QPointF pt(60 + i * 17.0, ys[i]);
    if (i == 0)
      trace.moveTo(pt);
    else
      trace.lineTo(pt);
  }
  p.setPen(QPen(QColor(120, 220, 230, 90), 2));
  // A path is filled with the current brush even when it is open, so the trace needs none.
  p.setBrush(Qt::NoBrush);
  p.drawPath(trace);

  // The eye spans x 10 to 54 before its outline, which leaves room for the texts from x 64 on.
  draw_eye(p, QPointF(32, 30), 44, QColor(150, 230, 240), QColor(0, 170, 190));

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(30);
  title.setBold(true);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(64, 2, 230, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VIGIL"));

  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(11);
  p.setFont(sub);
  p.setPen(QColor(190, 235, 240));
  p.drawText(QRectF(66, 38, 230, 16), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("system statistics screen saver"));
  p.setPen(QPen(QColor(150, 230, 240), 1));
  // At y 37.5 a one-pixel pen covers exactly the row from 37 to 38, so antialiasing does not smear
  // it over two rows.
  p.drawLine(QPointF(66, 37.5), QPointF(290, 37.5));
  return img;
}

QImage icon() {
  QImage img(16, 16, QImage::Format_ARGB32);
  // A new image's pixels are uninitialised; the corners outside the rounded square keep this
  // transparency.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(8, 24, 58));
  p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
  draw_eye(p, QPointF(8, 8), 14, QColor(150, 230, 240), QColor(0, 170, 190));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_banner OUTDIR\n");
    return 2;
  }
  // Drawing text needs the application object, so it is made before the banner.
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  // The icon is drawn and written only if the banner was saved.
  const bool ok = banner().save(dir + QStringLiteral("/banner.jpg"), "JPEG", 92) &&
                  icon().save(dir + QStringLiteral("/icon.png"), "PNG");
  return ok ? 0 : 1;
}
