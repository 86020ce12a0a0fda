#pragma once

// Tests that talk to the shared trust-services lab.

#include "testing/trust_services_lab.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::sigcard::test {

// Tests that talk to the shared lab: its faults and request log start clean,
// and every time-stamping request, the document timestamp's included, goes to it.
class LabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.clearFaults();
    lab_.clearRequests();
    ::setenv("VELMORA_TSA_URL", lab_.tsaUrl().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VELMORA_TSA_URL"); }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
};

}  // namespace velmora::sigcard::test
