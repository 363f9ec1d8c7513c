#pragma once
// The audio library the player is written against: one output device, streams
// decoded from memory, files or the network, tracker modules, notifications,
// levels, FFT data and a peaking equaliser. Our own implementation over SDL2
// (output), libmpg123, libsndfile and libopenmpt (decoding), FFTW (spectrum)
// and libcurl (network streams).
//
// Conventions: handles are 32-bit and 0 is failure; byte counts are 64-bit;
// a failed call records its code for BASS_ErrorGetCode. File names and
// addresses are UTF-8 on every platform.
//
// Threads: every function may be called from any thread except the audio
// output thread. Sync procedures run on the library's one dispatch thread,
// never on the audio thread and never on the caller's thread.
#include <cstdint>

namespace vu2::audio {

using Handle = uint32_t; // streams, modules, syncs, effects, plug-ins

// Error codes (BASS_ErrorGetCode).
enum ErrorCode : int {
    kOk = 0,
    kErrorMem = 1,
    kErrorFileOpen = 2,
    kErrorDriver = 3,
    kErrorBufLost = 4,
    kErrorHandle = 5,
    kErrorFormat = 6,
    kErrorPosition = 7,
    kErrorInit = 8,
    kErrorStart = 9,
    kErrorAlready = 14,
    kErrorNoChan = 18,
    kErrorIllType = 19,
    kErrorIllParam = 20,
    kErrorNo3D = 21,
    kErrorNoEax = 22,
    kErrorDevice = 23,
    kErrorNoPlay = 24,
    kErrorFreq = 25,
    kErrorNotFile = 27,
    kErrorNoHw = 29,
    kErrorEmpty = 31,
    kErrorNoNet = 32,
    kErrorCreate = 33,
    kErrorNoFx = 34,
    kErrorNotAvail = 37,
    kErrorDecode = 38,
    kErrorDx = 39,
    kErrorTimeout = 40,
    kErrorFileForm = 41,
    kErrorSpeaker = 42,
    kErrorVersion = 43,
    kErrorCodec = 44,
    kErrorEnded = 45,
    kErrorUnknown = -1,
};

// Version words: high 16 bits 0x0204.
constexpr uint32_t kLibraryVersion = 0x02040000;

// Flags
constexpr uint32_t kSampleFloat = 256; // 32-bit float samples
constexpr uint32_t kMusicPrescan = 0x20000; // modules: compute the exact length at load
constexpr uint32_t kStreamStatus = 0x40000; // network streams: pass status text on
constexpr uint32_t kUnicode = 0x80000000; // names are Unicode (UTF-8 here)

// Configuration options (BASS_SetConfig)
constexpr uint32_t kConfigFloatDsp = 9;
constexpr uint32_t kConfigNetTimeout = 11;
constexpr uint32_t kConfigUpdateThreads = 15; // 25: the value the player sets; accepted and kept
constexpr uint32_t kConfigNetPlaylist = 21; // 1: accepted and kept

// Sync types (BASS_ChannelSetSync)
constexpr uint32_t kSyncEnd = 2;
constexpr uint32_t kSyncMeta = 4;
constexpr uint32_t kSyncFree = 8;
constexpr uint32_t kSyncSetPos = 11;

// Channel attributes
constexpr uint32_t kAttribVolume = 2; // 0..1
constexpr uint32_t kAttribPan = 3; // -1..1

// Position modes, tag kinds, file-position kinds, data flags
constexpr uint32_t kPosByte = 0;
constexpr uint32_t kTagId3 = 0; // 128-byte ID3v1 tag
constexpr uint32_t kTagMeta = 5; // network metadata text "StreamTitle='...';"
constexpr uint32_t kFilePosEnd = 2; // the file's length in bytes
constexpr uint32_t kDataFft512 = 0x80000001; // 256 floats: FFT magnitudes of 512 samples

// Effects
constexpr uint32_t kFxPeakEq = 0x10004;

// Channel types (ChannelInfo::ctype); plug-ins report theirs in PluginFormat.
constexpr uint32_t kCtypeStream = 0x10000; // no source (BASS_StreamCreate)
constexpr uint32_t kCtypeStreamWav = 0x10001;
constexpr uint32_t kCtypeStreamAiff = 0x10002;
constexpr uint32_t kCtypeStreamOgg = 0x10003;
constexpr uint32_t kCtypeStreamMp1 = 0x10011;
constexpr uint32_t kCtypeStreamMp2 = 0x10012;
constexpr uint32_t kCtypeStreamMp3 = 0x10013;
constexpr uint32_t kCtypeStreamFlac = 0x10100; // the FLAC plug-in shipped with VU2VU
constexpr uint32_t kCtypeMusicMod = 0x20000; // every tracker module format

struct DeviceInfo {
    uint32_t flags, hwsize, hwfree, freesam, free3d, minrate;
    uint32_t maxrate; // the 7th field: highest output rate
    int32_t eax;
    uint32_t minbuf, dsver, latency, initflags, speakers, freq;
};

struct ChannelInfo {
    uint32_t freq; // sample rate in Hz
    uint32_t chans; // channel count
    uint32_t flags;
    uint32_t ctype;
    uint32_t origres;
    Handle plugin;
    const char* filename;
};

struct PluginFormat {
    uint32_t ctype;
    const char* name;
    const char* exts; // "*.flac;*.fla"
};

struct PluginInfo {
    uint32_t version;
    uint32_t formatc;
    const PluginFormat* formats;
};

struct PeakEqParams {
    int32_t lBand;
    float fBandwidth; // octaves
    float fQ; // 0: use the bandwidth
    float fCenter; // Hz
    float fGain; // dB
    int32_t lChannel; // -1: all channels; else a mask, bit n for channel n (1 left, 2 right)
};

using SyncProc = void(Handle sync, Handle channel, uint32_t data, void* user);

uint32_t BASS_GetVersion();
uint32_t BASS_FX_GetVersion();
// device -1: the default device. `window` is the owner window's handle (unused here).
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window, void* reserved);
int BASS_GetInfo(DeviceInfo* info);
int BASS_Free();
int BASS_SetConfig(uint32_t option, uint32_t value);
// The value kept for `option`, or 0xFFFFFFFF (kErrorIllType) for an unknown one.
uint32_t BASS_GetConfig(uint32_t option);
int BASS_ErrorGetCode();

// `file`: a plug-in's file name, looked up in the executable's folder when bare.
Handle BASS_PluginLoad(const char* file, uint32_t flags);
const PluginInfo* BASS_PluginGetInfo(Handle plugin);
// plugin 0: every plug-in. Streams that a plug-in decodes are freed with it.
int BASS_PluginFree(Handle plugin);

// A stream with no source (used only to probe float support).
Handle BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, void* proc, void* user);
// mem != 0: `file` points at `length` bytes that must stay alive and unchanged while the stream exists.
Handle BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags);
Handle BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags, uint32_t freq);
Handle BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, void* proc, void* user);
int BASS_StreamFree(Handle stream);

Handle BASS_ChannelSetSync(Handle channel, uint32_t type, uint64_t param, SyncProc* proc, void* user);
int BASS_ChannelPlay(Handle channel, int restart);
int BASS_ChannelStop(Handle channel);
int BASS_ChannelPause(Handle channel);
int BASS_ChannelSetAttribute(Handle channel, uint32_t attrib, float value);
int BASS_ChannelIsSliding(Handle channel, uint32_t attrib);
// Positions and lengths count bytes of the stream's own format: frames x
// channels x 4 with kSampleFloat, x 2 without. The position is what the
// output has taken; a module seeks to the start of a row. Network streams
// have no length (-1, kErrorNotAvail) and cannot seek (kErrorNotFile).
uint64_t BASS_ChannelGetPosition(Handle channel, uint32_t mode);
uint64_t BASS_ChannelGetLength(Handle channel, uint32_t mode);
double BASS_ChannelBytes2Seconds(Handle channel, uint64_t pos);
uint64_t BASS_ChannelSeconds2Bytes(Handle channel, double pos);
int BASS_ChannelSetPosition(Handle channel, uint64_t pos, uint32_t mode);
int BASS_ChannelGetInfo(Handle channel, ChannelInfo* info);
// A kTagMeta text stays valid until 16 newer ones have come or the stream is freed.
const char* BASS_ChannelGetTags(Handle channel, uint32_t tags);
uint32_t BASS_ChannelGetLevel(Handle channel); // low 16 bits left, high right, 0..32768
uint64_t BASS_StreamGetFilePosition(Handle stream, uint32_t mode);
// length kDataFft512: fills 256 floats; returns the bytes of data used, or -1 (0xFFFFFFFF) on failure.
uint32_t BASS_ChannelGetData(Handle channel, void* buffer, uint32_t length);
Handle BASS_ChannelSetFX(Handle channel, uint32_t type, int priority);
int BASS_FXSetParameters(Handle fx, const void* params);

} // namespace vu2::audio
