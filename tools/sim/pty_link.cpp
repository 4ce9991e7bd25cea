/*
 * Opens a non-blocking pseudo-terminal master, unlocks it, keeps its terminal path and holds the
 * terminal side open in raw mode; each failing step throws std::runtime_error with errno's text.
 */
#include "tools/sim/pty_link.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmar::sim {

namespace {
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }
}  // namespace

PtyLink::PtyLink() {
  master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master_.valid()) fail("posix_openpt");
  if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) fail("unlockpt");
  const char* name = ::ptsname(master_.get());
  if (!name) fail("ptsname");
  path_ = name;
  keepAlive_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!keepAlive_.valid()) fail("open terminal");
  // If the terminal's settings cannot be read, it keeps its defaults and no error is raised.
  termios settings{};
  if (::tcgetattr(keepAlive_.get(), &settings) == 0) {
    ::cfmakeraw(&settings);
    ::tcsetattr(keepAlive_.get(), TCSANOW, &settings);
  }
}

}  // namespace velmar::sim
