#include "app/Messages.h"

#include "app/ProgramTitle.h"

#include <QMessageBox>

namespace {
MessageHook& Hook()
{
    static MessageHook hook;
    return hook;
}
QuestionHook& Questions()
{
    static QuestionHook hook;
    return hook;
}
} // namespace

void SetQuestionHook(QuestionHook hook)
{
    Questions() = std::move(hook);
}

bool AskQuestion(QWidget* parent, const QString& text)
{
    if (const QuestionHook& hook = Questions())
        return hook(text);
    return QMessageBox::question(parent, QString::fromLatin1(kProgramTitle), text) == QMessageBox::Yes;
}

void SetMessageHook(MessageHook hook)
{
    Hook() = std::move(hook);
}

void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text, const QString& caption)
{
    if (const MessageHook& hook = Hook()) {
        hook(kind, text, caption);
        return;
    }
    const QString title = caption.isEmpty() ? QString::fromLatin1(kProgramTitle) : caption;
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case MessageKind::Error:
        QMessageBox::critical(parent, title, text);
        break;
    }
}
