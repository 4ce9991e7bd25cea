#pragma once
// The real main window in a temporary working directory, with the person at
// the desk played by the test: dialogs answer from a script, messages are
// collected instead of shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/main_form.h"
#include "tests/test_support.h"

namespace velmar::test {

class WindowTest : public ::testing::Test {
 protected:
  // Writes velmar.ini naming the simulator's terminal, then starts the window.
  void startWithLogger(QStringList simArguments = {}) {
    logger = std::make_unique<SimulatedLogger>(simArguments);
    writeFile(dir.filePath("velmar.ini"), "[Default]\ncomport=" + logger->terminal().toUtf8() + "\nbaud=115200\n");
    startWindow();
  }
  void startWindow(const QString& workingDirectory = {}) {
    form = std::make_unique<TMainForm>(workingDirectory.isEmpty() ? dir.path() : workingDirectory, prompts());
    form->show();
  }
  // The person at the desk, as played by this test.
  UserPrompts prompts() {
    UserPrompts prompts;
    prompts.startupError = [this](const QString& text, const QString& details, const QStringList& ports,
                                  const PortAttempt& tryPort, const PortCheck&) {
      startupErrors << text + "\n" + details;
      portsOffered = ports;
      // The port typed into the box, tried until one opens; each failure is
      // what the box would show next.
      for (const QString& port : portsToTry) {
        if (const auto why = tryPort(port))
          startupErrors << *why;
        else
          return StartupChoice::Connected;
      }
      return startupChoice;
    };
    prompts.warning = [this](const QString&, const QString& text) { warnings << text; };
    prompts.information = [this](const QString& title, const QString&) { informations << title; };
    prompts.offer = [this](const QString&, const QString& text, const QString& action, std::function<void()> act) {
      offers << text;
      offered.push_back({action, std::move(act)});
    };
    prompts.chooseFile = [this](QFileDialog& dialog) -> std::optional<QString> {
      dialogTitles << dialog.windowTitle();
      proposedFiles << dialog.selectedFiles().value(0);
      if (fileChoices.empty()) return std::nullopt;
      const auto choice = fileChoices.front();
      fileChoices.pop_front();
      return choice;
    };
    prompts.confirmErase = [this] {
      ++eraseQuestions;
      return eraseConfirmed;
    };
    prompts.confirmQuitSeries = [this] {
      ++quitQuestions;
      return quitConfirmed;
    };
    prompts.runDialog = [this](QDialog& dialog) { return dialogScript && dialogScript(dialog); };
    prompts.choosePrinter = [this](QPrinter& printer) {
      ++printDialogs;
      proposedFiles << printer.outputFileName();
      printDocName = printer.docName();
      if (printToPdf.isEmpty()) return false;  // cancelled
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(printToPdf);
      return true;
    };
    return prompts;
  }

  void click(const char* name) {
    QPushButton* button = form->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  const SerialPort& port() const { return form->connection().link().port(); }
  // An entry of the context menu of `owner` ("Image1", "GroupBox2"), found by its text.
  QAction* menuEntry(const char* owner, const char* text) const {
    for (QAction* action : form->findChild<QWidget*>(QLatin1String(owner))->actions())
      if (action->text() == QString::fromUtf8(text)) return action;
    ADD_FAILURE() << owner << " has no menu entry " << text;
    return nullptr;
  }
  void chooseMenuEntry(const char* owner, const char* text) const {
    if (QAction* action = menuEntry(owner, text)) action->trigger();
  }
  QString text(const char* label) const { return form->findChild<QLabel*>(QLatin1String(label))->text(); }
  QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }
  QByteArray log() const { return readFile(file("protok.txt")); }
  bool waitForTicks(int count) {
    int ticks = 0;
    auto connection = QObject::connect(&form->connection().link().ticker(), &QTimer::timeout, [&] { ++ticks; });
    const bool done = waitUntil([&] { return ticks >= count; });
    QObject::disconnect(connection);
    return done;
  }

  QTemporaryDir dir;
  std::unique_ptr<SimulatedLogger> logger;
  std::unique_ptr<TMainForm> form;
  QStringList startupErrors;
  QStringList portsOffered;                           // in the start-up box's list
  QStringList portsToTry;                             // typed into it, one after the other
  StartupChoice startupChoice = StartupChoice::Quit;  // when none of them opens
  QStringList warnings;
  QStringList informations;
  QStringList offers;                                              // messages that offered something to do
  std::vector<std::pair<QString, std::function<void()>>> offered;  // what, and doing it
  QStringList dialogTitles;
  QStringList proposedFiles;  // what each file or print dialog offered
  QString printDocName;
  std::deque<std::optional<QString>> fileChoices;
  QString printToPdf;  // what the print dialog chooses; empty: cancel
  int printDialogs = 0;
  bool eraseConfirmed = true;                  // the answer to "Flash löschen"
  std::function<bool(QDialog&)> dialogScript;  // fills in a dialog; true: OK
  int eraseQuestions = 0;
  bool quitConfirmed = true;  // the answer to "Die Messreihe läuft noch. Beenden?"
  int quitQuestions = 0;
};

}  // namespace velmar::test
