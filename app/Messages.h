#pragma once
// Every message box of the window goes through here, so tests can answer them.
#include <QString>

#include <functional>

class QWidget;

enum class MessageKind { Information, Error, Warning };

void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text);

// While set, message boxes are handed to the hook instead of being shown.
using MessageHook = std::function<void(MessageKind, const QString&)>;
void SetMessageHook(MessageHook hook);
