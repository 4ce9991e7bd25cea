// Only in the ThreadSanitizer build (VELMAR_TSAN), linked into the programs
// and test programs that start other programs.
//
// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child
// shares this process's memory until it execs. The ThreadSanitizer that
// comes with gcc 12 takes every clone() for a fork and, in the child, does
// what it does after a fork: it forgets every other thread and the locks
// held. In shared memory that happens to the parent as well, and from then
// on the parent's locks go unseen (every std::mutex reads as no lock at all,
// so a guarded queue is reported as a race) or the next thread it starts
// ends the process ("starting new threads after multi-threaded fork").
//
// This clone() comes first in the symbol search, before the sanitizer's:
// a clone that shares memory goes straight to the C library, so the
// sanitizer's bookkeeping stays the parent's; the child only sets up its
// descriptors and execs. Any other clone (a true fork) still goes through
// the sanitizer.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
  va_list rest;
  va_start(rest, argument);
  auto* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  auto* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const auto library = reinterpret_cast<Clone>(::dlsym(::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone"));
  static const auto sanitizer = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
  return ((flags & CLONE_VM) ? library : sanitizer)(function, stack, flags, argument, parentTid, tls, childTid);
}
