#pragma once
// Every picture of the loaded file out as PNG with a manifest, and back in:
// only the PNGs whose pixels differ from the manifest, all in one rewrite.
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "document/PngImport.h"
#include "document/PngManifest.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vu2 {

// Called after each image with the count done and the count in all; the
// window shows a dialog, the command line a line on a terminal.
using BatchProgress = std::function<void(size_t done, size_t total)>;

// Writes image-NNN.png for every image the file lists that shows a picture,
// shown as `choose` says, and manifest.json, into the existing folder `dir`.
// A picture that cannot be read is skipped and marked in the manifest (its
// Skipped says why); the others are still written. The PNGs are not flushed
// one by one: the folder is flushed once at the end, as a fresh export is
// nobody's only copy.
Manifest ExportPngs(const Catalogue& cat, const std::function<ImageChoice(int image)>& choose, bool alpha,
    const std::string& dir, const BatchProgress& progress = {});

struct ImportLine {
    // Held: would have been imported, but another picture was refused.
    // Missing: the manifest names a PNG the folder lacks.
    enum class Status { Unchanged, Imported, Refused, Held, Missing };
    int Image = 0;
    std::string File;
    Status State = Status::Unchanged;
    MappingReport Report; // Imported
    std::string Why; // Refused, or a remark on an unchanged image
};

struct BatchImportOptions {
    bool Strict = false; // also: a PNG missing for a manifest line refuses the import
    bool DryRun = false; // plan and report, write nothing
};

struct BatchImportResult {
    std::vector<ImportLine> Lines;
    bool Written = false;
    std::vector<std::string> Unlisted; // PNGs in the folder that no manifest line names
    bool Refused() const;
};

// Reads manifest.json of `dir` and plans every PNG whose pixels differ from
// the manifest's hash (a missing PNG leaves its image unchanged, or refuses
// under Strict). When any image is refused nothing is written and the planned
// ones are Held; otherwise every change goes into one call of `write`,
// checked before the new file is renamed in (ApplyPngImports).
BatchImportResult ImportPngs(Catalogue& cat, const std::optional<BankSelection>& bank, const std::string& dir,
    const BatchImportOptions& options, const EntryRewrite& write, const BatchProgress& progress = {});

} // namespace vu2
