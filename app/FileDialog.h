#pragma once
// The window's shared open and save dialogs: a filter in the "Desc|pattern|..."
// form, a default extension and the chosen file name. Tests answer them through
// SetAnswerHook instead of showing anything.
#include <QString>

#include <functional>
#include <optional>

class QWidget;

class FileDialog {
public:
    enum class Kind { Open, Save, Folder };

    explicit FileDialog(Kind kind)
        : m_kind(kind)
    {
    }

    Kind DialogKind() const { return m_kind; }
    QString Filter;
    QString DefaultExt; // a pattern such as "*.tim"
    QString FileName; // the chosen full path (a folder's for Kind::Folder) after a successful Execute
    QString Directory; // the folder the dialog opens in; empty leaves it to the platform

    // Shows the platform's dialog; false when the user cancels.
    bool Execute(QWidget* parent);

    // While set, Execute asks the hook instead of the user: a path answers, nullopt cancels.
    using AnswerHook = std::function<std::optional<QString>(const FileDialog&)>;
    static void SetAnswerHook(AnswerHook hook);

private:
    Kind m_kind;
};

// "DAT File(*.DAT)|*.dat|Any Files(*.*)|*.*" -> "DAT File(*.DAT) (*.dat);;Any Files(*.*) (*)".
// "*.*" becomes "*" so that names without a dot match as well.
QString ToPlatformFilter(const QString& filter);
