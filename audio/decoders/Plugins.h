#pragma once
// Decoder plug-ins (audio/PluginApi.h): loading, the formats they report, and
// decoders over them. Plug-ins stay loaded across BASS_Free; every function
// here is safe from any thread.
#include "audio/AudioLibrary.h"
#include "audio/decoders/Decoder.h"

#include <memory>
#include <string>
#include <vector>

namespace vu2::audio::detail {

// The folder of the running program, without a trailing separator.
std::string ExecutableFolder();

// A bare name is looked up in ExecutableFolder(). Loading the same file twice
// gives the same handle. 0 with *error: kErrorFileOpen (no such file),
// kErrorFileForm (not a plug-in), kErrorVersion (another interface version).
Handle LoadPlugin(const char* file, int* error);
const PluginInfo* GetPluginInfo(Handle plugin);
// Handles of the loaded plug-ins, in load order.
std::vector<Handle> LoadedPlugins();
// Forgets the plug-in; it is unloaded once its last decoder has closed.
bool ForgetPlugin(Handle plugin);

// The first loaded plug-in that takes the bytes, in load order; *plugin
// names it. nullptr when none does.
std::unique_ptr<Decoder> OpenWithPlugins(const std::shared_ptr<ByteSource>& source, Handle* plugin);

} // namespace vu2::audio::detail
