/*
 * Runs a function in a forked child and carries its lines and its result back over one pipe, while
 * a second pipe carries the parent's go-ahead bytes down. Next() collects what arrives in pending_
 * and hands it out line by line until the marked result line comes up; Join() drains the rest
 * through Next(), reaps the child and returns that result or the exit status.
 */
#include "data/testing/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "data/ConnectionPool.h"

namespace data::testing {
namespace {

// The result line starts with this mark, so it cannot be taken for a Tell().
constexpr char kResultMark = '\x01';

// One write may take only part of the text, hence the loop; an error ends it and drops the rest
// silently.
void WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

void Child::Channel::Tell(const std::string& line) { WriteAll(up_, line + "\n"); }

void Child::Channel::Await() {
  char go = 0;
  // Each Release() sends one byte and each Await() takes one, so a Release() that comes first is
  // not lost.
  if (read(down_, &go, 1) != 1) _exit(3);  // the parent has gone
}

Child::Child(const std::function<std::string(Channel&)>& work) {
  ConnectionPool::Instance().Clear();
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // If the child kept its copy of down[1], its read in Await() would never see the end of the
    // pipe after the parent has gone.
    close(up[0]);
    close(down[1]);
    Channel channel;
    channel.up_ = up[1];
    channel.down_ = down[0];
    std::string result;
    try {
      result = work(channel);
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    WriteAll(up[1], std::string(1, kResultMark) + result + "\n");
    // No destructors or exit handlers of the parent's copy run here.
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  up_ = up[0];
  down_ = down[1];
}

Child::~Child() {
  if (!joined_) {
    Kill();
    Join(std::chrono::seconds(10));
  }
  if (up_ >= 0) close(up_);
  if (down_ >= 0) close(down_);
}

std::optional<std::string> Child::Next(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      if (pending_[0] == kResultMark) return std::nullopt;  // kept for Join()
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (up_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd p{up_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out anew.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(up_, buffer, sizeof buffer);
    if (n <= 0) {
      close(up_);
      up_ = -1;
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

void Child::Release() { WriteAll(down_, "g"); }

void Child::Kill() {
  if (pid_ > 0 && !joined_) kill(pid_, SIGKILL);
}

std::string Child::Join(std::chrono::milliseconds timeout) {
  if (joined_) return "";
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Lines told and not read are skipped; the result line ends the talk.
  while (Next(std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now()))) {
  }
  // The pipe is still open and no result has come, so time ran out; without the kill, waitpid
  // could block for good.
  if (up_ >= 0 && (pending_.empty() || pending_[0] != kResultMark)) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  joined_ = true;
  if (!pending_.empty() && pending_[0] == kResultMark) {
    // For the mark followed by "ok" and a newline, the newline is at 3, so two characters from 1
    // give "ok". A result with several lines is cut after its first.
    return pending_.substr(1, pending_.find('\n') - 1);
  }
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace data::testing
