// The main window's menus and keys: the context menus of the chart and of
// both groups (whose labels pass their right-clicks on to them), the file
// and print keys, paging while the FLASH page is shown, the about box, and
// "Messgröße…".

#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>

#include "app/main_form.h"
#include "app/quantity_dialog.h"

namespace velmar {

// Each entry switches its owner to ActionsContextMenu, so a right-click lists that owner's actions
// in the order they were added; each action is parented to its owner and deleted with it.
void TMainForm::addMenus() {
  // handler is auto so it takes lambdas and member-function pointers alike.
  const auto entry = [this](QWidget* owner, const QString& text, auto handler) {
    owner->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* action = new QAction(text, owner);
    connect(action, &QAction::triggered, this, handler);
    owner->addAction(action);
  };
  entry(Image1, QStringLiteral("Ganze Aufzeichnung anzeigen…"), [this] { readOut_.showRecording(); });
  // The picture saved is whatever chartImage() returns at the moment of the click.
  entry(Image1, QStringLiteral("Diagramm als PNG speichern…"), [this] { files_.savePngAs(chartImage()); });
  entry(Image1, QStringLiteral("Daten als CSV exportieren…"), [this] { files_.exportShownCsv(); });
  entry(Image1, QStringLiteral("Messgröße…"), &TMainForm::editQuantity);
  entry(Image1, QStringLiteral("Messreihe…"), [this] { series_.openSeriesWindow(); });
  // GroupBox2 is looked up by name and gets only the actions added below, not the first chart
  // entries.
  auto* loggerGroup = findChild<QWidget*>(QStringLiteral("GroupBox2"));  // where the measurement bar is
  entry(loggerGroup, QStringLiteral("Messreihe…"), [this] { series_.openSeriesWindow(); });
  // Both loops run over the same three owners, so every one of them gets "Anschluss…" before
  // "Archiv…". The chart's menu thus reads: Ganze Aufzeichnung, PNG, CSV, Messgröße, Messreihe,
  // Anschluss, Archiv.
  for (QWidget* owner : {static_cast<QWidget*>(GroupBox1), loggerGroup, static_cast<QWidget*>(Image1)})
    entry(owner, QStringLiteral("Anschluss…"), [this] { connection_.openDialog(); });
  for (QWidget* owner : {static_cast<QWidget*>(GroupBox1), loggerGroup, static_cast<QWidget*>(Image1)})
    entry(owner, QStringLiteral("Archiv…"), [this] { archive_.openArchiveWindow(); });
}

// Shortcuts are children of the window and act while it has focus; the file and print keys call
// the same handlers as their buttons.
void TMainForm::addShortcuts() {
  const auto key = [this](QKeySequence sequence, auto handler) {
    connect(new QShortcut(sequence, this), &QShortcut::activated, this, handler);
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::DateiLadenClick);
  key(QKeySequence(Qt::CTRL | Qt::Key_S), &TMainForm::DateiSpeichernClick);
  key(QKeySequence(Qt::CTRL | Qt::Key_P), &TMainForm::Button1Click);
  key(QKeySequence(Qt::CTRL | Qt::Key_Q), &TMainForm::close);
  key(QKeySequence(Qt::Key_F1), &TMainForm::showAbout);
  key(QKeySequence(Qt::Key_F2), [this] { connection_.openDialog(); });
  // Ctrl+Shift+O is a different sequence from Ctrl+O, so loading a file and opening the archive do
  // not clash.
  key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { archive_.openArchiveWindow(); });

  auto* pages = findChild<QTabWidget*>(QStringLiteral("LMessValue"));
  const std::pair<Qt::Key, void (TMainForm::*)()> paging[] = {{Qt::Key_PageUp, &TMainForm::ZurueckClick},
                                                              {Qt::Key_PageDown, &TMainForm::WeiterClick},
                                                              {Qt::Key_Home, &TMainForm::AnDenAnfangClick},
                                                              {Qt::Key_End, &TMainForm::AnsEndeClick}};
  // handler is copied by init-capture, since the structured binding itself cannot be captured.
  for (const auto& [pageKey, handler] : paging)
    key(QKeySequence(pageKey), [this, pages, handler = handler] {
      // The member-function pointer runs on this only while TabSheet2 is the current page.
      if (pages->currentWidget()->objectName() == QLatin1String("TabSheet2")) (this->*handler)();
    });
}

void TMainForm::showAbout() {
  // With no information callback set, F1 does nothing.
  if (!prompts_.information) return;
  prompts_.information(QStringLiteral("Über Velmar"),
                       QStringLiteral("Velmar Datenlogger %1\n\n"
                                      "Bedient den Velmar-Datenlogger über die serielle Leitung.\n"
                                      "Lizenz: MIT (/usr/share/doc/velmar/copyright).\n"
                                      "Dokumentation: man velmar, man velmar-cli, README.md.")
                           .arg(QStringLiteral(VELMAR_VERSION)));
}

void TMainForm::editQuantity() {
  // The dialog starts from the stored quantity and limit rule.
  QuantityDialog dialog(settings_.quantity(), settings_.limitRule(), this);
  // A missing runDialog callback counts the same as Cancel: nothing is changed.
  if (!prompts_.runDialog || !prompts_.runDialog(dialog)) return;
  const auto chosen = dialog.quantity();
  const auto rule = dialog.rule();
  // Both are read again from the fields, and nothing is stored unless both read.
  if (!chosen || !rule) return;
  // In force all the same, for as long as the window is open.
  if (const auto error = settings_.setQuantity(*chosen, *rule))
    warnFileFailed(prompts_, QStringLiteral("Messgröße"), settings_.settingsPath(), QStringLiteral("gespeichert"),
                   *error);
}

}  // namespace velmar
