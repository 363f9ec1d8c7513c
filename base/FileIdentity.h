#pragma once
// Which file a name stands for, whatever name or link leads to it: two names
// are the same file when they share device and inode (volume and file index
// on Windows). Writes use it to refuse landing on the file they read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vu2 {

class FileStream;

struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file `path` names, links followed; nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The file an open stream reads, even if its name has changed since.
FileIdentity IdentityOf(const FileStream& file);

// What changes when any program writes a file in place, even one that takes
// no lock: its size and its times (modified and status change, to the
// nanosecond where the system keeps them).
struct FileChangeStamp {
    FileIdentity Identity;
    int64_t Size = 0;
    int64_t Modified = 0;
    int64_t Changed = 0;
    friend bool operator==(const FileChangeStamp&, const FileChangeStamp&) = default;
};
std::optional<FileChangeStamp> ChangeStampOf(const std::string& path);
std::optional<FileChangeStamp> ChangeStampOf(const FileStream& file);

// Files a command reads and so must not write over.
using FilesInUse = std::vector<FileIdentity>;

// The file at `path` as a command's source; empty when there is none yet.
FilesInUse SourceInUse(const std::string& path);

// `path` resolved by the system, folders and links alike, to the absolute name
// the data lives under, so a rewrite replaces the file and keeps the link.
// "Cannot create file" when the folder does not exist or the links go round in
// a circle.
std::string FinalTarget(const std::string& path);

} // namespace vu2
