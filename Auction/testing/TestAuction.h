// Test fixture for Vendaro's suites, run on each engine: a freshly laid
// auction database (the schema files, and the sample data when a suite asks
// for it), a root object configured for it, a fixed clock at 22 December 2026
// 10:00:00, and the application event log caught. Used by one test thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Auction/Auction.h"
#include "automation/platform/Platform.h"
#include "automation/testing/TestDates.h"
#include "data/testing/TestDatabase.h"

namespace vendaro::testing {

struct LoggedEvent {
  automation::EventType type;
  std::u16string source;
  std::u16string message;
};

class AuctionTest : public data::testing::EngineTest {
 protected:
  explicit AuctionTest(bool sample = true) : sample_(sample) {}

  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (sample_) db().LoadSampleData();
    clock_ = std::make_shared<automation::FixedClock>(automation::testing::At(2026, 12, 22, 10));
    automation::SetClock(clock_);
    automation::SetEventSink(
        [this](automation::EventType type, std::u16string_view source, std::u16string_view text) {
          events_.push_back({type, std::u16string(source), std::u16string(text)});
        });
    auction_ = std::make_shared<Auction>();
    auction_->Configure(dsn());
  }

  void TearDown() override {
    auction_.reset();
    automation::SetEventSink({});
    automation::SetClock(nullptr);
    EngineTest::TearDown();
  }

  std::shared_ptr<Auction> auction_;
  std::shared_ptr<automation::FixedClock> clock_;
  std::vector<LoggedEvent> events_;

 private:
  bool sample_;
};

}  // namespace vendaro::testing
