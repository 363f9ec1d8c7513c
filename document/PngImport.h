#pragma once
// Putting an edited PNG back into any picture of the loaded file as a
// difference, and taking the PNG out in the form the import compares with.
// The window and the command line both call these; where the user must
// decide (a shared CLUT row about to change) a callback asks.
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "document/LoadedFile.h"
#include "images/ColourMapping.h"
#include "images/ImageDisplay.h"
#include "images/PngFile.h"
#include "images/TextureBank.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vu2 {

// The depth, palette and CLUT row the Image page starts with for image `n`:
// textures of a bank at 8 bits with the bank's palette, any other texture as
// 16-bit colours; CLUT row 0. `bank` is what the bank loader returned, if any.
ImageChoice DefaultImageChoice(const Catalogue& cat, const std::optional<BankSelection>& bank, int n);

// Bits per pixel `choice` shows image `n` at: 4, 8 or 16 (raw pictures and
// pictures without their own colours 16, those with them 8).
int ChoiceDepth(const Catalogue& cat, int n, const ImageChoice& choice);

// The picture of image `n` as shown; with `alpha`, transparent colours get alpha 0.
PngPicture ImagePicture(const Catalogue& cat, int n, const ImageChoice& choice, bool alpha);

struct PngImportRules {
    bool Strict = false;
    bool NewClut = false;
    // The PNG was saved with alpha (MappingRules::Alpha).
    bool Alpha = false;
    // With NewClut: asked, with the other textures whose colours the new row
    // changes when shown at the replacement's depth and palette, before that
    // row changes. False refuses the import.
    std::function<bool(const std::vector<int>& images)> ConfirmSharedClut;
};

struct PngImportPlan {
    int Image = 0;
    ImageChoice Choice;
    MappingReport Report;
    StoredPicture Result; // what the image shows once written
    std::vector<EntryUpdate> Updates; // empty: the PNG shows the image as it is
    std::vector<int> SharingClut; // other textures the changed CLUT row recolours
};

// Maps `png` onto image `n` shown with `choice` and prepares the writes;
// nothing is written. Refused with a clear error (`pngName` and both sizes
// named) when the sizes differ, and as MapOnto refuses.
PngImportPlan PlanPngImport(Catalogue& cat, const std::optional<BankSelection>& bank, int n, const ImageChoice& choice,
    const PngPicture& png, const PngImportRules& rules, const std::string& pngName);

// Writes the updates of every plan in one call of `write` (one rewrite, the
// backup rule once), checking before the new file is renamed in that each
// changed image shows what was planned (every other entry is compared byte
// for byte by the rewrite). False when no plan changes anything.
bool ApplyPngImports(const Catalogue& cat, const std::vector<PngImportPlan>& plans, const EntryRewrite& write);

} // namespace vu2
