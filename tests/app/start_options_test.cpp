/*
 * Checks start-up behaviour without driving the main window. A table of argument lists is fed to
 * parseStartOptions against a temporary start directory and home. speakGerman is checked through
 * Qt's own translations and the default locale. Both built programs are run as child processes
 * with --help and --version. Each row is labelled with SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "app/language.h"
#include "app/start_options.h"
#include "tests/app/window_fixture.h"

using namespace velmar;
using namespace velmar::test;

TEST(StartOptions, TellTheWorkingDirectoryAndTheFileToLoad) {
  QTemporaryDir dir;
  const QString here = dir.filePath("here"), home = dir.filePath("home");
  QDir().mkpath(here);
  QDir().mkpath(dir.filePath("elsewhere"));
  struct Case {
    const char* what;
    QStringList arguments;
    QString directory;  // empty: an error is expected
    QString file;
  };
  const Case cases[] = {
      {"nothing: where it was started", {}, here, {}},
      {"a file, relative to where it was started", {"run.pda"}, here, here + "/run.pda"},
      {"a working directory", {"--working-directory", dir.filePath("elsewhere")}, dir.filePath("elsewhere"), {}},
      {"from the desktop, with a file", {"--desktop", "/tmp/x.pda"}, home + "/Velmar", "/tmp/x.pda"},
      {"a directory that is not there", {"--working-directory", dir.filePath("missing")}, {}, {}},
      {"two files", {"a.pda", "b.pda"}, {}, {}},
      {"an unknown option", {"--colour"}, {}, {}},
      {"both ways of choosing the directory", {"--desktop", "--working-directory", here}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list begins with a program name, as a full command line would, so only the entries after
    // it count as options or files.
    const StartOptions options = parseStartOptions(QStringList{"velmar"} + c.arguments, here, home);
    // Rows expecting an error check only that the error is non-empty; the directory and file they
    // would yield are not compared.
    if (c.directory.isEmpty()) {
      EXPECT_FALSE(options.error.isEmpty());
      continue;
    }
    EXPECT_TRUE(options.error.isEmpty()) << options.error.toStdString();
    EXPECT_EQ(options.workingDirectory, c.directory);
    EXPECT_EQ(options.dataFile, c.file);
  }
  // Only the --desktop row points under home, so that row is what leaves this directory behind.
  EXPECT_TRUE(QFileInfo(home + "/Velmar").isDir());  // created on first use
}

TEST(Language, QtsOwnDialogsAndDatesSpeakGerman) {
  speakGerman(*QCoreApplication::instance());
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), "Speichern unter");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
  // With the German locale, the long format spells out both the weekday and the month.
  EXPECT_EQ(QLocale().toString(QDate(2026, 12, 15), QLocale::LongFormat), "Dienstag, 15. Dezember 2026");
}

TEST(StartOptions, HelpAndVersionNeedNoDisplay) {
  // Both programs, without any display or Qt platform to speak of.
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  // With these removed, a zero exit and the expected text show that help and version are printed
  // without any display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) bare.remove(QLatin1String(name));
  struct Case {
    const char* program;
    const char* option;
    const char* startsWith;
  };
  const Case cases[] = {
      {VELMAR_APP_PATH, "--help", "Aufruf: velmar "},
      {VELMAR_APP_PATH, "--version", "velmar 1."},
      {VELMAR_CLI_PATH, "--help", "Aufruf: velmar-cli "},
      {VELMAR_CLI_PATH, "--version", "velmar-cli 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    QProcess process;
    process.setProcessEnvironment(bare);
    process.start(QString::fromUtf8(c.program), {QString::fromUtf8(c.option)});
    // Each run gets ten seconds; ASSERT ends the test there rather than reading output from a
    // process that has not finished.
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.startsWith));
  }
}
