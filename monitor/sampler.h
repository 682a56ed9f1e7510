// Sampler: takes a Sample of this machine from /proc, /sys and statvfs.
// Owns the three places it reads from (roots of /proc and /sys, and the directory whose file
// system is the current drive), so tests point it at small fixture trees. It keeps no state
// between samples; deltas are the reply builder's business.
#pragma once

#include <filesystem>

#include "sample.h"

namespace vigil::monitor {

struct SamplerPaths {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path directory = ".";  // its file system is the "current drive"
};

class Sampler {
 public:
  explicit Sampler(SamplerPaths paths = {});

  // Reads every figure now. Never throws for a missing or unreadable file: that figure stays empty.
  Sample take() const;

 private:
  std::optional<double> read_clock_mhz() const;
  void read_drive(Sample& s) const;

  SamplerPaths paths_;
};

}  // namespace vigil::monitor
