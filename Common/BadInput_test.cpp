// The bad-input matrix (automation/testing/BadInputMatrix.h) on every member
// of Kestrum's classes, with what each member is documented to raise once
// its arguments have converted. File helpers run in a scratch directory that
// holds a file none of them may delete; the clock stands still, so that Wait
// returns at once whatever it is asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "Common/Kestrum.h"
#include "Common/Utils.h"
#include "Common/adoUtils.h"
#include "Common/sqlUtils.h"
#include "automation/platform/Platform.h"
#include "automation/testing/BadInputMatrix.h"
#include "automation/testing/TestDates.h"
#include "automation/values/Unicode.h"
#include "data/Recordset.h"
#include "data/testing/TestDatabase.h"

namespace kestrum {
namespace {

using automation::ObjectRef;
using automation::Variant;
using automation::testing::ClassPlan;
using automation::testing::MemberRule;

const MemberRule kNeverRaises{};

class KestrumBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    automation::SetClock(
        std::make_shared<automation::FixedClock>(automation::testing::At(2026, 12, 22, 10)));
    start_ = std::filesystem::current_path();
    scratch_ =
        std::filesystem::temp_directory_path() / ("kestrum_badinput_" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch_);
    db_ = std::make_unique<data::testing::TestDatabase>(data::testing::TestEngine::SQLite);
    db_->Exec("CREATE TABLE Notes (NoteID INTEGER PRIMARY KEY, Body TEXT)");
  }
  void TearDown() override {
    std::filesystem::current_path(start_);
    std::filesystem::remove_all(scratch_);
    db_.reset();
    automation::SetClock(nullptr);
  }

  // Every call starts in the scratch directory with its canary in place, and
  // the canary must still be there afterwards.
  void InScratch(ClassPlan& plan) {
    plan.before_call = [this] {
      std::filesystem::current_path(scratch_);
      std::ofstream(scratch_ / "canary.txt") << "still here";
    };
    plan.after_call = [this]() -> std::string {
      return std::filesystem::exists(scratch_ / "canary.txt") ? ""
                                                              : "deleted a file it was not given";
    };
  }

  static ObjectRef Foreign() { return std::make_shared<sqlUtils>(); }

  void ExpectClean(const ClassPlan& plan) {
    int calls = 0;
    const std::vector<std::string> findings = automation::testing::RunBadInputMatrix(plan, &calls);
    EXPECT_GT(calls, 0);
    std::cout << automation::ToUtf8(plan.cls->progid) << ": " << calls << " calls\n";
    for (const std::string& f : findings) ADD_FAILURE() << f;
  }

  std::filesystem::path start_, scratch_;
  std::unique_ptr<data::testing::TestDatabase> db_;
};

TEST_F(KestrumBadInputTest, Utils) {
  ClassPlan plan;
  plan.cls = &Utils::Class();
  plan.make = [] { return ObjectRef(std::make_shared<Utils>()); };
  plan.foreign = Foreign;
  // The text helpers: positions are 16-bit (6), AscSeq of nothing is 5.
  plan.rule = {{5, 6}};
  for (const char16_t* name :
       {u"English", u"RomanFromNumeric", u"RomanToNumeric", u"IsValidIPHost", u"FileContents",
        u"FileCopy", u"FileDelete", u"FileDir", u"FileExists", u"FileExtension", u"FileKill",
        u"NormalizePath", u"FixNull", u"IsLeapYear"})
    plan.members[name] = kNeverRaises;
  plan.members[u"SoundsLike"] = {{6}};
  for (const char16_t* name : {u"Direction", u"GenderType", u"Greeting", u"RandomNumber", u"Wait"})
    plan.members[name] = {{6, 13, 94}};
  plan.members[u"IsNothing"] = {{6, 9}};
  InScratch(plan);
  ExpectClean(plan);
}

TEST_F(KestrumBadInputTest, sqlUtils) {
  ClassPlan plan;
  plan.cls = &sqlUtils::Class();
  plan.make = [] { return ObjectRef(std::make_shared<sqlUtils>()); };
  plan.foreign = [] { return ObjectRef(std::make_shared<Utils>()); };
  plan.rule = {{13, 94}};
  for (const char16_t* name : {u"sqlDateOnly", u"sqlDateTime", u"sqlTimeOnly"})
    plan.members[name] = kNeverRaises;
  ExpectClean(plan);
}

TEST_F(KestrumBadInputTest, adoUtils) {
  ClassPlan plan;
  plan.cls = &adoUtils::Class();
  const std::u16string dsn = db_->DataSourceText();
  // The thread's data source is a scratch database, set afresh for every call.
  plan.make = [dsn] {
    auto utils = std::make_shared<adoUtils>();
    utils->ConnectDSN(dsn);
    return ObjectRef(utils);
  };
  plan.foreign = Foreign;
  auto recordset = [] { return Variant(ObjectRef(data::Recordset::Create())); };
  plan.good_arguments[u"GetRS"] = [=] {
    return std::vector<Variant>{recordset(), Variant(u"SELECT * FROM Notes"), Variant(int32_t{1})};
  };
  plan.good_arguments[u"Datashape"] = [=] {
    return std::vector<Variant>{recordset(), Variant(u"Notes"), Variant(u"Notes"),
                                Variant(u"NoteID"), Variant(u"NoteID")};
  };
  // Failures come back as False or as the message text; Clone passes the
  // data layer's errors on, and refuses Nothing (91) and what is not a
  // recordset.
  plan.rule = kNeverRaises;
  plan.members[u"Clone"] = {{13, 91, 424}, true};
  ExpectClean(plan);
}

}  // namespace
}  // namespace kestrum
