#pragma once
// The modal boxes the editor window asks through: its three file dialogs, the confirmation box,
// the error box and the name box. The program uses TQtDialogs; tests script their own.
#include <QFileDialog>
#include <optional>
#include <string>

class QWidget;
class TFrmInput;

// Qt's own file dialog (not the desktop's), sized so that the columns of its detail view read
// whole.
void SetUpFileDialog(QFileDialog& dialog);

// The dialog that asks for a library file to write. A typed name that differs from an existing
// file of the folder only in ASCII letter case stands for that file, as fixed names do: the
// dialog gives that file and, like for any existing file, asks first whether to replace it.
class TSaveLibraryDialog : public QFileDialog {
 public:
  TSaveLibraryDialog(QWidget* owner, const std::string& firstFolder);
  void accept() override;
};

// A zero-width space: a place where a line may break, drawn as nothing.
inline constexpr QChar kBreakHere{0x200B};
// The text with a break allowed between any two characters that are not blanks, so that it
// wraps anywhere (a path has no blank to wrap at); it draws as the text itself.
QString BreakableAnywhere(const QString& text);

class IEditorDialogs {
 public:
  virtual ~IEditorDialogs() = default;
  // Each file dialog starts in firstFolder and gives the chosen path, or nothing on cancel.
  virtual std::optional<std::string> OpenLibrary(const std::string& firstFolder) = 0;
  virtual std::optional<std::string> SaveLibrary(const std::string& firstFolder) = 0;
  virtual std::optional<std::string> OpenPicture(const std::string& firstFolder) = 0;
  virtual bool Confirm(const std::string& caption, const std::string& text) = 0;
  // The question before unsaved edits would be lost: 是 save them, 否 drop them, 取消 stay.
  enum class SaveAnswer { Save, Discard, Stay };
  virtual SaveAnswer AskSave(const std::string& caption, const std::string& text) = 0;
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
  // Shows the name box modally; returns when it has closed.
  virtual void RunNameBox(TFrmInput& box) = 0;
};

class TQtDialogs : public IEditorDialogs {
 public:
  explicit TQtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  std::optional<std::string> OpenLibrary(const std::string& firstFolder) override;
  std::optional<std::string> SaveLibrary(const std::string& firstFolder) override;
  std::optional<std::string> OpenPicture(const std::string& firstFolder) override;
  bool Confirm(const std::string& caption, const std::string& text) override;
  SaveAnswer AskSave(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& caption, const std::string& text) override;
  void RunNameBox(TFrmInput& box) override;

 private:
  QWidget* owner_;
};
