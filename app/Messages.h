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

// A Yes/No question; true for Yes. Tests answer it through the question hook.
bool AskQuestion(QWidget* parent, const QString& text);

// While set, questions are handed to the hook instead of being shown.
using QuestionHook = std::function<bool(const QString& text)>;
void SetQuestionHook(QuestionHook hook);
