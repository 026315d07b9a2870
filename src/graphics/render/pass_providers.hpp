#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/camera_depth.hpp"
#include "foundation/gpu_records.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/render_config.hpp"

namespace velmora::graphics {

// What the passes read from the engine while they record: each call returns
// the value current at that moment.
using MaterialsProvider = foundation::ImageArrayInstance::MaterialSource;
using MeshDrawCountProvider = std::function<int()>;
using LightCountProvider = std::function<uint32_t()>;
using FrameNumberProvider = std::function<uint32_t()>;
using PerFrameDataProvider = std::function<foundation::PerFrameData()>;
// Which way the frame camera's depth runs (by its projection).
using DepthOrderProvider = std::function<foundation::DepthOrder()>;
// Whether "Scene Final" must hold sRGB-encoded values: false when the
// presented image is an sRGB format, which the device encodes on the write.
using SrgbEncodingProvider = std::function<bool()>;

template <typename Params>
using ParamsProvider = std::function<Params()>;
using SsaoParamsProvider = ParamsProvider<foundation::SsaoParams>;
using HdrParamsProvider = ParamsProvider<foundation::HdrParams>;
using LuminanceParamsProvider = ParamsProvider<foundation::LuminanceParams>;
using LightingParamsProvider = ParamsProvider<foundation::LightingParams>;
using SkyboxParamsProvider = ParamsProvider<foundation::SkyboxParams>;
using VolumetricLightingParamsProvider = ParamsProvider<foundation::VolumetricLightingParams>;

}  // namespace velmora::graphics
