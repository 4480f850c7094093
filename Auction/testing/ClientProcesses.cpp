/*
 * Runs the same work from many clients at once, as threads or as child processes, and reports
 * their failures to the running test. Both functions prepare all clients first and release them
 * together, by a latch for threads and by a byte on a pipe for processes. The calling thread can
 * run `meanwhile` during the work, and it makes the checks on the clients itself after they have
 * ended.
 */
#include "Auction/testing/ClientProcesses.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "Auction/Auction.h"
#include "automation/values/Unicode.h"

// Passed to posix_spawn so that the children get this process's environment.
extern char** environ;

namespace vendaro::testing {

void OnThreads(const std::u16string& dsn, int clients,
               const std::function<void(const std::shared_ptr<Auction>&, int)>& work,
               const std::function<void()>& meanwhile) {
  // One more than the clients, for this thread: with three clients the count is 4, and no work
  // starts until all three are configured and this thread has arrived.
  std::latch ready(clients + 1);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  // A thread writes only its own slot, and the slots are read after the joins, so no lock is
  // needed.
  std::vector<std::string> failures(clients);
  for (int c = 0; c < clients; ++c) {
    // `c` is captured by value because the loop goes on changing it.
    threads.emplace_back([&, c] {
      auto auction = std::make_shared<Auction>();
      auction->Configure(dsn);
      ready.arrive_and_wait();
      try {
        work(auction, c);
      } catch (const std::exception& e) {
        failures[c] = e.what();
      }
      // Counted after a failure too, or the `meanwhile` loop below would not end.
      ++done;
    });
  }
  ready.arrive_and_wait();
  // At least once: the clients may all be done before this thread runs.
  if (meanwhile) {
    do meanwhile();
    while (done < clients);
  }
  for (auto& t : threads) t.join();
  for (int c = 0; c < clients; ++c) EXPECT_EQ(failures[c], "") << "client " << c;
}

std::vector<std::string> OnProcesses(const std::string& program, const std::u16string& dsn,
                                     const std::vector<std::vector<std::string>>& args,
                                     const std::function<void()>& meanwhile,
                                     std::chrono::seconds deadline) {
  // -1 stands for a process that was not started or an end that is not open.
  struct Child {
    pid_t pid = -1;
    int go = -1;
    int out = -1;
  };
  std::vector<Child> children(args.size());
  std::vector<std::string> output(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of children started later. The copies that adddup2 makes
    // as standard input and output stay open in the child.
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> words = {program, automation::ToUtf8(dsn)};
    words.insert(words.end(), args[i].begin(), args[i].end());
    std::vector<char*> argv;
    // These pointers lead into `words`, which must not change until the spawn is done.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&children[i].pid, program.c_str(), &actions, nullptr, argv.data(), environ))
      children[i].pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy of the write end still open, the read below would never see the end of the
    // child's output.
    close(out[1]);
    children[i].go = in[1];
    children[i].out = out[0];
    EXPECT_NE(children[i].pid, -1) << "cannot start " << program;
  }
  // Only now, with all children spawned, is the first one released.
  for (Child& c : children) {
    EXPECT_EQ(write(c.go, "g", 1), 1);
    close(c.go);
  }
  const auto until = std::chrono::steady_clock::now() + deadline;
  // Counts open outputs: a client is done when its standard output ends, and its exit status is
  // looked at later.
  size_t running = children.size();
  // The deadline is checked between turns, so a long `meanwhile` can overrun it.
  while (running > 0 && std::chrono::steady_clock::now() < until) {
    if (meanwhile) meanwhile();
    std::vector<pollfd> fds;
    std::vector<size_t> owner;
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].out < 0) continue;
      fds.push_back({children[i].out, POLLIN, 0});
      owner.push_back(i);
    }
    // With `meanwhile` the poll does not wait, so that it is called again at once; without it, the
    // wait of a second at most lets the deadline be noticed.
    if (poll(fds.data(), fds.size(), meanwhile ? 0 : 1000) < 0) break;
    for (size_t f = 0; f < fds.size(); ++f) {
      // A client that ended with nothing left to read may show only POLLHUP; the read then gives 0
      // and closes it.
      if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& c = children[owner[f]];
      char buffer[4096];
      const ssize_t got = read(c.out, buffer, sizeof buffer);
      if (got > 0) {
        output[owner[f]].append(buffer, static_cast<size_t>(got));
      } else {
        close(c.out);
        c.out = -1;
        --running;
      }
    }
  }
  EXPECT_EQ(running, 0u) << "the clients did not finish within " << deadline.count() << " s";
  for (Child& c : children) {
    if (c.pid < 0) continue;
    // If one client is late all are killed, since waitpid would otherwise wait for it without
    // limit. A killed client also fails the exit check below.
    if (running > 0) kill(c.pid, SIGKILL);
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (c.out >= 0) close(c.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << c.pid;
  }
  return output;
}

}  // namespace vendaro::testing
