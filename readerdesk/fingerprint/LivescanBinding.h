#pragma once

#include <QLibrary>

// Entry points of the fingerprint capture library ID_FprCap, bound by name at run time.
// Every slot is null until its lookup succeeds; an entry that was not found is never called.
class LivescanBinding {
public:
    // The channel is always 0; images are 92160 bytes (256 x 360 grey) in the caller's
    // buffer. Every entry returns 1 on success.
    using InitFn = int (*)();
    using CloseFn = int (*)();
    using GetChannelCountFn = int (*)();
    using SetBrightFn = int (*)(int channel, int bright);
    using SetContrastFn = int (*)(int channel, int contrast);
    using GetBrightFn = int (*)(int channel, int *bright);
    using GetContrastFn = int (*)(int channel, int *contrast);
    using GetMaxImageSizeFn = int (*)(int channel, int *width, int *height);
    using GetCaptWindowFn = int (*)(int channel, int *originX, int *originY, int *width,
                                    int *height);
    using SetCaptWindowFn = int (*)(int channel, int originX, int originY, int width, int height);
    using SetupFn = int (*)();
    using BeginCaptureFn = int (*)(int channel);
    using GetFPRawDataFn = int (*)(int channel, unsigned char *rawData);
    using GetFPBmpDataFn = int (*)(int channel, unsigned char *bmpData);
    using EndCaptureFn = int (*)(int channel);
    using IsSupportSetupFn = int (*)();
    using GetVersionFn = int (*)();
    using GetDescFn = int (*)(char *desc);
    using GetErrorInfoFn = int (*)(int errorNo, char *errorInfo);
    using SetBufferEmptyFn = int (*)(unsigned char *imageData, int imageLength);

    // The table, in lookup order.
    enum Entry {
        Init,
        Close,
        GetChannelCount,
        SetBright,
        SetContrast,
        GetBright,
        GetContrast,
        GetMaxImageSize,
        GetCaptWindow,
        SetCaptWindow,
        Setup,
        BeginCapture,
        GetFPRawData,
        GetFPBmpData,
        EndCapture,
        IsSupportSetup,
        GetVersion,
        GetDesc,
        GetErrorInfo,
        SetBufferEmpty,
        EntryCount
    };
    static const char *const EntryNames[EntryCount];

    // Loads ID_FprCap and looks up every entry, logging what fails.
    LivescanBinding();
    ~LivescanBinding();
    LivescanBinding(const LivescanBinding &) = delete;
    LivescanBinding &operator=(const LivescanBinding &) = delete;

    bool resolved(Entry entry) const { return m_entries[entry] != nullptr; }
    // Every entry that starting, a pass and releasing call is bound.
    bool complete() const;

    InitFn init() const { return reinterpret_cast<InitFn>(m_entries[Init]); }
    CloseFn close() const { return reinterpret_cast<CloseFn>(m_entries[Close]); }
    BeginCaptureFn beginCapture() const {
        return reinterpret_cast<BeginCaptureFn>(m_entries[BeginCapture]);
    }
    GetFPRawDataFn getFPRawData() const {
        return reinterpret_cast<GetFPRawDataFn>(m_entries[GetFPRawData]);
    }
    EndCaptureFn endCapture() const {
        return reinterpret_cast<EndCaptureFn>(m_entries[EndCapture]);
    }
    SetBufferEmptyFn setBufferEmpty() const {
        return reinterpret_cast<SetBufferEmptyFn>(m_entries[SetBufferEmpty]);
    }

    // Unloads the library, if it was loaded, and empties every slot.
    void unbind();

private:
    QFunctionPointer m_entries[EntryCount] = {};
    QLibrary m_library;
};
