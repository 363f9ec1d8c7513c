#include "app/TerminationSignal.h"

#include "base/TemporaryFiles.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

volatile sig_atomic_t g_signals = 0;

void OnSignal(int signal)
{
    // Only async-signal-safe work here: the window thread reads the byte and
    // closes the window, whose commands then clean up after themselves. A
    // command that keeps the window thread busy cannot see it; a second
    // signal then ends the process at once, its temporary files removed.
    const sig_atomic_t before = g_signals;
    g_signals = before + 1;
    if (before > 0) {
        vu2::RemoveNotedTemporaries();
        _exit(128 + signal);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
}

} // namespace

void CloseWindowsOnTerminationSignals(QObject* parent)
{
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char buffer[16];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) { }
        QApplication::closeAllWindows();
    });
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    vu2::IgnoreFileSizeSignal();
}
