// The main window's keys: the file and print buttons, quitting, the about
// box, and paging through the chart while the FLASH page is shown.

#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>

#include "app/main_form.h"

namespace velmar {

// Each QShortcut is a child of the window, so it lives and is deleted with it; activation calls
// the handler on this.
void TMainForm::addShortcuts() {
  // handler is auto so both member-function pointers and lambdas can be passed to connect.
  const auto key = [this](QKeySequence sequence, auto handler) {
    connect(new QShortcut(sequence, this), &QShortcut::activated, this, handler);
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::DateiLadenClick);
  key(QKeySequence(Qt::CTRL | Qt::Key_S), &TMainForm::DateiSpeichernClick);
  key(QKeySequence(Qt::CTRL | Qt::Key_P), &TMainForm::Button1Click);
  key(QKeySequence(Qt::CTRL | Qt::Key_Q), &TMainForm::close);
  key(QKeySequence(Qt::Key_F1), &TMainForm::showAbout);

  // The paging keys act only while the tab named TabSheet2 is current; on any other page the key
  // press does nothing.
  auto* pages = findChild<QTabWidget*>(QStringLiteral("LMessValue"));
  const std::pair<Qt::Key, void (TMainForm::*)()> paging[] = {{Qt::Key_PageUp, &TMainForm::ZurueckClick},
                                                              {Qt::Key_PageDown, &TMainForm::WeiterClick},
                                                              {Qt::Key_Home, &TMainForm::AnDenAnfangClick},
                                                              {Qt::Key_End, &TMainForm::AnsEndeClick}};
  for (const auto& [pageKey, handler] : paging)
    key(QKeySequence(pageKey), [this, pages, handler = handler] {
      if (pages->currentWidget()->objectName() == QLatin1String("TabSheet2")) (this->*handler)();
    });
}

void TMainForm::showAbout() {
  // Without an information callback the about box is skipped silently.
  if (!prompts_.information) return;
  // %1 becomes the text of VELMAR_VERSION, fixed at build time.
  prompts_.information(QStringLiteral("Über Velmar"),
                       QStringLiteral("Velmar Datenlogger %1\n\n"
                                      "Bedient den Velmar-Datenlogger über die serielle Leitung.\n"
                                      "Lizenz: MIT (/usr/share/doc/velmar/copyright).\n"
                                      "Dokumentation: man velmar, man velmar-cli, README.md.")
                           .arg(QStringLiteral(VELMAR_VERSION)));
}

}  // namespace velmar
