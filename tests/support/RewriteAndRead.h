#pragma once
// What a Document's transaction does with a planned change, for the suites
// that test the planning on a bare catalogue: the one rewrite, then the file
// read again with the selectors it was read with.
#include "document/LoadedFile.h"

#include <utility>
#include <vector>

namespace vu2::test {

inline EntryRewrite RewriteAndRead(Catalogue& cat, BackupOptions backup, ScanView& view)
{
    return [&cat, backup = std::move(backup), &view](std::vector<EntryUpdate> updates, const CommitCheck& check) {
        WriteEntries(cat, std::move(updates), backup, check);
        view = ScanView();
        ReloadLoadedFile(cat, cat.ScanGame, cat.ScanMode, view);
    };
}

inline EntryWriter WriteAndRead(Catalogue& cat, BackupOptions backup, ScanView& view)
{
    return [rewrite = RewriteAndRead(cat, std::move(backup), view)](
               std::vector<EntryUpdate> updates) { rewrite(std::move(updates), {}); };
}

} // namespace vu2::test
