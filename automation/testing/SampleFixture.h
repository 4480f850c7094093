// A test fixture that registers the sample component (testing/
// SampleComponent.cpp) in a fresh registry file of its own and creates its
// objects by programmatic identifier. One fixture object per test; tests run
// on one thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "automation/hosting/Dispatch.h"
#include "automation/hosting/Registry.h"

namespace automation::testing {

class SampleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("hosting-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    registry_ = (dir_ / "registry.txt").string();
    SetRegistryPath(registry_);
    RegisterLibraryFile(SAMPLE_COMPONENT_PATH);
  }
  void TearDown() override {
    SetRegistryPath("");
    std::filesystem::remove_all(dir_);
  }

  ObjectRef Sample() { return CreateObject(u"HostingSample.Sample"); }

  Variant Call(const ObjectRef& object, std::u16string_view name, std::vector<Variant> args = {},
               MemberKind kind = MemberKind::Method) {
    return Invoke(*object, name, kind, args);
  }

  std::filesystem::path dir_;
  std::string registry_;
};

}  // namespace automation::testing
