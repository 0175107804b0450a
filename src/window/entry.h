#pragma once

#include <functional>

class QTranslator;

// Runs the program's start-up and message loop. A failure that escapes them
// is reported once and the program still ends with 0.
int RunGuarded(const std::function<int()> &startAndRun);

// Application-wide settings: title, version, icon, desktop id.
void SetUpApplication();

// Qt's own texts (socket errors, the buttons of its boxes) in Russian, from
// the system's Qt translations, whatever the machine's locale. Installed on
// the application, which owns it; null when the catalogue is missing.
QTranslator *InstallQtTranslations();
