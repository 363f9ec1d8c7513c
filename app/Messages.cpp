#include "app/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageHook& Hook()
{
    static MessageHook hook;
    return hook;
}
} // namespace

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& text)
{
    if (const MessageHook& hook = Hook()) {
        hook(kind, text);
        return;
    }
    const QString title = QApplication::applicationDisplayName();
    switch (kind) {
    case MessageKind::Information: QMessageBox::information(parent, title, text); break;
    case MessageKind::Warning: QMessageBox::warning(parent, title, text); break;
    case MessageKind::Error: QMessageBox::critical(parent, title, text); break;
    }
}
