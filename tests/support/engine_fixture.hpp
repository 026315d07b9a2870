#pragma once

#include <gtest/gtest.h>

#include <string>

#include "application/engine/game_engine.hpp"
#include "support/engine_sandbox.hpp"
#include "support/validation_recorder.hpp"

namespace velmora::testing {

// A whole engine started in a sandbox with validation on, its start-up output
// and events swallowed. After the test it is shut down (unless the test did)
// and every validation message it raised is a failure.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The configuration the engine starts with: by default a 200 by 100 window,
  // validation on, ray tracing off.
  virtual std::string config() const;
  // Shuts the engine down now, for a test that looks at what shutdown does.
  void cleanup();

  EngineSandbox sandbox_;
  ValidationRecorder validation_;
  GameEngine engine_;

 private:
  bool cleaned_up_ = false;
};

}  // namespace velmora::testing
