// The commands of the tool bar and the menus: add and delete categories and groups, cut a
// picture into a group, save, and new, open, restore, save as and exit.
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "editor/MyMain.h"
#include "editor/uInputBox.h"
#include "platform/image/Dib.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

using editortext::Q;
using editortext::S;
using editortext::Trim;
using treenode::Level;

void TMainForm::ListSiblingNames(QTreeWidgetItem* Node, intptr_t Value,
                                 std::vector<std::string>& Strings) {
  if (!Node || Level(Node) == 0) return;
  Strings.clear();
  QTreeWidgetItem* parent = Node->parent();
  for (int i = 0; i < parent->childCount(); ++i) {
    const QTreeWidgetItem* child = parent->child(i);
    if (Value >= 0 && treenode::Data(child) == Value) Strings.push_back(S(child->text(0)));
  }
}

namespace {
// The scratch list's search: the whole name, letter case ignored.
bool InList(const std::vector<std::string>& list, const std::string& name) {
  const QString wanted = Q(name);
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return Q(entry).compare(wanted, Qt::CaseInsensitive) == 0;
  });
}
}  // namespace

bool TMainForm::RefuseName(const std::string& name) {
  // A name the library cannot hold would be taken by the tree and lost at the first write; a
  // separator inside one would split the library path and reach another element.
  switch (editortext::CheckName(name)) {
    case editortext::NameFault::None: return false;
    case editortext::NameFault::ForbiddenChar:
      SetStatusText(3, " 名称( " + name + " )中不能含有 \\ / : ! 字符，请换名后再试！");
      return true;
    case editortext::NameFault::TooLong:
      SetStatusText(3, " 名称太长（" + std::to_string(Q(name).size()) + " 个字符），最多 " +
                           std::to_string(editortext::kMaxNameUnits) + " 个字符，请换名后再试！");
      return true;
  }
  return true;
}

void TMainForm::btnAddTypeClick() {
  const std::string name = editortext::AsciiUpper(Trim(S(edType->text())));
  edType->setText(Q(name));
  QTreeWidgetItem* root = tvw->topLevelItem(0);
  if (!root) return;
  if (RefuseName(name)) return;
  if (root->childCount() > 0) {
    ListSiblingNames(root->child(0), 1, Memo);
    if (InList(Memo, name)) {
      SetStatusText(3, " 该分类( " + name + " )已经存在，请换名后再试！");
      return;
    }
  }
  auto* node = static_cast<QTreeWidgetItem*>(FTree->AddChild(root, name, 1));
  FTree->SetImageIndex(node, 1);
  node->setExpanded(true);
  tvw->scrollToItem(node);
}

void TMainForm::btnAddBMPClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 1 || treenode::Data(node) != 1 || !FrmInput) return;
  if (node->childCount() > 0)
    ListSiblingNames(node->child(0), 1, Memo);
  else
    Memo.clear();
  FrmInput->setWindowTitle(QStringLiteral("输入图片组名称"));
  FrmInput->Edit1->setText(node->text(0));
  for (;;) {
    FDialogs.RunNameBox(*FrmInput);
    const std::string name = Trim(S(FrmInput->Edit1->text()));
    if (name.empty()) return;
    if (RefuseName(name)) {
      // The box asks again, its caption saying why; status panel 3 says it in full.
      FrmInput->setWindowTitle(editortext::CheckName(name) == editortext::NameFault::TooLong
                                   ? QStringLiteral("名称超过31个字符，请重新输入")
                                   : QStringLiteral("名称不能含\\/:!，请重新输入"));
      continue;
    }
    if (!InList(Memo, name)) {
      auto* group = static_cast<QTreeWidgetItem*>(FTree->AddChild(node, name, 1));
      FTree->SetImageIndex(group, 1);
      node->setExpanded(true);
      tvw->scrollToItem(group);
      return;
    }
    FrmInput->setWindowTitle(QStringLiteral("该图片组名称已有，请输入其它名称"));
  }
}

void TMainForm::btnDelTypeClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 1) return;
  const std::string name = S(node->text(0));
  if (KnownDamaged()) {
    SetStatusText(3, " 分类( " + name + " )删除失败：" + ReadFaultCause(FLibFile) +
                         "，未做任何修改！");
    return;
  }
  if (!FDialogs.Confirm("确认删除", "将要删除整个分类( " + name + " )中的所有图片，并不能恢复！"))
    return;
  // The rebuild drops the loaded group; when it is not among what is deleted, its edits are
  // asked about first.
  if (CurGroupNode && CurGroupNode->parent() != node &&
      MayLeaveLoadedGroup("删除分类之前") != Leave::Go)
    return;
  const bool deleted = StgDeleteElement(FLibFile, name);
  const StgWriteFault why = StgLastWriteFault();
  LoadLibraryTree(FLibFile);
  if (!deleted) TellDeleteFailed("删除分类", "分类( " + name + " )", InTree(name), why);
}

void TMainForm::btnDelBMPClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 2) return;
  const std::string name = S(node->text(0));
  if (KnownDamaged()) {
    SetStatusText(3, " 图片组( " + name + " )删除失败：" + ReadFaultCause(FLibFile) +
                         "，未做任何修改！");
    return;
  }
  if (!FDialogs.Confirm("确认删除",
                        "将要删除整个图片组( " + name + " )中的所有图片，并不能恢复！"))
    return;
  const std::string category = S(node->parent()->text(0));
  if (CurGroupNode && CurGroupNode != node && MayLeaveLoadedGroup("删除图片组之前") != Leave::Go)
    return;
  const bool deleted = StgDeleteElement2(FLibFile, category, name);
  const StgWriteFault why = StgLastWriteFault();
  LoadLibraryTree(FLibFile);
  if (!deleted)
    TellDeleteFailed("删除图片组", "图片组( " + name + " )", InTree(category, name), why);
}

// A delete that found nothing to delete (a node of the tree only) is no failure: the rebuild
// has removed the node. One that failed with the element still in the file says so.
void TMainForm::TellDeleteFailed(const std::string& what, const std::string& element,
                                 bool stillThere, StgWriteFault why) {
  if (TellLocked(what, true) || !stillThere) return;
  SetStatusText(3, " " + element + "删除失败：" + WriteFaultCause(FLibFile, why) +
                       "，未做任何修改！");
}

StgFault TMainForm::ReadFaultOf(const std::string& file) const {
  // The open's whole-file check knows more of the library shown than an open does.
  if (file == FLibFile && FTreeFault != StgFault::None) return FTreeFault;
  return StgFileFault(file);
}

std::string TMainForm::ReadFaultCause(const std::string& file) const {
  const std::string name = editortext::FileNameOf(file);
  switch (ReadFaultOf(file)) {
    case StgFault::None: return {};
    case StgFault::Missing: return "图库文件 " + name + " 不存在";
    case StgFault::Locked: return "图库文件 " + name + " 正被其它程序使用";
    case StgFault::Damaged: return "图库文件 " + name + " 已损坏";
    case StgFault::NotLibrary:
      return QFileInfo(Q(file)).isDir() ? name + " 是文件夹，不是图库文件"
                                        : name + " 不是图库文件";
    case StgFault::Unfinished:
      return "图库文件 " + name + " 上次的修改没有完成，文件又不能写入，无法复原";
    case StgFault::Unreadable: return "图库文件 " + name + " 读盘出错";
  }
  return {};
}

std::string TMainForm::WriteFaultCause(const std::string& file, StgWriteFault why) const {
  const std::string name = editortext::FileNameOf(file);
  switch (why) {
    case StgWriteFault::ReadOnly: {
      // The store goes by the mode bits (root may write any file): a file without a write bit,
      // or one the user may not write, is read-only itself; else its folder (or the medium)
      // takes no new file, the journal beside the library.
      struct stat st;
      const bool fileReadOnly = ::stat(file.c_str(), &st) == 0 &&
                                ((st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0);
      return fileReadOnly ? "图库文件 " + name + " 是只读文件，不能写入"
                          : "图库文件 " + name + " 所在的文件夹不能写入";
    }
    case StgWriteFault::DiskFull: return "磁盘空间不够，写不进图库文件 " + name;
    case StgWriteFault::Locked: return "图库文件 " + name + " 正被其它程序使用";
    case StgWriteFault::NameTooLong: return "图库文件名太长，旁边放不下它的日志文件";
    case StgWriteFault::JournalBlocked:
      return "图库旁边日志文件的位置（." + name + "-journal）被别的文件占着";
    case StgWriteFault::None:
    case StgWriteFault::Other: break;
  }
  // A file that reads (or is not there yet) gives no cause of its own.
  const StgFault fault = ReadFaultOf(file);
  if (fault == StgFault::None || fault == StgFault::Missing)
    return "图库文件 " + name + " 不能写入或已损坏";
  return ReadFaultCause(file);
}

bool TMainForm::InTree(const std::string& category, const std::string& group) const {
  QTreeWidgetItem* root = tvw->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i) {
    QTreeWidgetItem* c = root->child(i);
    if (S(c->text(0)) != category) continue;
    if (group.empty()) return true;
    for (int j = 0; j < c->childCount(); ++j)
      if (S(c->child(j)->text(0)) == group) return true;
  }
  return false;
}

TMainForm::Naming TMainForm::NameNewLibrary() {
  if (TileLibFile != AppPath + kNewLibraryName) return Naming::Go;
  const std::optional<std::string> chosen = FDialogs.SaveLibrary(FSaveFolder);
  if (!chosen) return Naming::Stop;
  const std::string N = editortext::LibraryFileFor(*chosen);
  if (N == TileLibFile) return Naming::Stop;
  FLibFile = N;
  TileLibFile = N;
  SetCaption(N);
  return Naming::GoNamed;
}

void TMainForm::btnMendClick() {
  QTreeWidgetItem* node = tvw->currentItem();
  if (!node || Level(node) != 2 || treenode::Data(node) != 1) return;
  const std::string G = S(node->text(0));
  const std::string C = S(node->parent()->text(0));
  const std::optional<std::string> file = FDialogs.OpenPicture(FPictureFolder);
  if (!file) return;
  const size_t slash = file->rfind('/');
  if (slash != std::string::npos) FPictureFolder = file->substr(0, slash + 1);
  // Cutting replaces the loaded group's tiles (its edits with them) or, when the selection was
  // moved to another group by keyboard, drops the loaded group at the rebuild: ask then.
  if (CurGroupNode && CurGroupNode != node && MayLeaveLoadedGroup("修改图片之前") != Leave::Go)
    return;

  // From here on the command ends with a rebuild of the tree, also when it fails.
  int tried = 0, failed = 0;
  bool refused = false;
  StgWriteFault why = StgWriteFault::None;
  try {
    image::Dib picture;
    try {
      picture = image::LoadDibFile(*file);
    } catch (const image::BitmapError& e) {
      throw std::runtime_error(editortext::ChineseErrorText(e.what()) + "\n" + *file);
    }
    if (picture.Width() < 32 || picture.Height() < 32) throw std::runtime_error("图片太小！");
    const Naming naming = NameNewLibrary();
    refused = naming == Naming::Go && KnownDamaged();
    if (refused) {
      uMyTile::Beep();
    } else if (naming != Naming::Stop) {
      // The cut is one change: the tiles that could be written reach the file together.
      StgWriteScope cut(TileLibFile);
      const int cols = std::min(8, picture.Width() / 32);
      const int rows = std::min(6, picture.Height() / 32);
      for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
          TTile tile;
          for (int y = 0; y < TileRect.Bottom - TileRect.Top; ++y)
            for (int x = 0; x < TileRect.Right - TileRect.Left; ++x)
              tile.Bitmap.SetPixelRGB(TileRect.Left + x, TileRect.Top + y,
                                      picture.PixelRGB(TileX[j] + x, TileY[i] + y));
          char stream[32];
          std::snprintf(stream, sizeof stream, "%02d%02d", i, j);
          tile.Path = C + "\\" + G + "\\" + stream;
          ++tried;
          if (!tile.SaveToLibrary(i == 0 && j == 0)) ++failed;
        }
      }
      const bool committed = cut.Commit();
      why = StgLastWriteFault();
      if (!committed && failed < tried) {  // a failed commit writes none of them
        uMyTile::Beep();
        failed = tried;
      }
    }
  } catch (...) {
    LoadLibraryTree(FLibFile);
    throw;
  }
  LoadLibraryTree(FLibFile);
  if (refused)
    SetStatusText(3, " 修改图片失败：" + ReadFaultCause(FLibFile) + "，未做任何修改！");
  if (failed == 0 || TellLocked("修改图片", false)) return;
  if (failed == tried)
    SetStatusText(3, " 修改图片失败：" + WriteFaultCause(FLibFile, why) + "，未做任何修改！");
  else
    SetStatusText(3, " 修改图片失败：" + std::to_string(tried) + " 张图片中有 " +
                         std::to_string(failed) + " 张没能写入图片组( " + G + " )！");
}

bool TMainForm::SaveLoadedGroup(const std::function<void()>& settle) {
  // A group whose load stopped early holds unread blank tiles: writing them would replace the
  // group in the file with blanks.
  if (CurGroupNode && !FGroupWhole) {
    uMyTile::Beep();
    SetStatusText(3, " 图片组( " + S(CurGroupNode->text(0)) +
                         " )没有完整读出，不能存盘，以免空白图片盖掉原图！");
    return false;
  }
  const int col = sgTile->Col(), row = sgTile->Row();
  if (Tiles && Tiles->Cols * row + col < TileCount()) StoreTileAttributes(col, row);
  const std::string unnamed = FLibFile;
  const Naming naming = NameNewLibrary();
  if (naming == Naming::Stop) return false;
  if (naming == Naming::Go && KnownDamaged()) {
    uMyTile::Beep();
    SetStatusText(3, " 图片组( " + S(CurGroupNode->text(0)) + " )存盘失败：" +
                         ReadFaultCause(FLibFile) + "，未做任何修改！");
    return false;
  }
  const std::string group = CurGroupNode ? S(CurGroupNode->text(0)) : std::string();
  const bool empty = TileCount() == 0;
  const bool saved = Tiles && Tiles->SaveAll();
  const StgWriteFault why = StgLastWriteFault();
  if (saved) {
    RememberStoredValues();
    // The status tells this save's outcome: a failure told by an earlier try is no longer
    // true. It says again what the grid's current cell is, as before any failure.
    SetStatusText(3, CurrentTileText());
  } else {
    uMyTile::Beep();
  }
  auto tell = [&] {
    if (saved) return;
    if (empty)
      SetStatusText(3, " 没有可存盘的图片！");
    else if (!TellLocked("存盘", true))
      SetStatusText(3, " 图片组( " + group + " )存盘失败：" + WriteFaultCause(FLibFile, why) +
                           "，未做任何修改！");
  };
  if (naming == Naming::GoNamed && !saved) {
    // Nothing went to the chosen file: stay on the unnamed library, edits and all, so that the
    // save can be tried again.
    tell();
    FLibFile = unnamed;
    TileLibFile = unnamed;
    SetCaption(unnamed);
    return false;
  }
  if (naming == Naming::GoNamed) {
    // The tree showed the unnamed library; show the file the group went to.
    LoadLibraryTree(FLibFile);
  } else if (settle) {
    settle();
  }
  tell();
  return saved;
}

void TMainForm::btnSaveClick() {
  SaveLoadedGroup([this] {
    QTreeWidgetItem* node = tvw->currentItem();
    const int L = node ? Level(node) : -1;
    if (L == 2) {
      tvwClick();
    } else if (L == 3) {
      tvw->setCurrentItem(node->parent());
      tvwClick();
    }
  });
}

void TMainForm::mnuNewClick() {
  if (MayLeaveLoadedGroup("开新档案之前") == Leave::Stay) return;
  TileLibFile = AppPath + kNewLibraryName;
  FLibFile = TileLibFile;
  tvw->clear();
  SetCaption(FLibFile);
  LoadLibraryTree(FLibFile);
}

void TMainForm::mnuOpenClick() {
  std::string first = AppPath;
  if (!FOpenedLast.empty()) {
    const size_t slash = FOpenedLast.rfind('/');
    first = slash == std::string::npos ? std::string() : FOpenedLast.substr(0, slash + 1);
  }
  const std::optional<std::string> chosen = FDialogs.OpenLibrary(first);
  if (!chosen) return;
  FOpenedLast = *chosen;
  if (MayLeaveLoadedGroup("开启旧档之前") == Leave::Stay) return;
  TileLibFile = *chosen;
  FLibFile = TileLibFile;
  LoadLibraryTree(FLibFile);
  TellTreeFault("打开图库", true);
}

void TMainForm::mnRestoreClick() { LoadLibraryTree(FLibFile); }

void TMainForm::mnSaveAsClick() {
  const std::optional<std::string> chosen = FDialogs.SaveLibrary(FSaveFolder);
  if (!chosen) return;
  const std::string N = editortext::LibraryFileFor(*chosen);
  if (N == TileLibFile) return;
  // 是 saves the edits into the library first, so that the copy holds them. A save that had
  // to name a new library has moved the editor to that file: the copy is made from it, unless
  // the save went into N itself.
  const Leave leave = MayLeaveLoadedGroup("另储新档之前");
  if (leave == Leave::Stay || (leave == Leave::Rebuilt && N == TileLibFile)) return;
  if (!StgCopyFile(TileLibFile, N)) {
    // Nothing was copied: the editor stays on the library it has.
    const StgWriteFault why = StgLastWriteFault();
    const std::string held =
        StgFileLocked(TileLibFile) ? TileLibFile : StgFileLocked(N) ? N : std::string();
    const QString folder = QFileInfo(Q(N)).absolutePath();
    std::string cause;
    if (!held.empty()) {
      cause = "图库文件 " + editortext::FileNameOf(held) + " 正被其它程序使用";
    } else if (why == StgWriteFault::Other) {
      // The library cannot be read (a new library never saved has no file), or the copy has
      // no folder to go into.
      cause = ReadFaultCause(TileLibFile);
      if (cause.empty() && !QFileInfo(folder).isDir())
        cause = "文件夹 " + S(folder) + " 不存在";
    }
    if (cause.empty()) cause = WriteFaultCause(N, why);
    SetStatusText(3, " 另储新档( " + N + " )失败：" + cause + "，仍编辑原图库！");
    if (!held.empty())
      ShowError("另储新档失败：图库文件\n" + held + "\n正被其它程序使用，未做任何修改。\n" +
                "请等该程序用完后再试。");
    return;
  }
  TileLibFile = N;
  FLibFile = N;
  SetCaption(N);
  LoadLibraryTree(FLibFile);
}

void TMainForm::btnExitClick() { close(); }
