#pragma once
// Calls handed from worker threads to the thread an object lives in, run
// there from its event loop in the order they came, never once the
// mailbox is gone. Like QMetaObject::invokeMethod with a functor, but the
// calls wait in a queue of our own under a std::mutex, and only a bare
// wake-up goes through Qt's event queue. Qt is not built with
// ThreadSanitizer, so the locks of its event queue are invisible to it and
// every functor handed over there reads as a race; a std::mutex it sees,
// so what the calls carry is checked, and a real race in it is still found.

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

namespace velmar {

class ThreadMailbox : public QObject {
  Q_OBJECT

 public:
  // The calls run in the thread this is created in.
  explicit ThreadMailbox(QObject* parent = nullptr) : QObject(parent) {}

  // From any thread; returns at once.
  void post(std::function<void()> call);

 private:
  Q_INVOKABLE void deliver();

  std::mutex mutex_;
  std::vector<std::function<void()>> calls_;  // under mutex_
  bool wakeUpPosted_ = false;                 // under mutex_
};

}  // namespace velmar
