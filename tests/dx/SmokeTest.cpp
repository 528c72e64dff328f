// Runs the real window code as its own process: under SDL's dummy drivers it must draw a frame
// and exit with 0 at SIGTERM; with no display and no driver asked for it must say that it needs
// a display and end with an error.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(DxSdlSmokeTest, OpensDrawsPlaysAndQuitsOnSigterm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(DX_SMOKE_PROGRAM, DX_SMOKE_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  // Read until the first frame is reported (a generous guard against a hung child).
  while (text.find("ready\n") == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  EXPECT_NE(text.find("ready\n"), std::string::npos) << text;
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("quit after"), std::string::npos) << text;
}

TEST(DxSdlSmokeTest, WithoutADisplaySaysSoAndEndsWithAnError) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(DX_SMOKE_PROGRAM, DX_SMOKE_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buf[256];
  bool ended = false;
  // A program that found no display ends at once; one that runs unseen would never close stderr.
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) {
      ended = true;
      break;
    }
    text.append(buf, size_t(n));
  }
  close(err[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(ended) << "still running without a display; it wrote: " << text;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("needs a display"), std::string::npos) << text;
}

}  // namespace
