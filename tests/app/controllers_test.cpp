// The main window's controllers on their own, without the window: what
// each keeps and tells through its own interface.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/app_settings.h"
#include "app/connection_controller.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "link/logger_session.h"
#include "tests/test_support.h"

using namespace velmar;
using namespace velmar::test;

namespace {

Quantity centimetres(double upper) {
  Quantity quantity;
  quantity.unit = QStringLiteral("cm");
  quantity.upper = upper;
  return quantity;
}

// A connection with the two lines it fills in a window of their own, and
// the person at the desk giving up at the start-up box.
class Connection : public ::testing::Test {
 protected:
  Connection() {
    lastTold->setGeometry(8, 101, 345, 13);
    prompts.warning = [this](const QString&, const QString& text) { warnings << text; };
    prompts.startupError = [this](const QString& text, const QString&, const QStringList&, const PortAttempt&,
                                  const PortCheck&) {
      startupErrors << text;
      return StartupChoice::Quit;
    };
  }
  std::unique_ptr<ConnectionController> connectionOn(LoggerLink& onLink) {
    return std::make_unique<ConnectionController>(onLink, settings, prompts, clockHint, lastTold, &window);
  }

  QTemporaryDir dir;
  AppSettings settings{dir.path()};
  QStringList warnings, startupErrors;
  UserPrompts prompts;
  QWidget window;
  QLabel* clockHint = new QLabel(&window);
  QLabel* lastTold = new QLabel(&window);
  LoggerLink link;
};

}  // namespace

// A change of the quantity is in force for the run and told at once, also
// where velmar.ini cannot take it; the reason comes back to be told.
TEST(AppSettings, AQuantityChosenIsInForceAndToldWhetherOrNotItCanBeSaved) {
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "saved" : "velmar.ini is a folder");
    QTemporaryDir dir;
    if (!writable) {
      ASSERT_TRUE(QDir(dir.path()).mkdir("velmar.ini"));
    }
    AppSettings settings(dir.path());
    QSignalSpy told(&settings, &AppSettings::quantityChanged);
    const auto error = settings.setQuantity(centimetres(90), LimitRule{});
    EXPECT_EQ(error.has_value(), !writable);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(settings.quantity(), centimetres(90));
    if (writable) {
      EXPECT_EQ(readQuantity(IniFile(settings.settingsPath())).quantity, centimetres(90));
    }
  }
}

TEST_F(Connection, OpensThePortTheSettingsNameWritesThemBackAndOpensItOnce) {
  SimulatedLogger logger;
  const auto connection = connectionOn(link);
  EXPECT_EQ(connection->openAtStart({logger.terminal(), 115200, {}}), StartupChoice::Connected);
  EXPECT_TRUE(link.port().isOpen());
  EXPECT_EQ(connection->OpenPort(), SerialPort::AlreadyOpen);
  const IniFile written(settings.settingsPath());
  EXPECT_EQ(written.readString(SettingsSection, "comport", {}), logger.terminal());
  EXPECT_EQ(written.readInteger(SettingsSection, "baud", 0), 115200);
  EXPECT_TRUE(startupErrors.isEmpty());

  // A port that is not there: the box, and the user gives up.
  LoggerLink other;
  EXPECT_EQ(connectionOn(other)->openAtStart({dir.filePath("no-such-port"), 9600, {}}), StartupChoice::Quit);
  EXPECT_EQ(startupErrors, QStringList{"Kann COM-Port nicht öffnen !"});
  EXPECT_FALSE(other.port().isOpen());
}

// The line stands in the group whose click reads the RAM: it takes only
// the room its text needs, and never more than the group gives it.
TEST_F(Connection, TheLastToldLineIsOnlyAsWideAsItsText) {
  const auto connection = connectionOn(link);
  EXPECT_EQ(lastTold->width(), 0);  // nothing told yet
  connection->tellNotSent(command::ReadRam, QString::fromUtf8(UnpluggedReason));
  EXPECT_EQ(lastTold->text(), QString::fromUtf8("RAM lesen nicht gesendet: Logger getrennt"));
  EXPECT_GT(lastTold->width(), 0);
  EXPECT_LT(lastTold->width(), 345);  // the rest of the strip stays the group's
  EXPECT_TRUE(warnings.isEmpty());    // only an erase, or a line that never goes quiet, comes in a box
  connection->tellNotSent(command::StartLogging1min, QString(200, u'x'));
  EXPECT_EQ(lastTold->width(), 345);
  connection->tellNotSent(command::EraseFlash, QString::fromUtf8(NoReadOutReason));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].startsWith(QString::fromUtf8("Der Flash wurde nicht gelöscht"))) << warnings[0].toStdString();
}
