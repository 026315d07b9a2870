// GuiCapabilities: what the editor may ask of the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace velmora::foundation {
struct RenderConfig;
}

namespace velmora::application {

class ComponentFactory;

// What the editor may ask of the engine.
struct GuiCapabilities {
  std::function<void()> exit;
  std::function<void(const std::filesystem::path&)> load_gltf;
  std::function<ComponentFactory&()> get_component_factory;
  std::function<foundation::RenderConfig&()> get_render_config;
  std::function<void(uint32_t)> set_active_camera;
  std::function<uint32_t()> get_active_camera;
};

}  // namespace velmora::application
