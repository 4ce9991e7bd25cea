// The connection in the real window: "Anschluss…" driven by keys as a
// keyboard sends them, the logger's clock against the PC's, and the line
// that says what the logger was last told.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/connection_dialog.h"
#include "app/port_field.h"
#include "tests/app/window_fixture.h"
#include "tools/sim/pty_link.h"

using namespace velmar;
using namespace velmar::test;
using namespace std::chrono_literals;

namespace {

class ConnectionWindow : public WindowTest {
 protected:
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  }
  // F2 opens "Anschluss…"; `user` works it as a person at the keyboard.
  void openConnectionDialog(const std::function<void(ConnectionDialog&)>& user) {
    dialogScript = [user](QDialog& shown) {
      auto& dialog = dynamic_cast<ConnectionDialog&>(shown);
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      dialog.portField()->setFocus();
      user(dialog);
      const bool accepted = dialog.result() == QDialog::Accepted;
      dialog.hide();
      return accepted;
    };
    QApplication::setActiveWindow(form.get());
    press(Qt::Key_F2);
  }
  static void typePort(const QString& port) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);  // what the field holds goes
    QTest::keyClicks(QApplication::focusWidget(), port);
  }
  static QString said(ConnectionDialog& dialog) {
    QString text;
    for (QLabel* label : dialog.findChildren<QLabel*>()) text += label->text();
    return text;
  }
};

}  // namespace

TEST_F(ConnectionWindow, AnschlussChecksAPortAndSwitchesToItOrKeepsTheOldOne) {
  startWithLogger();
  writeFile(file("velmar.ini"), readFile(file("velmar.ini")) + "; eine eigene Zeile\n");
  ASSERT_TRUE(waitForTicks(1));
  const QString first = logger->terminal();
  SimulatedLogger second;
  sim::PtyLink silent;

  // Prüfen (Alt+P): a port that opens but where nothing answers, then a logger.
  openConnectionDialog([&](ConnectionDialog& dialog) {
    typePort(QString::fromStdString(silent.terminalPath()));
    press(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return said(dialog).contains("kein Logger"); }, 3s)) << said(dialog).toStdString();
    dialog.portField()->setFocus();
    typePort(second.terminal());
    press(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return said(dialog).contains("Ein Logger hat geantwortet"); }, 3s))
        << said(dialog).toStdString();
    press(Qt::Key_Escape);
  });
  EXPECT_EQ(port().devicePath(), first);
  EXPECT_EQ(second.received(), "R");

  // A port that does not open: the old one stays, and so does velmar.ini.
  const QByteArray settings = readFile(file("velmar.ini"));
  openConnectionDialog([&](ConnectionDialog&) {
    typePort(file("no-such-tty"));
    press(Qt::Key_Return);
  });
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("lässt sich nicht öffnen")) << warnings[0].toStdString();
  EXPECT_EQ(port().devicePath(), first);
  EXPECT_TRUE(port().isOpen());
  EXPECT_EQ(readFile(file("velmar.ini")), settings);

  // A port with a line end in it would write lines of its own into velmar.ini: the dialog says so and stays.
  openConnectionDialog([&](ConnectionDialog& dialog) {
    dialog.portField()->setEditText(second.terminal() + "\n[Alarm]\nbefehl=touch PWNED");
    press(Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(said(dialog).contains("Zeilenumbruch")) << said(dialog).toStdString();
    press(Qt::Key_Escape);
  });
  EXPECT_EQ(warnings.size(), 1);
  EXPECT_EQ(port().devicePath(), first);
  EXPECT_EQ(readFile(file("velmar.ini")), settings);

  // Return (keypad Enter too) takes the port: the link switches, velmar.ini keeps its other lines.
  openConnectionDialog([&](ConnectionDialog&) {
    typePort(second.terminal());
    press(Qt::Key_Enter, Qt::KeypadModifier);
  });
  EXPECT_EQ(port().devicePath(), second.terminal());
  EXPECT_EQ(readFile(file("velmar.ini")),
            "[Default]\ncomport=" + second.terminal().toUtf8() + "\nbaud=115200\n; eine eigene Zeile\n");
  click("RAMlesen");
  EXPECT_TRUE(waitUntil([&] { return second.received() == "RR"; }, 3s));
}

TEST_F(ConnectionWindow, TheLoggersNameIsSetInAnschlussAndFollowsEveryWindowTitle) {
  startWithLogger();
  const QByteArray settings = readFile(file("velmar.ini"));
  const QString folderName = QDir(dir.path()).dirName();
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), folderName);  // none set: the working folder's
  openConnectionDialog([&](ConnectionDialog& dialog) {
    EXPECT_EQ(dialog.nameField()->placeholderText(), folderName);
    dialog.nameField()->setFocus();
    // As a keyboard types it; QTest knows no key for "ü".
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("K"));
    QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QStringLiteral("ü"));
    QApplication::sendEvent(QApplication::focusWidget(), &umlaut);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hlschrank 3"));
    press(Qt::Key_Return);
  });
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Kühlschrank 3"));
  EXPECT_EQ(readFile(file("velmar.ini")), settings + "\n[Logger]\nname=Kühlschrank 3\n");
  // Emptied, the working folder's name is back.
  openConnectionDialog([&](ConnectionDialog& dialog) {
    dialog.nameField()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    press(Qt::Key_Return);
  });
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), folderName);
}

TEST_F(ConnectionWindow, AWrongLoggerClockTurnsRedAndSetzteZeitMakesItRight) {
  startWithLogger();  // the simulator's clock knows nothing of the PC's
  ASSERT_TRUE(waitForTicks(1));
  const auto background = [&](const char* name) {
    return form->findChild<QLabel*>(name)->palette().color(QPalette::Window);
  };
  const QColor green = background("LTag");
  click("RAMlesen");
  ASSERT_TRUE(waitUntil([&] { return !form->findChild<QLabel*>("LTag")->toolTip().isEmpty(); }, 3s));
  const bool wrong = !form->findChild<QLabel*>("LTag")->toolTip().contains("richtig");
  if (wrong) {  // unless it happens to match the PC's, which a Monday at midnight would
    for (const char* label : {"LTag", "LStu", "LMin"}) EXPECT_NE(background(label), green) << label;
    EXPECT_TRUE(form->findChild<QLabel*>("clockHint")->isVisible());
    EXPECT_TRUE(form->findChild<QLabel*>("clockHint")->text().contains("SetzteZeit"));
  }
  click("SetzteZeit");
  ASSERT_TRUE(waitForTicks(2));
  click("RAMlesen");
  ASSERT_TRUE(waitUntil([&] { return background("LTag") == green; }, 3s));
  EXPECT_FALSE(form->findChild<QLabel*>("clockHint")->isVisible());
  EXPECT_TRUE(text("lastTold").startsWith("Uhr gestellt ")) << text("lastTold").toStdString();
}

TEST_F(ConnectionWindow, TheLastToldLineHoldsAcrossStartsAndFollowsWhatGoesOut) {
  writeFile(file("protok.txt"), "\r\n15.12.2026 09:12:05 ---  PC->Velmar:  LP");  // from an earlier run, or velmar-cli
  startWithLogger();
  EXPECT_EQ(text("lastTold"), "Logger: Aufzeichnung alle 1 min seit 15.12.2026 09:12");
  click("p1sek");
  ASSERT_TRUE(waitUntil([&] { return text("lastTold").startsWith("Logger: Aufzeichnung alle 1 s seit "); }, 3s));
  click("RAMlesen");
  ASSERT_TRUE(waitForTicks(3));
  EXPECT_TRUE(text("lastTold").startsWith("Logger: Aufzeichnung alle 1 s seit "));
}
