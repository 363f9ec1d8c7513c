#pragma once
// Seekable byte streams with a 64-bit size and position: the loaded game file,
// files the user picks, and growable memory buffers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

using Bytes = std::vector<uint8_t>;

class Stream {
public:
    virtual ~Stream() = default;

    virtual int64_t Size() const = 0;
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t position) = 0;
    // May return fewer bytes than asked for at the end of the stream.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual void Write(const void* buffer, size_t count) = 0;
    // Cuts or grows (with zeros) the stream; the position is kept.
    virtual void SetSize(int64_t size) = 0;

    // All `count` bytes or "Stream read error".
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count) { Write(buffer, count); }
    void WriteBuffer(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }

    // Copies `count` bytes from `source`'s position into this stream's position,
    // in bounded chunks so a large entry never needs a buffer of its size.
    void CopyFrom(Stream& source, int64_t count);
};

// The `count` bytes at `offset`, or "Stream read error" when they are not all
// there. Checked before allocating, so a size field in a damaged file cannot
// make us reserve memory the file could never fill.
Bytes ReadRange(Stream& stream, int64_t offset, int64_t count);

class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(Bytes bytes)
        : m_data(std::move(bytes))
    {
    }

    int64_t Size() const override { return static_cast<int64_t>(m_data.size()); }
    int64_t Position() const override { return m_position; }
    void Seek(int64_t position) override;
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    void SetSize(int64_t size) override;

    const Bytes& Data() const { return m_data; }
    // Replaces the whole content and rewinds, as the in-place transformations do.
    void Assign(Bytes bytes);
    Bytes Take();

private:
    Bytes m_data;
    int64_t m_position = 0;
};

class FileStream final : public Stream {
public:
    enum class Mode {
        OpenRead, // existing file, read only
        OpenReadWrite, // existing file, read and write, not shared with other openers
        OpenReadHeld, // existing file, read only, held as OpenReadWrite holds it
        Create, // new or truncated file, read and write
        CreateNew, // new file only: fails when the name is taken
        CreatePrivate, // as CreateNew, readable by the owner alone until its mode is set
    };

    // Throws "Cannot open file ..." or "Cannot create file ..." with the system's reason.
    FileStream(const std::string& path, Mode mode);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    int64_t Size() const override;
    int64_t Position() const override { return m_position; }
    void Seek(int64_t position) override;
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    void SetSize(int64_t size) override;

    // Pushes written bytes to the disk; "Stream write error" on failure.
    void Flush();
    // Starts pushing them without waiting, so that other work (reading the
    // file back) goes on meanwhile; only Flush says they are there. A hint
    // that does nothing where the system has no such call.
    void StartFlush();
    // Closes now instead of at destruction, reporting a failed close.
    void Close();
    const std::string& Path() const { return m_path; }
    // The name errors report: a temporary file standing in for the user's file
    // reports the user's file, which is the one the user knows.
    void ReportAs(std::string path) { m_reportedPath = std::move(path); }
    const std::string& ReportedPath() const { return m_reportedPath; }
    int Handle() const { return m_fd; }

private:
    std::string m_path;
    std::string m_reportedPath;
    int m_fd = -1;
    int64_t m_position = 0;
};

// Whole-file helpers for files the user picks.
Bytes ReadWholeFile(const std::string& path);

} // namespace vu2
