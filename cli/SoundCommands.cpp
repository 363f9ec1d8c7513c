// vag and replace-vag: the PlayStation release's sound samples out as WAV or
// .VAG and back, as the Sound page's effect list does for that release.
#include "cli/CliSupport.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/VagSamples.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

namespace vu2cli {

namespace {

// A name ending in ".vag" (any case) asks for the .VAG form, anything else for WAV.
bool NamesVag(const std::string& path)
{
    // A path shorter than four characters leaves tail empty, so it always means WAV.
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".vag";
}

void AddRateOption(CLI::App& sub, uint32_t& rate, const char* what)
{
    // A rate outside 1000..192000 Hz fails at parse time (exit 2); capture_default_str shows the
    // Args default in the help text.
    sub.add_option("--rate", rate, what)->check(CLI::Range(1000u, 192000u))->capture_default_str();
}

} // namespace

// Samples are numbered from 1 in catalogue order, the same N that VagNumber accepts; "rate" is
// always kDefaultVagRate, and "program" and "tone" appear only when Program is 0 or more.
nlohmann::ordered_json VagSamplesJson(const vu2::Catalogue& cat)
{
    nlohmann::ordered_json samples = nlohmann::ordered_json::array();
    for (size_t k = 0; k < cat.VagSamples.size(); ++k) {
        const vu2::VagSampleSpot& s = cat.VagSamples[k];
        nlohmann::ordered_json one = {{"sample", k + 1}, {"entry", s.Body}, {"offset", s.Offset}, {"size", s.Size},
            {"rate", vu2::kDefaultVagRate}};
        if (s.Program >= 0) {
            one["program"] = s.Program;
            one["tone"] = s.Tone;
        }
        samples.push_back(one);
    }
    return samples;
}

int VagNumber(const vu2::Catalogue& cat, const std::string& text, const std::string& path)
{
    // Both empty cases throw vu2::Error, which exits with 1. When bodies were refused, the message
    // explains why; otherwise it points to --platform ps1.
    if (cat.VagSamples.empty() && !cat.VagBodiesRefused.empty())
        throw vu2::Error("\"" + path + "\" lists no PlayStation sound samples" + vu2::RefusedBodiesNote(cat));
    if (cat.VagSamples.empty())
        throw vu2::Error("\"" + path + "\" lists no PlayStation sound samples (is --platform ps1 given?)");
    const int count = static_cast<int>(cat.VagSamples.size());
    // Only 1 to 5 plain digits reach stoi, so it can neither throw nor overflow. "+3", "-1", " 3"
    // and "3x" become 0 and fail the range check. With 12 samples, "012" gives 12, while "13" is a
    // usage error naming 1..12, which exits with 2.
    const bool digits = !text.empty() && text.size() < 6
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    const int n = digits ? std::stoi(text) : 0;
    if (n < 1 || n > count)
        throw UsageError("sample \"" + text + "\" is not in the file's range 1.." + std::to_string(count)
            + vu2::RefusedBodiesNote(cat));
    return n;
}

void AddSoundCommands(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    struct Args {
        // Backup is read only by replace-vag.
        std::string File, Sample, Other, Backup = "first";
        uint32_t Rate = vu2::kDefaultVagRate;
    };
    // vag and replace-vag each get their own Args, so their options never write into the same
    // strings.
    auto out = std::make_shared<Args>();
    CLI::App* vag = app.add_subcommand(
        "vag", "Save one PlayStation sound sample (\"VAG #N\") as a 16-bit mono WAV, or as a .VAG file");
    vag->add_option("FILE", out->File, "Game file to read (PlayStation release)")->required();
    vag->add_option("N", out->Sample, "Sample number, from 1 (the effect list's line)")->type_name("INT")->required();
    vag->add_option("OUT", out->Other, "File to write: OUT.vag keeps the ADPCM blocks, any other name is a WAV")
        ->required();
    AddRateOption(*vag, out->Rate, "The sample's rate in Hz, which the file does not say");
    vag->footer("Example: vu2vu-cli vag SOUND.DAT 3 vag-003.wav --platform ps1");
    vag->callback([&global, &run, out] {
        run = [&global, out] {
            vu2::Document doc;
            vu2::ScanView view;
            // The file is opened for reading only, because vag never changes it.
            LoadFile(global, out->File, OpenFor::Reading, doc, view);
            const vu2::Catalogue& cat = doc.Cat();
            const int n = VagNumber(cat, out->Sample, out->File);
            // An OUT ending in ".vag" gets the ADPCM blocks as a .VAG file; any other name gets a
            // WAV at out->Rate.
            const vu2::Bytes bytes = vu2::VagSampleFile(cat, n, out->Rate, NamesVag(out->Other));
            vu2::WriteFileSafely(out->Other, bytes, vu2::LoadedFileInUse(cat));
            std::cout << "Saved \"" << out->Other << "\" (" << bytes.size() << " bytes)\n";
        };
    });

    auto in = std::make_shared<Args>();
    CLI::App* replace = app.add_subcommand("replace-vag",
        "Put a WAV (any rate, mono or stereo) or a .VAG file in place of one PlayStation sound sample; the bank's "
        "later samples move and its header's size table follows");
    replace->add_option("FILE", in->File, "Game file to change (PlayStation release)")->required();
    replace->add_option("N", in->Sample, "Sample number, from 1 (the effect list's line)")
        ->type_name("INT")
        ->required();
    replace->add_option("IN", in->Other, "A .VAG file (its blocks go in as they are) or a sound file to encode")
        ->required();
    AddBackupOption(*replace, in->Backup);
    AddRateOption(*replace, in->Rate, "The sample's rate in Hz: a WAV at another rate is converted to it");
    replace->footer("Example: vu2vu-cli replace-vag SOUND.DAT 3 voice.wav --platform ps1\n"
                    "The original sample's loop flags are kept: its end block stays the end, a loop start stays "
                    "where it was.");
    replace->callback([&global, &run, in] {
        run = [&global, in] {
            vu2::Document doc;
            vu2::ScanView view;
            // The game file is opened for writing here, unlike in vag.
            LoadFile(global, in->File, OpenFor::Writing, doc, view);
            const vu2::Catalogue& cat = doc.Cat();
            const int n = VagNumber(cat, in->Sample, in->File);
            // The sample number is checked before writability, and both before the replacement
            // file is read, so a bad N is reported as a usage error first.
            vu2::CheckWritable(cat);
            // The rate tells VagBlocksFromFile what to convert a WAV to.
            const vu2::Bytes blocks = vu2::VagBlocksFromFile(vu2::ReadReplacementSource(cat, in->Other), in->Rate);
            vu2::ScanView after;
            // A false result means the sample stayed the same, and the message says so.
            if (!doc.ReplaceVagSample(n, blocks, BackupMode(in->Backup, in->Other), after))
                std::cout << "VAG #" << n << ": unchanged, nothing written\n";
            else
                std::cout << "VAG #" << n << ": " << blocks.size() << " bytes written\n";
        };
    });
}

} // namespace vu2cli
