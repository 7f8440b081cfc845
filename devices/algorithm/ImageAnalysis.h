#pragma once

// What the virtual algorithm computes from images and templates. Kept apart from the
// entries and the scripts so that a better algorithm can take its place.
namespace valgo {

// Quality of a 256 x 360 image, 0 to 100.
unsigned char quality(const unsigned char *image);

// Writes the template of an image (512 bytes) with the present flag 1 and `fingerCode`.
void extractTemplate(const unsigned char *image, unsigned char fingerCode, unsigned char *templ);

// Similarity of an image to a template, 0 to 1.
float match(const unsigned char *image, const unsigned char *templ);

// Similarity of two templates, 0 to 1.
float matchTemplates(const unsigned char *first, const unsigned char *second);

} // namespace valgo
