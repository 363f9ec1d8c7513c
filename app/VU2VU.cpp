// Program start-up: the dark style before the window exists, then the window.
#include "app/StartUp.h"
#include "app/Unit1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    StartApplication(app);
    TForm1 form(QApplication::applicationDirPath());
    form.show();
    return app.exec();
}
