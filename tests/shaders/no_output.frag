#version 460

// A fragment stage for pipelines that only test what reaches rasterisation.
void main() {}
