/*
 * Builds the shared test tools: scripted dialogs that log every call and hand out queued answers,
 * a child process that holds a file lock, and a fixture that points the tile library at a
 * temporary folder. The fixture writes libraries and pictures, opens the window, finds and clicks
 * tree nodes and grid cells, and reads stored tile records back. The constructor's uMyTile::Init
 * must run before Open creates the window, and the destructor drops the window and box before
 * uMyTile::Done. Each dialog method logs its call before taking an answer, so Kinds also lists
 * dialogs that had none queued.
 */
#include "EditorFixture.h"

#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/image/Dib.h"
#include "tilelib/uMySTG.h"

// ---- scripted dialogs ----

namespace {
// Pops the front answer, or returns nullopt when the queue is empty; callers treat nullopt as
// "nothing was queued".
template <class T>
std::optional<T> Take(std::deque<T>& queue) {
  if (queue.empty()) return std::nullopt;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}
}  // namespace

std::optional<std::string> TScriptDialogs::OpenLibrary(const std::string& firstFolder) {
  Calls.push_back({"open", firstFolder, {}});
  auto answer = Take(OpenLibraryAnswers);
  if (!answer) Unexpected = true;
  // The answer queue holds optionals, so a queued nullopt is a real answer (a cancelled dialog)
  // and does not set Unexpected. Only an empty queue does.
  return answer ? *answer : std::nullopt;
}

std::optional<std::string> TScriptDialogs::SaveLibrary(const std::string& firstFolder) {
  Calls.push_back({"save", firstFolder, {}});
  auto answer = Take(SaveLibraryAnswers);
  if (!answer) Unexpected = true;
  return answer ? *answer : std::nullopt;
}

std::optional<std::string> TScriptDialogs::OpenPicture(const std::string& firstFolder) {
  Calls.push_back({"picture", firstFolder, {}});
  auto answer = Take(OpenPictureAnswers);
  if (!answer) Unexpected = true;
  return answer ? *answer : std::nullopt;
}

bool TScriptDialogs::Confirm(const std::string& caption, const std::string& text) {
  Calls.push_back({"confirm", caption, text});
  auto answer = Take(ConfirmAnswers);
  if (!answer) Unexpected = true;
  // An unscripted confirmation answers false.
  return answer.value_or(false);
}

IEditorDialogs::SaveAnswer TScriptDialogs::AskSave(const std::string& caption,
                                                   const std::string& text) {
  Calls.push_back({"ask", caption, text});
  auto answer = Take(SaveAnswers);
  if (!answer) Unexpected = true;
  // An unscripted question answers Stay.
  return answer.value_or(SaveAnswer::Stay);
}

void TScriptDialogs::ShowError(const std::string& caption, const std::string& text) {
  Calls.push_back({"error", caption, text});
  // Error boxes need no answer, so they never set Unexpected; each one is logged both here and in
  // Calls.
  Errors.push_back({"error", caption, text});
}

void TScriptDialogs::RunNameBox(TFrmInput& box) {
  // Logs the title and the Edit1 text as they are before the script changes them.
  Calls.push_back({"name", box.windowTitle().toStdString(), box.Edit1->text().toStdString()});
  auto script = Take(NameBoxScripts);
  if (!script) {
    Unexpected = true;
    box.Edit1->clear();  // an unscripted box gives up
    return;
  }
  (*script)(box);
}

std::vector<std::string> TScriptDialogs::Kinds() const {
  std::vector<std::string> kinds;
  for (const Call& c : Calls) kinds.push_back(c.kind);
  return kinds;
}

std::function<void(TFrmInput&)> AnswerNameBox(std::string text, bool giveUp,
                                              std::string expectCaption, std::string* seenText) {
  // Captures by value so the strings live as long as the script; seenText, when given, must
  // outlive the call.
  return [=](TFrmInput& box) {
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    if (!expectCaption.empty()) QCOMPARE(box.windowTitle().toStdString(), expectCaption);
    if (seenText) *seenText = box.Edit1->text().toStdString();
    QCOMPARE(box.focusWidget(), static_cast<QWidget*>(box.Edit1));
    box.Edit1->setText(QString::fromStdString(text));
    // BitBtn1 accepts and BitBtn2 gives up; either way the box must be hidden afterwards.
    QTest::mouseClick(giveUp ? box.BitBtn2 : box.BitBtn1, Qt::LeftButton);
    QVERIFY(!box.isVisible());
  };
}

// ---- another process's lock ----

OtherProcessLock::OtherProcessLock(const std::string& path) {
  // A forked child of this process holds the lock itself, so killing it releases the lock. It
  // says 'L' on one pipe once it holds the lock, then waits until the other pipe closes: at the
  // destructor's kill, or when this process ends in any way. Between fork and _exit the child
  // calls only async-signal-safe functions, as a child of a threaded process must.
  int ready[2], release[2];
  // When either pipe fails, pid_ stays -1 and ok_ stays false, so Locked() is false and the
  // destructor does nothing.
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the two pipe ends stay open: an inherited descriptor of a library this process has
    // open would keep that library's lock alive after this process closes it.
    const unsigned lo = unsigned(std::min(ready[1], release[0]));
    const unsigned hi = unsigned(std::max(ready[1], release[0]));
    if (lo > 0) close_range(0, lo - 1, 0);
    if (hi > lo + 1) close_range(lo + 1, hi - 1, 0);
    close_range(hi + 1, ~0U, 0);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // 'L' is written only after flock succeeds; any failure goes straight to _exit, which closes
    // ready[1], so the parent reads end-of-file.
    if (fd >= 0 && flock(fd, LOCK_EX) == 0 && write(ready[1], "L", 1) == 1) {
      char c;
      // read returns 0 once every write end of release is closed, which happens when the parent
      // closes release_ or exits.
      while (read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
    }
    _exit(0);
  }
  // The parent closes its copies of the child's ends; otherwise end-of-file on ready could never
  // arrive if the child exits without writing.
  close(ready[1]);
  close(release[0]);
  if (pid < 0) {
    close(ready[0]);
    close(release[1]);
    return;
  }
  pid_ = pid;
  release_ = release[1];
  // No time limit: the child answers once it holds the lock, or closes the pipe when it fails.
  char c = 0;
  ssize_t n;
  do n = read(ready[0], &c, 1);
  while (n < 0 && errno == EINTR);
  close(ready[0]);
  // pid_ is already set even when ok_ is false, so the destructor still kills and reaps a child
  // that failed.
  ok_ = n == 1 && c == 'L';
}

OtherProcessLock::~OtherProcessLock() {
  if (pid_ < 0) return;
  // waitpid reaps the killed child so no zombie is left; release_ is closed only after that.
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(release_);
}

// ---- fixture ----

uint32_t TileColour(int group, int row, int col) {
  // Red is 20+23*group mod 256, green 30+35*row, blue 40+25*col; for example, group 1, row 2, col
  // 3 gives 0x2B6473.
  return (uint32_t(20 + 23 * group) % 256) << 16 | uint32_t(30 + 35 * row) << 8 |
         uint32_t(40 + 25 * col);
}

EditorFixture::EditorFixture() {
  // The trailing slash lets file names be appended directly.
  folder_ = dir_.path().toStdString() + "/";
  uMyTile::Init(folder_);
  // Counts beeps for tests to compare; the destructor clears this callback before the fixture, and
  // so this counter, goes away.
  uMyTile::SetBeep([this] { ++Beeps; });
}

EditorFixture::~EditorFixture() {
  // The window is dropped before the box because window_->FrmInput points at box_.
  window_.reset();
  box_.reset();
  uMyTile::SetBeep(nullptr);
  uMyTile::Done();
}

void EditorFixture::WriteGroup(const std::string& library, const std::string& category,
                               const std::string& group, int rows, int cols, int colourSeed,
                               std::function<TileValues(int, int)> values) {
  // Tile saves go to the global TileLibFile, so it is pointed at the target library for the loop
  // and restored afterwards.
  const std::string saved = TileLibFile;
  TileLibFile = library;
  const int beeps = Beeps;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      TileValues s;
      s.rgb = TileColour(colourSeed, r, c);
      // When given, values replaces the whole record, colour included, not just the attribute byte
      // and life.
      if (values) s = values(r, c);
      TTile tile;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) tile.Bitmap.SetPixelRGB(x, y, s.rgb);
      tile.Attributes = s.attributes;
      tile.Life = s.life;
      char name[32];
      // Stream names are row then column in two digits each: row 1, column 2 gives "0102".
      std::snprintf(name, sizeof name, "%02d%02d", r, c);
      tile.Path = category + "\\" + group + "\\" + name;
      // SaveToLibrary gets true only for the first tile of the group; on failure the message names
      // the tile path.
      QVERIFY2(tile.SaveToLibrary(r == 0 && c == 0), tile.Path.c_str());
    }
  }
  // Writing a group must not beep.
  QCOMPARE(Beeps, beeps);
  TileLibFile = saved;
}

void EditorFixture::WriteRaw(const std::string& library, const std::string& category,
                             const std::string& group, const std::string& stream,
                             const std::vector<uint8_t>& bytes) {
  QVERIFY(StgWriteStream2(library, category, group, stream, bytes.data(), int32_t(bytes.size()),
                          false));
}

uint32_t EditorFixture::PictureColour(int x, int y) {
  // Red follows the 32-pixel column block, green the row block, and blue the position inside the
  // square. For example, x=33, y=70 gives red 40, green 80, blue 1+4+6/8=5.
  return uint32_t(10 + 30 * (x / 32)) << 16 | uint32_t(10 + 35 * (y / 32)) << 8 |
         uint32_t(1 + (x % 32) * 4 + (y % 32) / 8);
}

std::string EditorFixture::WritePicture(const std::string& name, int width, int height) {
  image::Dib dib = image::Dib::Create(width, height, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) dib.SetPixelRGB(x, y, PictureColour(x, y));
  const std::string path = folder_ + name;
  // qFail records the failure, but the path is still returned.
  if (!image::SaveDibFile(dib, path)) QTest::qFail("picture not written", __FILE__, __LINE__);
  return path;
}

TMainForm& EditorFixture::Open() {
  window_ = std::make_unique<TMainForm>(Dialogs, folder_);
  box_ = std::make_unique<TFrmInput>();
  window_->FrmInput = box_.get();
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get()))
    QTest::qFail("window not shown", __FILE__, __LINE__);
  return *window_;
}

QTreeWidgetItem* EditorFixture::Node(const std::string& path) {
  // The path starts at top-level item 0; an empty path returns that root itself.
  QTreeWidgetItem* node = window_->tvw->topLevelItem(0);
  if (path.empty()) return node;
  size_t start = 0;
  // Each slash-separated part must equal a child's text exactly and the first match wins; a
  // missing part ends the walk with nullptr. For example, "C/G" finds child "C" of the root, then
  // its child "G".
  while (node && start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos
                                                                           : slash - start);
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < node->childCount() && !found; ++i)
      if (node->child(i)->text(0).toStdString() == part) found = node->child(i);
    node = found;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return node;
}

std::vector<std::string> EditorFixture::ChildTexts(const std::string& path) {
  std::vector<std::string> texts;
  if (QTreeWidgetItem* node = Node(path))
    for (int i = 0; i < node->childCount(); ++i)
      texts.push_back(node->child(i)->text(0).toStdString());
  return texts;
}

void EditorFixture::ClickNode(QTreeWidgetItem* node) {
  QVERIFY(node);
  QTreeWidget* tree = window_->tvw;
  // Scrolls first so the item has a visible rectangle to click.
  tree->scrollToItem(node);
  const QRect r = tree->visualItemRect(node);
  QVERIFY(r.isValid());
  // Click on the text, right of the icon, so no expand arrow is hit.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 30, r.center().y()));
}

void EditorFixture::ClickCell(int col, int row) {
  QTest::mouseClick(window_->sgTile, Qt::LeftButton, {},
                    window_->sgTile->CellRect(col, row).center());
}

std::string EditorFixture::Status(int panel) const {
  return window_->StatusBar1->PanelText(panel).toStdString();
}

std::vector<uint8_t> EditorFixture::ReadBytes(const std::string& library,
                                              const std::string& category,
                                              const std::string& group,
                                              const std::string& stream) {
  const int32_t size = StgStreamSize2(library, category, group, stream);
  // A missing or empty stream gives an empty vector; a short read trims the vector, and a negative
  // one empties it.
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const int32_t read = StgReadStream2(library, category, group, stream, bytes.data(), size);
  bytes.resize(size_t(std::max(read, 0)));
  return bytes;
}

std::optional<EditorFixture::Stored> EditorFixture::ReadStored(const std::string& library,
                                                               const std::string& category,
                                                               const std::string& group,
                                                               const std::string& stream) {
  const std::vector<uint8_t> bytes = ReadBytes(library, category, group, stream);
  if (bytes.empty()) return std::nullopt;
  size_t at = 0;
  const image::Dib dib = image::ReadDib(bytes.data(), bytes.size(), &at);
  // A record is a DIB followed by exactly five bytes: the attribute byte, then life as a
  // little-endian 32-bit value (E8 03 00 00 gives 1000). Any other length gives nullopt.
  if (at + 5 != bytes.size()) return std::nullopt;
  Stored s;
  s.attributes = bytes[at];
  uint32_t life = 0;
  for (int i = 0; i < 4; ++i) life |= uint32_t(bytes[at + 1 + size_t(i)]) << (8 * i);
  s.life = int32_t(life);
  s.firstPixel = dib.PixelRGB(0, 0);
  return s;
}

std::vector<uint8_t> EditorFixture::FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int EditorFixture::Ink(const QImage& picture) {
  int ink = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ink += qGray(picture.pixel(x, y)) < 128;
  return ink;
}

int EditorFixture::PixelsOtherThan(const QImage& picture, uint32_t rgb) {
  int other = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if ((picture.pixel(x, y) & 0xFFFFFFu) != rgb) ++other;
  return other;
}
