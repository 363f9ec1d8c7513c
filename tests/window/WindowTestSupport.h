#pragma once
// What the window suites share: files as bytes, dialogs and message boxes
// answered from a script instead of a user, and the fixture every suite
// builds its windows with.
#include "app/FileDialog.h"
#include "app/Messages.h"
#include "app/StyleService.h"
#include "app/Unit1.h"
#include "base/Stream.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <deque>
#include <memory>

namespace vu2::test {

// A 320 x 240 picture of 16-bit words with bit 15 clear, as the game stores
// them, so a BMP round trip gives it back unchanged.
inline Bytes RawPicture()
{
    Bytes raw = Pattern(153600, 5);
    for (size_t i = 1; i < raw.size(); i += 2)
        raw[i] &= 0x7F;
    return raw;
}

// A 128 x 256-unit picture followed by its own 256 colours, as a compressed
// "Compress Data" entry holds it.
inline Bytes PictureWithClut()
{
    Bytes picture = Pattern(65536, 8);
    const Bytes clut = Pattern(512, 9);
    picture.insert(picture.end(), clut.begin(), clut.end());
    return picture;
}

inline QByteArray ToQt(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

inline Bytes ReadBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray a = f.readAll();
    return Bytes(a.begin(), a.end());
}

inline void WriteBytes(const QString& path, const Bytes& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(ToQt(bytes));
}

// Answers the shared dialogs in order (an empty answer cancels, as does an
// exhausted script), answers Yes/No questions from their own script (No once
// it is exhausted) and records every message box and question.
struct ScriptedUser {
    std::deque<QString> Answers;
    QStringList Filters; // the filter each dialog was shown with
    QStringList Offered; // the file name each dialog was opened with
    QStringList Directories; // the folder each dialog was opened in
    QStringList Messages;
    QList<MessageKind> Kinds; // the icon each message was shown with
    std::deque<bool> Replies;
    QStringList Questions;

    void Install()
    {
        // Silent audio whatever the machine has, so that no device's warning
        // box mixes with the messages a test counts.
        qputenv("SDL_AUDIODRIVER", "dummy");
        FileDialog::SetAnswerHook([this](const FileDialog& dialog) -> std::optional<QString> {
            Filters << dialog.Filter;
            Offered << dialog.FileName;
            Directories << dialog.Directory;
            if (Answers.empty())
                return std::nullopt;
            const QString answer = Answers.front();
            Answers.pop_front();
            if (answer.isEmpty())
                return std::nullopt;
            return answer;
        });
        SetMessageHook([this](MessageKind kind, const QString& text, const QString&) {
            Messages << text;
            Kinds << kind;
        });
        SetQuestionHook([this](const QString& text) {
            Questions << text;
            if (Replies.empty())
                return false;
            const bool reply = Replies.front();
            Replies.pop_front();
            return reply;
        });
    }

    void Clear()
    {
        Answers.clear();
        Filters.clear();
        Offered.clear();
        Directories.clear();
        Messages.clear();
        Kinds.clear();
        Replies.clear();
        Questions.clear();
    }
};

// The set-up of every window suite: the styles registered and the scripted
// user in place once, then for each case a fresh folder that is the window's
// program folder (its Settings.ini lands there) and holds the case's files.
class WindowFixture {
protected:
    void PrepareSuite()
    {
        StyleService::Prepare(*qApp);
        m_user.Install();
    }
    void PrepareCase()
    {
        m_folder = std::make_unique<TempFolder>("vu2-window");
        m_user.Clear();
    }

    QString Folder() const { return QString::fromStdString(m_folder->Path().string()); }
    QString Path(const QString& name) const
    {
        return QString::fromStdString((*m_folder / name.toStdString()).string());
    }
    std::unique_ptr<TForm1> NewForm() const { return std::make_unique<TForm1>(Folder()); }

    std::unique_ptr<TempFolder> m_folder;
    ScriptedUser m_user;
};

} // namespace vu2::test
