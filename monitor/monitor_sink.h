#pragma once
// What a watched series tells whoever takes it in: the window's chart and
// desktop notice, velmar-cli's lines, the publishers. A sink is attached to
// the monitor and detached before it goes; it is called on the monitor's
// thread, at the point's tick, and must not wait on anything (a broker, a
// scrape, a slow disk): what it cannot do at once it queues.

#include "core/limit_watch.h"
#include "core/quantity.h"
#include "monitor/monitor_point.h"

namespace velmar {

class MonitorSink {
 public:
  virtual ~MonitorSink() = default;
  // A series has begun, at `intervalMs` between points.
  virtual void seriesStarted(int /*intervalMs*/) {}
  virtual void takePoint(const MonitorPoint& point) = 0;
  // An excursion beyond a limit that has lasted the alarm delay, or its end.
  virtual void takeCrossing(const LimitCrossing& /*crossing*/, const Quantity& /*quantity*/) {}
  virtual void seriesEnded() {}
};

}  // namespace velmar
