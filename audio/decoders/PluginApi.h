/* The C interface between VU2VU's audio library and its decoder plug-ins.
 *
 * A plug-in is a shared library named "bass" + anything + the platform's
 * shared-library suffix (bassflac.so, bassflac.dll) placed in the folder of
 * the executable. It exports one function, VU2_AUDIO_PLUGIN_ENTRY, that
 * returns a pointer to a descriptor living as long as the library is loaded:
 *
 *     const vu2_audio_plugin_desc* vu2_audio_plugin(void);
 *
 * A library without that symbol, or whose descriptor has another `api`, is
 * refused (BASS_PluginLoad fails with kErrorFileForm or kErrorVersion).
 *
 * Descriptor:
 *   api           VU2_AUDIO_PLUGIN_API; the layout below belongs to that value.
 *   version       the plug-in's own version, passed on by BASS_PluginGetInfo.
 *   formats       `format_count` entries: channel type (0x10000..0x1FFFF for
 *                 streams), a display name and extension patterns such as
 *                 "*.flac;*.fla". The strings live as long as the library.
 *   open_memory   a decoder for `size` bytes at `data`, or NULL when they are
 *                 not this plug-in's format. The bytes stay alive and unchanged
 *                 until close. Fills *info.
 *   open_file     the same for a file (UTF-8 path), the window from `offset`
 *                 of `length` bytes (0: to the end of the file).
 *   decode_float  up to `max_frames` interleaved 32-bit float frames of
 *                 info.channels samples into `out`; returns the frames
 *                 written, 0 at the end, a negative value on a fault (the
 *                 stream then ends). Must do bounded work per call and must
 *                 not wait for anything: the library calls it from its
 *                 decoder thread.
 *   seek          to frame `frame`; non-zero on success.
 *   close         releases the decoder.
 *
 * Info: rate in Hz, channels (1..8), bits per sample of the source (0 if it
 * has none), the channel type of the format found, and the exact length in
 * frames (UINT64_MAX when it is not known).
 *
 * Threads: one decoder is only ever used by one thread at a time, but
 * different decoders of the same plug-in may be used at once. Untrusted bytes
 * must never make a plug-in crash or loop without end.
 */
#ifndef VU2_AUDIO_PLUGIN_API_H
#define VU2_AUDIO_PLUGIN_API_H

#include <stdint.h>

#define VU2_AUDIO_PLUGIN_API 1u
#define VU2_AUDIO_PLUGIN_ENTRY "vu2_audio_plugin"

#if defined(_WIN32)
#define VU2_AUDIO_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VU2_AUDIO_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vu2_audio_plugin_format {
    uint32_t ctype;
    const char* name;
    const char* exts;
} vu2_audio_plugin_format;

typedef struct vu2_audio_plugin_info {
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;
    uint32_t ctype;
    uint64_t frames;
} vu2_audio_plugin_info;

typedef struct vu2_audio_plugin_desc {
    uint32_t api;
    uint32_t version;
    uint32_t format_count;
    const vu2_audio_plugin_format* formats;
    void* (*open_memory)(const void* data, uint64_t size, vu2_audio_plugin_info* info);
    void* (*open_file)(const char* path, uint64_t offset, uint64_t length, vu2_audio_plugin_info* info);
    int64_t (*decode_float)(void* decoder, float* out, uint32_t max_frames);
    int (*seek)(void* decoder, uint64_t frame);
    void (*close)(void* decoder);
} vu2_audio_plugin_desc;

typedef const vu2_audio_plugin_desc* (*vu2_audio_plugin_entry)(void);

#ifdef __cplusplus
}
#endif

#endif
