#pragma once
// The program's visual styles, switched by name for the whole application:
// "Windows" is the look the platform gave the application at start; every other
// style is embedded in the executable and registered at start.
#include <QPalette>
#include <QString>
#include <QStringList>

#include <functional>

class QApplication;

namespace vu2 {

class StyleService {
public:
    static constexpr const char* SystemStyleName = "Windows";

    // Remembers the platform's own look and registers the embedded styles.
    // Call once, before the first window exists.
    static void Prepare(QApplication& app);

    // The system style first, then the registered styles in registration order.
    static QStringList StyleNames();

    // Makes `name` the active style. On failure shows the platform's error
    // through `showError` and keeps the previous style; returns whether `name`
    // is now active.
    static bool TrySetStyle(const QString& name, const std::function<void(const QString&)>& showError);

    static QString ActiveStyle();
};

} // namespace vu2
