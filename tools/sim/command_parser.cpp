/*
 * Splits a byte stream into logger commands. feed appends the new bytes to pending_ and repeatedly
 * asks parseOne to match one command at its front. A complete command is returned and its bytes
 * dropped, and an incomplete one waits in pending_ for the next feed. A byte that starts no
 * command is dropped on its own, so parsing picks up again at the next byte.
 */
#include "tools/sim/command_parser.h"

#include "link/protocol.h"

namespace velmar::sim {

namespace {
constexpr char EscChar = char(Esc);

// How many bytes the command at the start of `bytes` takes: > 0 when complete,
// 0 when more bytes are needed, -1 when the first byte starts no command.
int parseOne(const std::string& bytes, Command& command) {
  const auto byteAt = [&](std::size_t i) { return std::uint8_t(bytes[i]); };
  switch (bytes[0]) {
    case 'F': command = {Command::ReadFlash}; return 1;
    case 'M': command = {Command::Measure}; return 1;
    case 'R': command = {Command::ReadRam}; return 1;
    case 'C': command = {Command::Erase}; return 1;
    case '1':
    case '6':
    // "1P", "6P" and "LP" start logging every 1, 6 or 60 seconds; a lone first byte waits for its
    // 'P'.
    case 'L': {
      if (bytes.size() < 2) return 0;
      if (bytes[1] != 'P') return -1;
      command = {Command::StartLogging};
      command.intervalSeconds = bytes[0] == '1' ? 1 : bytes[0] == '6' ? 6 : 60;
      return 2;
    }
    case EscChar: {
      if (bytes.size() < 2) return 0;
      // Three Esc bytes in a row mean stop.
      if (bytes[1] == EscChar) {
        if (bytes.size() < 3) return 0;
        if (bytes[2] != EscChar) return -1;
        command = {Command::Stop};
        return 3;
      }
      // Otherwise Esc begins a six-byte clock setting: Esc, hour, minute and weekday as flash
      // bytes, then Esc and 'R'. The hour byte must have its top bit set.
      if (byteAt(1) < 0x80) return -1;
      if (bytes.size() < 6) return 0;
      const FlashByte hour = decodeFlashByte(byteAt(1));
      const FlashByte minute = decodeFlashByte(byteAt(2));
      const FlashByte day = decodeFlashByte(byteAt(3));
      if (hour.kind != FlashByteKind::Hour || minute.kind != FlashByteKind::Minute ||
          day.kind != FlashByteKind::Weekday || bytes[4] != EscChar || bytes[5] != 'R')
        return -1;
      command = {Command::SetClock};
      command.weekday = day.value;
      command.hour = hour.value;
      command.minute = minute.value;
      return 6;
    }
    default: return -1;
  }
}
}  // namespace

std::vector<Command> CommandParser::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<Command> commands;
  while (!pending_.empty()) {
    Command command{Command::ReadFlash};
    const int used = parseOne(pending_, command);
    if (used == 0) break;
    if (used < 0) {
      // Dropping one byte rather than the whole buffer keeps any command that begins later in it.
      pending_.erase(0, 1);
      continue;
    }
    commands.push_back(command);
    pending_.erase(0, std::size_t(used));
  }
  return commands;
}

}  // namespace velmar::sim
