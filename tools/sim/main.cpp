// velmar-sim: a simulated Velmar logger on a pseudo-terminal.
// Prints the terminal's path as its first line, then answers the PC's
// commands until it gets SIGTERM or SIGINT.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "tools/sim/command_parser.h"
#include "tools/sim/logger_model.h"
#include "tools/sim/pty_link.h"

using namespace velmar::sim;
using Clock = std::chrono::steady_clock;

namespace {

// Set by the signal handler and checked by the main loop, which ends at its next turn.
volatile sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

struct Options {
  long baud = 0;  // 0: as fast as the terminal takes it
  double speedup = 1;
  std::size_t flashSize = LoggerModel::DefaultFlashSize;
  std::string flashFile;
  int demoDays = 0;
  bool demoEndsNow = false;
  std::string recordFile;
  std::optional<int> measurement;
  std::size_t pauseAfter = 0;  // bytes of a dump before its pause; 0: none
  int pauseMs = 0;
  int flashDelayMs = 0;  // how long the answer to "F" keeps the PC waiting
};

void usage() {
  std::cerr << "usage: velmar-sim [--baud N] [--speedup X] [--flash-size N]\n"
               "                  [--flash FILE | --demo-days N [--demo-ends now]] [--record FILE]\n"
               "                  [--measurement V] [--pause-after N --pause-ms T]\n"
               "                  [--flash-delay-ms T]\n"
               "  --baud N        pace answers at N baud (10 bits a byte); 0 = full speed\n"
               "  --speedup X     run the logger's clock X times faster than real time\n"
               "  --flash-size N  flash memory of N bytes (default 262144)\n"
               "  --flash FILE    start with this flash content\n"
               "  --demo-days N   start with N days of logging at one-minute intervals\n"
               "  --demo-ends now ... that end now (else they begin on a Monday at 08:00)\n"
               "  --record FILE   append every byte received to FILE\n"
               "  --measurement V answer every measurement with V\n"
               "  --pause-after N pause each flash dump after its first N bytes ...\n"
               "  --pause-ms T    ... for T milliseconds\n"
               "  --flash-delay-ms T  begin the answer to \"F\" only after T milliseconds\n";
}

// Every option takes a value. A name without one, an unknown name, or "--demo-ends" with anything
// but "now" gives nullopt and the usage text. Numbers are read with atoi, atol or atof, so a
// non-number becomes 0.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[++i];
    if (name == "--baud")
      options.baud = std::atol(value);
    else if (name == "--speedup")
      options.speedup = std::atof(value);
    else if (name == "--flash-size")
      options.flashSize = std::size_t(std::atol(value));
    else if (name == "--flash")
      options.flashFile = value;
    else if (name == "--demo-days")
      options.demoDays = std::atoi(value);
    else if (name == "--demo-ends" && std::string(value) == "now")
      options.demoEndsNow = true;
    else if (name == "--record")
      options.recordFile = value;
    else if (name == "--measurement")
      options.measurement = std::atoi(value);
    else if (name == "--pause-after")
      options.pauseAfter = std::size_t(std::atol(value));
    else if (name == "--pause-ms")
      options.pauseMs = std::atoi(value);
    else if (name == "--flash-delay-ms")
      options.flashDelayMs = std::atoi(value);
    else
      return std::nullopt;
  }
  if (options.speedup <= 0 || options.flashSize == 0 || options.baud < 0 || options.pauseMs < 0 ||
      options.flashDelayMs < 0)
    return std::nullopt;
  // "--demo-ends now" only moves the demo days, so it needs --demo-days.
  if (options.demoEndsNow && options.demoDays <= 0) return std::nullopt;
  return options;
}

// The PC's local clock `days` days ago, as the logger would have shown it.
LoggerClock clockDaysAgo(int days) {
  // Days back on the calendar, at the same wall-clock time, whatever
  // daylight saving did in between.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // mktime normalises a day of month below 1 into earlier months. Setting tm_isdst to -1 lets it
  // pick that date's daylight-saving state, so the hour stays the same.
  local.tm_mday -= days;
  local.tm_isdst = -1;
  std::mktime(&local);
  // tm_wday counts Sunday as 0, while the logger counts it as 7.
  return {local.tm_wday == 0 ? 7 : local.tm_wday, local.tm_hour, local.tm_min};
}

// Sends an answer at the configured pace without ever blocking the loop,
// and without waking it more often than every 10 ms while it paces.
class Sender {
 public:
  static constexpr auto Slice = std::chrono::milliseconds(10);

  Sender(int fd, long baud) : fd_(fd), baud_(baud) {}
  bool busy() const { return sent_ < pending_.size(); }
  // `pauseAt`, if not 0: the line goes quiet for `pause` after that many bytes.
  void queue(const std::string& bytes, std::size_t pauseAt = 0, std::chrono::milliseconds pause = {}) {
    // When idle, a new answer starts a fresh buffer and a fresh pace. An answer queued while
    // another is still going out is appended and paced from the same start.
    if (!busy()) {
      pending_.clear();
      sent_ = 0;
      paceStart_ = Clock::now();
    }
    // pauseAt is counted from this answer's first byte and stored as an index into pending_. A
    // later queue call replaces any earlier pause.
    pauseAt_ = pauseAt > 0 ? pending_.size() + pauseAt : 0;
    pause_ = pause;
    pending_ += bytes;
  }
  void abort() {
    pending_.clear();
    sent_ = 0;
  }
  // Whether the terminal was full at the last write: only then is it worth
  // waiting for it to take more.
  bool waitingForRoom() const { return busy() && full_; }
  // How long the loop may sleep before bytes are due again.
  int sleepMs() const {
    // When idle or blocked on a full terminal, the loop waits up to 20 ms. poll wakes sooner on
    // input, or on POLLOUT while the terminal is full.
    if (!busy()) return 20;
    if (full_) return 20;
    // During a pause the loop sleeps until the pause ends, rounded up so it does not wake too
    // early.
    if (const auto now = Clock::now(); now < resumeAt_)
      return int(std::chrono::ceil<std::chrono::milliseconds>(resumeAt_ - now).count());
    // Unpaced output is written at once, so poll should not wait.
    if (baud_ == 0) return 0;
    return int(Slice.count());
  }
  void pump() {
    full_ = false;
    while (busy()) {
      const auto now = Clock::now();
      if (now < resumeAt_) return;
      std::size_t allowed = pending_.size() - sent_;
      // The write is capped at the pause point, so sent_ lands exactly on pauseAt_ and the
      // equality test below catches it.
      if (pauseAt_ > sent_) allowed = std::min(allowed, pauseAt_ - sent_);
      if (baud_ > 0) {
        const double seconds = std::chrono::duration<double>(now - paceStart_).count();
        // At 10 bits a byte, 9600 baud allows 480 bytes within 0,5 s of paceStart_; only those
        // beyond sent_ may go now.
        const auto due = std::size_t(seconds * double(baud_) / 10.0);
        if (due <= sent_) return;
        allowed = std::min(allowed, due - sent_);
      }
      // Each write call is capped at 64 KiB.
      const ssize_t written = ::write(fd_, pending_.data() + sent_, std::min<std::size_t>(allowed, 65536));
      if (written <= 0) {
        full_ = true;  // poll says when it has room
        return;
      }
      sent_ += std::size_t(written);
      if (sent_ == pauseAt_) {
        resumeAt_ = Clock::now() + pause_;
        paceStart_ += pause_;  // the pace goes on after the pause, not ahead of it
      }
    }
  }

 private:
  int fd_;
  long baud_;
  std::string pending_;
  std::size_t sent_ = 0;
  std::size_t pauseAt_ = 0;
  std::chrono::milliseconds pause_{};
  Clock::time_point paceStart_;
  Clock::time_point resumeAt_{};
  bool full_ = false;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  // SIGTERM and SIGINT only set the flag, so the loop ends and main returns 0. SIGPIPE is ignored,
  // so a write to a terminal whose other side is gone fails with an error instead of ending the
  // program.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  try {
    // --flash wins over --demo-days when both are given; with neither, the flash stays erased.
    LoggerModel logger(options->flashSize);
    if (!options->flashFile.empty())
      logger.loadFlash(readFile(options->flashFile));
    else if (options->demoDays > 0)
      logger.loadFlash(demoFlash(options->demoDays, options->flashSize,
                                 options->demoEndsNow ? clockDaysAgo(options->demoDays) : LoggerClock{1, 8, 0}));

    // fclose runs when record goes out of scope, including when an exception leaves the try block.
    std::unique_ptr<FILE, int (*)(FILE*)> record(nullptr, &std::fclose);
    if (!options->recordFile.empty()) {
      record.reset(std::fopen(options->recordFile.c_str(), "ab"));
      if (!record) throw std::runtime_error("cannot write " + options->recordFile);
    }

    PtyLink link;
    // std::endl flushes, so a process reading the output gets the path before any command is
    // answered.
    std::cout << link.terminalPath() << std::endl;

    const auto start = Clock::now();
    // Simulated seconds run speedup times faster than steady-clock time since start.
    const auto simulatedNow = [&] {
      return std::chrono::duration<double>(Clock::now() - start).count() * options->speedup;
    };
    CommandParser parser;
    Sender sender(link.fd(), options->baud);
    // A late answer to "F": it begins when due, unless a stop came first.
    bool flashDue = false;
    Clock::time_point flashDueAt{};
    const auto sendFlash = [&] {
      sender.queue(logger.flash(), options->pauseAfter, std::chrono::milliseconds(options->pauseMs));
    };

    while (!stopRequested) {
      // POLLOUT is asked for only while an answer waits for room, because a writable terminal
      // would otherwise wake poll at once on every turn.
      pollfd watch{link.fd(), short(POLLIN | (sender.waitingForRoom() ? POLLOUT : 0)), 0};
      ::poll(&watch, 1, sender.sleepMs());

      char buffer[4096];
      ssize_t received;
      while ((received = ::read(link.fd(), buffer, sizeof buffer)) > 0) {
        if (record) {
          std::fwrite(buffer, 1, std::size_t(received), record.get());
          // Flushing after each read keeps the file complete up to the last byte received, even if
          // the process is killed.
          std::fflush(record.get());
        }
        for (const Command& command : parser.feed({buffer, std::size_t(received)})) {
          const double now = simulatedNow();
          // Samples due by now are recorded before the command acts, so a flash dump or an erase
          // sees the log up to this moment.
          logger.advance(now);
          switch (command.kind) {
            case Command::ReadFlash:
              // With a delay, "F" only sets a due time, and the loop starts the dump once that
              // time passes.
              flashDue = options->flashDelayMs > 0;
              flashDueAt = Clock::now() + std::chrono::milliseconds(options->flashDelayMs);
              if (!flashDue) sendFlash();
              break;
            case Command::Measure:
              // --measurement V replaces the model's value and is sent as a single byte.
              sender.queue(std::string(1, char(options->measurement.value_or(logger.measurement(now)))));
              break;
            case Command::ReadRam: sender.queue(logger.ramImage(now)); break;
            case Command::Erase: logger.erase(); break;
            case Command::StartLogging: logger.startLogging(command.intervalSeconds, now); break;
            case Command::Stop:
              // Stop cuts off the answer in progress and cancels a delayed "F" dump that has not
              // yet begun.
              sender.abort();
              flashDue = false;
              break;
            case Command::SetClock: logger.setClock({command.weekday, command.hour, command.minute}, now); break;
          }
        }
      }
      // Logging continues between commands, not only when one arrives.
      logger.advance(simulatedNow());
      if (flashDue && Clock::now() >= flashDueAt) {
        flashDue = false;
        sendFlash();
      }
      // pump runs on every turn, including after a poll timeout, and sends whatever the pacing now
      // allows.
      sender.pump();
    }
  } catch (const std::exception& error) {
    // Any exception ends the program with exit code 1, while bad options end it earlier with 2.
    std::cerr << "velmar-sim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
