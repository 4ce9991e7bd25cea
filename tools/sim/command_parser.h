#pragma once
// Splits the bytes the PC sends into logger commands. The PC sends commands
// without framing, so the parser recognises them by their shape and drops
// any byte that starts no command.

#include <string>
#include <string_view>
#include <vector>

namespace velmar::sim {

struct Command {
  enum Kind { ReadFlash, Measure, ReadRam, Erase, StartLogging, Stop, SetClock };
  Kind kind;
  int intervalSeconds = 0;                // StartLogging
  int weekday = 0, hour = 0, minute = 0;  // SetClock
};

class CommandParser {
 public:
  std::vector<Command> feed(std::string_view bytes);

 private:
  std::string pending_;
};

}  // namespace velmar::sim
