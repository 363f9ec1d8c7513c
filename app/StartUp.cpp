#include "app/StartUp.h"

#include "app/Messages.h"
#include "app/StyleService.h"

#include <QApplication>

void StartApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("VU2VU"));
    // No display name: on X11 the platform plugin appends it to every window
    // title, and the window manager must see the captions exactly as set.
    vu2::StyleService::Prepare(app);
    vu2::StyleService::TrySetStyle(
        QStringLiteral("Carbon"), [](const QString& error) { ShowMessageBox(nullptr, MessageKind::Error, error); });
}
