// Client threads and client processes for the suites that run several processes on one auction
// database (vendaro_bid_client): each is started with the data source text
// and its own arguments, all wait for one byte on standard input so that they
// start together, and each one's standard output is collected. Used on the
// test's thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vendaro {
class Auction;
}

namespace vendaro::testing {

// Runs `work(auction, client)` on `clients` threads released together, each
// with its own Auction on `dsn` as an apartment-threaded client must have,
// and calls `meanwhile` (when given) on this thread until they are done. A
// client that raises fails the test.
void OnThreads(const std::u16string& dsn, int clients,
               const std::function<void(const std::shared_ptr<Auction>&, int)>& work,
               const std::function<void()>& meanwhile = {});

// Starts `program` DSN ARGS… once per argument list, releases them together,
// calls `meanwhile` (when given) until they are done and returns each one's
// standard output. A client that exits with a failure, or that has not
// finished by `deadline`, fails the test (and is killed).
std::vector<std::string> OnProcesses(const std::string& program, const std::u16string& dsn,
                                     const std::vector<std::vector<std::string>>& args,
                                     const std::function<void()>& meanwhile = {},
                                     std::chrono::seconds deadline = std::chrono::minutes(1));

}  // namespace vendaro::testing
