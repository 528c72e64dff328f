/*
 * Sets the application's name, font and Qt's Chinese translation before any window exists.
 */
#include "editor/EditorApp.h"

#include <QApplication>
#include <QTranslator>

#include "editor/MyMain.h"

void SetUpEditorApplication(QApplication& app, const QString& translationsFolder) {
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication::setFont(EditorFont());
  // Parented to app, so an installed translator lives as long as the application.
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_zh_CN"), translationsFolder))
    QApplication::installTranslator(translator);
  else
    delete translator;
}
