// A child process for the fault tests: a copy of the test process made with
// fork() that runs one function and hands back its texts, so that a test can
// hold a lock in another process, write under a file-size limit, run as
// another user, or kill a writer half way. The process-wide connection pool
// is emptied before the fork, since an engine connection must not be used
// on both sides of it; the child starts no pooled connection of the parent's.
//
// The child talks to the parent through two pipes: Tell() sends a line up,
// Await() waits for the parent's Release(). A Child object is used on the
// thread that made it, and that thread should be the process's only one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace data::testing {

class Child {
 public:
  // The child's side.
  class Channel {
   public:
    void Tell(const std::string& line);  // one line, without a newline
    void Await();                        // until the parent's Release()

   private:
    friend class Child;
    int up_ = -1, down_ = -1;
  };

  // Forks and runs `work` in the child; what it returns is the child's
  // result. An exception in the child becomes "exception: " and its text.
  explicit Child(const std::function<std::string(Channel&)>& work);
  ~Child();  // kills a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The next line the child told, or nullopt when it ended or the time ran out.
  std::optional<std::string> Next(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void Release();
  void Kill();  // SIGKILL
  // Waits for the child's end: its result, or "killed by signal N" / "exit N"
  // when it did not return one. Gives up (killing it) after `timeout`.
  std::string Join(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  int up_ = -1, down_ = -1;
  std::string pending_;  // read, not yet handed out
  bool joined_ = false;
};

}  // namespace data::testing
