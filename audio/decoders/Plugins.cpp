/*
 * Loads decoder plug-ins from shared libraries, keeps them in one process-wide registry guarded by
 * a mutex, and offers each, in load order, bytes that the core decoders refused. LoadPlugin
 * resolves and checks a library, then registers it under a handle from the library's common
 * numbering. OpenWithPlugins asks each plug-in in turn and wraps the first decoder whose format is
 * plausible in a PluginDecoder. The registry and every PluginDecoder hold the same shared
 * LoadedPlugin, and its destructor is what calls dlclose, so a library stays loaded until both
 * have let go.
 */
#include "audio/decoders/Plugins.h"

#include "audio/decoders/Handles.h"
#include "audio/decoders/PluginApi.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace vu2::audio::detail {

namespace {

// One loaded library; `info` points into `formats`, so that vector must not change once `info` is
// filled.
struct LoadedPlugin {
    Handle handle = 0;
    std::string path;
    void* library = nullptr;
    const vu2_audio_plugin_desc* desc = nullptr;
    std::vector<PluginFormat> formats;
    PluginInfo info{};

    ~LoadedPlugin()
    {
        if (library)
            dlclose(library);
    }
};

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<LoadedPlugin>> plugins; // load order
};

Registry& Plugins()
{
    static Registry* registry = new Registry; // outlives every decoder, even at exit
    return *registry;
}

// Owns the plug-in's opaque decoder and releases it through the plug-in's `close` on destruction.
class PluginDecoder final : public Decoder {
public:
    PluginDecoder(std::shared_ptr<LoadedPlugin> plugin, std::shared_ptr<ByteSource> source, void* decoder,
        const vu2_audio_plugin_info& info)
        : m_plugin(std::move(plugin))
        , m_source(std::move(source))
        , m_decoder(decoder)
    {
        m_format = {info.rate, info.channels, info.ctype, info.bits, info.frames};
    }
    ~PluginDecoder() override { m_plugin->desc->close(m_decoder); }

    const StreamFormat& Format() const override { return m_format; }

    ReadResult Read(float* out, size_t maxFrames) override
    {
        // decode_float takes a uint32_t count, so a request is capped: asking for 100000 frames
        // passes 65536.
        const auto want = static_cast<uint32_t>(maxFrames < 65536 ? maxFrames : 65536);
        const int64_t got = m_plugin->desc->decode_float(m_decoder, out, want);
        // An end (0) and a fault (negative) both end the stream here.
        if (got <= 0)
            return {0, true};
        // A plug-in that claims more than it was asked for is cut to the request.
        return {static_cast<size_t>(got) < want ? static_cast<size_t>(got) : want, false};
    }

    int64_t Seek(uint64_t frame) override
    {
        // `seek` is optional; when it is missing or fails the answer is -1, otherwise the
        // requested frame is reported as reached.
        return m_plugin->desc->seek && m_plugin->desc->seek(m_decoder, frame) != 0 ? static_cast<int64_t>(frame) : -1;
    }

private:
    std::shared_ptr<LoadedPlugin> m_plugin; // keeps the library loaded while decoding
    std::shared_ptr<ByteSource> m_source; // keeps the bytes open_memory was given
    void* m_decoder;
    StreamFormat m_format;
};

// Refuses descriptors lacking decode_float, close or both open functions, declaring more than 64
// formats, or having a format without a name or extension list.
bool ValidDescriptor(const vu2_audio_plugin_desc* d)
{
    if (!d->decode_float || !d->close || (!d->open_memory && !d->open_file) || d->format_count > 64)
        return false;
    if (d->format_count > 0 && !d->formats)
        return false;
    for (uint32_t i = 0; i < d->format_count; ++i)
        if (!d->formats[i].name || !d->formats[i].exts)
            return false;
    return true;
}

} // namespace

std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    // One byte is kept spare and only the `n` returned bytes are used, since readlink does not add
    // a terminator.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // "/opt/app/bin/player" gives "/opt/app/bin".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

Handle LoadPlugin(const char* file, int* error)
{
    if (!file || !*file) {
        *error = kErrorFileOpen;
        return 0;
    }
    std::string path = file;
    // A bare file name is looked for beside the executable; a name with a slash is resolved by
    // realpath against the working directory.
    if (path.find('/') == std::string::npos)
        path = ExecutableFolder() + "/" + path;
    char resolved[PATH_MAX];
    // The canonical path lets two spellings of one file match the same registry entry below.
    if (!realpath(path.c_str(), resolved) || access(resolved, R_OK) != 0) {
        *error = kErrorFileOpen;
        return 0;
    }
    Registry& registry = Plugins();
    // The lock is held through dlopen and the entry call, so two threads loading the same file
    // register it only once.
    std::lock_guard lock(registry.mutex);
    for (const auto& p : registry.plugins) {
        if (p->path == resolved) {
            *error = kOk;
            return p->handle;
        }
    }
    auto plugin = std::make_shared<LoadedPlugin>();
    plugin->path = resolved;
    plugin->library = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    // On each early return the local shared_ptr is the only owner, so the destructor closes any
    // library already opened.
    if (!plugin->library) {
        *error = kErrorFileForm;
        return 0;
    }
    auto entry = reinterpret_cast<vu2_audio_plugin_entry>(dlsym(plugin->library, VU2_AUDIO_PLUGIN_ENTRY));
    plugin->desc = entry ? entry() : nullptr;
    if (!plugin->desc) {
        *error = kErrorFileForm;
        return 0;
    }
    if (plugin->desc->api != VU2_AUDIO_PLUGIN_API) {
        *error = kErrorVersion;
        return 0;
    }
    if (!ValidDescriptor(plugin->desc)) {
        *error = kErrorFileForm;
        return 0;
    }
    for (uint32_t i = 0; i < plugin->desc->format_count; ++i) {
        const vu2_audio_plugin_format& f = plugin->desc->formats[i];
        plugin->formats.push_back({f.ctype, f.name, f.exts});
    }
    // PluginInfo points at the copied vector, not at the descriptor's own array.
    plugin->info = {plugin->desc->version, static_cast<uint32_t>(plugin->formats.size()), plugin->formats.data()};
    plugin->handle = NewHandle();
    registry.plugins.push_back(plugin);
    *error = kOk;
    return plugin->handle;
}

const PluginInfo* GetPluginInfo(Handle handle)
{
    Registry& registry = Plugins();
    std::lock_guard lock(registry.mutex);
    for (const auto& p : registry.plugins)
        if (p->handle == handle)
            return &p->info;
    return nullptr;
}

std::vector<Handle> LoadedPlugins()
{
    Registry& registry = Plugins();
    std::lock_guard lock(registry.mutex);
    std::vector<Handle> handles;
    for (const auto& p : registry.plugins)
        handles.push_back(p->handle);
    return handles;
}

bool ForgetPlugin(Handle handle)
{
    Registry& registry = Plugins();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.plugins.begin(); it != registry.plugins.end(); ++it) {
        if ((*it)->handle == handle) {
            // Decoders still open keep their own reference, so the library stays loaded until the
            // last of them is destroyed.
            registry.plugins.erase(it);
            return true;
        }
    }
    return false;
}

std::unique_ptr<Decoder> OpenWithPlugins(const std::shared_ptr<ByteSource>& source, Handle* which)
{
    // The list is copied under the lock and the plug-ins are probed without it, so a slow open
    // does not block LoadPlugin or ForgetPlugin.
    std::vector<std::shared_ptr<LoadedPlugin>> plugins;
    {
        Registry& registry = Plugins();
        std::lock_guard lock(registry.mutex);
        plugins = registry.plugins;
    }
    for (const auto& p : plugins) {
        vu2_audio_plugin_info info{};
        void* decoder = nullptr;
        // Memory is preferred over a file path; a source offering neither usable form skips the
        // plug-in.
        if (source->Data() && p->desc->open_memory)
            decoder = p->desc->open_memory(source->Data(), source->Size(), &info);
        else if (!source->Path().empty() && p->desc->open_file)
            decoder = p->desc->open_file(source->Path().c_str(), source->Offset(), source->Size(), &info);
        if (!decoder)
            continue;
        // A decoder that reports an implausible rate or channel count is closed, and the next
        // plug-in gets its turn.
        if (!PlausibleFormat(info.rate, info.channels)) {
            p->desc->close(decoder);
            continue;
        }
        *which = p->handle;
        return std::make_unique<PluginDecoder>(p, source, decoder, info);
    }
    return nullptr;
}

} // namespace vu2::audio::detail
