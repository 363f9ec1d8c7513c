#pragma once

#include <stdexcept>
#include <string>

namespace vu2 {

// A write the system refused. The text is the one users already know from the
// platform's INI files: "Unable to write to <full path>".
class IniWriteError : public std::runtime_error {
public:
    explicit IniWriteError(const std::string& fileName);
};

// A small INI store that works directly on the file: each read parses the file
// as it is now, each write rewrites it at once. Section and key names match
// without regard to case and are written exactly as the caller names them;
// every other line of the file (keys, sections, comments, blank lines, line
// endings) is left as it was.
class IniFile {
public:
    explicit IniFile(std::string fileName);

    const std::string& FileName() const { return m_fileName; }

    // A missing file, section or key gives the default. Surrounding spaces and
    // tabs of a value are not part of it.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // Decimal, or hexadecimal after "0x"/"0X" when the value is longer than
    // two characters. Anything else, or a number outside int, gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // An integer read where every value other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Replaces the key's line, or adds the key at the end of its section, or
    // adds the section at the end of the file (creating the file if needed).
    // The file is replaced as a whole through a temporary file in the same
    // folder, so a failure leaves the old file intact. Throws IniWriteError
    // when the system refuses, std::invalid_argument for a name or value
    // holding a line break (it would split the line).
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

private:
    std::string m_fileName;
};

} // namespace vu2
