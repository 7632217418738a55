// The one translation unit that holds tinygltf's code. stb_image comes compiled from libstb,
// and nothing is ever written back, so neither stb implementation is built here.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>
