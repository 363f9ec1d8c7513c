// FLAC decoder plug-in over libsndfile, built with VU2VU and placed beside
// the executable as bassflac.so. Written against the C interface only
// (audio/PluginApi.h), as any third-party plug-in would be.
#include "audio/decoders/PluginApi.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The byte window the virtual I/O callbacks read: either a memory block, or an open file whose
// reads are shifted by base. pos and size are relative to the window, so libsndfile sees a stream
// that starts at 0.
struct flac_source {
    const unsigned char* data; // memory block, or nullptr for a file
    FILE* file;
    uint64_t base; // the window's start in the file
    uint64_t size;
    uint64_t pos;
};

// One open decoder, allocated with calloc so that fields the open functions leave unset start as
// zero and null. close_decoder frees it together with whatever it opened.
struct flac_decoder {
    flac_source src;
    SNDFILE* sf;
    uint32_t channels;
};

sf_count_t vio_length(void* user)
{
    return (sf_count_t)((flac_source*)user)->size;
}

// Resolves whence against the window, not the file. For example, with size 1000 and pos 200,
// SEEK_CUR with offset -300 gives -100 and returns -1. Any target from 0 up to and including size
// is accepted.
sf_count_t vio_seek(sf_count_t offset, int whence, void* user)
{
    flac_source* s = (flac_source*)user;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)s->pos : (int64_t)s->size;
    int64_t target = base + offset;
    if (target < 0 || (uint64_t)target > s->size)
        return -1;
    s->pos = (uint64_t)target;
    return (sf_count_t)s->pos;
}

// Copies at most size - pos bytes, so reads stop at the window's end even inside a larger file. A
// file read seeks to base + pos every time, because the FILE position is not kept in step with
// pos. A short fread advances pos only by the bytes actually read.
sf_count_t vio_read(void* ptr, sf_count_t count, void* user)
{
    flac_source* s = (flac_source*)user;
    uint64_t left = s->size - s->pos;
    uint64_t n = count < 0 ? 0 : (uint64_t)count;
    if (n > left)
        n = left;
    if (n == 0)
        return 0;
    if (s->data) {
        memcpy(ptr, s->data + s->pos, (size_t)n);
    } else {
        if (fseeko(s->file, (off_t)(s->base + s->pos), SEEK_SET) != 0)
            return 0;
        n = fread(ptr, 1, (size_t)n, s->file);
    }
    s->pos += n;
    return (sf_count_t)n;
}

// Sources are opened with SFM_READ only; a write reports zero bytes.
sf_count_t vio_write(const void* ptr, sf_count_t count, void* user)
{
    (void)ptr;
    (void)count;
    (void)user;
    return 0;
}

sf_count_t vio_tell(void* user)
{
    return (sf_count_t)((flac_source*)user)->pos;
}

// Accepts null and a half-opened decoder, because open_decoder calls it after a failed
// sf_open_virtual, when sf is still null.
void close_decoder(void* handle)
{
    flac_decoder* d = (flac_decoder*)handle;
    if (!d)
        return;
    if (d->sf)
        sf_close(d->sf);
    if (d->src.file)
        fclose(d->src.file);
    free(d);
}

// Bit depth is reported for the three integer subtypes listed; every other subtype reports 0.
uint32_t bits_of(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    default:
        return 0;
    }
}

// Takes ownership of d; returns it open, or nullptr when it is not FLAC.
void* open_decoder(flac_decoder* d, vu2_audio_plugin_info* info)
{
    // libsndfile reads through these five callbacks with &d->src as user data, so the window the
    // caller set up defines the stream. A source is rejected and d freed if it fails to open, is
    // not FLAC, has 0 or more than 8 channels, has a rate outside 1000..384000 Hz or has a
    // negative frame count. After a null return the caller must not touch d.
    SF_VIRTUAL_IO io = {vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO sfinfo;
    memset(&sfinfo, 0, sizeof sfinfo);
    d->sf = sf_open_virtual(&io, SFM_READ, &sfinfo, &d->src);
    if (!d->sf || (sfinfo.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC || sfinfo.channels < 1 || sfinfo.channels > 8
        || sfinfo.samplerate < 1000 || sfinfo.samplerate > 384000 || sfinfo.frames < 0) {
        close_decoder(d);
        return nullptr;
    }
    d->channels = (uint32_t)sfinfo.channels;
    info->rate = (uint32_t)sfinfo.samplerate;
    info->channels = d->channels;
    info->bits = bits_of(sfinfo.format & SF_FORMAT_SUBMASK);
    info->ctype = 0x10100;
    info->frames = (uint64_t)sfinfo.frames;
    return d;
}

// The block must stay valid while the decoder is open, because only the pointer is kept and
// vio_read copies from it on every call.
void* open_memory(const void* data, uint64_t size, vu2_audio_plugin_info* info)
{
    flac_decoder* d;
    // "fLaC" at the start: anything else is not ours, and libsndfile would
    // otherwise happily open WAV and friends.
    if (!data || size < 4 || memcmp(data, "fLaC", 4) != 0)
        return nullptr;
    d = (flac_decoder*)calloc(1, sizeof *d);
    if (!d)
        return nullptr;
    d->src.data = (const unsigned char*)data;
    d->src.size = size;
    return open_decoder(d, info);
}

// The window starts at offset and runs to the end of the file, or covers `length` bytes when
// length is non-zero and shorter. For example, a 10000-byte file with offset 4000 gives size 6000
// when length is 0, and 2000 when length is 2000. The FILE stays open until close_decoder.
void* open_file(const char* path, uint64_t offset, uint64_t length, vu2_audio_plugin_info* info)
{
    flac_decoder* d;
    FILE* f = fopen(path, "rb");
    char magic[4];
    uint64_t fileSize;
    if (!f)
        return nullptr;
    if (fseeko(f, 0, SEEK_END) != 0) {
        fclose(f);
        return nullptr;
    }
    fileSize = (uint64_t)ftello(f);
    // Checking offset against fileSize here keeps fileSize - offset below from wrapping. The magic
    // is checked before anything is allocated.
    if (offset > fileSize || fseeko(f, (off_t)offset, SEEK_SET) != 0 || fread(magic, 1, 4, f) != 4
        || memcmp(magic, "fLaC", 4) != 0) {
        fclose(f);
        return nullptr;
    }
    d = (flac_decoder*)calloc(1, sizeof *d);
    if (!d) {
        fclose(f);
        return nullptr;
    }
    d->src.file = f;
    d->src.base = offset;
    d->src.size = fileSize - offset;
    if (length != 0 && length < d->src.size)
        d->src.size = length;
    return open_decoder(d, info);
}

// Fills `out` with up to max_frames interleaved frames of `channels` floats each. Returns the
// number of frames read, 0 at the end, or -1 when libsndfile reports a negative count.
int64_t decode_float(void* handle, float* out, uint32_t max_frames)
{
    flac_decoder* d = (flac_decoder*)handle;
    sf_count_t got = sf_readf_float(d->sf, out, (sf_count_t)max_frames);
    return got < 0 ? -1 : (int64_t)got;
}

// Returns 1 when libsndfile accepts the frame position and 0 otherwise.
int seek(void* handle, uint64_t frame)
{
    flac_decoder* d = (flac_decoder*)handle;
    return sf_seek(d->sf, (sf_count_t)frame, SEEK_SET) >= 0;
}

// The only format this plug-in declares. Its first field is the same value open_decoder writes to
// info->ctype.
const vu2_audio_plugin_format formats[] = {
    {0x10100, "FLAC", "*.flac"},
};

// The descriptor handed to the host: the API version macro, a format count of 1 that matches
// `formats`, and the five entry points.
const vu2_audio_plugin_desc desc = {
    VU2_AUDIO_PLUGIN_API,
    0x02040000u,
    1,
    formats,
    open_memory,
    open_file,
    decode_float,
    seek,
    close_decoder,
};

} // namespace

// Returns a pointer to static data, which stays valid for as long as the library stays loaded.
extern "C" VU2_AUDIO_PLUGIN_EXPORT const vu2_audio_plugin_desc* vu2_audio_plugin(void)
{
    return &desc;
}
