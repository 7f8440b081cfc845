#pragma once

// What the virtual algorithm computes from images and templates: fpsim's quality grade,
// minutiae templates and matcher. Kept apart from the entries and the scripts.
namespace valgo {

// Quality of a 256 x 360 image, 0 to 100.
unsigned char quality(const unsigned char *image);

// Writes the template of an image (512 bytes) with the present flag 1 and `fingerCode`.
// False (template zeroed) when the image holds too few minutiae to tell a finger by.
bool extractTemplate(const unsigned char *image, unsigned char fingerCode, unsigned char *templ);

// Similarity of an image to a template, 0 to 1; 0 for anything but a template of ours.
float match(const unsigned char *image, const unsigned char *templ);

// Similarity of two templates, 0 to 1.
float matchTemplates(const unsigned char *first, const unsigned char *second);

// A template that carries only its present flag and finger code (no minutiae).
void emptyTemplate(unsigned char presentFlag, unsigned char fingerCode, unsigned char *templ);

} // namespace valgo
