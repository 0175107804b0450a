#pragma once

#include <functional>

// Runs the program's start-up and message loop. A failure that escapes them
// is reported once and the program still ends with 0.
int RunGuarded(const std::function<int()> &startAndRun);

// Application-wide settings: title, version, icon, desktop id.
void SetUpApplication();
