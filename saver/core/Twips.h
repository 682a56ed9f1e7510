// Twips, the saver's only unit (1/1440 inch), and their conversion to the screen's pixels.
// The model everywhere holds twips; only the Qt edge turns them into pixels through a
// TwipsScale made from the screen's logical DPI (15 twips per pixel at 96 DPI).
#pragma once

#include <cmath>

namespace vigil::saver {

inline constexpr double kTwipsPerInch = 1440.0;

class TwipsScale {
 public:
  explicit constexpr TwipsScale(double twips_per_pixel = 15.0) : tpp_(twips_per_pixel) {}
  static TwipsScale from_dpi(double logical_dpi) {
    return TwipsScale(logical_dpi > 0 ? kTwipsPerInch / logical_dpi : 15.0);
  }

  double twips_per_pixel() const { return tpp_; }

  // A position in twips to the nearest pixel (half pixels go up, so that a box whose edges
  // sit on half pixels keeps its width in whole pixels).
  int to_pixels(double twips) const { return static_cast<int>(std::floor(twips / tpp_ + 0.5)); }
  // A pixel distance in twips, single precision like the model.
  float to_twips(double pixels) const { return static_cast<float>(pixels * tpp_); }

 private:
  double tpp_;
};

}  // namespace vigil::saver
