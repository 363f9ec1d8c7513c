// Start-up, shutdown, configuration, errors and plug-ins of the library.
#include "audio/AudioLibrary.h"

#include "audio/LibraryState.h"
#include "audio/decoders/Plugins.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace vu2::audio {

namespace detail {

namespace {

// Each thread keeps its own last error code, which BASS_ErrorGetCode reads back, so concurrent
// callers do not overwrite each other's result.
thread_local int t_error = kOk;

// At exit the program has usually not called BASS_Free (the player never
// does): stop the callback and the threads without running any more sync
// procedures, whose owners may already be gone.
void ShutdownAtExit()
{
    Library& lib = Lib();
    // Both locks are only tried: at exit another thread may hold one, and waiting for it could
    // keep the process from ending.
    std::unique_lock lifecycle(lib.lifecycle, std::try_to_lock);
    std::unique_lock lock(lib.mutex, std::try_to_lock);
    if (!lifecycle.owns_lock() || !lock.owns_lock() || !lib.initialized)
        return; // another thread is inside the library: leave it to the system
    lib.initialized = false;
    auto device = std::move(lib.device);
    auto feeder = std::move(lib.feeder);
    auto dispatcher = std::move(lib.dispatcher);
    auto channels = std::move(lib.channels);
    // The parts are moved out under the lock and destroyed after it is released, so their teardown
    // never runs with lib.mutex held. The device goes first, which stops the callback before the
    // feeder and channels it uses.
    lock.unlock();
    device.reset();
    feeder.reset();
    channels.clear();
    if (dispatcher)
        dispatcher->Abandon();
}

void OnAudioEvent(const AudioEvent& event)
{
    FireSyncs(event.channel, event.type, 0, event.generation);
}

} // namespace

Library& Lib()
{
    // Allocated once and never deleted, so the atexit handler and any threads still running can
    // reach it after static objects have been destroyed.
    static Library* lib = new Library;
    return *lib;
}

void SetError(int code)
{
    t_error = code;
}

// Reads the channel map without locking; the caller in this file holds Lib().mutex. The pointer is
// valid only while the record stays in the map.
ChannelRecord* FindChannel(Handle handle)
{
    auto it = Lib().channels.find(handle);
    return it == Lib().channels.end() ? nullptr : &it->second;
}

void FireSyncs(Handle channel, uint32_t type, uint32_t data, uint32_t generation)
{
    // Matching procedures are copied under the lock and called after it is released, so a
    // procedure may call back into the library without deadlock.
    std::vector<SyncEntry> procs;
    {
        std::lock_guard lock(Lib().mutex);
        ChannelRecord* record = FindChannel(channel);
        if (!record)
            return; // freed meanwhile
        // kAnyGeneration matches every event; otherwise an event from a channel's earlier
        // generation is dropped.
        if (generation != kAnyGeneration && generation != record->channel->Generation())
            return;
        for (const SyncEntry& s : record->syncs)
            if (s.type == type)
                procs.push_back(s);
    }
    for (const SyncEntry& s : procs)
        s.proc(s.sync, channel, data, s.user);
}

} // namespace detail

using namespace detail;

uint32_t BASS_GetVersion()
{
    return kLibraryVersion;
}

uint32_t BASS_FX_GetVersion()
{
    return kLibraryVersion;
}

int BASS_ErrorGetCode()
{
    return t_error;
}

int BASS_Init(int device, uint32_t freq, uint32_t flags, void*, void*)
{
    Library& lib = Lib();
    // The lifecycle mutex serializes BASS_Init against BASS_Free.
    std::lock_guard lifecycle(lib.lifecycle);
    if (lib.initialized)
        return Fail(kErrorAlready, 0);
    if (device != -1 && device != 1)
        return Fail(kErrorDevice, 0);
    // 0 asks for 44100; anything outside 8000 to 192000 fails, e.g. 4000 gives kErrorFreq.
    if (freq == 0)
        freq = 44100;
    if (freq < 8000 || freq > 192000)
        return Fail(kErrorFreq, 0);

    // Started first because Device::Open takes the dispatcher; if the device fails to open, the
    // dispatcher is stopped again.
    auto dispatcher = SyncDispatcher::Start(&OnAudioEvent);
    int error = kOk;
    auto output = Device::Open(freq, dispatcher.get(), &error);
    if (!output) {
        dispatcher->Stop();
        return Fail(error, 0);
    }
    auto feeder = std::make_unique<Feeder>();

    DeviceInfo info{};
    info.minrate = 8000;
    // SDL cannot tell the hardware's rates on every driver (not on dummy or
    // ALSA): the default device's preferred rate where it can, else 44100.
    info.maxrate = 44100;
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        if (spec.freq > 0)
            info.maxrate = static_cast<uint32_t>(spec.freq);
        SDL_free(name);
    }
    info.freq = output->Rate();
    // The buffer length in milliseconds, e.g. about 21 for 1024 frames at 48000 Hz.
    info.minbuf = output->BufferFrames() * 1000 / output->Rate();
    info.latency = info.minbuf;
    info.initflags = flags;
    info.speakers = 2;

    static std::once_flag atExit;
    // Registered once per process, however often the library is initialised and freed.
    std::call_once(atExit, [] { std::atexit(&ShutdownAtExit); });

    // The library's state changes only here, after every part has opened, so a failed Init leaves
    // it as it was. session counts the successful initialisations.
    std::lock_guard lock(lib.mutex);
    lib.dispatcher = std::move(dispatcher);
    lib.device = std::move(output);
    lib.feeder = std::move(feeder);
    lib.info = info;
    lib.initialized = true;
    ++lib.session;
    return Succeed(1);
}

int BASS_GetInfo(DeviceInfo* info)
{
    std::lock_guard lock(Lib().mutex);
    if (!Lib().initialized)
        return Fail(kErrorInit, 0);
    if (!info)
        return Fail(kErrorIllParam, 0);
    *info = Lib().info;
    return Succeed(1);
}

int BASS_Free()
{
    Library& lib = Lib();
    std::shared_ptr<SyncDispatcher> dispatcher;
    {
        std::lock_guard lifecycle(lib.lifecycle);
        std::unordered_map<Handle, ChannelRecord> channels;
        std::unique_ptr<Device> device;
        std::unique_ptr<Feeder> feeder;
        {
            std::lock_guard lock(lib.mutex);
            if (!lib.initialized)
                return Fail(kErrorInit, 0);
            lib.initialized = false;
            channels = std::move(lib.channels);
            // The moved-from map is cleared so it is known to be empty.
            lib.channels.clear();
            lib.syncOwner.clear();
            lib.effectOwner.clear();
            device = std::move(lib.device);
            feeder = std::move(lib.feeder);
            dispatcher = std::move(lib.dispatcher);
        }
        device.reset(); // the callback has stopped once SDL has closed the device
        feeder.reset();
        // Each channel is detached from its network metadata sink. Its free-sync procedures are
        // posted to the dispatcher with their own copy of the list, because the channel records
        // are destroyed right after.
        for (auto& [handle, record] : channels) {
            if (record.net)
                record.net->SetMetaSink(nullptr);
            std::vector<SyncEntry> procs;
            for (const SyncEntry& s : record.syncs)
                if (s.type == kSyncFree)
                    procs.push_back(s);
            if (!procs.empty())
                dispatcher->Post([procs, h = handle] {
                    for (const SyncEntry& s : procs)
                        s.proc(s.sync, h, 0, s.user);
                });
        }
        channels.clear();
    }
    // Runs the free notifications, then ends the thread (unless this is that
    // thread: a sync procedure freeing the library).
    dispatcher->Stop();
    return Succeed(1);
}

int BASS_SetConfig(uint32_t option, uint32_t value)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    switch (option) {
    case kConfigFloatDsp:
        // Stored as 0 or 1, so setting 5 reads back as 1.
        lib.floatDsp = value ? 1 : 0; // the mixer works in float whatever this says
        break;
    case kConfigNetTimeout:
        lib.netTimeoutMs = value;
        break;
    case kConfigUpdateThreads:
        lib.updateThreads = value;
        break;
    case kConfigNetPlaylist:
        lib.netPlaylist = value;
        break;
    default:
        // An unknown option changes nothing and sets kErrorIllType.
        return Fail(kErrorIllType, 0);
    }
    return Succeed(1);
}

uint32_t BASS_GetConfig(uint32_t option)
{
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    switch (option) {
    case kConfigFloatDsp:
        return Succeed(lib.floatDsp);
    case kConfigNetTimeout:
        return Succeed(lib.netTimeoutMs);
    case kConfigUpdateThreads:
        return Succeed(lib.updateThreads);
    case kConfigNetPlaylist:
        return Succeed(lib.netPlaylist);
    default:
        return Fail(kErrorIllType, 0xFFFFFFFFu);
    }
}

Handle BASS_PluginLoad(const char* file, uint32_t)
{
    int error = kOk;
    const Handle plugin = LoadPlugin(file, &error);
    return plugin ? Succeed(plugin) : Fail(error, Handle{0});
}

const PluginInfo* BASS_PluginGetInfo(Handle plugin)
{
    const PluginInfo* info = GetPluginInfo(plugin);
    return info ? Succeed(info) : Fail(kErrorHandle, static_cast<const PluginInfo*>(nullptr));
}

int BASS_PluginFree(Handle plugin)
{
    // A handle of 0 means every loaded plugin; a nonzero handle that is not loaded fails with
    // kErrorHandle.
    const std::vector<Handle> loaded = LoadedPlugins();
    std::vector<Handle> targets;
    for (Handle h : loaded)
        if (plugin == 0 || h == plugin)
            targets.push_back(h);
    if (plugin != 0 && targets.empty())
        return Fail(kErrorHandle, 0);
    std::vector<ChannelRecord> freed;
    {
        std::lock_guard lock(Lib().mutex);
        std::vector<Handle> users;
        for (const auto& [handle, record] : Lib().channels)
            if (record.plugin != 0 && std::find(targets.begin(), targets.end(), record.plugin) != targets.end())
                users.push_back(handle);
        for (Handle h : users)
            freed.push_back(DetachChannel(h));
    }
    // Detached records are destroyed after the mutex is released and before their plugins are
    // forgotten, so no channel outlives the plugin it decodes with.
    freed.clear();
    for (Handle h : targets)
        ForgetPlugin(h);
    return Succeed(1);
}

} // namespace vu2::audio
