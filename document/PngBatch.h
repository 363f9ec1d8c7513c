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
Manifest ExportPngs(const Catalogue& cat, const std::function<ImageChoice(int image)>& choose, bool alpha,
    const std::string& dir, const BatchProgress& progress = {});

struct ImportLine {
    enum class Status { Unchanged, Imported, Refused };
    int Image = 0;
    std::string File;
    Status State = Status::Unchanged;
    MappingReport Report; // Imported
    std::string Why; // Refused, or a remark on an unchanged image
};

struct BatchImportOptions {
    bool Strict = false;
    bool DryRun = false; // plan and report, write nothing
};

struct BatchImportResult {
    std::vector<ImportLine> Lines;
    bool Written = false;
    bool Refused() const;
};

// Reads manifest.json of `dir` and plans every PNG whose pixels differ from
// the manifest's hash (a missing PNG counts as unchanged). When any image is
// refused nothing is written; otherwise every change goes into one rewrite
// with one backup, checked after writing (ApplyPngImports).
BatchImportResult ImportPngs(Catalogue& cat, const std::optional<BankSelection>& bank, const std::string& dir,
    const BatchImportOptions& options, const BackupOptions& backup, int gameIndex, int modeIndex, ScanView& view,
    const BatchProgress& progress = {});

} // namespace vu2
