#version 460

// Depth only: the rasteriser writes the shadow map's depth.
void main() {}
