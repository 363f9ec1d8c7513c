#pragma once
// A desktop session ends its programs with SIGTERM (SIGHUP when the terminal
// goes, SIGINT for Ctrl+C): close the windows as the close button would, so
// the options are saved, instead of dying where the signal lands.
class QObject;

void CloseWindowsOnTerminationSignals(QObject* parent);
