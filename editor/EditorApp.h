#pragma once
// What the program sets on the application before it creates its windows.
#include <QLibraryInfo>
#include <QString>

class QApplication;

// Sets the application title and the editor's font, and installs Qt's own simplified-Chinese
// texts (file dialogs, message-box buttons) from translationsFolder; a folder without them
// leaves Qt's texts as they are, without a message.
void SetUpEditorApplication(
    QApplication& app,
    const QString& translationsFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));
