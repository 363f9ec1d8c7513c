#include "app/Messages.h"

#include "app/ProgramTitle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <memory>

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

// Qt sizes a box by its text and leaves the title 50 pixels beyond its width
// in the window's own font; a window manager draws it larger and bold, beside
// an icon and buttons, and cuts it. The box is made wide enough for that.
int TitleRoom(const QString& title)
{
    QFont font = QApplication::font();
    if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 3 / 2);
    else
        font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    // The window manager's icon and up to three buttons, with their margins.
    constexpr int kFrameParts = 160;
    return QFontMetrics(font).horizontalAdvance(title) + kFrameParts;
}

std::unique_ptr<QMessageBox> NewBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
    const QString& caption, QMessageBox::StandardButtons buttons)
{
    const QString title = caption.isEmpty() ? QString::fromLatin1(kProgramTitle) : caption;
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    // Added last: setting the box's parts builds its layout anew.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(TitleRoom(title), 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0,
            1, grid->columnCount());
    return box;
}

QMessageBox::Icon IconOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Information:
        return QMessageBox::Information;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Error:
        break;
    }
    return QMessageBox::Critical;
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
    const auto box = NewBox(parent, QMessageBox::Question, text, QString(), QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    return box->exec() == QMessageBox::Yes;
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
    NewBox(parent, IconOf(kind), text, caption, QMessageBox::Ok)->exec();
}
