#pragma once
// The application-wide steps that come before the window: shared by the
// program's main and by the tests that start the window the same way.
class QApplication;

// Names the application and activates the dark style, showing the platform's
// error when it cannot be. Call once, before the window is created.
void StartApplication(QApplication& app);
