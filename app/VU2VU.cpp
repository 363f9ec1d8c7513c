// Program start-up: questions answered on the terminal, then the dark style
// before the window exists, then the window with the file it was given.
#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "app/TerminationSignal.h"
#include "app/Unit1.h"
#include "settings/SettingsLocation.h"

#include "Version.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    // Before QApplication, so these answers need no display.
    const WindowCommandLine line
        = ParseWindowCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (line.What == WindowCommandLine::Action::Help) {
        std::cout << WindowUsage();
        return 0;
    }
    if (line.What == WindowCommandLine::Action::Version) {
        std::cout << "VU2VU " << kVu2vuVersion << '\n';
        return 0;
    }
    if (line.What == WindowCommandLine::Action::UsageError) {
        std::cerr << "VU2VU: " << line.Error << "\nTry 'VU2VU --help' for more information.\n";
        return 2;
    }

    QApplication app(argc, argv);
    StartApplication(app);
    app.setApplicationVersion(QString::fromLatin1(kVu2vuVersion));
    app.setDesktopFileName(QStringLiteral(VU2VU_APP_ID));

    const std::string folder = vu2::SettingsFolder(
        QApplication::applicationDirPath().toStdString(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    TForm1 form(QString::fromStdString(folder));
    form.show();
    CloseWindowsOnTerminationSignals(&app);
    if (!line.Path.empty())
        form.OpenGivenFile(QFileInfo(QString::fromLocal8Bit(line.Path.c_str())).absoluteFilePath());
    return app.exec();
}
