#pragma once
// What the window's parts share of velmar.ini beyond the port: the
// working directory everything lives in, the archive folder, the logger's
// name, and the quantity with its limit rule. Read once at start; the user
// changes the name in "Anschluss…" and the quantity in "Messgröße…", and
// each change is saved and told, so that every part shows the same.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "core/limit_watch.h"
#include "core/quantity.h"

namespace velmar {

class IniFile;

// The main window's caption until it names a file: loaded, saved or archived.
inline const QString ProductTitle = QStringLiteral("Velmar Datenlogger");

class AppSettings : public QObject {
  Q_OBJECT
 public:
  // `workingDirectory` is absolute and fixed for the life of the window.
  explicit AppSettings(QString workingDirectory, QObject* parent = nullptr);

  // Reads the settings; what cannot work is returned, to be told (the
  // values then fall back to raw values and no alarm rule).
  struct Problem {
    QString title;  // "Messgröße", "Alarm"
    QString text;
  };
  std::vector<Problem> read(const IniFile& settings);

  const QString& workingDirectory() const { return workingDirectory_; }
  QString inWorkingDirectory(const QString& fileName) const;
  QString settingsPath() const;
  QString workingFilePath() const;

  const std::optional<QString>& archiveFolder() const { return archiveFolder_; }  // nothing: archiving is off
  // [Logger] name=, else the working folder's: in every window's title, the report and what is published.
  QString loggerName() const;
  const QString& loggerNameSet() const { return loggerNameSet_; }        // as written; empty: none
  const std::optional<Quantity>& quantity() const { return quantity_; }  // nothing: raw values
  const LimitRule& limitRule() const { return limitRule_; }

  // Each is in force for the run at once and saved to velmar.ini; the text
  // returned says why saving failed.
  std::optional<QString> setLoggerName(const QString& name);
  std::optional<QString> setQuantity(const Quantity& quantity, const LimitRule& rule);

 signals:
  void loggerNameChanged();
  void quantityChanged();

 private:
  // velmar.ini with `change` made to it, written; what failed, else nothing.
  std::optional<QString> save(const std::function<void(IniFile&)>& change) const;

  QString workingDirectory_;
  std::optional<QString> archiveFolder_;
  QString loggerNameSet_;
  std::optional<Quantity> quantity_;
  LimitRule limitRule_;
};

}  // namespace velmar
