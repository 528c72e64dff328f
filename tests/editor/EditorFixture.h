#pragma once
// What the editor tests share: scripted dialogs, a window on a temporary program folder with a
// beep counter, library and picture builders, and mouse helpers.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/EditorDialogs.h"
#include "editor/MyMain.h"
#include "editor/uInputBox.h"
#include "tilelib/uMyTile.h"

// Holds an exclusive lock on a file from another process until destroyed. The constructor
// returns once that process holds the lock (or has failed to open the file), however long
// that takes.
class OtherProcessLock {
 public:
  explicit OtherProcessLock(const std::string& path);
  ~OtherProcessLock();
  OtherProcessLock(const OtherProcessLock&) = delete;
  OtherProcessLock& operator=(const OtherProcessLock&) = delete;
  bool Locked() const { return ok_; }

 private:
  int pid_ = -1;
  int release_ = -1;  // the write end of the pipe the holder waits on
  bool ok_ = false;
};

// Dialog answers queued by a test; each call takes the next answer and is logged.
class TScriptDialogs : public IEditorDialogs {
 public:
  std::deque<std::optional<std::string>> OpenLibraryAnswers, SaveLibraryAnswers,
      OpenPictureAnswers;
  std::deque<bool> ConfirmAnswers;
  std::deque<SaveAnswer> SaveAnswers;  // an unscripted question stays (取消)
  std::deque<std::function<void(TFrmInput&)>> NameBoxScripts;

  struct Call {
    std::string kind, first, second;
  };
  std::vector<Call> Calls;    // every dialog shown, in order
  std::vector<Call> Errors;   // error boxes: caption, text
  bool Unexpected = false;    // a dialog was shown with no answer queued

  std::optional<std::string> OpenLibrary(const std::string& firstFolder) override;
  std::optional<std::string> SaveLibrary(const std::string& firstFolder) override;
  std::optional<std::string> OpenPicture(const std::string& firstFolder) override;
  bool Confirm(const std::string& caption, const std::string& text) override;
  SaveAnswer AskSave(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& caption, const std::string& text) override;
  void RunNameBox(TFrmInput& box) override;
  std::vector<std::string> Kinds() const;
};

// A name-box script: shows the box, checks it opened with the expected caption (when given),
// replaces the text of Edit1 and presses "确认输入", or "放弃输入" when giveUp.
std::function<void(TFrmInput&)> AnswerNameBox(std::string text, bool giveUp = false,
                                              std::string expectCaption = {},
                                              std::string* seenText = nullptr);

// One tile to write: its picture colour (all pixels), attribute byte and life.
struct TileValues {
  uint32_t rgb = 0x808080;
  uint8_t attributes = 0;
  int32_t life = 2000;
};
// The colour of the tile at (row, col) in the groups the builders write.
uint32_t TileColour(int group, int row, int col);

class EditorFixture {
 public:
  EditorFixture();
  ~EditorFixture();

  std::string Folder() const { return folder_; }
  std::string LibraryPath() const { return folder_ + "图库.TIL"; }
  // Writes a rows x cols group into the library file (created when missing).
  void WriteGroup(const std::string& library, const std::string& category,
                  const std::string& group, int rows, int cols, int colourSeed = 0,
                  std::function<TileValues(int row, int col)> values = nullptr);
  // Writes one stream of raw bytes (no tile record checks).
  void WriteRaw(const std::string& library, const std::string& category,
                const std::string& group, const std::string& stream,
                const std::vector<uint8_t>& bytes);
  // A 24-bit BMP file whose 32 x 32 squares each have their own colour.
  std::string WritePicture(const std::string& name, int width, int height);
  static uint32_t PictureColour(int x, int y);

  // Creates and shows the window; uMyTile::Init points at the temporary folder first.
  TMainForm& Open();
  TMainForm& Window() { return *window_; }
  TScriptDialogs Dialogs;
  int Beeps = 0;

  // Tree nodes by their texts from the root's child down ("CAT", "CAT/grp", "CAT/grp/0001").
  QTreeWidgetItem* Node(const std::string& path);
  std::vector<std::string> ChildTexts(const std::string& path);
  void ClickNode(QTreeWidgetItem* node);
  void ClickNode(const std::string& path) { ClickNode(Node(path)); }
  void ClickCell(int col, int row);
  void Press(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  std::string Status(int panel) const;

  // The attribute byte and life stored in a tile stream; nullopt when it cannot be read.
  struct Stored {
    uint8_t attributes;
    int32_t life;
    uint32_t firstPixel;
  };
  std::optional<Stored> ReadStored(const std::string& library, const std::string& category,
                                   const std::string& group, const std::string& stream);
  std::vector<uint8_t> ReadBytes(const std::string& library, const std::string& category,
                                 const std::string& group, const std::string& stream);
  static std::vector<uint8_t> FileBytes(const std::string& path);
  // The pixels of a picture whose colour is not rgb.
  static int PixelsOtherThan(const QImage& picture, uint32_t rgb);
  // The dark pixels of a picture: the ink of text drawn on a light background.
  static int Ink(const QImage& picture);

 private:
  QTemporaryDir dir_;
  std::string folder_;
  std::unique_ptr<TMainForm> window_;
  std::unique_ptr<TFrmInput> box_;
};
