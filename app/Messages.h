#pragma once
// Every message box of the window goes through here, so tests can answer them.
#include <QString>

#include <functional>

class QWidget;

enum class MessageKind { Information, Error, Warning };

// An empty caption shows the program's name.
void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text, const QString& caption = QString());

// While set, message boxes are handed to the hook instead of being shown.
using MessageHook = std::function<void(MessageKind, const QString& text, const QString& caption)>;
void SetMessageHook(MessageHook hook);
