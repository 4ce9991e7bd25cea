#pragma once
// SIGINT, SIGTERM, SIGHUP (and whichever else is asked for) brought into the
// event loop: the handler only writes the signal's number to a pipe, which
// is all a handler may safely do, and the loop reads it and tells. So a
// program that is told to end can still send the stop a read-out owes and
// leave its files whole. One per process.

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>
#include <memory>
#include <vector>

namespace velmar {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(std::initializer_list<int> numbers, QObject* parent = nullptr);
  ~QuitSignals() override;  // the signals' default actions again
  bool watching() const { return notifier_ != nullptr; }

  // The signal's default action: for a way out that its sender expects.
  static void raiseAgain(int number);

 signals:
  void received(int number);

 private:
  void drain();
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<int> numbers_;
};

}  // namespace velmar
