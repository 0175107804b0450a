#pragma once

#include <functional>

#include "texts/qttexts.h"

class QWidget;

// Runs the program's start-up and message loop. A failure that escapes them
// is reported once and the program still ends with 0.
int RunGuarded(const std::function<int()> &startAndRun);

// Application-wide settings: title, version, desktop id, the face.
void SetUpApplication();

// What the first frame does without: the window icon.
void FinishStartUp();

// Calls then once, as soon as window's first frame has been drawn.
void AfterFirstFrame(QWidget *window, std::function<void()> then);
