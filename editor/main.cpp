// Pavimo: the tile-library editor.
#include <QApplication>

#include "editor/EditorApp.h"
#include "editor/EditorDialogs.h"
#include "editor/MyMain.h"
#include "editor/uInputBox.h"
#include "tilelib/uMyTile.h"

int main(int argc, char** argv) {
  uMyTile::Init();
  int result = 0;
  {
    QApplication app(argc, argv);
    SetUpEditorApplication(app);
    // The tile layer's beep becomes the desktop's.
    uMyTile::SetBeep([] { QApplication::beep(); });
    TQtDialogs dialogs;
    TMainForm MainForm(dialogs, ProgramFolder());
    dialogs.SetOwner(&MainForm);
    TFrmInput FrmInput;
    MainForm.FrmInput = &FrmInput;
    MainForm.show();
    result = app.exec();
  }
  uMyTile::SetBeep(nullptr);
  uMyTile::Done();
  return result;
}
