#pragma once
// The second step of opening a file inside a disc image: after the open
// dialog chose the image, the files on the disc (path, size, first sector) to
// choose from. Tests answer it through SetAnswerHook instead of showing it.
#include "disc/IsoVolume.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

class DiscFileChooser {
public:
    // `pattern` ("*.TEX", "ITEM.DAT") picks the file selected first.
    DiscFileChooser(QString imageName, std::vector<vu2::DiscEntry> entries, QString pattern);

    // The chosen file's path on the disc ("/DATA/GAME.DAT"); nullopt when cancelled.
    std::optional<std::string> Execute(QWidget* parent);

    // The files offered, folders left out, in the disc's order.
    const std::vector<vu2::DiscEntry>& Files() const { return m_files; }
    // The file selected when the list opens; -1 when none matches the pattern.
    int Preselected() const { return m_preselected; }

    using AnswerHook = std::function<std::optional<std::string>(const DiscFileChooser&)>;
    static void SetAnswerHook(AnswerHook hook);

private:
    QString m_imageName;
    std::vector<vu2::DiscEntry> m_files;
    int m_preselected = -1;
};
