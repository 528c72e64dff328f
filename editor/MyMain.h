#pragma once
// The editor's main window: the library tree, the tile grid, the attribute box, the tool bar,
// the menus and the status bar, with the commands behind them. Its components are built in
// MyMainComponents.cpp, its behaviour is in MyMain.cpp and its commands in MyMainCommands.cpp.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorDialogs.h"
#include "editor/EditorText.h"
#include "editor/EditorWidgets.h"
#include "editor/QtTreeView.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

class TFrmInput;

// The application title; the error box carries it as its caption.
inline constexpr const char* kApplicationTitle = "Quendarith图库编辑工具";
// The window caption's fixed part; the library path follows after one blank.
inline constexpr const char* kCaptionPrefix = "“Marvolet”图片编辑程序";
inline constexpr const char* kRootCaption = "Marvolet地图库";
inline constexpr const char* kNewLibraryName = "新图库.TIL";
// The life text the attribute box shows until a tile is shown.
inline constexpr const char* kStartLife = "999000";

// "宋体" 12 pixels high, falling back to the CJK fonts the system has.
QFont EditorFont();

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // programFolder: the folder of the program file with a trailing '/', as the system gives it;
  // the picture and save dialogs start there.
  TMainForm(IEditorDialogs& dialogs, std::string programFolder, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The name box the add-group command shows; set by the program after creating it.
  TFrmInput* FrmInput = nullptr;

  // Components.
  QToolBar* ToolBar1;
  QAction* ToolButton1;
  QAction* ToolButton2;
  QAction* ToolButton3;
  QAction* ToolButton4;
  QToolButton* btnAddType;
  QLabel* Label1;
  QLineEdit* edType;
  QToolButton* btnDelType;
  QToolButton* btnAddBMP;
  QToolButton* btnMend;
  QToolButton* btnDelBMP;
  QToolButton* btnSave;
  QToolButton* btnExit;
  QWidget* Panel4;
  TTreeWidget* tvw;
  QWidget* Panel1;
  QWidget* Panel2;
  TDrawGrid* sgTile;
  QSplitter* Splitter3;
  QGroupBox* GroupBox1;
  TImage* Image1;
  QCheckBox* chkTankCanPass;
  QCheckBox* chkBulletCanPass;
  QLabel* lbLife;
  TLimitedEdit* edLife;
  TSpinButton* btnLifeUD;
  TStatusBar* StatusBar1;
  QMenuBar* mnuMain;
  QMenu* F1;
  QAction* mnuNew;
  QAction* mnuOpen;
  QAction* mnRestore;
  QAction* N3;
  QAction* mnSaveAs;
  QAction* N1;
  QAction* mnuExit;
  QMenu* mnuTiles;
  QAction* N4;
  QAction* N5;
  QAction* N6;
  QAction* mnuAdd;
  QAction* mnuRemove;
  QAction* N2;
  QAction* mnAutoExpand;
  // The hidden memo's line list: a scratch list of names.
  std::vector<std::string> Memo;

  // State.
  const std::string& LibFile() const { return FLibFile; }
  QTreeWidgetItem* CurGroupNode = nullptr;  // the group whose tiles are in Tiles
  // False while the loaded group holds tiles that were never read (a load that stopped early).
  bool GroupLoadedWhole() const { return FGroupWhole; }
  // Why the last rebuild could not read the library whole; None when it could (or when there
  // is no file yet).
  StgFault TreeFault() const { return FTreeFault; }
  // Whether the loaded group holds pass or life edits, in its tiles or in the attribute box,
  // that differ from what the library holds.
  bool HasUnsavedEdits() const;
  TQtTreeView& Tree() { return *FTree; }

  // Operations used by the commands.
  void SetStatusText(int Index, const std::string& Text);
  void LoadLibraryTree(const std::string& LibFile);
  void StoreTileAttributes(int ACol, int ARow);
  void ShowTileAttributes(int ACol, int ARow);
  void LoadPictureGroup(QTreeWidgetItem* Node);
  void SizeGrid();
  void ListSiblingNames(QTreeWidgetItem* Node, intptr_t Value, std::vector<std::string>& Strings);

  // Event handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void tvwClick();
  bool tvwEditing() const { return false; }
  void sgTileDrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect);
  void sgTileSelectCell(int ACol, int ARow);
  void sgTileClick();
  void chkBulletCanPassClick();
  void btnLifeUDDownClick();
  void btnLifeUDUpClick();
  void mnAutoExpandClick();

  // Commands.
  void btnAddTypeClick();
  void btnAddBMPClick();
  void btnDelTypeClick();
  void btnDelBMPClick();
  void btnMendClick();
  void btnSaveClick();
  void mnuNewClick();
  void mnuOpenClick();
  void mnRestoreClick();
  void mnSaveAsClick();
  void btnExitClick();

  // Runs a handler as the application's event loop would: an error it raises is shown in the
  // error box, captioned with the application title, and goes no further.
  template <class F>
  void Guarded(F&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }

 protected:
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  enum class Naming { Go, GoNamed, Stop };
  Naming NameNewLibrary();
  // The save's steps: stores the current cell, names a new library, writes the group. A failure
  // is told after settle has run (the window's own steps after a save), so nothing clears it. A
  // save that named a new library rebuilds the tree instead. True when the group was written.
  bool SaveLoadedGroup(const std::function<void()>& settle);
  // Before the loaded group's unsaved edits would be lost: asks whether to save them (是),
  // drop them (否) or stay (取消). Go when the group may be left: nothing to lose, dropped, or
  // saved. after names what is about to happen, for the question's second line.
  enum class Leave { Go, Stay, Rebuilt };  // Rebuilt: the save named a new library and the
                                           // tree shows that file now
  Leave MayLeaveLoadedGroup(const std::string& after);
  // "category\group" of a group node.
  static std::string GroupPath(const QTreeWidgetItem* group);
  // The pass bits and life the attribute box would store.
  std::pair<TTileAttrs, int32_t> BoxValues() const;
  void RememberStoredValues();
  // Forgets the loaded group and everything that described it: no cells, no picture, the box's
  // start values, the size and selection texts empty.
  void ClearGroupView();
  void SetCaption(const std::string& LibFile);
  // What status panel 3 says of the grid's current cell: its tile's number and place, or
  // nothing when no tile is there.
  std::string CurrentTileText() const;
  void ShowError(const std::string& text);
  void BuildComponents();
  void BuildMenus();
  // Shows in status panel 3 why a name cannot be taken; false when it can.
  bool RefuseName(const std::string& name);
  // After a failed call: when another program holds the library's lock, says so in status
  // panel 3 (and in the error box when box), naming what failed and the file, and gives true.
  bool TellLocked(const std::string& what, bool box);
  // Why a write into file failed (why as the store gave it), naming the file: the text that
  // follows "失败：" in the status bar.
  std::string WriteFaultCause(const std::string& file, StgWriteFault why) const;
  // Why file cannot be read, naming it; empty when nothing is known against it.
  std::string ReadFaultCause(const std::string& file) const;
  // Says why the last rebuild could not read the library, as TellLocked does.
  void TellTreeFault(const std::string& what, bool box);
  void TellDeleteFailed(const std::string& what, const std::string& element, bool stillThere,
                        StgWriteFault why);
  // Why file cannot be read: the shown library's whole-file check where it found a fault.
  StgFault ReadFaultOf(const std::string& file) const;
  // Whether the last rebuild found the shown library damaged. The store may still take a write
  // into such a file (one cut short behind its tables opens): the commands write nothing into
  // it, so what was lost is not covered by the write's new sectors.
  bool KnownDamaged() const { return FTreeFault == StgFault::Damaged; }
  // Whether the tree holds the category (and, when group is given, its group) by that text.
  bool InTree(const std::string& category, const std::string& group = {}) const;
  int TileCount() const;

  IEditorDialogs& FDialogs;
  std::string FProgramFolder;
  std::string FLibFile;
  std::string FPictureFolder;   // first folder of the picture dialog
  std::string FSaveFolder;      // first folder of the save dialog
  std::string FOpenedLast;      // the file the open dialog returned last
  bool FGroupWhole = true;
  StgFault FTreeFault = StgFault::None;
  // The pass bits and life of each tile of the loaded group as the library holds them: as
  // loaded, or as last saved.
  std::vector<std::pair<TTileAttrs, int32_t>> FStoredValues;
  std::unique_ptr<TQtTreeView> FTree;
};
