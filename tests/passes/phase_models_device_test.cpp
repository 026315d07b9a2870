// The fog's phase functions as the device evaluates them: for every type and
// every parameter the editor can reach (its anisotropy slider from -1 to 1,
// its droplet sizes from 0.01 to 50, either kept when the type is switched),
// the phase is positive and finite at every angle and integrates to 1 over
// the sphere, a probability density of the scattered direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/compute_test_pass.hpp"
#include "support/pass_fixture.hpp"

namespace velmora {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct PhaseCase {
  int32_t type;
  float parameter;
};

const char* const kTypeNames[] = {"Henyey-Greenstein", "Cornette-Shanks", "Schlick", "Henyey-Greenstein + Draine"};

// Cosines from -1 to 1 as the shader receives them, in single precision,
// crowding towards both ends, where the lobes of |g| near 1 peak within a
// few ten-thousandths of the cosine; each distinct float once.
std::vector<float> cosines() {
  const double bounds[] = {0.0, 0.9, 0.99, 0.999, 0.9999, 0.99999, 1.0};
  std::vector<float> values;
  for (size_t piece = 0; piece + 1 < std::size(bounds); ++piece) {
    constexpr int kSteps = 600;
    for (int i = 0; i <= kSteps; ++i) {
      const double c = bounds[piece] + (bounds[piece + 1] - bounds[piece]) * i / kSteps;
      values.push_back(float(c));
      values.push_back(float(-c));
    }
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// Every parameter the editor reaches for each type.
std::vector<PhaseCase> cases() {
  std::vector<PhaseCase> result;
  for (int32_t type = 0; type < 4; ++type) {
    for (int i = -100; i <= 100; ++i) result.push_back({type, float(i) / 100.0f});
    for (const float droplet : {0.01f, 0.1f, 2.0f, 5.0f, 7.5f, 10.0f, 15.0f, 20.0f, 30.0f, 40.0f, 50.0f}) {
      result.push_back({type, droplet});
    }
  }
  return result;
}

class PhaseModelsOnDevice : public testing::PassFixture {};

TEST_F(PhaseModelsOnDevice, EveryReachablePhaseIsPositiveAndIntegratesToOneOverTheSphere) {
  const std::vector<float> cos_theta = cosines();
  const std::vector<PhaseCase> phase_cases = cases();
  constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  const auto case_buffer = add_buffer("Phase Cases", kStorage, phase_cases, phase_cases.size());
  const auto cosine_buffer = add_buffer("Phase Cosines", kStorage, cos_theta, cos_theta.size());
  const auto result_buffer =
      add_buffer("Phase Results", kStorage, phase_cases.size() * cos_theta.size() * sizeof(float));
  graphics::PassBindings bindings;
  constexpr VkDescriptorType kStorageBuffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  bindings
      .add_buffer_binding(0, 0, case_buffer, foundation::ResourceUsage::Read, kStorageBuffer,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 1, cosine_buffer, foundation::ResourceUsage::Read, kStorageBuffer,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 2, result_buffer, foundation::ResourceUsage::Write, kStorageBuffer,
                          VK_SHADER_STAGE_COMPUTE_BIT);
  testing::ComputeTestPass probe(
      &gpu_,
      {"Phase Function Probe", "phase_function_probe.comp.spv", std::move(bindings), std::vector<unsigned char>(4, 0),
       std::nullopt, std::array<uint32_t, 3>{uint32_t(cos_theta.size() + 63) / 64, uint32_t(phase_cases.size()), 1}});
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) { probe.execute(cmd); });
  const std::vector<unsigned char> bytes = read_buffer(*result_buffer);
  probe.cleanup();
  ASSERT_GE(bytes.size(), phase_cases.size() * cos_theta.size() * sizeof(float));

  for (size_t k = 0; k < phase_cases.size(); ++k) {
    const PhaseCase& c = phase_cases[k];
    SCOPED_TRACE(std::string(kTypeNames[c.type]) + ", parameter " + std::to_string(c.parameter));
    std::vector<float> phase(cos_theta.size());
    std::memcpy(phase.data(), bytes.data() + k * cos_theta.size() * sizeof(float), phase.size() * sizeof(float));
    size_t not_positive = 0;
    for (size_t i = 0; i < phase.size(); ++i) {
      if (!(phase[i] > 0.0f) || !std::isfinite(phase[i])) {
        if (not_positive++ == 0) ADD_FAILURE() << "phase " << phase[i] << " at cos " << cos_theta[i];
      }
    }
    ASSERT_EQ(not_positive, 0u);
    // The integral over the sphere, 2 pi times that over the cosine, by the
    // trapezoid rule between the very cosines the device was given.
    double integral = 0.0;
    for (size_t i = 0; i + 1 < phase.size(); ++i) {
      integral += 0.5 * (double(phase[i]) + double(phase[i + 1])) * (double(cos_theta[i + 1]) - double(cos_theta[i]));
    }
    EXPECT_NEAR(2.0 * kPi * integral, 1.0, 1e-3);
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
