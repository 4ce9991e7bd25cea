// One scrape of /metrics from the exporter, over loopback as Prometheus
// makes it, against building the same text in process.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/report.h"
#include "monitor/prometheus_exporter.h"

namespace {

velmar::PrometheusExporter* exporter = nullptr;

// A series as a scrape finds it: a quantity with limits, points and gaps,
// a read-out and a clock reading, so that every metric stands.
void fillExporter() {
  velmar::Quantity quantity;
  quantity.unit = QStringLiteral("°C");
  quantity.value1 = -20;
  quantity.raw2 = 100;
  quantity.value2 = 30;
  quantity.lower = 2;
  quantity.upper = 8;
  for (int second = 0; second < 100; ++second) {
    velmar::MonitorPoint point;
    point.time = QDateTime::fromSecsSinceEpoch(1'800'000'000 + second, Qt::UTC);
    if (second % 10 != 9) point.raw = static_cast<std::uint8_t>(40 + second % 30);
    point.quantity = quantity;
    if (point.raw) point.side = quantity.sideOf(*point.raw);
    exporter->takePoint(point);
  }
  exporter->readOutStored(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
  exporter->clockOffset(-1.5);
}

// A whole HTTP exchange on a fresh connection; the size of the answer.
std::size_t scrape(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  static const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != ssize_t(request.size())) std::abort();
  std::size_t total = 0;
  char buffer[16384];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) total += std::size_t(got);
  ::close(fd);
  return total;
}

}  // namespace

int main() {
  velmar::PrometheusExporter served(QStringLiteral("bench"), {QStringLiteral("127.0.0.1"), 0});
  if (const auto error = served.start()) {
    std::fprintf(stderr, "%s\n", qPrintable(*error));
    return 1;
  }
  exporter = &served;
  fillExporter();
  using namespace velmar::bench;
  const std::uint16_t port = served.port();
  const double scrapeSeconds = medianSeconds(500, [&] { scrape(port); });
  std::size_t size = 0;
  const double textSeconds = medianSeconds(500, [&] { size += served.exposition().size(); });
  printRow("scrape of /metrics over loopback, fresh connection (median)", ms(scrapeSeconds),
           us(textSeconds) + " (the text in process)", times(scrapeSeconds / textSeconds), "≤ 5 ms",
           scrapeSeconds <= 5e-3 && size > 0);
  return 0;
}
