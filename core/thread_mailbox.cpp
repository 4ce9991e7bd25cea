#include "core/thread_mailbox.h"

#include <QPointer>

#include <utility>

namespace velmar {

void ThreadMailbox::post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (std::exchange(wakeUpPosted_, true)) return;  // the wake-up on its way takes this call too
  }
  // By the method's name: Qt builds the event itself, nothing of ours crosses in it.
  QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void ThreadMailbox::deliver() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
    wakeUpPosted_ = false;
  }
  // A call may end the mailbox's owner, and the mailbox with it: then the
  // calls after it are dropped, as Qt drops the events of an object gone.
  const QPointer<ThreadMailbox> alive(this);
  for (const std::function<void()>& call : calls) {
    if (!alive) return;
    call();
  }
}

}  // namespace velmar
