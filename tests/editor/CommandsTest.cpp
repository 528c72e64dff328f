// The editor's commands: cutting pictures, saving, adding and deleting categories and groups,
// new, open, restore, save as, exit, and a library locked by another process.
#include <QDir>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <QTreeWidgetItemIterator>

#include "EditorFixture.h"
#include "platform/storage/SysIo.h"
#include "tilelib/uMySTG.h"

namespace {

// Builds a QString from a UTF-8 literal, so the Chinese texts can be compared with what the
// widgets hold.
QString U(const char* s) { return QString::fromUtf8(s); }

// Stream names of a rows-by-cols grid in row-major order, each a two-digit row followed by a
// two-digit column. For example, 2 by 3 gives 0000, 0001, 0002, 0100, 0101, 0102.
std::vector<std::string> StreamNames(int rows, int cols) {
  std::vector<std::string> names;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      char n[32];
      std::snprintf(n, sizeof n, "%02d%02d", r, c);
      names.push_back(n);
    }
  return names;
}

// The store's fault hook: every file-changing call of kind gFaultCall fails with gFaultErrno.
storage::SysCall gFaultCall = storage::SysCall::Write;
int gFaultErrno = 0;
// Returning 0 lets the call go ahead, so any call kind other than gFaultCall is never failed.
int FailCall(storage::SysCall call) { return call == gFaultCall ? gFaultErrno : 0; }
// The hook stays installed until a test passes nullptr to storage::SetSysFault. Each test does
// this right after the command it means to fail, so the checks that follow read the file normally.
void FailEvery(storage::SysCall call, int error) {
  gFaultCall = call;
  gFaultErrno = error;
  storage::SetSysFault(FailCall);
}

}  // namespace

// Each slot with a _data twin runs once per row that twin adds, reading the row through QFETCH.
class CommandsTest : public QObject {
  Q_OBJECT
 private slots:
  void cutsPictures_data();
  void cutsPictures();
  void cutCreatesTreeOnlyCategoryAndGroup();
  void pictureDialogStartsWhereTheLastPictureWas();
  void cutInNewLibraryState();
  void saveWritesTheBoxValues_data();
  void saveWritesTheBoxValues();
  void saveKeepsAttributeBitsOfTilesNeverStored();
  void saveWithoutTilesBeepsOnly();
  void saveAfterIncompleteLoadWritesNothing();
  void saveInNewLibraryStateShowsTheChosenFile();
  void failedSaveInNewLibraryStateKeepsTheEdits();
  void addsCategories_data();
  void addsCategories();
  void addsGroupsThroughTheNameBox();
  void deletesCategoriesAndGroups();
  void newOpenAndRestore();
  void saveAsCopiesTheLibrary();
  void saveAsThatFailsStaysOnTheLibrary_data();
  void saveAsThatFailsStaysOnTheLibrary();
  void saveAsGoesOnAfterTheSaveNamesALibrary_data();
  void saveAsGoesOnAfterTheSaveNamesALibrary();
  void statusTellsTheLastOutcome_data();
  void statusTellsTheLastOutcome();
  void lockedLibraryLosesNothing();
  void lockedLibraryTellsWhy_data();
  void lockedLibraryTellsWhy();
  void saveAsOntoAnExistingFile_data();
  void saveAsOntoAnExistingFile();
  void failuresSayWhatFailed_data();
  void failuresSayWhatFailed();
  void newCategoryIsScrolledIntoView();
  void exitAsksNothing();
};

// Tiles are 32 pixels square. A side under 32 gives no tiles and the error, and 100 by 40 gives
// 100/32 = 3 columns and 40/32 = 1 row. The 300 by 250 picture yields the same 6 by 8 grid the
// group already held.
void CommandsTest::cutsPictures_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("cols");
  QTest::newRow("31 x 100") << 31 << 100 << 0 << 0;
  QTest::newRow("100 x 31") << 100 << 31 << 0 << 0;
  QTest::newRow("32 x 32") << 32 << 32 << 1 << 1;
  QTest::newRow("100 x 40") << 100 << 40 << 1 << 3;
  QTest::newRow("64 x 32") << 64 << 32 << 1 << 2;
  QTest::newRow("300 x 250") << 300 << 250 << 6 << 8;
}

// The group starts with 48 tiles carrying attributes 3 and life 777. After a cut each tile is new,
// with attributes 0 and life 2000. Its pixels are the picture's, offset by 32 times its column and
// row.
void CommandsTest::cutsPictures() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, rows);
  QFETCH(int, cols);
  EditorFixture f;
  // The group held 48 tiles with attributes and lives of their own.
  f.WriteGroup(f.LibraryPath(), "C", "G", 6, 8, 0, [](int r, int c) {
    return TileValues{TileColour(0, r, c), 3, 777};
  });
  const std::vector<uint8_t> before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("pic.bmp", width, height));
  QTest::mouseClick(w.btnMend, Qt::LeftButton);

  // The tree is rebuilt in every case.
  QCOMPARE(w.tvw->currentItem(), f.Node(""));
  QVERIFY(w.CurGroupNode == nullptr);
  QVERIFY(!f.Dialogs.Unexpected);
  // Too small: one error box carrying the editor's title, the file unchanged byte for byte, and
  // the rebuilt tree still listing all 48 old streams.
  if (rows == 0) {
    QCOMPARE(f.Dialogs.Errors.size(), size_t(1));
    QCOMPARE(f.Dialogs.Errors[0].first, std::string("Quendarith图库编辑工具"));
    QCOMPARE(f.Dialogs.Errors[0].second, std::string("图片太小！"));
    QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
    QCOMPARE(f.ChildTexts("C/G"), StreamNames(6, 8));
    return;
  }
  QVERIFY(f.Dialogs.Errors.empty());
  QCOMPARE(f.ChildTexts("C/G"), StreamNames(rows, cols));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::string stream = StreamNames(rows, cols)[size_t(r * cols + c)];
      const auto bytes = f.ReadBytes(f.LibraryPath(), "C", "G", stream);
      size_t at = 0;
      const image::Dib dib = image::ReadDib(bytes.data(), bytes.size(), &at);
      QCOMPARE(dib.Width(), 32);
      // Sample pixels at three corners and one inside point tie each tile to its place in the
      // picture.
      for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {31, 0}, {5, 17}, {31, 31}})
        QCOMPARE(dib.PixelRGB(x, y), EditorFixture::PictureColour(32 * c + x, 32 * r + y));
      const auto stored = f.ReadStored(f.LibraryPath(), "C", "G", stream);
      QVERIFY(stored);
      QCOMPARE(stored->attributes, uint8_t(0));
      QCOMPARE(stored->life, 2000);
    }
  }
  QCOMPARE(f.Beeps, 0);
}

// The category and group exist only in the tree until the cut writes them. The typed category is
// trimmed and upper-cased, and a 64 by 32 picture gives the two tiles 0000 and 0001.
void CommandsTest::cutCreatesTreeOnlyCategoryAndGroup() {
  EditorFixture f;
  TMainForm& w = f.Open();
  w.edType->setText("  forest ");
  QTest::mouseClick(w.btnAddType, Qt::LeftButton);
  f.ClickNode("FOREST");
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("松树"));
  QTest::mouseClick(w.btnAddBMP, Qt::LeftButton);
  QVERIFY(!QFile::exists(QString::fromStdString(f.LibraryPath())));  // nothing written yet
  f.ClickNode("FOREST/松树");
  f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("p.bmp", 64, 32));
  QTest::mouseClick(w.btnMend, Qt::LeftButton);
  QCOMPARE(f.ChildTexts("FOREST/松树"), (std::vector<std::string>{"0000", "0001"}));
  QVERIFY(f.ReadStored(f.LibraryPath(), "FOREST", "松树", "0001"));
}

// The picture dialog first opens in the library's folder, then in the folder of the last picture
// chosen, given with a trailing slash. A cancelled dialog leaves the group loaded.
void CommandsTest::pictureDialogStartsWhereTheLastPictureWas() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 1);
  QVERIFY(QDir().mkpath(QString::fromStdString(f.Folder() + "图片")));
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("图片/a.bmp", 32, 32));
  QTest::mouseClick(w.btnMend, Qt::LeftButton);
  f.ClickNode("C/G");
  f.Dialogs.OpenPictureAnswers.push_back(std::nullopt);  // cancelled: nothing happens
  QTest::mouseClick(w.btnMend, Qt::LeftButton);
  QCOMPARE(w.CurGroupNode, f.Node("C/G"));
  QCOMPARE(f.Dialogs.Calls.size(), size_t(2));
  QCOMPARE(f.Dialogs.Calls[0].first, f.Folder());
  QCOMPARE(f.Dialogs.Calls[1].first, f.Folder() + "图片/");
}

// In the new-library state a cut asks for the picture first and then where to save, and the save
// dialog opens in the library's folder. Cancelling writes nothing, and the rebuild drops the
// tree-only nodes. Choosing the new library's own name ends the command without writing. Another
// name is written with its letter case as chosen.
void CommandsTest::cutInNewLibraryState() {
  EditorFixture f;
  TMainForm& w = f.Open();
  const std::string newLibrary = f.Folder() + "新图库.TIL";
  const std::string picture = f.WritePicture("p.bmp", 32, 64);
  // Recreates the tree-only category C and group g and selects the group, since each attempt
  // rebuilds the tree without them.
  auto addGroup = [&] {
    w.edType->setText("c");
    QTest::mouseClick(w.btnAddType, Qt::LeftButton);
    f.ClickNode("C");
    f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("g"));
    QTest::mouseClick(w.btnAddBMP, Qt::LeftButton);
    f.ClickNode("C/g");
  };
  w.mnuNew->trigger();
  QCOMPARE(TileLibFile, newLibrary);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(newLibrary));

  // The save dialog cancelled: nothing written, the tree-only nodes gone.
  addGroup();
  f.Dialogs.Calls.clear();
  f.Dialogs.OpenPictureAnswers.push_back(picture);
  f.Dialogs.SaveLibraryAnswers.push_back(std::nullopt);
  QTest::mouseClick(w.btnMend, Qt::LeftButton);
  QCOMPARE(f.Dialogs.Kinds(), (std::vector<std::string>{"picture", "save"}));
  QCOMPARE(f.Dialogs.Calls[1].first, f.Folder());
  QVERIFY(!QFile::exists(QString::fromStdString(newLibrary)));
  QCOMPARE(f.Node("")->childCount(), 0);

  // The new library's own name: the command ends without writing.
  addGroup();
  f.Dialogs.OpenPictureAnswers.push_back(picture);
  f.Dialogs.SaveLibraryAnswers.push_back(f.Folder() + "新图库.TIL");
  QTest::mouseClick(w.btnMend, Qt::LeftButton);
  QVERIFY(!QFile::exists(QString::fromStdString(newLibrary)));
  QCOMPARE(TileLibFile, newLibrary);

  // Another name: written as chosen, and shown.
  addGroup();
  f.Dialogs.OpenPictureAnswers.push_back(picture);
  f.Dialogs.SaveLibraryAnswers.push_back(f.Folder() + "mine.til");
  QTest::mouseClick(w.btnMend, Qt::LeftButton);
  const std::string chosen = f.Folder() + "mine.til";
  QVERIFY(!QFile::exists(QString::fromStdString(f.Folder() + "MINE.TIL")));
  QCOMPARE(TileLibFile, chosen);
  QCOMPARE(w.LibFile(), chosen);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(chosen));
  // The 32 by 64 picture is one column of two rows, hence 0000 and 0100.
  QCOMPARE(f.ChildTexts("C/g"), (std::vector<std::string>{"0000", "0100"}));
  QVERIFY(f.ReadStored(chosen, "C", "g", "0100"));
  QVERIFY(f.Dialogs.Errors.empty());
}

// Attributes add up 1 for tank and 2 for shell. The life text is stored as typed when it is a
// whole number that fits 32 bits, negatives included. Empty text, letters or too many digits store
// 90000.
void CommandsTest::saveWritesTheBoxValues_data() {
  QTest::addColumn<bool>("tank");
  QTest::addColumn<bool>("shell");
  QTest::addColumn<QString>("life");
  QTest::addColumn<int>("attributes");
  QTest::addColumn<int>("storedLife");
  QTest::newRow("tank, life") << true << false << "1234" << 1 << 1234;
  QTest::newRow("shell, empty life") << false << true << "" << 2 << 90000;
  QTest::newRow("both, letters") << true << true << "12a" << 3 << 90000;
  QTest::newRow("none, negative") << false << false << "-77" << 0 << -77;
  QTest::newRow("beyond 32 bits") << false << false << "99999999999" << 0 << 90000;
}

// Lives are 500 + 10 * (2r + c), so 0000 has 500, 0001 has 510, 0100 has 520 and 0101 has 530.
// Only tile 0001, made current by the cell click, takes the box values. The others keep their life
// and attribute 1.
void CommandsTest::saveWritesTheBoxValues() {
  QFETCH(bool, tank);
  QFETCH(bool, shell);
  QFETCH(QString, life);
  QFETCH(int, attributes);
  QFETCH(int, storedLife);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 2, 0, [](int r, int c) {
    return TileValues{TileColour(0, r, c), 1, 500 + 10 * (2 * r + c)};
  });
  TMainForm& w = f.Open();
  f.ClickNode("C/G/0001");  // loads the group with (0, 0) current
  // Column 1, row 0 is tile 0001, whose first pixel is checked below.
  f.ClickCell(1, 0);
  w.chkTankCanPass->setChecked(tank);
  w.chkBulletCanPass->setChecked(shell);
  w.edLife->setText(life);  // stored also while the life controls are disabled
  f.ClickNode("C/G/0001");
  QTest::mouseClick(w.btnSave, Qt::LeftButton);
  QCOMPARE(w.tvw->currentItem(), f.Node("C/G"));  // the save moves the selection to the group
  QCOMPARE(w.CurGroupNode, f.Node("C/G"));
  const auto edited = f.ReadStored(f.LibraryPath(), "C", "G", "0001");
  QVERIFY(edited);
  QCOMPARE(int(edited->attributes), attributes);
  QCOMPARE(edited->life, storedLife);
  QCOMPARE(edited->firstPixel, TileColour(0, 0, 1));
  for (auto [stream, expectLife] :
       std::initializer_list<std::pair<const char*, int>>{{"0000", 500}, {"0100", 520}, {"0101", 530}}) {
    const auto other = f.ReadStored(f.LibraryPath(), "C", "G", stream);
    QVERIFY(other);
    QCOMPARE(other->life, expectLife);
    QCOMPARE(int(other->attributes), 1);
  }
  QCOMPARE(f.Beeps, 0);
}

// 0xFD has the value-1 bit set and the value-2 bit clear, so the box shows tank only. Both tiles
// stored from the box keep just that bit and become 1, while tile 2, never stored, keeps all of
// 0xFD.
void CommandsTest::saveKeepsAttributeBitsOfTilesNeverStored() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 3, 0, [](int, int c) {
    return TileValues{TileColour(0, 0, c), 0xFD, 9};
  });
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  f.ClickCell(1, 0);  // stores tile 0 from the box
  QTest::mouseClick(w.btnSave, Qt::LeftButton);  // stores tile 1
  const std::vector<int> expected{1, 1, 0xFD};
  for (int c = 0; c < 3; ++c)
    QCOMPARE(int(f.ReadStored(f.LibraryPath(), "C", "G", "000" + std::to_string(c))->attributes),
             expected[size_t(c)]);
}

void CommandsTest::saveWithoutTilesBeepsOnly() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 1);
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  QTest::mouseClick(w.btnSave, Qt::LeftButton);  // disabled: the click does nothing
  QCOMPARE(f.Beeps, 0);
  // A direct call reaches the handler behind the disabled button. With no group loaded it beeps
  // once and writes nothing.
  w.btnSaveClick();
  QCOMPARE(f.Beeps, 1);
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
}

void CommandsTest::saveAfterIncompleteLoadWritesNothing() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 2);
  // Stream 0100 gets three bytes that do not make a picture, so loading the group reports one
  // error and leaves it incomplete.
  f.WriteRaw(f.LibraryPath(), "C", "G", "0100", {'B', 'M', 0});
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  QCOMPARE(f.Dialogs.Errors.size(), size_t(1));
  QTest::mouseClick(w.btnSave, Qt::LeftButton);
  QCOMPARE(f.Beeps, 1);
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
  QVERIFY(f.ReadStored(f.LibraryPath(), "C", "G", "0101"));
}

// A save in the new-library state asks for a file and writes the group there. It then points the
// editor, caption and tree at that file. The unnamed file keeps its stored life of 2000.
void CommandsTest::saveInNewLibraryStateShowsTheChosenFile() {
  EditorFixture f;
  const std::string unnamed = f.Folder() + "新图库.TIL";
  f.WriteGroup(unnamed, "C", "G", 1, 2);
  TMainForm& w = f.Open();
  w.mnuNew->trigger();
  f.ClickNode("C/G");
  w.edLife->setText("31");
  f.Dialogs.SaveLibraryAnswers.push_back(f.Folder() + "copy.til");
  QTest::mouseClick(w.btnSave, Qt::LeftButton);
  const std::string chosen = f.Folder() + "copy.til";
  QCOMPARE(w.LibFile(), chosen);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(chosen));
  QCOMPARE(f.ReadStored(chosen, "C", "G", "0000")->life, 31);
  // The tree shows the file written to, and its groups load from there.
  QVERIFY(w.CurGroupNode == nullptr);
  QCOMPARE(f.ChildTexts("C/G"), (std::vector<std::string>{"0000", "0001"}));
  f.ClickNode("C/G");
  QCOMPARE(w.edLife->text(), U("31"));
  QCOMPARE(f.ReadStored(unnamed, "C", "G", "0000")->life, 2000);
}

// While another process holds the chosen file, the save writes nothing. The editor stays on the
// unnamed library with the loaded group and its box. Once the lock ends, the same save succeeds.
void CommandsTest::failedSaveInNewLibraryStateKeepsTheEdits() {
  EditorFixture f;
  const std::string unnamed = f.Folder() + "新图库.TIL";
  f.WriteGroup(unnamed, "C", "G", 1, 2);
  const std::string chosen = f.Folder() + "held.til";
  f.WriteGroup(chosen, "X", "Y", 1, 1);
  const auto before = EditorFixture::FileBytes(chosen);
  TMainForm& w = f.Open();
  w.mnuNew->trigger();
  f.ClickNode("C/G");
  w.edLife->setText("31");
  {
    OtherProcessLock lock(chosen);
    QVERIFY(lock.Locked());
    f.Dialogs.SaveLibraryAnswers.push_back(chosen);
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
  }
  QVERIFY(EditorFixture::FileBytes(chosen) == before);
  // Still on the unnamed library, with the group and its edit as they were.
  QCOMPARE(w.LibFile(), unnamed);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(unnamed));
  QVERIFY(w.CurGroupNode == f.Node("C/G"));
  QCOMPARE(w.edLife->text(), U("31"));
  QVERIFY(f.Status(3).find("正被其它程序使用") != std::string::npos);
  // Tried again once the file is free, the edit goes to the chosen file.
  f.Dialogs.SaveLibraryAnswers.push_back(chosen);
  QTest::mouseClick(w.btnSave, Qt::LeftButton);
  QCOMPARE(w.LibFile(), chosen);
  QCOMPARE(f.ReadStored(chosen, "C", "G", "0000")->life, 31);
}

// Typed names are trimmed and upper-cased before any check. Duplicates are compared after that, an
// empty name is accepted, and the four separator characters are refused. 31 characters pass, while
// 36 are refused with the count in the message.
void CommandsTest::addsCategories_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("added");
  QTest::addColumn<QString>("status");
  QTest::newRow("blanks and small letters") << "  forest \t" << "FOREST" << true << "";
  QTest::newRow("duplicate") << "山地" << "山地" << false << " 该分类( 山地 )已经存在，请换名后再试！";
  QTest::newRow("small letters of an existing name") << " water" << "WATER" << false
                                           << " 该分类( WATER )已经存在，请换名后再试！";
  QTest::newRow("empty") << "   " << "" << true << "";
  QTest::newRow("backslash") << "a\\b" << "A\\B" << false
                             << " 名称( A\\B )中不能含有 \\ / : ! 字符，请换名后再试！";
  QTest::newRow("slash") << "x/y" << "X/Y" << false
                         << " 名称( X/Y )中不能含有 \\ / : ! 字符，请换名后再试！";
  QTest::newRow("colon") << "c:" << "C:" << false
                         << " 名称( C: )中不能含有 \\ / : ! 字符，请换名后再试！";
  QTest::newRow("bang") << "hi!" << "HI!" << false
                        << " 名称( HI! )中不能含有 \\ / : ! 字符，请换名后再试！";
  QTest::newRow("31 characters") << QString(31, QChar(0x6797)) << QString(31, QChar(0x6797))
                                 << true << "";
  QTest::newRow("36 characters") << QString(36, QChar(0x6797)) << QString(36, QChar(0x6797))
                                 << false << " 名称太长（36 个字符），最多 31 个字符，请换名后再试！";
}

// Adding a category changes only the tree, so the file's bytes never change. A refusal writes
// status panel 3 and still leaves the cleaned name in the box. A success leaves the panel as it
// was.
void CommandsTest::addsCategories() {
  QFETCH(QString, typed);
  QFETCH(QString, name);
  QFETCH(bool, added);
  QFETCH(QString, status);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "山地", "G", 1, 1);
  f.WriteGroup(f.LibraryPath(), "WATER", "G", 1, 1);
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  f.ClickNode("WATER/G");  // the category goes under the root whatever is selected
  const std::string shown = f.Status(3);
  w.edType->setText(typed);
  w.N4->trigger();
  QCOMPARE(w.edType->text(), name);
  QCOMPARE(f.Status(3), status.isEmpty() ? shown : status.toStdString());
  QTreeWidgetItem* root = f.Node("");
  QCOMPARE(root->childCount(), added ? 3 : 2);
  if (added) {
    QTreeWidgetItem* node = root->child(2);
    QCOMPARE(node->text(0), name);
    QCOMPARE(treenode::Data(node), intptr_t(1));
    QCOMPARE(treenode::ImageIndex(node), 1);
    w.N4->trigger();  // the same again is a duplicate
    QCOMPARE(root->childCount(), 3);
    QCOMPARE(f.Status(3), " 该分类( " + name.toStdString() + " )已经存在，请换名后再试！");
  }
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
}

// Groups are named through the name box. The first box opens with the category's name, and a
// refused name reopens the box with the rejected text and a prompt saying why. Duplicates are
// found after trimming and regardless of letter case, so " LAKE " is refused beside "lake", while
// "  石头 " is trimmed and added.
void CommandsTest::addsGroupsThroughTheNameBox() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "山地", "lake", 1, 1);
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  f.ClickNode("山地");
  std::string preset, again;
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox(" LAKE ", false, "输入图片组名称", &preset));
  f.Dialogs.NameBoxScripts.push_back(
      AnswerNameBox("  石头 ", false, "该图片组名称已有，请输入其它名称", &again));
  QTest::mouseClick(w.btnAddBMP, Qt::LeftButton);
  QCOMPARE(preset, std::string("山地"));
  QCOMPARE(again, std::string(" LAKE "));
  QCOMPARE(f.ChildTexts("山地"), (std::vector<std::string>{"lake", "石头"}));
  QTreeWidgetItem* group = f.Node("山地/石头");
  QCOMPARE(treenode::Data(group), intptr_t(1));
  QCOMPARE(treenode::ImageIndex(group), 1);
  QVERIFY(f.Node("山地")->isExpanded());

  // Giving up, a name of blanks, a duplicate then giving up, a name with a separator.
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("new", true));
  w.mnuAdd->trigger();
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("   "));
  w.mnuAdd->trigger();
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("石头"));
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("x", true));
  w.mnuAdd->trigger();
  // Names the library cannot hold: the box asks again saying why, until one it can hold.
  std::string kept;
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("a\\b"));
  f.Dialogs.NameBoxScripts.push_back(
      AnswerNameBox(std::string(32, 'n'), false, "名称不能含\\/:!，请重新输入", &kept));
  QString statusAfterLong;
  // This script reads status panel 3 while the third box is open, then answers with 31 characters,
  // the longest name accepted.
  f.Dialogs.NameBoxScripts.push_back([&](TFrmInput& box) {
    statusAfterLong = w.StatusBar1->PanelText(3);
    AnswerNameBox(std::string(31, 'n'), false, "名称超过31个字符，请重新输入")(box);
  });
  w.mnuAdd->trigger();
  QCOMPARE(kept, std::string("a\\b"));
  QCOMPARE(statusAfterLong, U(" 名称太长（32 个字符），最多 31 个字符，请换名后再试！"));
  QCOMPARE(f.ChildTexts("山地"), (std::vector<std::string>{"lake", "石头", std::string(31, 'n')}));
  // A separator refusal that is then given up on leaves its reason in status panel 3 and adds
  // nothing.
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("x:y"));
  f.Dialogs.NameBoxScripts.push_back(AnswerNameBox("", true));
  w.mnuAdd->trigger();
  QCOMPARE(f.Status(3), std::string(" 名称( x:y )中不能含有 \\ / : ! 字符，请换名后再试！"));
  QCOMPARE(f.ChildTexts("山地"), (std::vector<std::string>{"lake", "石头", std::string(31, 'n')}));
  QVERIFY(f.Dialogs.NameBoxScripts.empty());
  QVERIFY(!f.Dialogs.Unexpected);

  // Away from a category the menu entry does nothing.
  f.ClickNode("山地/lake");
  const size_t calls = f.Dialogs.Calls.size();
  w.mnuAdd->trigger();
  QCOMPARE(f.Dialogs.Calls.size(), calls);
  // Groups added here live only in the tree, so the file is unchanged.
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
}

// Each deletion asks first: the button's attempt is answered no and the menu's yes. A deleted
// group's stream reads back with size 0, while its neighbour keeps its data.
void CommandsTest::deletesCategoriesAndGroups() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "A", "g1", 1, 1);
  f.WriteGroup(f.LibraryPath(), "A", "g2", 1, 1);
  f.WriteGroup(f.LibraryPath(), "B", "g1", 1, 1);
  TMainForm& w = f.Open();

  // Cancelled deletions change nothing; confirmed ones reach the file.
  f.ClickNode("A/g2");
  f.Dialogs.ConfirmAnswers = {false, true};
  QTest::mouseClick(w.btnDelBMP, Qt::LeftButton);
  QVERIFY(f.Node("A/g2"));
  w.mnuRemove->trigger();
  QVERIFY(!f.Node("A/g2"));
  QCOMPARE(StgStreamSize2(f.LibraryPath(), "A", "g2", "0000"), 0);
  QVERIFY(StgStreamSize2(f.LibraryPath(), "A", "g1", "0000") > 0);

  f.ClickNode("B");
  f.Dialogs.ConfirmAnswers = {false, true};
  QTest::mouseClick(w.btnDelType, Qt::LeftButton);
  QVERIFY(f.Node("B/g1"));
  w.N5->trigger();
  QVERIFY(!f.Node("B"));
  QCOMPARE(StgStreamSize2(f.LibraryPath(), "B", "g1", "0000"), 0);

  std::vector<std::pair<std::string, std::string>> asked;
  for (const auto& c : f.Dialogs.Calls)
    if (c.kind == "confirm") asked.push_back({c.first, c.second});
  const std::pair<std::string, std::string> group{
      "确认删除", "将要删除整个图片组( g2 )中的所有图片，并不能恢复！"};
  const std::pair<std::string, std::string> category{
      "确认删除", "将要删除整个分类( B )中的所有图片，并不能恢复！"};
  // Two group prompts and two category prompts, each cancelled one followed by the confirmed one.
  QVERIFY(asked == (std::vector<std::pair<std::string, std::string>>{group, group, category,
                                                                      category}));

  // A category that lives in the tree only: asked, nothing found, gone after the rebuild.
  w.edType->setText("T");
  QTest::mouseClick(w.btnAddType, Qt::LeftButton);
  f.ClickNode("T");
  f.Dialogs.ConfirmAnswers = {true};
  w.N5->trigger();
  QVERIFY(!f.Node("T"));
  QVERIFY(f.Node("A/g1"));

  // The menu entries check their own level.
  f.ClickNode("A/g1");
  const size_t calls = f.Dialogs.Calls.size();
  w.N5->trigger();
  f.ClickNode("A");
  w.mnuRemove->trigger();
  QCOMPARE(f.Dialogs.Calls.size(), calls);
  QVERIFY(!f.Dialogs.Unexpected);
}

// New points the editor at 新图库.TIL in AppPath with an empty tree. The open dialog starts in
// AppPath, then in the folder of the library last opened, with a trailing slash. The path's letter
// case is kept as the dialog gives it.
void CommandsTest::newOpenAndRestore() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 1);
  QVERIFY(QDir().mkpath(QString::fromStdString(f.Folder() + "more")));
  const std::string other = f.Folder() + "more/lower.til";
  f.WriteGroup(other, "OTHER", "g", 1, 2);
  TMainForm& w = f.Open();

  w.mnuNew->trigger();
  QCOMPARE(TileLibFile, AppPath + "新图库.TIL");
  QCOMPARE(f.Node("")->childCount(), 0);

  f.Dialogs.OpenLibraryAnswers = {other, std::nullopt};
  w.mnuOpen->trigger();
  QCOMPARE(TileLibFile, other);  // as the dialog gives it
  QCOMPARE(w.LibFile(), other);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(other));
  QCOMPARE(f.ChildTexts("OTHER/g"), (std::vector<std::string>{"0000", "0001"}));
  w.mnuOpen->trigger();  // cancelled
  QCOMPARE(TileLibFile, other);
  QCOMPARE(f.Dialogs.Calls[0].first, AppPath);
  QCOMPARE(f.Dialogs.Calls[1].first, f.Folder() + "more/");

  // Restore drops tree-only nodes and unsaved edits.
  f.ClickNode("OTHER/g");
  w.edLife->setText("5");
  w.edType->setText("TREEONLY");
  w.N4->trigger();
  QVERIFY(f.Node("TREEONLY"));
  w.mnRestore->trigger();
  QVERIFY(!f.Node("TREEONLY"));
  f.ClickNode("OTHER/g");
  // 2000 is the life stored for the tile, so the box edit of 5 was dropped.
  QCOMPARE(w.edLife->text(), U("2000"));
}

// Lives are 100r + c, so tile 0102 has life 102. The status shows the grid as columns*rows, 3*2,
// and the tile as number 1 * 3 + 2 + 1 = 6, with X=2 Y=1.
void CommandsTest::saveAsCopiesTheLibrary() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 2, 3, 4, [](int r, int c) {
    return TileValues{TileColour(4, r, c), uint8_t(c), 100 * r + c};
  });
  TMainForm& w = f.Open();

  // The current library's own name, in small letters: nothing happens.
  f.Dialogs.SaveLibraryAnswers = {f.Folder() + "图库.til", std::nullopt};
  w.mnSaveAs->trigger();
  w.mnSaveAs->trigger();
  QCOMPARE(TileLibFile, f.LibraryPath());
  QCOMPARE(f.Dialogs.Calls[0].first, f.Folder());

  f.Dialogs.SaveLibraryAnswers = {f.Folder() + "copy.til"};
  w.mnSaveAs->trigger();
  const std::string copy = f.Folder() + "copy.til";  // exactly the name chosen
  QVERIFY(!QFile::exists(QString::fromStdString(f.Folder() + "COPY.TIL")));
  QCOMPARE(TileLibFile, copy);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(copy));
  // Every stream of the copy matches the source byte for byte.
  for (const std::string stream : {"0000", "0001", "0002", "0100", "0101", "0102"})
    QVERIFY(f.ReadBytes(copy, "C", "G", stream) == f.ReadBytes(f.LibraryPath(), "C", "G", stream));
  f.ClickNode("C/G");
  f.ClickNode("C/G/0102");
  QCOMPARE(w.edLife->text(), U("102"));
  QCOMPARE(f.Status(1), std::string("3*2"));
  QCOMPARE(f.Status(3), std::string("选择第 6 张图片 X=2 Y=1"));
}

// Each cause's %1 is replaced by the fixture's folder. The locked rows name the file in capitals,
// as the editor resolves the name.
void CommandsTest::saveAsThatFailsStaysOnTheLibrary_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("cause");  // what the status says after "失败：", %1 the folder
  QTest::newRow("unnamed library")
      << "unnamed" << "empty.til" << U("图库文件 新图库.TIL 不存在");
  QTest::newRow("chosen file locked")
      << "chosen held" << "held.til" << U("图库文件 HELD.TIL 正被其它程序使用");
  QTest::newRow("current library locked")
      << "current held" << "copy.til" << U("图库文件 图库.TIL 正被其它程序使用");
  QTest::newRow("folder missing")
      << "" << "nowhere/x.til" << U("文件夹 %1nowhere 不存在");
  QTest::newRow("disk full") << "disk" << "copy.til" << U("磁盘空间不够，写不进图库文件 copy.til");
  QTest::newRow("folder takes no new file")
      << "folder" << "copy.til" << U("图库文件 copy.til 所在的文件夹不能写入");
  QTest::newRow("a folder at the chosen name")
      << "folder at name" << "dir.til" << U("dir.til 是文件夹，不是图库文件");
}

// The status says why, naming the file; the library shown, its edits and tree-only nodes stay.
void CommandsTest::saveAsThatFailsStaysOnTheLibrary() {
  QFETCH(QString, fault);
  QFETCH(QString, chosen);
  QFETCH(QString, cause);
  // In the unnamed state the library file does not exist, which is the cause. Otherwise the
  // group's box gets an edit, and the question about unsaved edits is answered Discard.
  const bool unnamed = fault == "unnamed";
  const bool locked = fault.endsWith("held");
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 2);
  const std::string heldFile = f.Folder() + "HELD.TIL";
  f.WriteGroup(heldFile, "OLD", "g", 1, 1);
  const auto heldBefore = EditorFixture::FileBytes(heldFile);
  const auto libraryBefore = EditorFixture::FileBytes(f.LibraryPath());
  if (fault == "folder at name") QVERIFY(QDir().mkdir(QString::fromStdString(f.Folder()) + chosen));
  TMainForm& w = f.Open();
  if (unnamed) {
    w.mnuNew->trigger();
  } else {
    f.ClickNode("C/G");
    w.edLife->setText("31");
    f.Dialogs.SaveAnswers.push_back(IEditorDialogs::SaveAnswer::Discard);
  }
  w.edType->setText("TREEONLY");
  w.N4->trigger();
  QVERIFY(f.Node("TREEONLY"));
  const std::string library = TileLibFile;
  const QString caption = w.windowTitle();
  QTreeWidgetItem* loaded = w.CurGroupNode;

  // N is the path the chosen name resolves to, and the status names it. For held.til it is the
  // existing HELD.TIL.
  const std::string N = editortext::LibraryFileFor(f.Folder() + chosen.toStdString());
  f.Dialogs.SaveLibraryAnswers = {f.Folder() + chosen.toStdString()};
  {
    std::unique_ptr<OtherProcessLock> lock;
    // The lock is taken on either the chosen file or the current library, and it ends with the
    // block.
    if (locked)
      lock = std::make_unique<OtherProcessLock>(fault == "chosen held" ? heldFile
                                                                       : f.LibraryPath());
    QVERIFY(!lock || lock->Locked());
    if (fault == "disk") FailEvery(storage::SysCall::Write, ENOSPC);
    if (fault == "folder") FailEvery(storage::SysCall::Create, EACCES);
    w.mnSaveAs->trigger();
    // Cleared inside the block, so the checks below read the library without the fault.
    storage::SetSysFault(nullptr);
  }
  QCOMPARE(TileLibFile, library);
  QCOMPARE(w.LibFile(), library);
  QCOMPARE(w.windowTitle(), caption);
  QCOMPARE(w.StatusBar1->PanelText(3), U(" 另储新档( ") + QString::fromStdString(N) + U(" )失败：") +
                                           cause.arg(QString::fromStdString(f.Folder())) +
                                           U("，仍编辑原图库！"));
  // Only a lock raises an error box; the other causes are reported in the status alone.
  QCOMPARE(f.Dialogs.Errors.size(), size_t(locked ? 1 : 0));
  if (locked)
    QCOMPARE(f.Dialogs.Errors[0].second,
             "另储新档失败：图库文件\n" + (fault == "chosen held" ? heldFile : library) +
                 "\n正被其它程序使用，未做任何修改。\n请等该程序用完后再试。");
  // The tree, its tree-only nodes and the loaded group with its edit stay as they were: 否
  // dropped the edit only for a copy that would have replaced them.
  QVERIFY(f.Node("TREEONLY"));
  QCOMPARE(w.CurGroupNode, loaded);
  if (!unnamed) {
    QCOMPARE(w.edLife->text(), U("31"));
    QVERIFY(w.HasUnsavedEdits());
  }
  // The target is left as it was: the locked file's bytes, the folder standing at the name, or no
  // file at all.
  if (fault == "chosen held") QVERIFY(EditorFixture::FileBytes(heldFile) == heldBefore);
  else if (fault == "folder at name") QVERIFY(QFileInfo(QString::fromStdString(N)).isDir());
  else QVERIFY(!QFile::exists(QString::fromStdString(N)));
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == libraryBefore);
  QVERIFY(!f.Dialogs.Unexpected);
}

void CommandsTest::saveAsGoesOnAfterTheSaveNamesALibrary_data() {
  QTest::addColumn<QString>("named");  // what the save's own dialog is answered
  QTest::newRow("another file") << "named.til";
  QTest::newRow("the copy's own file") << "copy.til";
}

// In the new-library state 另储新档 answered 是 saves the edit first, and that save asks which
// library to write into: the copy is then made from that library, and the editor goes on with
// the copy, telling no failure.
void CommandsTest::saveAsGoesOnAfterTheSaveNamesALibrary() {
  QFETCH(QString, named);
  EditorFixture f;
  const std::string unnamed = f.Folder() + "新图库.TIL";
  f.WriteGroup(unnamed, "C", "G", 1, 2);
  const auto unnamedBefore = EditorFixture::FileBytes(unnamed);
  TMainForm& w = f.Open();
  w.mnuNew->trigger();
  f.ClickNode("C/G");
  w.edLife->setText("31");
  const std::string copy = editortext::LibraryFileFor(f.Folder() + "copy.til");
  const std::string saved = editortext::LibraryFileFor(f.Folder() + named.toStdString());
  f.Dialogs.SaveLibraryAnswers = {f.Folder() + "copy.til", f.Folder() + named.toStdString()};
  f.Dialogs.SaveAnswers.push_back(IEditorDialogs::SaveAnswer::Save);
  w.mnSaveAs->trigger();
  // Dialog order: the save-as file, the question about the edit, then the save's own file dialog.
  QCOMPARE(f.Dialogs.Kinds(), (std::vector<std::string>{"save", "ask", "save"}));
  QVERIFY(!f.Dialogs.Unexpected);
  QVERIFY(f.Dialogs.Errors.empty());
  QCOMPARE(f.Status(3), std::string());
  QCOMPARE(TileLibFile, copy);
  QCOMPARE(w.LibFile(), copy);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(copy));
  // Both the file the save wrote and the copy hold the edit. Their untouched tile matches the
  // unnamed library, which is itself unchanged.
  for (const std::string& file : {saved, copy}) {
    const auto stored = f.ReadStored(file, "C", "G", "0000");
    QVERIFY2(stored, file.c_str());
    QCOMPARE(stored->life, 31);
    QVERIFY(f.ReadBytes(file, "C", "G", "0001") == f.ReadBytes(unnamed, "C", "G", "0001"));
  }
  QVERIFY(EditorFixture::FileBytes(unnamed) == unnamedBefore);
  // The tree shows the copy, and its group loads from there.
  QVERIFY(w.CurGroupNode == nullptr);
  f.ClickNode("C/G");
  QCOMPARE(w.edLife->text(), U("31"));
}

void CommandsTest::statusTellsTheLastOutcome_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("fault");   // the first try's: "held" by another program, "disk" full
  QTest::addColumn<QString>("failed");  // status panel 3 after it; %1 the library's folder
  QTest::addColumn<QString>("after");   // after the second try, which succeeds
  const QString disk = U("磁盘空间不够，写不进图库文件 图库.TIL，未做任何修改！");
  // Tile 2 at X=1 Y=0 is the cell clicked before the commands run. The other commands leave the
  // panel empty once they succeed.
  const QString tile = U("选择第 2 张图片 X=1 Y=0");  // what the grid's current cell is
  QTest::newRow("save, held") << "save" << "held"
                              << U(" 存盘失败：图库文件 图库.TIL 正被其它程序使用，未做任何修改！")
                              << tile;
  QTest::newRow("save, disk full") << "save" << "disk" << U(" 图片组( G )存盘失败：") + disk
                                   << tile;
  QTest::newRow("cut, disk full") << "cut" << "disk" << U(" 修改图片失败：") + disk << "";
  QTest::newRow("delete a group, disk full")
      << "delete group" << "disk" << U(" 图片组( H )删除失败：") + disk << "";
  QTest::newRow("delete a category, disk full")
      << "delete category" << "disk" << U(" 分类( D )删除失败：") + disk << "";
  QTest::newRow("save as, disk full")
      << "save as" << "disk"
      << U(" 另储新档( %1copy.til )失败：磁盘空间不够，写不进图库文件 copy.til，仍编辑原图库！")
      << "";
}

// A command that failed and then succeeds leaves no word of the failure in status panel 3: the
// status tells the last outcome.
void CommandsTest::statusTellsTheLastOutcome() {
  QFETCH(QString, command);
  QFETCH(QString, fault);
  QFETCH(QString, failed);
  QFETCH(QString, after);
  EditorFixture f;
  const std::string library = f.LibraryPath();
  f.WriteGroup(library, "C", "G", 1, 2);
  f.WriteGroup(library, "C", "H", 1, 1);
  f.WriteGroup(library, "D", "K", 1, 1);
  const std::string picture = f.WritePicture("p.bmp", 64, 32);
  const std::string copy = f.Folder() + "copy.til";
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  f.ClickCell(1, 0);
  // Runs the command once. Each branch queues the dialog answers it needs, so the lambda can run
  // twice.
  auto run = [&] {
    if (command == "save") {
      w.edLife->setText("7");
      w.btnSave->click();
    } else if (command == "cut") {
      f.ClickNode("C/G");
      f.Dialogs.OpenPictureAnswers.push_back(picture);
      w.btnMend->click();
    } else if (command == "delete group") {
      f.ClickNode("C/H");
      f.Dialogs.ConfirmAnswers.push_back(true);
      w.btnDelBMP->click();
    } else if (command == "delete category") {
      f.ClickNode("D");
      f.Dialogs.ConfirmAnswers.push_back(true);
      w.btnDelType->click();
    } else {
      f.Dialogs.SaveLibraryAnswers.push_back(copy);
      w.mnSaveAs->trigger();
    }
  };
  const auto before = EditorFixture::FileBytes(library);
  {
    std::unique_ptr<OtherProcessLock> lock;
    if (fault == "held") {
      lock = std::make_unique<OtherProcessLock>(library);
      QVERIFY(lock->Locked());
    } else {
      FailEvery(storage::SysCall::Write, ENOSPC);
    }
    run();
    storage::SetSysFault(nullptr);
  }
  // %1 in the save-as row becomes the fixture's folder. Every failure leaves the library's bytes
  // as they were.
  QCOMPARE(w.StatusBar1->PanelText(3), failed.arg(QString::fromStdString(f.Folder())));
  QVERIFY(EditorFixture::FileBytes(library) == before);

  // The box closed and the cause gone, the same command again.
  run();
  QCOMPARE(w.StatusBar1->PanelText(3), after);
  QVERIFY(!f.Dialogs.Unexpected);
  if (command == "save") QCOMPARE(f.ReadStored(library, "C", "G", "0001")->life, 7);
  // The second cut's tile 0001 starts at picture pixel (32, 0), the top of the picture's second
  // 32-pixel column.
  if (command == "cut")
    QCOMPARE(f.ReadStored(library, "C", "G", "0001")->firstPixel,
             EditorFixture::PictureColour(32, 0));
  if (command == "delete group") QVERIFY(!f.Node("C/H") && f.Node("C/G"));
  if (command == "delete category") QVERIFY(!f.Node("D") && f.Node("C/G"));
  if (command == "save as") QCOMPARE(TileLibFile, copy);
}

// While the library is locked, the cut beeps once per tile of the 64 by 32 picture, and the
// rebuild after it cannot read the file. Once the lock is gone, Restore brings back all three
// tiles, tile 0000 with life 40 + 0.
void CommandsTest::lockedLibraryLosesNothing() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 3, 0, [](int, int c) {
    return TileValues{TileColour(0, 0, c), 2, 40 + c};
  });
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  {
    OtherProcessLock lock(f.LibraryPath());
    QVERIFY(lock.Locked());
    w.edLife->setText("1");
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    QCOMPARE(f.Beeps, 3);  // the tile's, the group's and the command's
    f.Beeps = 0;
    f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("p.bmp", 64, 32));
    QTest::mouseClick(w.btnMend, Qt::LeftButton);
    QCOMPARE(f.Beeps, 2);  // each tile that could not be written
    QCOMPARE(f.Node("")->childCount(), 0);  // the rebuild cannot open the file
    QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
  }
  w.mnRestore->trigger();
  f.ClickNode("C/G");
  QCOMPARE(f.ChildTexts("C/G"), (std::vector<std::string>{"0000", "0001", "0002"}));
  QCOMPARE(w.edLife->text(), U("40"));
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
}

void CommandsTest::lockedLibraryTellsWhy_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("box");     // what the error box says failed; none when empty
  QTest::addColumn<QString>("failed");  // what status panel 3 says failed
  QTest::addColumn<bool>("treeRead");   // the tree still shows the library (no rebuild ran)
  QTest::newRow("start") << "start" << "" << "读取图库" << false;
  QTest::newRow("reload") << "reload" << "" << "读取图库" << false;
  QTest::newRow("open") << "open" << "打开图库" << "打开图库" << false;
  QTest::newRow("delete group") << "delete group" << "删除图片组" << "删除图片组" << false;
  QTest::newRow("delete category") << "delete category" << "删除分类" << "删除分类" << false;
  QTest::newRow("save") << "save" << "存盘" << "存盘" << true;
  QTest::newRow("cut") << "cut" << "" << "修改图片" << false;
  QTest::newRow("group click") << "group click" << "" << "读取图片组" << true;
}

// Another program holds the library's lock: the command changes nothing, and the user is told
// that the library is in use, not lost. Once the lock is gone a reload shows it again.
void CommandsTest::lockedLibraryTellsWhy() {
  QFETCH(QString, command);
  QFETCH(QString, box);
  QFETCH(QString, failed);
  QFETCH(bool, treeRead);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 2);
  f.WriteGroup(f.LibraryPath(), "C", "H", 1, 1);
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  const std::string picture = f.WritePicture("p.bmp", 64, 32);
  auto lock = std::make_unique<OtherProcessLock>(f.LibraryPath());
  QVERIFY(lock->Locked());
  if (command == "start") {
    f.Open();
  } else {
    lock.reset();
    f.Open();
    if (command != "group click") f.ClickNode("C/G");
    lock = std::make_unique<OtherProcessLock>(f.LibraryPath());
    QVERIFY(lock->Locked());
  }
  TMainForm& w = f.Window();
  if (command == "reload") w.mnRestore->trigger();
  if (command == "open") {
    f.Dialogs.OpenLibraryAnswers.push_back(f.LibraryPath());
    w.mnuOpen->trigger();
  }
  if (command == "delete group") {
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelBMP->click();
  }
  if (command == "delete category") {
    f.ClickNode("C");
    f.Dialogs.ConfirmAnswers.push_back(true);
    w.btnDelType->click();
  }
  if (command == "save") {
    w.edLife->setText("7");
    w.btnSave->click();
  }
  if (command == "cut") {
    f.Dialogs.OpenPictureAnswers.push_back(picture);
    w.btnMend->click();
  }
  if (command == "group click") f.ClickNode("C/G");

  const std::string status =
      " " + failed.toStdString() + "失败：图库文件 图库.TIL 正被其它程序使用，未做任何修改！";
  QCOMPARE(f.Status(3), status);
  if (box.isEmpty()) {
    QVERIFY(f.Dialogs.Errors.empty());
  } else {
    QCOMPARE(f.Dialogs.Errors.size(), size_t(1));
    QCOMPARE(f.Dialogs.Errors[0].second,
             box.toStdString() + "失败：图库文件\n" + f.LibraryPath() +
                 "\n正被其它程序使用，未做任何修改。\n请等该程序用完后再试"
                 "（“恢复档案”重新读入图库）。");
  }
  // Save and the group click leave the one category shown; every other command leaves the tree
  // empty.
  QCOMPARE(f.Node("")->childCount(), treeRead ? 1 : 0);
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
  QVERIFY(!f.Dialogs.Unexpected);
  if (command == "delete group") {
    // Set ORDRAKE_PNG_DIR to a folder to look at the window with the library in use.
    const QString out = QString::fromLocal8Bit(qgetenv("ORDRAKE_PNG_DIR"));
    if (!out.isEmpty()) QVERIFY(w.grab().save(out + "/pavimo-locked.png", "PNG"));
  }

  // Once the other program lets go, the library shows again and the message goes.
  lock.reset();
  w.mnRestore->trigger();
  QCOMPARE(f.ChildTexts("C"), (std::vector<std::string>{"G", "H"}));
  QCOMPARE(f.Status(3), std::string());
  f.ClickNode("C/G");
  QCOMPARE(f.Status(3), std::string("选择第 1 张图片 X=0 Y=0"));
  QCOMPARE(w.edLife->text(), U("2000"));
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
}

// Each case variant of an existing file resolves to that file's own name, lower.til; only a new
// name is written as chosen.
void CommandsTest::saveAsOntoAnExistingFile_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("written");
  QTest::newRow("the existing file's own name") << "lower.til" << "lower.til";
  QTest::newRow("its name in capitals") << "LOWER.TIL" << "lower.til";
  QTest::newRow("its name in mixed case") << "Lower.Til" << "lower.til";
  QTest::newRow("a new name in small letters") << "mylib.til" << "mylib.til";
}

// The file written is the one chosen; a name that differs from an existing file only in letter
// case stands for that file, never for a second file beside it.
void CommandsTest::saveAsOntoAnExistingFile() {
  QFETCH(QString, chosen);
  QFETCH(QString, written);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 2);
  const std::string lower = f.Folder() + "lower.til";
  f.WriteGroup(lower, "OLD", "g", 1, 1);
  TMainForm& w = f.Open();
  f.Dialogs.SaveLibraryAnswers.push_back(f.Folder() + chosen.toStdString());
  w.mnSaveAs->trigger();
  const std::string file = f.Folder() + written.toStdString();
  QCOMPARE(TileLibFile, file);
  QCOMPARE(w.windowTitle(), U("“Marvolet”图片编辑程序 ") + QString::fromStdString(file));
  QVERIFY(f.ReadBytes(file, "C", "G", "0001") == f.ReadBytes(f.LibraryPath(), "C", "G", "0001"));
  // The copy replaces the file, so OLD is gone and only C remains.
  QCOMPARE(f.ChildTexts(""), (std::vector<std::string>{"C"}));  // a copy replaces the file
  // The folder ends with the two starting libraries, plus the new name when it differs, so a case
  // variant never adds a second file.
  const QStringList files = QDir(QString::fromStdString(f.Folder()))
                                .entryList({"*.til", "*.TIL", "*.Til"}, QDir::Files, QDir::Name);
  QStringList expected{"lower.til", U("图库.TIL")};
  if (written != "lower.til") expected.insert(1, written);
  expected.sort();
  QStringList sorted = files;
  sorted.sort();
  QCOMPARE(sorted, expected);

  // In the new-library state, saving into that name writes into the same file.
  w.mnuNew->trigger();
  // A file is written at the new library's name first, so Restore can load a group to edit.
  f.WriteGroup(f.Folder() + "新图库.TIL", "N", "g", 1, 1);
  w.mnRestore->trigger();
  f.ClickNode("N/g");
  w.edLife->setText("55");
  f.Dialogs.SaveLibraryAnswers.push_back(f.Folder() + chosen.toStdString());
  w.btnSave->click();
  QCOMPARE(TileLibFile, file);
  QCOMPARE(f.ReadStored(file, "N", "g", "0000")->life, 55);
  QVERIFY(f.ReadStored(file, "C", "G", "0000"));
}

void CommandsTest::failuresSayWhatFailed_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("fault");  // why the writes fail: "file" read-only, its "folder"
                                       // takes no new file, the "disk" is full; else none
  QTest::addColumn<QString>("status");
  QTest::addColumn<int>("beeps");
  // With two tiles in the group, each failed tile write beeps, giving 2 for a cut. A save beeps 3
  // times, and deletions never beep.
  const std::pair<const char*, const char*> causes[] = {
      {"file", "图库文件 图库.TIL 是只读文件，不能写入，未做任何修改！"},
      {"folder", "图库文件 图库.TIL 所在的文件夹不能写入，未做任何修改！"},
      {"disk", "磁盘空间不够，写不进图库文件 图库.TIL，未做任何修改！"}};
  for (const auto& [fault, cause] : causes) {
    // Each tile's write fails (its beep), or, where the folder takes no journal, the cut's.
    const bool eachTile = std::string(fault) != "folder";
    QTest::addRow("cut, %s", fault) << "cut" << fault
                                    << QString(U(" 修改图片失败：") + U(cause)) << (eachTile ? 2 : 1);
    QTest::addRow("save, %s", fault) << "save" << fault
                                     << QString(U(" 图片组( G )存盘失败：") + U(cause)) << 3;
    QTest::addRow("delete a group, %s", fault)
        << "delete group" << fault << QString(U(" 图片组( G )删除失败：") + U(cause)) << 0;
    QTest::addRow("delete a category, %s", fault)
        << "delete category" << fault << QString(U(" 分类( C )删除失败：") + U(cause)) << 0;
  }
  QTest::newRow("save after a group failed to load")
      << "save unread" << "" << " 图片组( B )没有完整读出，不能存盘，以免空白图片盖掉原图！" << 1;
  QTest::newRow("save with a FIFO at the journal's name")
      << "save blocked" << ""
      << " 图片组( G )存盘失败：图库旁边日志文件的位置（.图库.TIL-journal）被别的文件占着，未做任何修改！"
      << 3;
  QTest::newRow("save with no group loaded")
      << "save nothing" << "" << " 没有可存盘的图片！" << 1;
  QTest::newRow("a group with a missing stream")
      << "click missing" << "" << " 图库文件 图库.TIL 的图片组( C\\G )中有图片读不出来！" << 3;
}

// Failures that were told by a beep alone also say in status panel 3 what failed, in which
// file, and why.
void CommandsTest::failuresSayWhatFailed() {
  QFETCH(QString, command);
  QFETCH(QString, fault);
  QFETCH(QString, status);
  QFETCH(int, beeps);
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 2);
  f.WriteGroup(f.LibraryPath(), "C", "B", 1, 2);
  // Group B has a stream that is not a picture, for the incomplete-load row.
  f.WriteRaw(f.LibraryPath(), "C", "B", "0001", {'B', 'M', 0});
  const QString library = QString::fromStdString(f.LibraryPath());
  // The journal sits beside the library, named with a leading dot and a trailing -journal.
  const std::string journal = f.Folder() + ".图库.TIL-journal";
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  if (command == "save nothing") {
    w.btnSaveClick();
  } else if (command == "save unread") {
    f.ClickNode("C/B");
    QCOMPARE(f.Dialogs.Errors.size(), size_t(1));
    w.btnSave->click();
  } else if (command == "save blocked") {
    f.ClickNode("C/G");
    ::unlink(journal.c_str());
    QCOMPARE(::mkfifo(journal.c_str(), 0600), 0);
    w.btnSave->click();
  } else if (command == "click missing") {
    // A tree node with no stream behind it, so loading the group cannot read that tile.
    f.Node("C/G")->addChild(new QTreeWidgetItem(QStringList{"0002"}));
    f.ClickNode("C/G");
  } else {
    // The group loads; then every write fails.
    f.ClickNode("C/G");
    QCOMPARE(f.Beeps, 0);
    if (fault == "file") {
      QVERIFY(QFile::setPermissions(library, QFile::ReadOwner | QFile::ReadGroup));
    } else if (fault == "folder") {
      // A folder that takes no new file: the library's journal cannot be made beside it.
      QCOMPARE(::unlink(journal.c_str()), 0);
      FailEvery(storage::SysCall::Create, EACCES);
    } else {
      FailEvery(storage::SysCall::Write, ENOSPC);
    }
    if (command == "cut") {
      f.Dialogs.OpenPictureAnswers.push_back(f.WritePicture("p.bmp", 64, 32));
      w.btnMend->click();
    } else if (command == "save") {
      w.btnSave->click();
    } else {
      if (command == "delete category") f.ClickNode("C");
      f.Dialogs.ConfirmAnswers.push_back(true);
      (command == "delete group" ? w.btnDelBMP : w.btnDelType)->click();
      QVERIFY(f.Node("C/G"));
    }
    storage::SetSysFault(nullptr);
  }
  QCOMPARE(w.StatusBar1->PanelText(3), status);
  QCOMPARE(f.Beeps, beeps);
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
  QVERIFY(!f.Dialogs.Unexpected);
  // Gives the owner back write access, which the "file" rows took away.
  QVERIFY(QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner));
}

// Each of 60 categories must lie wholly inside the tree's viewport right after it is added.
void CommandsTest::newCategoryIsScrolledIntoView() {
  EditorFixture f;
  TMainForm& w = f.Open();
  for (int i = 0; i < 60; ++i) {
    w.edType->setText(QString("K%1").arg(i));
    w.btnAddType->click();
    QTreeWidgetItem* node = f.Node(QString("K%1").arg(i).toStdString());
    QVERIFY(node);
    QVERIFY2(w.tvw->viewport()->rect().contains(w.tvw->visualItemRect(node)),
             qPrintable(QString("K%1").arg(i)));
  }
}

// Exiting after a click without an edit shows no dialog, hides the window, clears Tiles and leaves
// the file as it was.
void CommandsTest::exitAsksNothing() {
  EditorFixture f;
  f.WriteGroup(f.LibraryPath(), "C", "G", 1, 1);
  const auto before = EditorFixture::FileBytes(f.LibraryPath());
  TMainForm& w = f.Open();
  f.ClickNode("C/G");
  f.ClickCell(0, 0);  // a click without an edit
  QTest::mouseClick(w.btnExit, Qt::LeftButton);
  QVERIFY(!w.isVisible());
  QVERIFY(!Tiles);
  QVERIFY(f.Dialogs.Calls.empty());
  QVERIFY(EditorFixture::FileBytes(f.LibraryPath()) == before);
}

QTEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
