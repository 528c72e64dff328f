// The main window's behaviour: start and end, the tree and its clicks, the tile grid and the
// attribute box.
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <tuple>
#include <stdexcept>

#include "editor/MyMain.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

using editortext::IntDef;
using editortext::Q;
using editortext::S;
using treenode::Level;

namespace {

// The tile's 32 x 32 picture as colours, black cleared where the tile is transparent.
QImage TileImage(const TTile& tile, bool transparent) {
  const image::Dib& dib = tile.Bitmap;
  QImage img(dib.Width(), dib.Height(), QImage::Format_ARGB32);
  const std::vector<uint32_t> rgb = dib.ToRGB();
  for (int y = 0; y < dib.Height(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (int x = 0; x < dib.Width(); ++x) {
      const uint32_t c = rgb[size_t(y) * size_t(dib.Width()) + size_t(x)] & 0xFFFFFFu;
      line[x] = transparent && c == (tile.TransparentColor & 0xFFFFFFu) ? 0u : (0xFF000000u | c);
    }
  }
  return img;
}

}  // namespace

int TMainForm::TileCount() const { return Tiles ? Tiles->Count() : 0; }

void TMainForm::ShowError(const std::string& text) {
  FDialogs.ShowError(kApplicationTitle, editortext::ChineseErrorText(text));
}

void TMainForm::SetCaption(const std::string& LibFile) {
  setWindowTitle(Q(std::string(kCaptionPrefix) + " " + LibFile));
}

// ---- start and end ----

void TMainForm::FormCreate() {
  Tiles = std::make_unique<TTiles>();
  FLibFile = TileLibFile;
  FPictureFolder = FProgramFolder;
  FSaveFolder = FProgramFolder;
  LoadLibraryTree(FLibFile);
}

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (e->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - frameGeometry().center() + pos());
  Guarded([this] { FormShow(); });
}

void TMainForm::FormShow() {
  tvw->setFocus(Qt::OtherFocusReason);
  tvwClick();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  Leave leave = Leave::Stay;
  Guarded([&] { leave = MayLeaveLoadedGroup("退出之前"); });
  if (leave == Leave::Stay) {
    e->ignore();
    return;
  }
  FormClose();
  e->accept();
}

void TMainForm::FormClose() {
  Tiles.reset();
  CurGroupNode = nullptr;
}

// ---- status bar ----

void TMainForm::SetStatusText(int Index, const std::string& Text) {
  StatusBar1->SetPanelText(Index, Q(Text));
}

bool TMainForm::TellLocked(const std::string& what, bool box) {
  if (!StgFileLocked(FLibFile)) return false;
  SetStatusText(3, " " + what + "失败：图库文件 " + editortext::FileNameOf(FLibFile) +
                       " 正被其它程序使用，未做任何修改！");
  if (box)
    ShowError(what + "失败：图库文件\n" + FLibFile +
              "\n正被其它程序使用，未做任何修改。\n请等该程序用完后再试"
              "（“恢复档案”重新读入图库）。");
  return true;
}

// ---- the tree ----

void TMainForm::LoadLibraryTree(const std::string& LibFile) {
  SetCaption(LibFile);
  tvw->setUpdatesEnabled(false);
  bool read = StgLoadRootNodes(LibFile, kRootCaption, *FTree);
  // Every node in index (pre-)order, visited from the last down.
  auto allNodes = [this] {
    std::vector<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(tvw); *it; ++it) nodes.push_back(*it);
    return nodes;
  };
  const std::vector<QTreeWidgetItem*> upper = allNodes();
  // The root's own call finds nothing (no storage bears its caption); the others read.
  for (size_t i = upper.size(); i-- > 0;) {
    const bool ok = StgLoadChildNodes(LibFile, *FTree, upper[i], true);
    if (Level(upper[i]) > 0) read = ok && read;
  }
  const std::vector<QTreeWidgetItem*> all = allNodes();
  for (size_t i = all.size(); i-- > 0;)
    if (Level(all[i]) == 2) read = StgLoadChildNodes2(LibFile, *FTree, all[i], false) && read;
  tvw->setUpdatesEnabled(true);
  // A library that cannot be read shows what could be read of it, perhaps the root alone, as
  // an empty library would: the status bar says why. A missing file is a library not yet
  // written. A listing reads the tables only: every stream is read too, so that a file cut
  // short behind its tables is told now, not at the click on a group that lies past its end.
  FTreeFault = StgFault::None;
  if (read && LibFile == FLibFile && !StgCheckFile(LibFile)) read = false;
  if (!read && LibFile == FLibFile) {
    FTreeFault = StgFileFault(LibFile);
    // A file that opens but cannot be listed to its end is damaged further in.
    if (FTreeFault == StgFault::None) FTreeFault = StgFault::Damaged;
    if (FTreeFault == StgFault::Missing) FTreeFault = StgFault::None;
  }

  if (QTreeWidgetItem* root = tvw->topLevelItem(0)) {
    tvw->setCurrentItem(root);
    root->setExpanded(true);
  }
  ClearGroupView();
  TellTreeFault("读取图库", false);
  tvwClick();
}

void TMainForm::ClearGroupView() {
  if (Tiles) Tiles->Clear();
  CurGroupNode = nullptr;
  FGroupWhole = true;
  FStoredValues.clear();
  sgTile->SetColCount(0);
  sgTile->SetRowCount(0);
  sgTile->repaint();
  Image1->Picture = QImage();
  Image1->update();
  chkTankCanPass->setChecked(false);
  chkBulletCanPass->setChecked(true);
  edLife->setText(QString::fromUtf8(kStartLife));
  SetStatusText(1, "");
  SetStatusText(3, "");
}

void TMainForm::TellTreeFault(const std::string& what, bool box) {
  const std::string name = editortext::FileNameOf(FLibFile);
  std::string status, boxText;
  switch (FTreeFault) {
    case StgFault::None:
    case StgFault::Missing:
      return;
    case StgFault::Locked:
      TellLocked(what, box);
      return;
    case StgFault::Damaged:
      status = " 图库文件 " + name + " 已损坏，只显示能读出的部分，未做任何修改！";
      boxText = "图库文件\n" + FLibFile + "\n已损坏，只显示能读出的部分，未做任何修改。";
      break;
    case StgFault::NotLibrary:
      if (QFileInfo(Q(FLibFile)).isDir()) {
        status = " " + name + " 是文件夹，不是图库文件，未做任何修改！";
        boxText = what + "失败：\n" + FLibFile + "\n是文件夹，不是图库文件，未做任何修改。";
      } else {
        status = " " + name + " 不是图库文件，未做任何修改！";
        boxText = what + "失败：文件\n" + FLibFile + "\n不是图库文件，未做任何修改。";
      }
      break;
    case StgFault::Unfinished:
      status = " 图库文件 " + name +
               " 上次的修改没有完成，文件又不能写入，无法复原，未做任何修改！";
      boxText = what + "失败：图库文件\n" + FLibFile +
                "\n上次的修改没有完成，因文件不能写入而无法复原，未做任何修改。\n"
                "请让该文件可以写入后再试（“恢复档案”重新读入图库）。";
      break;
    case StgFault::Unreadable:
      status = " 图库文件 " + name + " 读盘出错，读不出来，未做任何修改！";
      boxText = what + "失败：图库文件\n" + FLibFile + "\n读盘出错，读不出来，未做任何修改。";
      break;
  }
  SetStatusText(3, status);
  if (box) ShowError(boxText);
}

void TMainForm::tvwClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  const int L = node ? Level(node) : -1;
  btnAddType->setEnabled(L == 0);
  btnDelType->setEnabled(L == 1);
  btnAddBMP->setEnabled(L == 1);
  btnDelBMP->setEnabled(L == 2);
  btnMend->setEnabled(L == 2);
  btnSave->setEnabled(L == 2 || L == 3);
  if (node == CurGroupNode || !Tiles) return;

  if (L == 2) {
    // Edits of the loaded group not yet saved are not dropped without the user's answer.
    const Leave leave = MayLeaveLoadedGroup("换到图片组( " + GroupPath(node) + " )之前");
    if (leave == Leave::Rebuilt) return;  // the save named a new library: a new tree
    if (leave == Leave::Stay) {
      if (CurGroupNode) {
        tvw->setCurrentItem(CurGroupNode);
        tvwClick();  // its buttons
      }
      return;
    }
    CurGroupNode = node;
    Tiles->Clear();
    FStoredValues.clear();
    FGroupWhole = false;
    sgTile->SetColCount(1);
    sgTile->SetRowCount(1);
    LoadPictureGroup(node);
    bool loaded;
    try {
      loaded = Tiles->LoadAll();
    } catch (const image::BitmapError& e) {
      // The error box names the library and the group the unreadable tile is in.
      throw std::runtime_error(editortext::ChineseErrorText(e.what()) + "\n" + FLibFile + "\n" +
                               S(node->parent()->text(0)) + "\\" + S(node->text(0)));
    }
    if (!loaded) {
      uMyTile::Beep();
      if (!TellLocked("读取图片组", false))
        SetStatusText(3, " 图库文件 " + editortext::FileNameOf(FLibFile) +
                             (FTreeFault == StgFault::Damaged ? " 已损坏，" : " 的") +
                             "图片组( " + GroupPath(node) + " )中有图片读不出来！");
      return;
    }
    FGroupWhole = true;
    RememberStoredValues();
    SizeGrid();
    ShowTileAttributes(0, 0);
    sgTileClick();
  } else if (L == 3) {
    if (node->parent() == CurGroupNode) {
      const std::string name = S(node->text(0));
      const int row = IntDef(name.substr(0, 2), 0);
      const int col = IntDef(name.size() > 2 ? name.substr(2, 2) : std::string(), 0);
      sgTile->SetCol(col);
      sgTile->SetRow(row);
    } else {
      tvw->setCurrentItem(node->parent());
      tvwClick();
    }
  }
}

void TMainForm::LoadPictureGroup(QTreeWidgetItem* Node) {
  SetStatusText(1, "");
  Tiles->Clear();
  int maxRow = 0, maxCol = 0;
  auto position = [](const QTreeWidgetItem* child, int* row, int* col) {
    const std::string name = S(child->text(0));
    *row = IntDef(name.substr(0, 2), 0);
    *col = IntDef(name.size() > 2 ? name.substr(2, 2) : std::string(), 0);
  };
  for (int i = 0; i < Node->childCount(); ++i) {
    const QTreeWidgetItem* child = Node->child(i);
    if (treenode::Data(child) != 0) continue;
    Tiles->Add();
    int row, col;
    position(child, &row, &col);
    maxRow = std::max(maxRow, row);
    maxCol = std::max(maxCol, col);
  }
  SetStatusText(1, std::to_string(maxCol + 1) + "*" + std::to_string(maxRow + 1));
  Tiles->Rows = maxRow + 1;
  Tiles->Cols = maxCol + 1;
  const std::string prefix = S(Node->parent()->text(0)) + "\\" + S(Node->text(0)) + "\\";
  for (int i = 0; i < Node->childCount(); ++i) {
    const QTreeWidgetItem* child = Node->child(i);
    if (treenode::Data(child) != 0) continue;
    int row, col;
    position(child, &row, &col);
    // Names outside the rectangle of the tiles listed (holes, repeats, names that are not
    // four digits) name no tile of the list.
    if (row < 0 || col < 0) continue;
    if (TTile* tile = Tiles->GetTile(Tiles->Cols * row + col)) tile->Path = prefix + S(child->text(0));
  }
}

void TMainForm::SizeGrid() {
  if (TileCount() == 0) return;
  sgTile->SetRowCount(Tiles->Rows);
  sgTile->SetColCount(Tiles->Cols);
}

// ---- the grid ----

void TMainForm::sgTileDrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect) {
  if (TileCount() == 0) return;
  const bool current = ACol == sgTile->Col() && ARow == sgTile->Row();
  Canvas.fillRect(Rect, current ? QColor(0, 0, 128) : QColor(Qt::black));
  if (ACol < 0 || ARow < 0) return;
  if (const TTile* tile = Tiles->GetTile(Tiles->Cols * ARow + ACol))
    Canvas.drawImage(Rect.topLeft(), TileImage(*tile, tile->Transparent));
}

void TMainForm::sgTileSelectCell(int ACol, int ARow) {
  if (TileCount() == 0) return;
  StoreTileAttributes(sgTile->Col(), sgTile->Row());
  ShowTileAttributes(ACol, ARow);
}

void TMainForm::sgTileClick() {
  SetStatusText(3, "");
  if (TileCount() == 0) return;
  const int col = sgTile->Col(), row = sgTile->Row();
  const int i = Tiles->Cols * row + col;
  const TTile* tile = Tiles->GetTile(i);
  if (!tile) return;  // a cell outside the tiles listed
  sgTile->RepaintCell(col, row);
  // The tile at double size, opaque: 64 x 64 from the 32 x 32 square at the top left.
  QImage picture(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
    for (int x = 0; x < 64; ++x) line[x] = 0xFF000000u | tile->Bitmap.PixelRGB(x / 2, y / 2);
  }
  Image1->Picture = picture;
  Image1->update();
  ShowTileAttributes(col, row);
  SetStatusText(3, CurrentTileText());
}

std::string TMainForm::CurrentTileText() const {
  const int col = sgTile->Col(), row = sgTile->Row();
  if (TileCount() == 0 || !Tiles->GetTile(Tiles->Cols * row + col)) return {};
  return "选择第 " + std::to_string(Tiles->Cols * row + col + 1) + " 张图片" +
         " X=" + std::to_string(col) + " Y=" + std::to_string(row);
}

// ---- the attribute box ----

std::pair<TTileAttrs, int32_t> TMainForm::BoxValues() const {
  TTileAttrs attrs = 0;
  attrs = WithAttr(attrs, taTankPass, chkTankCanPass->isChecked());
  attrs = WithAttr(attrs, taBulletPass, chkBulletCanPass->isChecked());
  return {attrs, IntDef(S(edLife->text()), 90000)};
}

void TMainForm::StoreTileAttributes(int ACol, int ARow) {
  if (TileCount() == 0 || ACol < 0 || ARow < 0) return;
  TTile* tile = Tiles->GetTile(Tiles->Cols * ARow + ACol);
  if (!tile) return;
  std::tie(tile->Attributes, tile->Life) = BoxValues();
}

// ---- unsaved edits ----

namespace {
// The attribute bits the box shows and stores; others are kept as read until a tile is stored.
TTileAttrs PassBits(TTileAttrs attrs) {
  return WithAttr(WithAttr(0, taTankPass, HasAttr(attrs, taTankPass)), taBulletPass,
                  HasAttr(attrs, taBulletPass));
}
}  // namespace

void TMainForm::RememberStoredValues() {
  FStoredValues.clear();
  for (int i = 0; i < TileCount(); ++i) {
    const TTile* tile = Tiles->GetTile(i);
    FStoredValues.emplace_back(PassBits(tile->Attributes), tile->Life);
  }
}

bool TMainForm::HasUnsavedEdits() const {
  // A group read only in part cannot be saved at all (btnSaveClick refuses it).
  if (!CurGroupNode || !FGroupWhole || TileCount() == 0 ||
      FStoredValues.size() != size_t(TileCount()))
    return false;
  // What a save would write: the tiles, the current cell's with the box's values.
  const int current = Tiles->Cols * sgTile->Row() + sgTile->Col();
  for (int i = 0; i < TileCount(); ++i) {
    const TTile* tile = Tiles->GetTile(i);
    const auto values =
        i == current ? BoxValues() : std::make_pair(PassBits(tile->Attributes), tile->Life);
    if (values != FStoredValues[size_t(i)]) return true;
  }
  return false;
}

std::string TMainForm::GroupPath(const QTreeWidgetItem* group) {
  return S(group->parent()->text(0)) + "\\" + S(group->text(0));
}

TMainForm::Leave TMainForm::MayLeaveLoadedGroup(const std::string& after) {
  if (!HasUnsavedEdits()) return Leave::Go;
  const std::string question = "图片组( " + GroupPath(CurGroupNode) +
                               " )的图片属性已修改，尚未存盘。\n" + after + "是否存盘？";
  switch (FDialogs.AskSave(kApplicationTitle, question)) {
    case IEditorDialogs::SaveAnswer::Discard: return Leave::Go;
    case IEditorDialogs::SaveAnswer::Stay: return Leave::Stay;
    case IEditorDialogs::SaveAnswer::Save: break;
  }
  const bool saved = SaveLoadedGroup(nullptr);
  if (!CurGroupNode) return Leave::Rebuilt;
  // A save that failed keeps the edits, and the user where they are.
  return saved ? Leave::Go : Leave::Stay;
}

void TMainForm::ShowTileAttributes(int ACol, int ARow) {
  if (TileCount() == 0 || ACol < 0 || ARow < 0) return;
  const TTile* tile = Tiles->GetTile(Tiles->Cols * ARow + ACol);
  if (!tile) return;
  chkTankCanPass->setChecked(HasAttr(tile->Attributes, taTankPass));
  chkBulletCanPass->setChecked(HasAttr(tile->Attributes, taBulletPass));
  edLife->setText(QString::number(tile->Life));
}

void TMainForm::chkBulletCanPassClick() {
  const bool on = !chkBulletCanPass->isChecked();
  lbLife->setEnabled(on);
  edLife->setEnabled(on);
  btnLifeUD->setEnabled(on);
}

void TMainForm::btnLifeUDDownClick() {
  const int64_t v = IntDef(S(edLife->text()), 1000);
  edLife->setText(QString::number(std::max<int64_t>(v - 100, 0)));
}

void TMainForm::btnLifeUDUpClick() {
  const int64_t v = IntDef(S(edLife->text()), 1000);
  edLife->setText(QString::number(std::min<int64_t>(v + 100, 999999)));
}

void TMainForm::mnAutoExpandClick() {
  mnAutoExpand->setChecked(!mnAutoExpand->isChecked());
  tvw->AutoExpand = mnAutoExpand->isChecked();
  if (tvw->AutoExpand)
    tvw->expandAll();
  else
    tvw->collapseAll();
}
