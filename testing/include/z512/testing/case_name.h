// Names parameterized cases after the name field of their case record.
#pragma once
#include <string>

#include <gtest/gtest.h>

struct CaseName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};
