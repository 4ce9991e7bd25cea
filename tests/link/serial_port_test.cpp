/*
 * Drives SerialPort against a pseudo-terminal whose far end the test writes and reads directly. A
 * read is armed with startRead and polled with pollRead. It completes once the line has been quiet
 * longer than the read interval, or once ReadSize bytes are in. The received bytes then sit in
 * rxBuffer until the next startRead. queueCounts shows bytes taken in but not yet handed over.
 * Each fixture test gets a fresh pty and port, opened at 9600 with a read armed.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <memory>
#include <string>

#include "link/serial_port.h"
#include "tests/test_support.h"
#include "tools/sim/pty_link.h"

using namespace velmar;
using velmar::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// A pseudo-terminal whose far end the test drives like a logger would.
class PortOnPty : public ::testing::Test {
 protected:
  // The first read is armed here, so tests that start with send() need no startRead of their own.
  void SetUp() override {
    ASSERT_EQ(port.open(QString::fromStdString(pty->terminalPath()), 9600), SerialPort::Opened)
        << port.errorText().toStdString();
    port.startRead();
  }
  // Writes to the far end until every byte is taken; a short or failed write waits 1 ms and
  // retries with the rest.
  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(pty->fd(), bytes.data() + sent, bytes.size() - sent);
      if (n > 0)
        sent += std::size_t(n);
      else
        test::idleFor(1ms);  // the terminal is full: let the port drain it
    }
  }
  // Copies count bytes from the port's receive buffer, so compare only after pollRead reports that
  // count.
  std::string rx(std::uint32_t count) const {
    return std::string(reinterpret_cast<const char*>(port.rxBuffer()), count);
  }
  SerialPort::ReadStatus waitForRead() {
    SerialPort::ReadStatus status;
    // The lambda keeps the last status, so the caller gets the poll that reported completion.
    waitUntil([&] { return (status = port.pollRead()).completed; });
    return status;
  }

  // Declared before port, so port is destroyed first and closes while its terminal still exists.
  std::unique_ptr<sim::PtyLink> pty = std::make_unique<sim::PtyLink>();
  SerialPort port;
};

}  // namespace

TEST(SerialPortOpen, ReturnsDeviceFailedForWhatIsNoSerialDevice) {
  QTemporaryDir dir;
  test::writeFile(dir.filePath("plain-file"), "x");
  // A missing path, a plain file, a directory and an empty name, each of which must fail to open.
  const QString cases[] = {dir.filePath("missing"), dir.filePath("plain-file"), dir.path(), QString()};
  for (const QString& name : cases) {
    SerialPort port;
    EXPECT_EQ(port.open(name, 9600), SerialPort::DeviceFailed) << name.toStdString();
    EXPECT_FALSE(port.errorText().isEmpty());
    EXPECT_FALSE(port.isOpen());
  }
}

TEST_F(PortOnPty, RefusesASecondOpenerEvenAsRoot) {
  SerialPort second;
  // The device is held by the fixture's port, so a second SerialPort cannot open it.
  EXPECT_EQ(second.open(QString::fromStdString(pty->terminalPath()), 9600), SerialPort::DeviceFailed);
  EXPECT_FALSE(second.errorText().isEmpty());
  // Opening the same device again on the open port reports AlreadyOpen and leaves it open, so the
  // close below releases it.
  EXPECT_EQ(port.open(QString::fromStdString(pty->terminalPath()), 9600), SerialPort::AlreadyOpen);
  port.close();
  EXPECT_EQ(second.open(QString::fromStdString(pty->terminalPath()), 9600), SerialPort::Opened);
}

TEST_F(PortOnPty, WritesReachTheFarEnd) {
  port.write("1P", 2);
  std::string received;
  ASSERT_TRUE(waitUntil([&] {
    char buffer[16];
    // Reads from the far end, so the check sees what actually crossed the terminal.
    const ssize_t n = ::read(pty->fd(), buffer, sizeof buffer);
    if (n > 0) received.append(buffer, std::size_t(n));
    return received.size() >= 2;
  }));
  EXPECT_EQ(received, "1P");
}

TEST_F(PortOnPty, ReadCompletesOnlyAfterAGapLongerThanTheInterval) {
  struct Case {
    int intervalMs;
    std::chrono::milliseconds pauseWithin;  // well below the interval: the same read
  };
  // At 10 ms both halves go back to back; at 100 ms a 20 ms pause falls within the interval, so
  // the read must not end at it.
  for (const Case& c : {Case{10, 0ms}, Case{100, 20ms}}) {
    SCOPED_TRACE(c.intervalMs);
    port.setReadInterval(c.intervalMs);
    port.startRead();
    send("ab");
    if (c.pauseWithin > 0ms) test::idleFor(c.pauseWithin);
    send("cd");
    // Timed from after the last send, so a completion sooner than the interval shows the gap was
    // not waited for.
    QElapsedTimer sinceLastByte;
    sinceLastByte.start();
    const SerialPort::ReadStatus status = waitForRead();
    EXPECT_GE(sinceLastByte.elapsed(), c.intervalMs);
    ASSERT_TRUE(status.completed);
    EXPECT_EQ(rx(status.count), "abcd");
  }
}

TEST_F(PortOnPty, AStallOfTheProgramIsNoPauseOnTheLine) {
  for (const int intervalMs : {10, 100}) {
    SCOPED_TRACE(intervalMs);
    port.setReadInterval(intervalMs);
    port.startRead();
    send("first half, ");
    // "first half, " is 12 bytes; waiting for them makes sure the port has taken the first half
    // before the second is sent.
    ASSERT_TRUE(waitUntil([&] { return port.queueCounts().input == 12; }));
    // The line goes on at once, while the program is busy for 300 ms.
    send("second half");
    // The thread sleeps, so the port is not serviced for 300 ms. The gap between the halves exists
    // only in the program, not on the line, and the read must still return both halves as one.
    QThread::msleep(300);
    const SerialPort::ReadStatus status = waitForRead();
    EXPECT_EQ(rx(status.count), "first half, second half");
  }
}

TEST_F(PortOnPty, BytesAfterACompletedReadWaitForTheNextRead) {
  port.setReadInterval(10);
  send("first");
  ASSERT_TRUE(waitForRead().completed);
  send("second");
  // "second" is 6 bytes, now counted as input but not handed over.
  ASSERT_TRUE(waitUntil([&] { return port.queueCounts().input == 6; }));
  // Not handed over until the next read is armed.
  EXPECT_EQ(port.pollRead().count, 5u);
  port.startRead();
  const SerialPort::ReadStatus next = waitForRead();
  EXPECT_EQ(rx(next.count), "second");
  // Once handed to the armed read, no input is left counted.
  EXPECT_EQ(port.queueCounts().input, 0);
}

TEST_F(PortOnPty, InputCountShowsAReadOutInProgress) {
  send(std::string(5000, 'x'));
  ASSERT_TRUE(waitUntil([&] { return port.queueCounts().input == 5000; }));
  // All 5000 bytes are counted, yet the read is still open until the line goes quiet.
  EXPECT_FALSE(port.pollRead().completed);
  EXPECT_EQ(waitForRead().count, 5000u);
}

TEST_F(PortOnPty, AFullBufferCompletesTheReadAndTheRestWaits) {
  std::string stream(SerialPort::ReadSize + 10, '\0');
  // The multiply-and-modulo pattern gives varying bytes, so a slice taken from the wrong offset
  // shows as a mismatch.
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = char(i * 31 % 251);
  send(stream);
  const SerialPort::ReadStatus status = waitForRead();
  // The read ends at ReadSize even though 10 more bytes are on the way.
  ASSERT_EQ(status.count, SerialPort::ReadSize);
  EXPECT_TRUE(rx(status.count) == stream.substr(0, SerialPort::ReadSize));
  port.startRead();
  const SerialPort::ReadStatus rest = waitForRead();
  // The 10 bytes left over arrive in the next armed read.
  EXPECT_EQ(rx(rest.count), stream.substr(SerialPort::ReadSize));
}

TEST_F(PortOnPty, HangupClosesTheDevice) {
  QSignalSpy disconnected(&port, &SerialPort::disconnected);
  // Destroying the pty closes the far end, which the port sees as a hangup.
  pty.reset();
  ASSERT_TRUE(waitUntil([&] { return !port.isOpen(); }, 2s));
  EXPECT_EQ(disconnected.count(), 1);
  // Nothing is left that could report readiness again.
  test::idleFor(200ms);
  EXPECT_EQ(disconnected.count(), 1);
  EXPECT_FALSE(port.pollRead().completed);
}
