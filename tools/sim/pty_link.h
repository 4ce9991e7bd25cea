#pragma once
// The simulator's end of a pseudo-terminal. The program under test opens the
// terminal's path as if it were a serial device. Besides velmar-sim, the
// port, session, reliability and CLI tests and the benchmarks play the
// logger's end of the line through it.

#include <string>

#include "core/unique_fd.h"

namespace velmar::sim {

class PtyLink {
 public:
  PtyLink();  // throws std::runtime_error when no pseudo-terminal can be had
  const std::string& terminalPath() const { return path_; }
  int fd() const { return master_.get(); }

 private:
  UniqueFd master_;
  // Held open so that the program closing its end (or not having opened it
  // yet) never hangs up the terminal under the simulator.
  UniqueFd keepAlive_;
  std::string path_;
};

}  // namespace velmar::sim
