// Ordrake: creates the main window on the real backend and runs the message loop.
#include <cstdio>
#include <exception>
#include <memory>

#include "game/Main2.h"
#include "platform/dx/SdlBackend.h"
#include "tilelib/uMyTile.h"

int main() {
  uMyTile::Init();
  int rc = 0;
  try {
    std::unique_ptr<dx::Backend> backend = dx::MakeSdlBackend();
    // A tile that fails to load beeps through the same device as the game's own beeps.
    uMyTile::SetBeep([b = backend.get()] { b->Beep(); });
    TMainFormOptions options;
    options.ProgramFolder = ProgramFolder();
    auto form = std::make_unique<TMainForm>(*backend, options);
    form->FormCreate();
    form->Application.Run();
    form.reset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Ordrake: %s\n", e.what());
    rc = 1;
  }
  uMyTile::SetBeep(nullptr);
  uMyTile::Done();
  return rc;
}
