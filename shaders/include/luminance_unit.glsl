// cd/m² for a relative luminance of 1, such as a glTF emissive value: the
// shaders' copy of kLuminanceUnit (src/foundation/luminance_unit.hpp), which
// the layout test compares with it.
#ifndef VELMORA_LUMINANCE_UNIT_GLSL
#define VELMORA_LUMINANCE_UNIT_GLSL

#define LUMINANCE_UNIT 10000.0

#endif
