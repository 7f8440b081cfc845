#pragma once

#include <vector>

// The virtual scanner and algorithm as the test steers them: the test opens the very
// libraries the station binds (whichever the library path finds) and looks up their
// control functions. A library that is not on the path leaves its functions unusable.
class DeviceKit {
public:
    DeviceKit();
    ~DeviceKit();
    DeviceKit(const DeviceKit &) = delete;
    DeviceKit &operator=(const DeviceKit &) = delete;

    int scannerCalls(const char *entry) const;
    int algorithmCalls(const char *entry) const;

    void forceScannerInit(int result);
    // Plugs the scanner in or unplugs it (which also closes it).
    void attachScanner(bool attached);
    void forceAlgorithmBegin(int result);
    void scriptQualities(const std::vector<int> &qualities);
    void scriptMatchScore(int fingerCode, float score);
    void placeFinger(unsigned int seed, int contrast);
    void liftFinger();
    // The algorithm's template of the synthetic finger `seed` (the algorithm must be begun).
    std::vector<unsigned char> enrol(unsigned int seed, int fingerCode);
    int quality(const std::vector<unsigned char> &image);

private:
    void *symbol(void *library, const char *name) const;
    void *m_scanner = nullptr;
    void *m_algorithm = nullptr;
};

// A card fingerprint block: two 512-byte templates, with their present flags (byte 4) and
// finger position codes (byte 5).
std::vector<unsigned char> cardBlock(int firstCode, bool firstPresent, int secondCode,
                                     bool secondPresent);
