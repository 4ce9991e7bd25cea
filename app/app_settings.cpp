/*
 * Holds what the window's parts read from the settings file beyond the port. read() fills every
 * field once and collects what could not be read. Each setter changes a field, writes it back
 * through save() and emits its change signal. The settings and working file paths are joined onto
 * the working directory given at construction.
 */
#include "app/app_settings.h"

#include <QDir>

#include "core/archive.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "flash/working_file.h"

namespace velmar {

namespace {
// Used when saving fails and IniFile gives no reason of its own.
const QString SaveFailed = QStringLiteral("Die Einstellungen konnten nicht geschrieben werden");
}  // namespace

AppSettings::AppSettings(QString workingDirectory, QObject* parent)
    : QObject(parent), workingDirectory_(std::move(workingDirectory)) {}

std::vector<AppSettings::Problem> AppSettings::read(const IniFile& settings) {
  std::vector<Problem> problems;
  archiveFolder_ = velmar::archiveFolder(settings, workingDirectory_);
  // Trimmed, so a name of only spaces counts as none and loggerName() falls back to the working
  // folder's.
  loggerNameSet_ = settings.readString(LoggerSection, LoggerNameKey, QString()).trimmed();
  const QuantitySetting quantity = readQuantity(settings);
  quantity_ = quantity.quantity;
  if (!quantity.error.isEmpty())
    problems.push_back(
        {QStringLiteral("Messgröße"), QStringLiteral("[Messgroesse] in %1: %2. Die Werte werden roh "
                                                     "gezeigt.")
                                          .arg(QDir::toNativeSeparators(settingsPath()), quantity.error)});
  // A bad quantity and a bad limit rule are each returned as a problem of their own, so both can
  // come from one read.
  const LimitRuleSetting rule = readLimitRule(settings);
  limitRule_ = rule.rule;
  if (rule.error)
    problems.push_back(
        {QStringLiteral("Alarm"), QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(settingsPath()), *rule.error)});
  return problems;
}

QString AppSettings::inWorkingDirectory(const QString& fileName) const {
  return QDir(workingDirectory_).filePath(fileName);
}

QString AppSettings::settingsPath() const { return inWorkingDirectory(SettingsFileName); }

QString AppSettings::workingFilePath() const { return inWorkingDirectory(WorkingFileName); }

QString AppSettings::loggerName() const {
  return loggerNameSet_.isEmpty() ? defaultLoggerName(workingDirectory_) : loggerNameSet_;
}

std::optional<QString> AppSettings::save(const std::function<void(IniFile&)>& change) const {
  IniFile settings(settingsPath());
  change(settings);
  if (settings.save()) return std::nullopt;
  return settings.saveError().value_or(SaveFailed);
}

std::optional<QString> AppSettings::setLoggerName(const QString& name) {
  // An unchanged name writes nothing and emits no signal.
  if (name == loggerNameSet_) return std::nullopt;
  // The new name is in force before saving and stays so when the save fails; the signal is emitted
  // either way, and the caller tells the returned error.
  loggerNameSet_ = name;
  const auto error = save([&](IniFile& settings) { settings.setString(LoggerSection, LoggerNameKey, name); });
  emit loggerNameChanged();
  return error;
}

std::optional<QString> AppSettings::setQuantity(const Quantity& quantity, const LimitRule& rule) {
  quantity_ = quantity;
  limitRule_ = rule;
  const auto error = save([&](IniFile& settings) {
    putQuantity(settings, quantity);
    putLimitRule(settings, rule);
  });
  emit quantityChanged();
  return error;
}

}  // namespace velmar
