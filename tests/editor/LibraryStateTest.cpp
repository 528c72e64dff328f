// What the window tells and keeps of the library and of the loaded group: libraries that cannot
// be read, what a rebuild of the tree leaves on screen, the question before unsaved edits are
// lost, and status texts longer than their panel.
#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFrame>
#include <QPainter>

#include "EditorFixture.h"
#include "tilelib/uMySTG.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
using Answer = IEditorDialogs::SaveAnswer;

QStringList FolderEntries(const std::string& folder) {
  return QDir(QString::fromStdString(folder))
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                 QDir::Name);
}

// Where a compound file's tables end: past the last sector of its allocation table, its
// directory and its mini-stream table, as its header and allocation table say.
qint64 TablesEnd(const std::vector<uint8_t>& bytes) {
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes.at(at + size_t(i))) << (8 * i);
    return v;
  };
  const size_t sector = size_t(1) << (bytes.at(30) | bytes.at(31) << 8);
  std::vector<uint32_t> fat, tables;
  for (size_t i = 0; i < 109 && i < u32(44); ++i) {  // the header's own list of table sectors
    const uint32_t s = u32(76 + 4 * i);
    tables.push_back(s);
    for (size_t k = 0; k < sector / 4; ++k) fat.push_back(u32((s + 1) * sector + 4 * k));
  }
  for (uint32_t first : {u32(48), u32(60)})
    for (uint32_t s = first; s < fat.size() && tables.size() < fat.size(); s = fat[s])
      tables.push_back(s);
  return qint64((*std::max_element(tables.begin(), tables.end()) + 2) * sector);
}

// The offsets of a compound file's directory entries, in the order of their ids, as its header
// and allocation table chain the directory's sectors.
std::vector<size_t> DirectoryEntries(const std::vector<uint8_t>& bytes) {
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes.at(at + size_t(i))) << (8 * i);
    return v;
  };
  const size_t sector = size_t(1) << (bytes.at(30) | bytes.at(31) << 8);
  std::vector<uint32_t> fat;
  for (size_t i = 0; i < 109 && i < u32(44); ++i)
    for (size_t k = 0; k < sector / 4; ++k) fat.push_back(u32((u32(76 + 4 * i) + 1) * sector + 4 * k));
  std::vector<size_t> entries;
  for (uint32_t s = u32(48); s < fat.size() && entries.size() < bytes.size() / 128; s = fat[s])
    for (size_t k = 0; k < sector / 128; ++k) entries.push_back((s + 1) * sector + 128 * k);
  return entries;
}

// A library whose tables are whole but one tile of group C\BAD claims more bytes than its chain
// holds: it opens and lists whole, and only a read of that tile fails. Groups C\G and D\K read.
void WriteOverclaimingLibrary(EditorFixture& f, const std::string& path) {
  f.WriteGroup(path, "C", "G", 1, 2);
  f.WriteGroup(path, "C", "BAD", 1, 2);
  f.WriteGroup(path, "D", "K", 1, 1);
  std::vector<uint8_t> bytes = EditorFixture::FileBytes(path);
  const std::vector<size_t> entries = DirectoryEntries(bytes);
  const std::u16string name = u"BAD";
  for (size_t at : entries) {
    if (bytes[at + 64] != 2 * (name.size() + 1) || bytes[at + 66] != 1) continue;  // a storage
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) same = same && bytes[at + 2 * i] == name[i];
    if (!same) continue;
    // The entry at the top of the group's children: a tile in sectors of its own (a record of
    // more than 4 KiB). It claims two sectors more than its chain holds, bytes the file has.
    const size_t tile = entries.at(bytes[at + 76] | bytes[at + 77] << 8);
    QCOMPARE(int(bytes[tile + 66]), 2);  // a stream
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= uint32_t(bytes[tile + 120 + size_t(i)]) << (8 * i);
    QVERIFY(size >= 4096);
    size += 1024;
    QVERIFY(size < bytes.size());
    for (int i = 0; i < 4; ++i) bytes[tile + 120 + size_t(i)] = uint8_t(size >> (8 * i));
    QFile out(QString::fromStdString(path));
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
             qint64(bytes.size()));
    return;
  }
  QFAIL("no group BAD in the directory");
}

// Puts at path a file the editor cannot read as a library: "half" a library of three groups cut
// to half its size, "end" one cut right after its tables (the tree lists whole, the last tiles'
// bytes are gone), "short" the first 300 bytes of one (its signature, not even a whole header),
// "text" a line of text, "bmp" a picture, "folder" a folder.
void WriteUnreadable(EditorFixture& f, const std::string& path, const QString& kind) {
  const QString file = QString::fromStdString(path);
  if (kind == "half" || kind == "short" || kind == "end") {
    for (const char* group : {"G1", "G2", "G3"}) f.WriteGroup(path, "C", group, 2, 6);
    const qint64 size = QFileInfo(file).size();
    const qint64 end = TablesEnd(EditorFixture::FileBytes(path));
    QVERIFY2(end < size - 512, "the last sectors hold tile bytes");
    QVERIFY(QFile::resize(file, kind == "half" ? size / 2 : kind == "end" ? end : 300));
  } else if (kind == "folder") {
    QVERIFY(QDir().mkdir(file));
  } else if (kind == "text") {
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("x\n");
  } else {
    const std::string picture = f.WritePicture("picture.bmp", 64, 64);
    QVERIFY(QFile::rename(QString::fromStdString(picture), file));
  }
}

// The grid, the picture, the box and the status panels as when no group is loaded.
void VerifyNoGroupShown(EditorFixture& f) {
  TMainForm& w = f.Window();
  QVERIFY(w.CurGroupNode == nullptr);
  QCOMPARE(Tiles->Count(), 0);
  QCOMPARE(w.sgTile->ColCount(), 0);
  QCOMPARE(w.sgTile->RowCount(), 0);
  QCOMPARE(EditorFixture::PixelsOtherThan(w.sgTile->grab().toImage(), 0), 0);
  QVERIFY(w.Image1->Picture.isNull());
  QVERIFY(!w.chkTankCanPass->isChecked());
  QVERIFY(w.chkBulletCanPass->isChecked());
  QCOMPARE(w.edLife->text(), U("999000"));
  QVERIFY(!w.edLife->isEnabled() && !w.lbLife->isEnabled() && !w.btnLifeUD->isEnabled());
  QCOMPARE(f.Status(0), std::string("图片大小"));
  QCOMPARE(f.Status(1), std::string());
  QCOMPARE(f.Status(2), std::string("提示信息"));
}

void SavePng(QWidget& widget, const char* name) {
  const QString out = QString::fromLocal8Bit(qgetenv("ORDRAKE_PNG_DIR"));
  if (!out.isEmpty()) QVERIFY(widget.grab().save(out + "/" + name, "PNG"));
}

}  // namespace

class LibraryStateTest : public QObject {
  Q_OBJECT
 private slots:
  void unreadableLibraryIsTold_data();
  void unreadableLibraryIsTold();
  void unreadableLibraryTakesNoWrite();
  void damagedLibraryTakesNoWrite_data();
  void damagedLibraryTakesNoWrite();
  void rebuildForgetsTheLoadedGroup_data();
  void rebuildForgetsTheLoadedGroup();
  void unsavedEditsAreAskedAbout_data();
  void unsavedEditsAreAskedAbout();
  void noQuestionWithoutUnsavedEdits_data();
  void noQuestionWithoutUnsavedEdits();
  void commandsAskBeforeDroppingEdits_data();
  void commandsAskBeforeDroppingEdits();
  void longStatusTextIsShownWhole();
};

void LibraryStateTest::unreadableLibraryIsTold_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("atStart");  // the program's own library at start, else opened
  QTest::addColumn<bool>("damaged");  // else not a library at all
  for (bool atStart : {true, false}) {
    const char* when = atStart ? "at start" : "opened";
    QTest::addRow("half a library, %s", when) << "half" << atStart << true;
    QTest::addRow("a library cut at its end, %s", when) << "end" << atStart << true;
    QTest::addRow("a folder, %s", when) << "folder" << atStart << false;
    QTest::addRow("a library's first bytes, %s", when) << "short" << atStart << true;
    QTest::addRow("a text file, %s", when) << "text" << atStart << false;
    QTest::addRow("a picture, %s", when) << "bmp" << atStart << false;
  }
}

// The status bar says why the library shows as it does, naming the file; an open says it in a
// box too. The file and its folder stay byte for byte as they were, and no message of the
// library shown before stays.
void LibraryStateTest::unreadableLibraryIsTold() {
  QFETCH(QString, kind);
  QFETCH(bool, atStart);
  QFETCH(bool, damaged);
  EditorFixture f;
  const std::string path = atStart ? f.LibraryPath() : f.Folder() + "t.TIL";
  const std::string name = atStart ? "图库.TIL" : "t.TIL";
  if (!atStart) f.WriteGroup(f.LibraryPath(), "OK", "g", 1, 2);
  WriteUnreadable(f, path, kind);
  // The file byte for byte as it was; a folder stays an empty folder.
  const QString file = QString::fromStdString(path);
  const auto bytes = kind == "folder" ? std::vector<uint8_t>{} : EditorFixture::FileBytes(path);
  auto unchanged = [&] {
    return kind == "folder" ? QFileInfo(file).isDir() && QDir(file).isEmpty()
                            : EditorFixture::FileBytes(path) == bytes;
  };
  const QStringList entries = FolderEntries(f.Folder());
  TMainForm& w = f.Open();
  if (!atStart) {
    f.ClickNode("OK/g");
    QCOMPARE(f.Status(3), std::string("选择第 1 张图片 X=0 Y=0"));
    f.Dialogs.OpenLibraryAnswers.push_back(path);
    w.mnuOpen->trigger();
  }
  QCOMPARE(w.TreeFault(), damaged ? StgFault::Damaged : StgFault::NotLibrary);
  const bool folder = kind == "folder";
  QCOMPARE(f.Status(3),
           damaged  ? " 图库文件 " + name + " 已损坏，只显示能读出的部分，未做任何修改！"
           : folder ? " " + name + " 是文件夹，不是图库文件，未做任何修改！"
                    : " " + name + " 不是图库文件，未做任何修改！");
  if (atStart) {
    QVERIFY(f.Dialogs.Errors.empty());
  } else {
    QCOMPARE(f.Dialogs.Errors.size(), size_t(1));
    QCOMPARE(f.Dialogs.Errors[0].first, std::string(kApplicationTitle));
    QCOMPARE(f.Dialogs.Errors[0].second,
             damaged  ? "图库文件\n" + path + "\n已损坏，只显示能读出的部分，未做任何修改。"
             : folder ? "打开图库失败：\n" + path + "\n是文件夹，不是图库文件，未做任何修改。"
                      : "打开图库失败：文件\n" + path + "\n不是图库文件，未做任何修改。");
  }
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(path));
  // What could be read is shown: half a library still lists its category, one cut at its end
  // every group and tile.
  QCOMPARE(f.ChildTexts(""), kind == "half" || kind == "end" ? std::vector<std::string>{"C"}
                                                             : std::vector<std::string>{});
  if (kind == "end") {
    QCOMPARE(f.ChildTexts("C"), (std::vector<std::string>{"G1", "G2", "G3"}));
    for (const char* group : {"G1", "G2", "G3"})
      QCOMPARE(f.ChildTexts(std::string("C/") + group).size(), size_t(12));
  }
  VerifyNoGroupShown(f);
  if (kind == "half" && !atStart) SavePng(w, "pavimo-damaged.png");
  if (kind == "end" && !atStart) SavePng(w, "pavimo-cut-at-end.png");
  QVERIFY(unchanged());
  QCOMPARE(FolderEntries(f.Folder()), entries);
  if (kind == "end") {
    // A group whose bytes are gone says so, naming the file; the others load whole.
    int unreadable = 0;
    std::string whole;
    for (const std::string group : {"G1", "G2", "G3"}) {
      f.ClickNode("C/" + group);
      if (w.GroupLoadedWhole()) {
        QCOMPARE(f.Status(3), std::string("选择第 1 张图片 X=0 Y=0"));
        whole = group;
        continue;
      }
      ++unreadable;
      QCOMPARE(f.Status(3), " 图库文件 " + name + " 已损坏，图片组( C\\" + group +
                                " )中有图片读不出来！");
    }
    QVERIFY(unreadable > 0);
    // Nothing is written into it: a save of a group that reads, a cut, a deletion.
    QVERIFY(!whole.empty());
    f.ClickNode("C/" + whole);
    w.edLife->setText("9");
    w.btnSave->click();
    const std::string damaged = "图库文件 " + name + " 已损坏，未做任何修改！";
    QCOMPARE(f.Status(3), " 图片组( " + whole + " )存盘失败：" + damaged);
    w.btnDelBMP->click();
    QCOMPARE(f.Status(3), " 图片组( " + whole + " )删除失败：" + damaged);
    f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("p.bmp", 64, 32));
    w.btnMend->click();
    QCOMPARE(f.Status(3), " 修改图片失败：" + damaged);
    QFile::remove(QString::fromStdString(f.Folder() + "p.bmp"));
    QVERIFY(unchanged());
    QCOMPARE(FolderEntries(f.Folder()), entries);
  }

  // A library that reads whole says nothing of the one before.
  f.WriteGroup(f.Folder() + "good.TIL", "C", "G", 1, 1);
  f.Dialogs.OpenLibraryAnswers.push_back(f.Folder() + "good.TIL");
  w.mnuOpen->trigger();
  QCOMPARE(w.TreeFault(), StgFault::None);
  QCOMPARE(f.Status(3), std::string());
  QCOMPARE(f.Dialogs.Errors.size(), size_t(atStart ? 0 : 1));
  QVERIFY(unchanged());
  QVERIFY(!f.Dialogs.Unexpected);
}

// A text file opened as a library stays as it is when the user goes on as if it were an empty
// library: a category, a group, a picture cut into it, a save.
void LibraryStateTest::unreadableLibraryTakesNoWrite() {
  EditorFixture f;
  const std::string path = f.Folder() + "t.TIL";
  WriteUnreadable(f, path, "text");
  const auto bytes = EditorFixture::FileBytes(path);
  TMainForm& w = f.Open();
  f.Dialogs.OpenLibraryAnswers.push_back(path);
  w.mnuOpen->trigger();
  w.edType->setText("C");
  w.btnAddType->click();
  f.ClickNode("C");
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("G"));
  w.btnAddBMP->click();
  f.ClickNode("C/G");
  w.btnSave->click();
  f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("p.bmp", 64, 32));
  w.btnMend->click();
  QVERIFY(EditorFixture::FileBytes(path) == bytes);
  QCOMPARE(f.ChildTexts(""), std::vector<std::string>{});
  w.mnRestore->trigger();
  QCOMPARE(f.Status(3), std::string(" t.TIL 不是图库文件，未做任何修改！"));
  QVERIFY(!f.Dialogs.Unexpected);
}

void LibraryStateTest::damagedLibraryTakesNoWrite_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("status");
  QTest::addColumn<int>("beeps");
  const char* damaged = "图库文件 图库.TIL 已损坏，未做任何修改！";
  QTest::newRow("save") << "save" << U(" 图片组( G )存盘失败：") + U(damaged) << 1;
  QTest::newRow("cut") << "cut" << U(" 修改图片失败：") + U(damaged) << 1;
  QTest::newRow("delete a group") << "delete group" << U(" 图片组( G )删除失败：") + U(damaged)
                                  << 0;
  QTest::newRow("delete a category")
      << "delete category" << U(" 分类( D )删除失败：") + U(damaged) << 0;
}

// A library that opens and lists whole but holds a tile whose bytes are not all there is
// damaged: the store would take a write into it, the editor writes nothing. Each command says
// so and asks nothing (a deletion is answered OK should it ask), and the file and its folder
// stay byte for byte as they were.
void LibraryStateTest::damagedLibraryTakesNoWrite() {
  QFETCH(QString, command);
  QFETCH(QString, status);
  QFETCH(int, beeps);
  EditorFixture f;
  WriteOverclaimingLibrary(f, f.LibraryPath());
  if (QTest::currentTestFailed()) return;
  const std::string picture = f.WritePicture("p.bmp", 64, 32);
  const auto bytes = EditorFixture::FileBytes(f.LibraryPath());
  const QStringList entries = FolderEntries(f.Folder());
  TMainForm& w = f.Open();
  QCOMPARE(w.TreeFault(), StgFault::Damaged);
  std::vector<std::string> groups = f.ChildTexts("C");
  std::sort(groups.begin(), groups.end());
  QCOMPARE(groups, (std::vector<std::string>{"BAD", "G"}));  // listed whole
  f.ClickNode("C/G");
  QVERIFY(w.GroupLoadedWhole());
  if (command == "save") {
    w.edLife->setText("9");
    w.btnSave->click();
  } else if (command == "cut") {
    f.Dialogs.OpenPictureAnswers.push_back(picture);
    w.btnMend->click();
  } else if (command == "delete group") {
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelBMP->click();
  } else {
    f.ClickNode("D");
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelType->click();
  }
  QCOMPARE(w.StatusBar1->PanelText(3), status);
  QCOMPARE(f.Beeps, beeps);
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == bytes);
  QCOMPARE(FolderEntries(f.Folder()), entries);
  // Only the picture is asked for, before the library is looked at.
  QCOMPARE(f.Dialogs.Kinds(), command == "cut" ? std::vector<std::string>{"picture"}
                                               : std::vector<std::string>{});
}

void LibraryStateTest::rebuildForgetsTheLoadedGroup_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("status");  // status panel 3 after the rebuild
  QTest::addColumn<bool>("asks");       // about the edit, answered 否
  QTest::newRow("new library") << "new" << "" << true;
  QTest::newRow("open") << "open" << "" << true;
  QTest::newRow("restore") << "restore" << "" << false;
  QTest::newRow("delete the group") << "delete group" << "" << false;
  QTest::newRow("delete another category") << "delete category" << "" << true;
  QTest::newRow("restore, library locked")
      << "locked" << " 读取图库失败：图库文件 图库.TIL 正被其它程序使用，未做任何修改！" << false;
  QTest::newRow("cut into the group") << "cut" << "" << false;
  QTest::newRow("save as") << "save as" << "" << true;
}

// After every rebuild nothing of the group loaded before is on screen: no cells, no picture,
// the box's start values, no size or selection text. Restoring asks nothing, nor do the
// commands that replace or delete the loaded group itself; the others ask about its edit.
void LibraryStateTest::rebuildForgetsTheLoadedGroup() {
  QFETCH(QString, command);
  QFETCH(QString, status);
  QFETCH(bool, asks);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 3, 0, [](int r, int c) {
    return TileValues{TileColour(0, r, c), 1, 1000 + 10 * r + c};
  });
  f.WriteGroup(f.LibraryPath(), "C", "H", 1, 2);
  f.WriteGroup(f.LibraryPath(), "D", "K", 1, 1);
  const std::string other = f.Folder() + "other.TIL";
  f.WriteGroup(other, "C", "H", 1, 2);
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  f.ClickCell(2, 1);
  QCOMPARE(f.Status(1), std::string("3*2"));
  QCOMPARE(f.Status(3), std::string("选择第 6 张图片 X=2 Y=1"));
  QVERIFY(w.chkTankCanPass->isChecked() && w.edLife->isEnabled());
  QCOMPARE(w.edLife->text(), U("1012"));
  w.edLife->setText("77");
  if (command == "restore") SavePng(w, "pavimo-before-rebuild.png");
  if (asks) f.Dialogs.SaveAnswers.push_back(Answer::Discard);

  std::unique_ptr<OtherProcessLock> lock;
  if (command == "new") w.mnuNew->trigger();
  if (command == "open") {
    f.Dialogs.OpenLibraryAnswers.push_back(other);
    w.mnuOpen->trigger();
  }
  if (command == "restore") w.mnRestore->trigger();
  if (command == "delete group") {
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelBMP->click();
  }
  if (command == "delete category") {
    f.ClickNode("D");
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelType->click();
  }
  if (command == "locked") {
    lock = std::make_unique<OtherProcessLock>(f.LibraryPath());
    QVERIFY(lock->Locked());
    w.mnRestore->trigger();
  }
  if (command == "cut") {
    f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("p.bmp", 64, 32));
    w.btnMend->click();
  }
  if (command == "save as") {
    f.Dialogs.SaveLibraryAnswers.push_back(f.Folder() + "copy.TIL");
    w.mnSaveAs->trigger();
  }
  VerifyNoGroupShown(f);
  QCOMPARE(f.Status(3), status.toStdString());
  QCOMPARE(w.tvw->currentItem(), f.Node(""));
  const std::vector<std::string> kinds = f.Dialogs.Kinds();
  QCOMPARE(std::count(kinds.begin(), kinds.end(), "ask"), asks ? 1 : 0);
  QVERIFY(!f.Dialogs.Unexpected);
  if (command == "restore") SavePng(w, "pavimo-rebuilt.png");

  // The next group loads into the emptied grid as usual.
  if (command == "new") return;
  lock.reset();
  if (command == "locked") w.mnRestore->trigger();
  f.ClickNode("C/H");
  QCOMPARE(w.sgTile->ColCount(), 2);
  QCOMPARE(f.Status(1), std::string("2*1"));
  QCOMPARE(f.Status(3), std::string("选择第 1 张图片 X=0 Y=0"));
  QCOMPARE(w.edLife->text(), U("2000"));
}

void LibraryStateTest::unsavedEditsAreAskedAbout_data() {
  QTest::addColumn<QString>("edit");   // "box": the life in the box; "stored": a tick moved off
  QTest::addColumn<QString>("leave");  // "group", "tile" (of another group), "close"
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("readOnly");  // the library cannot be written, so a save fails
  const std::pair<const char*, Answer> answers[] = {
      {"是", Answer::Save}, {"否", Answer::Discard}, {"取消", Answer::Stay}};
  for (const char* leave : {"group", "tile", "close"})
    for (const char* edit : {"box", "stored"})
      for (const auto& [name, answer] : answers)
        QTest::addRow("%s edit, %s, %s", edit, leave, name)
            << edit << leave << int(answer) << false;
  QTest::newRow("box edit, group, 是, save fails") << "box" << "group" << int(Answer::Save) << true;
  QTest::newRow("stored edit, close, 是, save fails")
      << "stored" << "close" << int(Answer::Save) << true;
}

// 是 saves and goes on, 否 drops the edits and goes on, 取消 stays with the edits; a save that
// fails stays too, with the edits still unsaved.
void LibraryStateTest::unsavedEditsAreAskedAbout() {
  QFETCH(QString, edit);
  QFETCH(QString, leave);
  QFETCH(int, answer);
  QFETCH(bool, readOnly);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "地面", "沙地", 1, 3, 0, [](int, int c) {
    return TileValues{TileColour(0, 0, c), 0, 40 + c};
  });
  f.WriteGroup(f.LibraryPath(), "地面", "草地", 1, 2);
  const QString library = QString::fromStdString(f.LibraryPath());
  TMainForm& w = f.Open();
  f.ClickNode("地面/沙地");
  QTreeWidgetItem* sand = w.CurGroupNode;
  if (edit == "box") {
    w.edLife->setText("555");
  } else {
    w.chkTankCanPass->setChecked(true);
    f.ClickCell(1, 0);
  }
  QVERIFY(w.HasUnsavedEdits());
  if (readOnly) QVERIFY(QFile::setPermissions(library, QFile::ReadOwner | QFile::ReadGroup));
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  f.Dialogs.SaveAnswers.push_back(Answer(answer));

  if (leave == "group") f.ClickNode("地面/草地");
  if (leave == "tile") f.ClickNode("地面/草地/0001");
  if (leave == "close") w.btnExit->click();

  QCOMPARE(f.Dialogs.Kinds(), std::vector<std::string>{"ask"});
  QCOMPARE(f.Dialogs.Calls[0].first, std::string(kApplicationTitle));
  QCOMPARE(f.Dialogs.Calls[0].second,
           std::string("图片组( 地面\\沙地 )的图片属性已修改，尚未存盘。\n") +
               (leave == "close" ? "退出之前" : "换到图片组( 地面\\草地 )之前") + "是否存盘？");
  const bool saved = Answer(answer) == Answer::Save && !readOnly;
  const bool goesOn = saved || Answer(answer) == Answer::Discard;
  if (saved) {
    const auto stored = f.ReadStored(f.LibraryPath(), "地面", "沙地", "0000");
    QVERIFY(stored);
    QCOMPARE(stored->life, edit == "box" ? 555 : 40);
    QCOMPARE(stored->attributes, uint8_t(edit == "box" ? 0 : 1));
  } else {
    QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
  }
  if (readOnly) {
    QCOMPARE(f.Status(3), std::string(" 图片组( 沙地 )存盘失败：图库文件 图库.TIL 是只读文件，"
                                      "不能写入，未做任何修改！"));
    QVERIFY(QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner));
  }
  if (leave == "close") {
    QCOMPARE(w.isVisible(), !goesOn);
    QCOMPARE(Tiles == nullptr, goesOn);
  } else {
    QCOMPARE(w.CurGroupNode, goesOn ? f.Node("地面/草地") : sand);
    QCOMPARE(w.tvw->currentItem(), w.CurGroupNode);
    QVERIFY(w.btnMend->isEnabled() && w.btnDelBMP->isEnabled());
  }
  if (goesOn) return;

  // Staying keeps every edit, still unsaved, and the keyboard only moves the highlight.
  QVERIFY(w.HasUnsavedEdits());
  if (edit == "box") QCOMPARE(w.edLife->text(), U("555"));
  else QCOMPARE(Tiles->GetTile(0)->Attributes, uint8_t(1));
  w.tvw->setFocus();
  QTest::keyClick(w.tvw, Qt::Key_Down);
  QVERIFY(w.tvw->currentItem() != sand);
  QCOMPARE(w.CurGroupNode, sand);
  QCOMPARE(f.Dialogs.Calls.size(), size_t(1));
  if (leave == "group" && !readOnly) SavePng(w, "pavimo-stayed.png");
  // Asked again, the edits go with 否.
  f.Dialogs.SaveAnswers.push_back(Answer::Discard);
  f.ClickNode("地面/草地");
  QCOMPARE(f.Dialogs.Calls.size(), size_t(2));
  QCOMPARE(w.CurGroupNode, f.Node("地面/草地"));
  QVERIFY(!f.Dialogs.Unexpected);
}

void LibraryStateTest::noQuestionWithoutUnsavedEdits_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<QString>("leave");
  for (const char* leave : {"group", "close"}) {
    QTest::addRow("no edit, %s", leave) << "none" << leave;
    QTest::addRow("edits put back, %s", leave) << "put back" << leave;
    QTest::addRow("edits saved, %s", leave) << "saved" << leave;
    QTest::addRow("the same life written otherwise, %s", leave) << "same life" << leave;
  }
}

void LibraryStateTest::noQuestionWithoutUnsavedEdits() {
  QFETCH(QString, edit);
  QFETCH(QString, leave);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 2, 0, [](int r, int c) {
    return TileValues{TileColour(0, r, c), uint8_t(c == 1 ? 7 : 0), 40 + c};  // bits beyond 1
  });
  f.WriteGroup(f.LibraryPath(), "C", "H", 1, 1);
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  // Moving over every cell stores each tile from the box, bits beyond the pass bits dropped.
  for (int i = 0; i < 4; ++i) f.ClickCell(i % 2, i / 2);
  if (edit == "put back") {
    w.chkTankCanPass->setChecked(false);
    w.edLife->setText("9");
    f.ClickCell(0, 0);
    QVERIFY(w.HasUnsavedEdits());
    f.ClickCell(1, 1);
    w.chkTankCanPass->setChecked(true);
    w.edLife->setText("41");
  }
  if (edit == "saved") {
    w.edLife->setText("9");
    f.ClickCell(0, 0);
    w.btnSave->click();
  }
  if (edit == "same life") w.edLife->setText("+041");
  QVERIFY(!w.HasUnsavedEdits());
  if (leave == "group") {
    f.ClickNode("C/H");
    QCOMPARE(w.CurGroupNode, f.Node("C/H"));
  } else {
    w.btnExit->click();
    QVERIFY(!w.isVisible());
  }
  QVERIFY(f.Dialogs.Calls.empty());
}

void LibraryStateTest::commandsAskBeforeDroppingEdits_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("before");  // the question's second line names the command
  QTest::addColumn<int>("answer");      // -1: no edit, so no question
  const std::pair<const char*, const char*> commands[] = {
      {"save as", "另储新档之前"}, {"open", "开启旧档之前"}, {"new", "开新档案之前"},
      {"delete another category", "删除分类之前"}, {"delete another group", "删除图片组之前"},
      {"cut into another group", "修改图片之前"}};
  const std::pair<const char*, int> answers[] = {{"是", int(Answer::Save)},
                                                 {"否", int(Answer::Discard)},
                                                 {"取消", int(Answer::Stay)},
                                                 {"no edit", -1}};
  for (const auto& [command, before] : commands)
    for (const auto& [name, answer] : answers)
      QTest::addRow("%s, %s", command, name) << command << U(before) << answer;
}

// Every command that drops the loaded group asks first when it holds an edit: 是 saves it
// into the library (so a copy holds it too) and goes on, 否 goes on without it, 取消 changes
// nothing at all. Without an edit nothing is asked.
void LibraryStateTest::commandsAskBeforeDroppingEdits() {
  QFETCH(QString, command);
  QFETCH(QString, before);
  QFETCH(int, answer);
  const bool edited = answer >= 0;
  const bool goesOn = Answer(answer) != Answer::Stay || !edited;
  const int savedLife = Answer(answer) == Answer::Save && edited ? 555 : 40;
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "地面", "沙地", 1, 3, 0, [](int, int c) {
    return TileValues{TileColour(0, 0, c), 0, 40 + c};
  });
  f.WriteGroup(f.LibraryPath(), "地面", "草地", 1, 2, 1);
  f.WriteGroup(f.LibraryPath(), "障碍", "砖墙", 1, 1);
  const std::string other = f.Folder() + "other.TIL", copy = f.Folder() + "COPY.TIL";
  f.WriteGroup(other, "X", "y", 1, 1);
  const std::string picture = f.WritePicture("p.bmp", 64, 32);
  const auto libraryBefore = EditorFixture::FileBytes(f.LibraryPath());
  const auto otherBefore = EditorFixture::FileBytes(other);
  TMainForm& w = f.Open();
  f.ClickNode("地面/沙地");
  QTreeWidgetItem* sand = w.CurGroupNode;
  if (edited) {
    w.edLife->setText("555");
    f.Dialogs.SaveAnswers.push_back(Answer(answer));
  }

  if (command == "save as") {
    f.Dialogs.SaveLibraryAnswers.push_back(copy);
    w.mnSaveAs->trigger();
  } else if (command == "open") {
    f.Dialogs.OpenLibraryAnswers.push_back(other);
    w.mnuOpen->trigger();
  } else if (command == "new") {
    w.mnuNew->trigger();
  } else if (command == "delete another category") {
    f.ClickNode("障碍");
    QCOMPARE(w.CurGroupNode, sand);
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelType->click();
  } else if (command == "delete another group") {
    w.tvw->setCurrentItem(f.Node("地面/草地"));  // moved by keyboard: the loaded group stays
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelBMP->click();
  } else {
    w.tvw->setCurrentItem(f.Node("地面/草地"));  // moved by keyboard: the loaded group stays
    f.Dialogs.OpenPictureAnswers.push_back(picture);
    w.btnMend->click();
  }

  std::vector<std::string> asked;
  for (const auto& call : f.Dialogs.Calls)
    if (call.kind == "ask") asked.push_back(call.second);
  if (edited)
    QCOMPARE(asked, std::vector<std::string>{"图片组( 地面\\沙地 )的图片属性已修改，尚未存盘。\n" +
                                             before.toStdString() + "是否存盘？"});
  else
    QVERIFY(asked.empty());
  QVERIFY(!f.Dialogs.Unexpected);
  QVERIFY(EditorFixture::FileBytes(other) == otherBefore);
  if (!goesOn) {
    QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == libraryBefore);
    QVERIFY(!QFile::exists(QString::fromStdString(copy)));
    QCOMPARE(TileLibFile, f.LibraryPath());
    QCOMPARE(w.CurGroupNode, sand);
    QCOMPARE(w.edLife->text(), U("555"));
    QVERIFY(w.HasUnsavedEdits());
    QVERIFY(f.Node("障碍") && f.Node("地面/草地"));
    return;
  }
  QCOMPARE(f.ReadStored(f.LibraryPath(), "地面", "沙地", "0000")->life, savedLife);
  QCOMPARE(f.ReadStored(f.LibraryPath(), "地面", "沙地", "0001")->life, 41);
  QVERIFY(w.CurGroupNode == nullptr);
  QVERIFY(!w.HasUnsavedEdits());
  if (command == "save as") {
    QCOMPARE(TileLibFile, copy);
    QCOMPARE(f.ReadStored(copy, "地面", "沙地", "0000")->life, savedLife);
  }
  if (command == "open") QCOMPARE(TileLibFile, other);
  if (command == "new") QCOMPARE(TileLibFile, f.Folder() + "新图库.TIL");
  if (command == "delete another category") {
    QVERIFY(!f.ReadStored(f.LibraryPath(), "障碍", "砖墙", "0000"));
    QCOMPARE(f.ChildTexts(""), std::vector<std::string>{"地面"});
  }
  if (command == "delete another group") {
    QVERIFY(!f.ReadStored(f.LibraryPath(), "地面", "草地", "0000"));
    QCOMPARE(f.ChildTexts("地面"), std::vector<std::string>{"沙地"});
  }
  if (command == "cut into another group") {
    QCOMPARE(f.ReadStored(f.LibraryPath(), "地面", "草地", "0001")->firstPixel,
             EditorFixture::PictureColour(32, 0));
  }
}

// The status text of a Save As that failed on a library held by another program, with a long
// file name: the panel wraps it and the bar grows, so every character shows; a short text later
// takes one line again.
void LibraryStateTest::longStatusTextIsShownWhole() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 8);
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  const int gridHeight = w.sgTile->height();
  const std::string chosen = f.Folder() + "备份文件夹/第二份图库的副本（请勿删除）.TIL";
  f.Dialogs.SaveLibraryAnswers.push_back(chosen);
  {
    OtherProcessLock lock(f.LibraryPath());
    QVERIFY(lock.Locked());
    w.mnSaveAs->trigger();
  }
  const QString text = U(" 另储新档( ") + QString::fromStdString(chosen) +
                       U(" )失败：图库文件 图库.TIL 正被其它程序使用，仍编辑原图库！");
  QCOMPARE(w.StatusBar1->PanelText(3), text);
  QCoreApplication::processEvents();  // the layout takes the bar's new height
  auto* panel = w.StatusBar1->findChild<QFrame*>("Panel3");
  QVERIFY(panel);
  const QFontMetrics metrics(panel->font());
  QVERIFY2(metrics.horizontalAdvance(text) > panel->contentsRect().width() * 3 / 2,
           "the text is much wider than its panel");
  QVERIFY(w.StatusBar1->height() >= 2 * metrics.lineSpacing());
  QVERIFY(panel->height() >= 2 * metrics.lineSpacing());
  QVERIFY(w.sgTile->height() < gridHeight);  // the bar's room comes from the grid
  QVERIFY(w.sgTile->height() > 0);
  QVERIFY(w.StatusBar1->geometry().bottom() < w.centralWidget()->height());
  QCOMPARE(panel->toolTip(), QString());
  // All of the text's ink is in the panel: as much as the text drawn on one long line.
  QImage line(metrics.horizontalAdvance(text) + 8, metrics.height() + 4, QImage::Format_RGB32);
  line.fill(panel->palette().color(QPalette::Window));
  {
    QPainter p(&line);
    p.setFont(panel->font());
    p.setPen(panel->palette().color(QPalette::WindowText));
    p.drawText(QPoint(4, 2 + metrics.ascent()), text);
  }
  const int inkWhole = EditorFixture::Ink(line);
  const int inkShown = EditorFixture::Ink(panel->grab(panel->contentsRect()).toImage());
  QVERIFY2(inkShown > inkWhole * 92 / 100 && inkShown < inkWhole * 108 / 100,
           qPrintable(QString("ink shown %1, whole %2").arg(inkShown).arg(inkWhole)));
  SavePng(w, "pavimo-long-status.png");

  f.ClickCell(1, 1);
  QCoreApplication::processEvents();
  QCOMPARE(f.Status(3), std::string("选择第 10 张图片 X=1 Y=1"));
  QCOMPARE(w.StatusBar1->height(), 20);
  QCOMPARE(w.sgTile->height(), gridHeight);
}

QTEST_MAIN(LibraryStateTest)
#include "LibraryStateTest.moc"
