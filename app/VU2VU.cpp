// Program start-up: the dark style before the window exists, then the window.
#include "app/Messages.h"
#include "app/Unit1.h"
#include "settings/StyleService.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VU2VU"));
    vu2::StyleService::Prepare(app);
    vu2::StyleService::TrySetStyle(QStringLiteral("Carbon"),
                                   [](const QString& error) { ShowMessageBox(nullptr, MessageKind::Error, error); });
    app.setApplicationDisplayName(QString::fromLatin1(TForm1::Title));

    TForm1 form(QApplication::applicationDirPath());
    form.show();
    return app.exec();
}
