#include "ZpBmpFile.h"

#include "BmpWriter.h"
#include "PrivateFile.h"
#include "VirtualPhotoDecoder.h"

#include <vector>

namespace vphoto {

static_assert(bmp::colourFileSize(VPHOTO_WIDTH, VPHOTO_HEIGHT) == VPHOTO_FILE_SIZE, "zp.bmp size");

bool writeZpBmp(const unsigned char *rgbBottomUp) {
    std::vector<unsigned char> file(VPHOTO_FILE_SIZE, 0); // the rows' padding stays zero
    bmp::writeColour(file.data(), rgbBottomUp, VPHOTO_WIDTH, VPHOTO_HEIGHT);
    return privatefile::replaceByRename("zp.bmp", file.data(), file.size());
}

} // namespace vphoto
