// Pavimo: the tile-library editor.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "editor/EditorApp.h"
#include "editor/EditorDialogs.h"
#include "editor/MyMain.h"
#include "editor/uInputBox.h"
#include "tilelib/uMyTile.h"

namespace {

constexpr const char* kNeedsDisplay =
    "Pavimo: this program needs a display: no X11 or Wayland display could be opened; "
    "start it in a graphical session\n";

QtMessageHandler gQtHandler = nullptr;

// Qt ends the process with an abort when it cannot open its display; before the application
// exists, a fatal message can only be that, so the program says what it needs and exits 1.
void MessageBeforeApplication(QtMsgType type, const QMessageLogContext& context,
                              const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(kNeedsDisplay, stderr);
    std::_Exit(1);
  }
  if (gQtHandler) gQtHandler(type, context, message);
}

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayNamed()) {
    std::fputs(kNeedsDisplay, stderr);
    return 1;
  }
  uMyTile::Init();
  int result = 0;
  {
    gQtHandler = qInstallMessageHandler(MessageBeforeApplication);
    QApplication app(argc, argv);
    qInstallMessageHandler(gQtHandler);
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
