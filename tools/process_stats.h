#pragma once
// What this process has used so far, for the benchmarks and the fault tests.

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace velmar {

inline double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A kilobyte figure of /proc/self/status, such as "VmRSS" or "VmHWM"; 0 where there is none.
inline long statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == field + ":") {
      status >> value;
      return value;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

}  // namespace velmar
