// A temporary home with the configuration manager of its core configuration file, for the tests of
// the configuration edits.
#pragma once

#include "config_test_support.h"
#include "proxy/config.h"

#include <gtest/gtest.h>

namespace korvane::proxy {

class ConfigHome : public testing::TemporaryHome {
 protected:
  void SetUp() override {
    TemporaryHome::SetUp();
    auto created = YamlManager::create();
    ASSERT_TRUE(created) << created.error();
    manager_ = *created;
  }

  YamlManager manager_;
};

}  // namespace korvane::proxy
