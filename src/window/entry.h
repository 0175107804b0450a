#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "texts/qttexts.h"

class QLockFile;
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

// Which copy of the game on this machine this window is, counting from 0:
// the first free slot among those held in folder, held in `held` for as
// long as the program runs. A second copy opens beside the first instead of
// on top of it.
int TakeWindowSlot(const QString &folder, std::vector<std::unique_ptr<QLockFile>> &held);
// How far the window of a slot opens from the first one's place.
inline constexpr int WindowSlotStep = 32;
inline constexpr int WindowSlots = 8;
