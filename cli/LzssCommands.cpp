// lzss compress|decompress: whole files through the game's LZSS codec.
#include "cli/CliSupport.h"

#include "base/ReplacementFile.h"
#include "compression/LZSSFlag.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace vu2cli {

// Registers "lzss" with a compress and a decompress child that share one shape and differ only in
// the transform function each row of modes supplies.
void AddLzssCommands(CLI::App& app, Runner& run)
{
    struct Args {
        std::string In, Out;
    };
    CLI::App* lzss = app.add_subcommand("lzss", "Compress or decompress a whole file with the game's LZSS format");
    // Exactly one mode must follow, so "lzss" alone fails parsing and main exits with 2.
    lzss->require_subcommand(1);

    const struct {
        const char* Name;
        const char* Help;
        vu2::Bytes (*Transform)(std::span<const uint8_t>);
    } modes[] = {
        {"compress", "Encode IN into OUT", vu2::LZSSEncode},
        {"decompress", "Decode IN into OUT", vu2::LZSSDecode},
    };
    for (const auto& mode : modes) {
        // Each mode gets its own Args; the shared_ptr keeps the strings that the options write
        // into alive after this function returns, for the closures that read them.
        auto args = std::make_shared<Args>();
        CLI::App* sub = lzss->add_subcommand(mode.Name, mode.Help);
        sub->add_option("IN", args->In, "File to read")->required();
        sub->add_option("OUT", args->Out, "File to write")->required();
        // Parsing only stores the work in run; main calls run after every argument has been
        // checked, so no file is read or written before then.
        sub->callback([&run, args, transform = mode.Transform] {
            run = [args, transform] {
                vu2::WriteFileSafely(args->Out, transform(vu2::ReadWholeFile(args->In)), vu2::SourceInUse(args->In));
            };
        });
    }
}

} // namespace vu2cli
