#pragma once
// One row of the benchmark table: a figure, what it is measured against,
// the ratio, the target, and whether the target is met.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace velmar::bench {

inline void printRow(const std::string& figure, const std::string& measured, const std::string& floor,
                     const std::string& ratio, const std::string& target, bool met) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), floor.c_str(), ratio.c_str(),
              target.c_str(), met ? "met" : "MISSED");
  std::fflush(stdout);
}

inline std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

inline std::string ms(double seconds) { return format("%.2f ms", seconds * 1e3); }
inline std::string us(double seconds) { return format("%.1f µs", seconds * 1e6); }
inline std::string times(double ratio) { return format("%.2f×", ratio); }

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median time of `runs` runs of `work`, in seconds.
template <typename Work>
double medianSeconds(int runs, Work&& work) {
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(seconds);
}

}  // namespace velmar::bench
