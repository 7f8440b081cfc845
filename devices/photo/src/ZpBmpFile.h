// zp.bmp, the decoded photo the station shows, written by the virtual photo decoder.
#pragma once

namespace vphoto {

// Writes a 24-bit BMP of the photo (VPHOTO_RGB_SIZE bytes, bottom row first, red, green,
// blue) as zp.bmp in the working directory, readable and writable by the owner only. The
// file is written under a temporary name and renamed, so a reader never sees half a file
// and a symbolic link named zp.bmp is replaced, not followed. False when it could not be
// written; zp.bmp is then as it was.
bool writeZpBmp(const unsigned char *rgbBottomUp);

} // namespace vphoto
